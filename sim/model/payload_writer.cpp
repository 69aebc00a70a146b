/*
 * Turns numbers into payload bytes and 3D points into eye pixels for the result builders; the
 * writer only refers to the caller's vector, which must outlive it.
 */
#include "sim/model/payload_writer.h"

#include <cstring>

#include "sim/protocol/frame.h"

namespace tarsasim {

void PayloadWriter::U32(uint32_t v)
{
    AppendU32(m_out, v);
}

void PayloadWriter::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void PayloadWriter::F64(double v)
{
    AppendDouble(m_out, v);
}

void PayloadWriter::PutU32(size_t at, uint32_t v)
{
    // The namespace is needed: a bare PutU32 would find this member and not the free function.
    tarsasim::PutU32(m_out.data() + at, v);
}

EyePixels ProjectToEyes(std::array<double, 16> const& q, uint32_t fixDisparity, Point3 const& p)
{
    // z and q[14] must not be 0; w then equals q[11] / z.
    const double d = (q[11] - p.z * q[15]) / (p.z * q[14]);
    const double w = q[14] * d + q[15];
    const double u = p.x * w - q[3];
    const double v = p.y * w - q[7];
    return EyePixels{u, v, u - d + fixDisparity, v};
}

void WriteAlgoPoint(PayloadWriter& w, EyePixels const& px, Point3 const& p)
{
    w.F64(0.0);
    w.F64(px.lx);
    w.F64(px.ly);
    w.F64(0.0);
    w.F64(px.rx);
    w.F64(px.ry);
    w.F64(0.0);
    w.F64(p.x);
    w.F64(p.y);
    w.F64(p.z);
    w.Zeros(24);
}

}  // namespace tarsasim
