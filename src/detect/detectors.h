// Every detector class, for the detect factory.
#pragma once

#include "detect/detect_produce.h"
#include "detect/detect_shapes.h"
#include "detect/detect_workpiece_slot.h"

// A new unattached detector for detect type codes 4 to 10 into *detect;
// false (output untouched) for any other code.
bool KoCreateDetector(unsigned int type, IKoDetect** detect);
