/// @file
/// Results of the agricultural detections: red dates (code 9), asparagus
/// (code 10) and cow teats (code 8). Each may carry one image of the frame
/// (GetSurface's second output is never written).
#pragma once

#include "tarsa/points.h"
#include "tarsa/results/pool.h"  // IKoDetectResult, complete with its pool
#include "tarsa/results/roi_rect.h"

/// One measured red date. Units and meaning are the device algorithm's.
class TARSA_INTERFACE IKoDetectRedResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 9; }
    /// The measured area of the red date, in the device algorithm's unit.
    virtual double GetRedDatesAcreage() = 0;
    /// The three size values, in the device's order.
    virtual void GetRedDateSize(double& first, double& second, double& third) = 0;
    /// The bounding box, as the device sent it.
    virtual void GetRedDateObjBox(SKoNLROIRect& box) = 0;
};

/// One asparagus spear: its image position and its length.
class TARSA_INTERFACE IKoDetectAsparagusResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 10; }
    /// The spear's position in the left image, pixels.
    virtual void GetObjectPos(int& x, int& y) = 0;
    /// The spear's length, in the device algorithm's unit.
    virtual double GetObjectLength() = 0;
};

/// The teat points found: each numbered, in 3D and in both eye images.
class TARSA_INTERFACE IKoDetectCowNippleResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 8; }
    /// The 3D points; count receives their number.
    virtual SKoNL3DPosition* Get3DResult(int& count) = 0;
    /// The image points (left and right pixel); count receives their number.
    virtual SKoNL2DPosition* Get2DResult(int& count) = 0;
};
