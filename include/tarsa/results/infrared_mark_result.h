/// @file
/// The infrared mark result (detect types 18 and 19): the circular marks the
/// device found in its infrared images, sorted, with the two eye images.
#pragma once

#include <cstddef>

#include "tarsa/results/detect_result.h"
#include "tarsa/results/pool.h"

/// One mark as the device reports it (176 bytes, taken over byte for byte).
/// The library reads only the three doubles that order the marks: ascending
/// by Y, then X, then Z. The other bytes are the device's.
struct SKoCircleMarkPosInfo {
    unsigned char Head[16];  ///< the device's first 16 bytes, as sent
    double X;  ///< offset 16
    double Y;  ///< offset 24
    double Z;  ///< offset 32
    unsigned char Data[136];  ///< the device's remaining bytes, as sent
};
static_assert(sizeof(SKoCircleMarkPosInfo) == 176, "SKoCircleMarkPosInfo is the 176-byte mark record");
static_assert(offsetof(SKoCircleMarkPosInfo, X) == 16 && offsetof(SKoCircleMarkPosInfo, Y) == 24 &&
                  offsetof(SKoCircleMarkPosInfo, Z) == 32,
              "the sort keys sit at 16, 24 and 32");

/// The result of an infrared mark detection (detect types 18 and 19), drawn
/// from its pool. Coordinates in millimetres.
class TARSA_INTERFACE IKoDetectInfraredMarkResult : public IKoDetectResult {
public:
    unsigned int GetType() override { return 18; }

    /// The number of marks in count and the first mark; valid until the
    /// result goes back to its pool.
    virtual SKoCircleMarkPosInfo* GetMarkPos(int& count) = 0;
    /// Does nothing.
    virtual void SaveFile(char const* path) = 0;
};
