/// @file
/// The io module: point-cloud exports (PLY, PCD, CSV, .npy), height maps and
/// the scan builder. Included by tarsa/tarsa.h.
#pragma once

#include "tarsa/io/io_types.h"
#include "tarsa/io/cloud_export.h"
#include "tarsa/io/height_map.h"
#include "tarsa/io/scan_builder.h"
