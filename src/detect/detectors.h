// Every detector class, for the detect factory.
#pragma once

#include "detect/detect_produce.h"
#include "detect/detect_shapes.h"
#include "detect/detect_workpiece_slot.h"

// A new detector for detect type codes 4 to 10 into *detect; false (output
// untouched) for any other code. When the device is a Tarsa detection device
// the detector comes attached to it (a host cannot reach AttachDevice through
// the detector interfaces); otherwise it comes unattached.
bool KoCreateDetector(unsigned int type, IKoDevice* device, IKoDetect** detect);
