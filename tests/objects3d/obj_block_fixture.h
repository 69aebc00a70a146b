// Byte fixtures of 3D object blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "support/payload_bytes.h"

namespace fixture {

using tarsa_test::Bytes;

constexpr uint32_t kBlockMagic = 0x11121314;
constexpr uint32_t kStartFlag = 0x21222324;

struct GeoObj {
    int32_t value;
    std::vector<int32_t> nodes;
    int32_t declaredNodes = -1;  // node count written in the header; -1: nodes.size()
};

struct Object {
    unsigned char seed = 1;  // pattern of the copied image bytes
    int32_t featurePoints = 0;         // feature point records written
    int32_t declaredFeaturePoints = -1;  // count written in the image; -1: featurePoints
    std::vector<GeoObj> geoObjs;
    int32_t declaredGeoObjs = -1;  // count written in the image; -1: geoObjs.size()
    uint32_t startFlag = kStartFlag;
};

// The 600-byte object image: a pattern everywhere, with the counts at 16 and
// 584, and non-zero bytes in the padding and pointer fields that the decoder
// must not take over.
inline void WriteImage(Bytes& w, Object const& o)
{
    size_t const base = w.size();
    w.pattern(600, o.seed);
    w.putU32(base + 16, static_cast<uint32_t>(o.declaredGeoObjs >= 0 ? o.declaredGeoObjs
                                                                     : static_cast<int32_t>(o.geoObjs.size())));
    w.putU32(base + 584, static_cast<uint32_t>(o.declaredFeaturePoints >= 0 ? o.declaredFeaturePoints
                                                                             : o.featurePoints));
}

inline void WriteGeoObj(Bytes& w, GeoObj const& g)
{
    w.i32(g.value).i32(g.declaredNodes >= 0 ? g.declaredNodes : static_cast<int32_t>(g.nodes.size()));
    w.u32(0xDEADBEEF).u32(0xDEADBEEF);
    for (int32_t n : g.nodes) {
        w.i32(n);
    }
}

inline void WriteObject(Bytes& w, Object const& o)
{
    w.u32(o.startFlag).u32(0xCAFEF00D);
    WriteImage(w, o);
    for (int32_t i = 0; i < o.featurePoints; ++i) {
        w.pattern(104, static_cast<unsigned char>(0x80 + i));
    }
    for (GeoObj const& g : o.geoObjs) {
        WriteGeoObj(w, g);
    }
}

inline std::vector<char> Block(std::vector<Object> const& objects, int32_t declaredCount = -1)
{
    Bytes body;
    for (Object const& o : objects) {
        WriteObject(body, o);
    }
    Bytes w;
    w.u32(kBlockMagic).i32(declaredCount >= 0 ? declaredCount : static_cast<int32_t>(objects.size()));
    w.u32(static_cast<uint32_t>(body.size())).bytes(body.chars());
    return w.chars();
}

}  // namespace fixture
