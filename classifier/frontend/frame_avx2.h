// AVX2 kernels of the per-frame integer sums (private to libClassifier): the
// frame's mean, variance and pre-processing, the mel filterbank and the DCT rows.
// Compiled in their own unit and called only when the processor reports AVX2 at
// run time; lane by lane they compute what the scalar and SSE2 loops compute.
#pragma once

#include <cstdint>

#include "classifier/dct.h"
#include "classifier/melfb.h"
#include "frontend/simd.h"

#if CLASSIFIER_FRONTEND_SSE2
namespace classifier::fixedpoint {

// Sum of x[0 ... count - 1], wrapping in 32 bits; count a multiple of 16.
int32_t sumAvx2(const int16_t* x, int32_t count);

// Sum of mulWrap32(d, d) >> shift with d = x[i] - m, wrapping in 32 bits, over
// count samples, count a multiple of 8; 0 <= shift < 32.
int32_t squaredDeviationsAvx2(const int16_t* x, int32_t count, int32_t m, int32_t shift);

// The pre-processing steps over count samples, count a multiple of 16:
// true when a sample lies outside -limit ... limit (0 < limit < 32768);
bool outsideAvx2(const int16_t* in, int32_t count, int32_t limit);
// out = in >> shift (arithmetic, 0 <= shift < 16), returning the wrapping sum of out;
int32_t shiftAndSumAvx2(const int16_t* in, int16_t* out, int32_t count, int32_t shift);
// x -= dc keeping the low 16 bits, returning the sum of the new x squared;
int64_t removeDcAvx2(int16_t* x, int32_t count, int16_t dc);
// x = x << 8 keeping the low 16 bits.
void boostAvx2(int16_t* x, int32_t count);

// melfbCalc for any state: the same energies, numFilters values.
void melfbAvx2(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s);

// dctCalc for d->numInputs a multiple of 8, 0 ... kDctAvx2MaxInputs: the same
// output and work copy, and true; false, with out untouched, when an input
// normalised to 16 bits still leaves them (only INT32_MIN can: its magnitude
// does not count), for the caller's 32-bit path.
inline constexpr int32_t kDctAvx2MaxInputs = 256;
bool dctAvx2(DctStruct* d, const int32_t* in, int16_t* out);

}  // namespace classifier::fixedpoint
#endif
