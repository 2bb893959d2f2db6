// AVX2 and AVX-512 kernels of the FFT (private to libClassifier), each compiled in
// its own unit (fft_avx2.cpp, fft_avx512.cpp) and used only when the processor
// reports the instruction set at run time. Lane by lane they compute what the
// scalar and SSE2 paths compute.
#pragma once

#include <cstdint>

#include "classifier/fft.h"
#include "frontend/cpu.h"
#include "frontend/simd.h"

#if CLASSIFIER_FRONTEND_SSE2
namespace classifier::fftvec {

// Every stage of fftDif from a block whose one's-complement magnitudes OR to
// bits; f->n a multiple of 32. A non-null `real` holds the real parts of a block
// with every imaginary part 0, read in place of f->re and f->im. Returns the
// block exponent.
int32_t vectorStagesAvx2(FftStruct* f, int32_t bits, const int16_t* real);

// The same on AVX-512 F/BW, 32 lanes per vector; f->n a multiple of 64.
int32_t vectorStagesAvx512(FftStruct* f, int32_t bits, const int16_t* real);

// Magnitudes isqrt(re^2 + im^2) of 32 bins, shifted left by `left` or right by
// `right` bits (one of them 0): re, im 32 values each, out 32 values.
void magnitudesAvx2(const int16_t* re, const int16_t* im, int32_t* out, int32_t left, int32_t right);

}  // namespace classifier::fftvec
#endif
