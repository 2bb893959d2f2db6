// Pieces of the block-floating-point FFT shared by the plain code (fft.cpp) and
// the vector kernels (fft_vec.cpp), private to libClassifier. The plain functions
// are the reference every vector level matches bit for bit; the scalar level runs
// them.
#pragma once

#include <cstdint>

#include "classifier/export.h"
#include "classifier/fft.h"
#include "frontend/wrap.h"

namespace classifier::frontend {

inline constexpr int32_t kPeakBit = 13;  // after rescaling the block peak lies in [2^13, 2^14)

// The engine's transform, which the vector kernels keep in registers, and its
// stages.
inline constexpr int32_t kBlockPoints = 128;
inline constexpr int32_t kBlockStages = 7;

// For a transform of kBlockPoints, fftInit writes after the n/2 twiddles of
// each table a copy per later stage s = 1 ... 6, in position order: stage s
// turns position p by twiddle (p * 2^s) mod n/2, the twiddle the vector kernels
// would otherwise gather from the first stage's with a shuffle per vector and
// stage (32-bit ARM still does, cheaper there). Entries per table in all:
// n/2 * kBlockStages.
inline constexpr int32_t blockTwiddleEntries(int32_t n) {
    return n == kBlockPoints ? n / 2 * kBlockStages : n / 2;
}

// The rescaling shift d of a stage (left by d, right by -d) for a block whose
// largest one's-complement magnitude has the same highest bit as `bits`.
constexpr int32_t rescaleShift(int32_t bits) {
    return kPeakBit - (bits == 0 ? kPeakBit : 31 - __builtin_clz(static_cast<uint32_t>(bits)));
}

// The shifts that undo a block exponent e after log2n halving stages: a
// magnitude m becomes shlWrap32(m, left) >> right, |X[k]| in PCM units. Shifts of
// 32 or more cannot occur for a power-of-two n (the peak falls by at most a few
// bits per stage); they are clamped so no input can make them undefined.
struct ExponentShifts {
    int32_t left;
    int32_t right;
};
constexpr ExponentShifts exponentShifts(int32_t e, int32_t log2n) {
    const int32_t s = e - log2n;
    return {s < 0 ? (-s < 31 ? -s : 31) : 0, s > 0 ? (s < 31 ? s : 31) : 0};
}

// The plain forms of fftDif and fftMagReal (same arguments).
void fftDifReference(FftStruct* f, int16_t* exponent);
void fftMagRealReference(const int16_t* in, int32_t* out, FftStruct* f);

// floor(sqrt(n[i])) for count values, and 0 for a negative n[i], as the
// restoring square root of the magnitudes (isqrtSteps) gives: n and root count
// values each. Runs on the process's vector level; exported for the tests.
CLASSIFIER_API void fftIntegerRoots(const int32_t* n, int32_t* root, int32_t count);

}  // namespace classifier::frontend
