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
    int32_t nFieldA;  ///< device field A
    int32_t nFieldB;  ///< device field B
    float fFieldC;     ///< -1.0 when the payload used the 48-byte item form
    int32_t nFieldD;  ///< device field D
    int32_t nFieldE;  ///< device field E
    int32_t nFieldF;  ///< device field F
    int32_t nFieldG;  ///< device field G
    uint32_t nPadding;  ///< padding, passed through
    double x;  ///< x in millimetres
    double y;  ///< y in millimetres
    double z;  ///< z in millimetres
};
static_assert(sizeof(SKoNLCounterItem) == 56, "SKoNLCounterItem is the 56-byte item");

/// A numbered 3D position with its two eye pixels (left first).
struct SKoNLPosition {
    uint32_t nIndex;  ///< number of the position
    int32_t nLeftX;  ///< column in the left image, pixels
    int32_t nLeftY;  ///< row in the left image, pixels
    int32_t nRightX;  ///< column in the right image, pixels
    int32_t nRightY;  ///< row in the right image, pixels
    double x;  ///< x in millimetres
    double y;  ///< y in millimetres
    double z;  ///< z in millimetres
};

/// The device's last rebar counting record (IKoTarsaDevice::GetRebarResult
/// copies it). Copies share the image pointer without a reference.
struct SKoRebarResult {
    SKoRebarResult() = default;
    /// Copies everything; the image pointer is borrowed, not counted.
    SKoRebarResult(SKoRebarResult const&) = default;
    /// Copies everything; the image pointer is borrowed, not counted.
    SKoRebarResult& operator=(SKoRebarResult const&) = default;
    ~SKoRebarResult() = default;

    uint32_t nResult = 0;                 ///< the device's result word
    std::vector<SKoNLCounterItem> Items;  ///< the counted items, in the device's order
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
