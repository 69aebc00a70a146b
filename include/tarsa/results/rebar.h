/// @file
/// The rebar counting result: the counted items, one reference position, a
/// 56-byte block of device values and an image. Not pooled: the device keeps
/// one record and hosts get copies of it.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsa/export.h"

class IKoSurface;
class IKoSurfacePool;

/// One counted item (the 56-byte item form of the payload, byte for byte).
/// The fields are the device's; they are carried unchanged.
struct SKoNLCounterItem {
    int32_t nFieldA;
    int32_t nFieldB;
    float fFieldC;     ///< -1.0 when the payload used the 48-byte item form
    int32_t nFieldD;
    int32_t nFieldE;
    int32_t nFieldF;
    int32_t nFieldG;
    uint32_t nPadding;
    double x;
    double y;
    double z;
};
static_assert(sizeof(SKoNLCounterItem) == 56, "SKoNLCounterItem is the 56-byte item");

/// A numbered 3D position with its two eye pixels (left first).
struct SKoNLPosition {
    uint32_t nIndex;
    int32_t nLeftX;
    int32_t nLeftY;
    int32_t nRightX;
    int32_t nRightY;
    double x;
    double y;
    double z;
};

struct SKoRebarResult {
    SKoRebarResult() = default;
    SKoRebarResult(SKoRebarResult const&) = default;
    /// Copies everything; the image pointer is borrowed, not counted.
    SKoRebarResult& operator=(SKoRebarResult const&) = default;
    ~SKoRebarResult() = default;

    uint32_t nResult = 0;                 ///< the device's result word
    std::vector<SKoNLCounterItem> Items;
    std::vector<SKoNLPosition> Positions;  ///< one reference position
    unsigned char Block[56] = {};          ///< the device's values, unchanged
    IKoSurface* pImage = nullptr;          ///< not owned by the record
};

/// Parses a rebar payload of `length` bytes (protocol version decides whether
/// an item form flag leads). Returns 1 after parsing; -79993 for a length of 0,
/// a null payload or record, or a payload too short for what it announces (the
/// record is then left untouched); c_nKoOutOfMemory (record untouched) when the
/// host cannot allocate the arrays. The image, when the payload carries one, is
/// decoded into a surface of the given pool (a surface of its own when the
/// pool is null).
/// The caller clears the arrays and releases the image before the call.
TARSA_EXTERN_C int KoParseRebarResult(unsigned int protocolVersion, unsigned int* payload, unsigned int length,
                                      IKoSurfacePool* surfacePool, SKoRebarResult* result);
