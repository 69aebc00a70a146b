/// @file
/// The laser object result (detect type 2): collects successive laser
/// profiles into one object standing above a ground height.
///
/// A profile is occupied when one of its points has a z strictly above the
/// ground height. An object is the run of occupied profiles followed by the
/// first profile that is no longer occupied; once it has ended and holds at
/// least 5 profiles (the closing one included), Get3DLaserLineResult hands out
/// one line per profile. A null or empty profile drops the collection; at most
/// 8000 profiles are kept per object. The result holds a reference on every
/// profile it collects, so their point arrays stay valid while collected.
///
/// Made by the detect factory's CreateLaserObjectResult for the host, which
/// feeds it from one thread at a time.
#pragma once

#include <cstdint>

#include "tarsa/points.h"
#include "tarsa/results/detect_result.h"
#include "tarsa/results/laser_result.h"
#include "tarsa/results/pool.h"

/// One collected profile.
struct SKoNL3DLaserLine {
    SKoNL3DPosition* pPoints;    ///< the profile's format-0 3D positions
    int32_t nPointCount;  ///< the number of positions
    unsigned long long nTimeStamp;  ///< the profile's time stamp
};

/// The result of a laser object detection (detect type 2): collects the
/// profiles the host feeds it until an object is complete, drawn from its pool.
class TARSA_INTERFACE IKoDetectLaserObjectResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 2; }

    /// Feeds one profile; always returns 0.
    virtual int PushLaserResult(IKoDetectLaserResult* line) = 0;
    /// The lines of the completed object and their number in count; null
    /// (count untouched) while no complete object is held. Valid until the
    /// next call of this, PushLaserResult or the result's return to its pool.
    virtual SKoNL3DLaserLine* Get3DLaserLineResult(int& count) = 0;
    /// The ground height the object is measured from, millimetres.
    virtual void setGroundHeight(double height) = 0;
};
