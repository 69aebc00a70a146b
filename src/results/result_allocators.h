// The allocator of every result kind, one per pool of the detect factory.
// A kind whose result class is added later gets its line here and in
// CKoDetectFactory::_Init (see detect_factory.cpp).
#pragma once

#include "detect/detect_circle_result.h"
#include "detect/detect_line_result.h"
#include "detect/detect_produce_results.h"
#include "detect/detect_rect_result.h"
#include "detect/detect_triangle_result.h"
#include "detect/detect_workpiece_slot_result.h"
#include "objects3d/model_object_result.h"
#include "results/element_alloc.h"
#include "results/infrared_mark_result.h"
#include "results/laser_object_result.h"
#include "results/laser_peak_valley_result.h"
#include "results/laser_result.h"

using CKoLaserResultAlloc = CKoElementAlloc<CKoDetectLaserResult>;
using CKoLineResultAlloc = CKoElementAlloc<CKoDetectLineResult>;
using CKoRectResultAlloc = CKoElementAlloc<CKoDetectRectResult>;
using CKoTriangleAlloc = CKoElementAlloc<CKoDetectTriangleResult>;
using CKoWpSlotResultAlloc = CKoElementAlloc<CKoDetectWorkPieceSlotResult>;
using CKoCircleResultAlloc = CKoElementAlloc<CKoDetectCircleResult>;
using CKoCowNippleResultAlloc = CKoElementAlloc<CKoDetectCowNippleResult>;
using CKoRedDatesResultAlloc = CKoElementAlloc<CKoDetectRedDatesResult>;
using CKoAspargusResultAlloc = CKoElementAlloc<CKoDetectAsparagusResult>;
using CKoLaserPeakValleyResultAlloc = CKoElementAlloc<CKoDetectLaserPeakValleyResult>;
using CKoLaserObjectResultAlloc = CKoElementAlloc<CKoDetectLaserObjectResult>;
using CKoInfraredMarkResultAlloc = CKoElementAlloc<CKoDetectInfraredMarkResult>;
using CKo3DModelObjectResultAlloc = CKoElementAlloc<CKoDetect3DModelObjectResult>;
