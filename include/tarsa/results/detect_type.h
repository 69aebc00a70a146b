/// @file
/// Detect type codes: the device's detection mode and the kind of result its
/// result frames produce. Result interfaces report their code from GetType.
///
/// Codes 1, 17, 20 and 21 are laser modes whose results are laser results
/// (reporting 0); code 19 is an infrared mark mode whose results report 18.
/// Codes 13 to 16 and every code above 21 produce no result object.
#pragma once

static const unsigned int c_nKoDetectTypeLaser = 0;  ///< laser profiles (IKoDetectLaserResult)
static const unsigned int c_nKoDetectTypeLaser1 = 1;  ///< laser profiles, a second laser mode (results report 0)
static const unsigned int c_nKoDetectTypeLaserObject = 2;  ///< laser objects (IKoDetectLaserObjectResult)
static const unsigned int c_nKoDetectTypeLaserPeakValley = 3;  ///< laser peaks and valleys (IKoDetectLaserPeakValleyResult)
static const unsigned int c_nKoDetectTypeLine = 4;  ///< lines (IKoDetectLineResult)
static const unsigned int c_nKoDetectTypeRect = 5;  ///< rectangles (IKoDetectRectResult)
static const unsigned int c_nKoDetectTypeTriangle = 6;  ///< triangles (IKoDetectTriangleResult)
static const unsigned int c_nKoDetectTypeWorkpieceSlot = 7;  ///< workpiece slots (IKoDetectWorkPieceSlotResult)
static const unsigned int c_nKoDetectTypeCowNipple = 8;  ///< cow nipples (IKoDetectCowNippleResult)
static const unsigned int c_nKoDetectTypeRedDates = 9;  ///< red dates (IKoDetectRedResult)
static const unsigned int c_nKoDetectTypeAsparagus = 10;  ///< asparagus (IKoDetectAsparagusResult)
static const unsigned int c_nKoDetectType3DObject = 11;  ///< 3D model objects (IKoDetect3DObjectResult)
static const unsigned int c_nKoDetectTypeCircle = 12;  ///< circles (IKoDetectCircleResult)
static const unsigned int c_nKoDetectTypeLaser17 = 17;  ///< laser profiles, laser mode 17 (results report 0)
static const unsigned int c_nKoDetectTypeInfraredMark = 18;  ///< infrared marks (IKoDetectInfraredMarkResult)
static const unsigned int c_nKoDetectTypeInfraredMark19 = 19;  ///< infrared marks, a second mode (results report 18)
static const unsigned int c_nKoDetectTypeLaser20 = 20;  ///< laser profiles, laser mode 20 (results report 0)
static const unsigned int c_nKoDetectTypeLaser21 = 21;  ///< laser profiles, laser mode 21 (results report 0)
