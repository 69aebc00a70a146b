/*
 * Turns a detect type code into a new detector: the switch picks the class as a template argument,
 * and CreateAttached runs the same create-then-attach steps for it.
 */
#include "detect/detectors.h"

#include "tarsa/results/detect_type.h"

namespace {

template <class TDetector>
bool CreateAttached(IKoDevice* device, IKoDetect** detect)
{
    if (!TDetector::CreateInstance(detect)) {
        return false;
    }
    // The downcast below relies on CreateInstance having stored a TDetector in *detect.
    if (device != nullptr) {
        // A device that is not a Tarsa detection device leaves it unattached.
        (void)static_cast<TDetector*>(*detect)->AttachDevice(device);
    }
    // True reports creation alone; the attach status does not reach the caller.
    return true;
}

}  // namespace

bool KoCreateDetector(unsigned int type, IKoDevice* device, IKoDetect** detect)
{
    // CreateAttached dereferences detect, so null is turned away before a class is chosen.
    if (detect == nullptr) {
        return false;
    }
    switch (type) {
    case c_nKoDetectTypeLine:
        return CreateAttached<CKoDetectLine>(device, detect);
    case c_nKoDetectTypeRect:
        return CreateAttached<CKoDetectRect>(device, detect);
    case c_nKoDetectTypeTriangle:
        return CreateAttached<CKoDetectTriangle>(device, detect);
    case c_nKoDetectTypeWorkpieceSlot:
        return CreateAttached<CKoDetectWorkpieceSlot>(device, detect);
    case c_nKoDetectTypeCowNipple:
        return CreateAttached<CKoDetectCowNipple>(device, detect);
    case c_nKoDetectTypeRedDates:
        return CreateAttached<CKoDetectRedDates>(device, detect);
    case c_nKoDetectTypeAsparagus:
        return CreateAttached<CKoDetectAsparagus>(device, detect);
    default:
        return false;
    }
}
