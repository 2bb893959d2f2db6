// AVX2 kernels of the per-frame integer sums (private to libClassifier): the mel
// filterbank and the DCT rows.
// Compiled in their own unit and called only when the processor reports AVX2 at
// run time; lane by lane they compute what the scalar and SSE2 loops compute.
#pragma once

#include <cstdint>

#include "classifier/dct.h"
#include "classifier/melfb.h"
#include "frontend/simd.h"

#if CLASSIFIER_FRONTEND_SSE2
namespace classifier::fixedpoint {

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
