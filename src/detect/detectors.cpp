#include "detect/detectors.h"

#include "tarsa/results/detect_type.h"

bool KoCreateDetector(unsigned int type, IKoDetect** detect)
{
    if (detect == nullptr) {
        return false;
    }
    switch (type) {
    case c_nKoDetectTypeLine:
        return CKoDetectLine::CreateInstance(detect);
    case c_nKoDetectTypeRect:
        return CKoDetectRect::CreateInstance(detect);
    case c_nKoDetectTypeTriangle:
        return CKoDetectTriangle::CreateInstance(detect);
    case c_nKoDetectTypeWorkpieceSlot:
        return CKoDetectWorkpieceSlot::CreateInstance(detect);
    case c_nKoDetectTypeCowNipple:
        return CKoDetectCowNipple::CreateInstance(detect);
    case c_nKoDetectTypeRedDates:
        return CKoDetectRedDates::CreateInstance(detect);
    case c_nKoDetectTypeAsparagus:
        return CKoDetectAsparagus::CreateInstance(detect);
    default:
        return false;
    }
}
