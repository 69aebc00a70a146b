// The projection of laser records into the two eye images, four points at a
// time with AVX2 when the CPU has it (checked once at run time; the library
// is built for any x86-64). Every lane computes what the scalar projection
// (KoMatrixUtils::Calc2DFrom3D) computes, in the same order of operations and
// without fused multiply-adds, so the pixels are the same to the bit; the
// test of the decoders compares both with a scalar reference.
#pragma once

#include <cstdint>

#include "tarsa/points.h"

// True when the four-lane kernels below run (AVX2, and not switched off).
bool KoLaserProjectVectorised();
// Tests switch the kernels off to check the scalar code on a CPU with AVX2.
void KoLaserProjectAllowVector(bool allowed);

// Projects the points of the first (count / 4) * 4 kept points and returns
// how many it did (a multiple of 4; 0 without AVX2). Kept point k is record
// keptRecords[k], or record k when keptRecords is null; singlePrecision
// rounds each coordinate to float first.
uint32_t KoProjectLaserRecordsWide(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                                   double const* q, uint32_t fixDisparity, SKoNL2DLRPoint* pixels,
                                   bool singlePrecision);
// The same into numbered pixel pairs: nIndex is k when numbered, else 0.
uint32_t KoProjectLaserRecordsWide(unsigned char const* records, uint32_t const* keptRecords, uint32_t count,
                                   double const* q, uint32_t fixDisparity, SKoNL2DPosition* pixels, bool numbered);
