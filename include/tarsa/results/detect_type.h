/// @file
/// Detect type codes: the device's detection mode and the kind of result its
/// result frames produce. Result interfaces report their code from GetType.
///
/// Codes 1, 17, 20 and 21 are laser modes whose results are laser results
/// (reporting 0); code 19 is an infrared mark mode whose results report 18.
/// Codes 13 to 16 and every code above 21 produce no result object.
#pragma once

static const unsigned int c_nKoDetectTypeLaser = 0;
static const unsigned int c_nKoDetectTypeLaser1 = 1;
static const unsigned int c_nKoDetectTypeLaserObject = 2;
static const unsigned int c_nKoDetectTypeLaserPeakValley = 3;
static const unsigned int c_nKoDetectTypeLine = 4;
static const unsigned int c_nKoDetectTypeRect = 5;
static const unsigned int c_nKoDetectTypeTriangle = 6;
static const unsigned int c_nKoDetectTypeWorkpieceSlot = 7;
static const unsigned int c_nKoDetectTypeCowNipple = 8;
static const unsigned int c_nKoDetectTypeRedDates = 9;
static const unsigned int c_nKoDetectTypeAsparagus = 10;
static const unsigned int c_nKoDetectType3DObject = 11;
static const unsigned int c_nKoDetectTypeCircle = 12;
static const unsigned int c_nKoDetectTypeLaser17 = 17;
static const unsigned int c_nKoDetectTypeInfraredMark = 18;
static const unsigned int c_nKoDetectTypeInfraredMark19 = 19;
static const unsigned int c_nKoDetectTypeLaser20 = 20;
static const unsigned int c_nKoDetectTypeLaser21 = 21;
