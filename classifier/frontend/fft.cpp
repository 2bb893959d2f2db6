// Radix-2 decimation-in-frequency FFT on 16-bit data with block floating point.
//
// Before each stage the block is rescaled so that its peak (one's-complement
// magnitude) lies in [2^13, 2^14): then every difference of two values fits in
// 16 bits and C * dr + S * di of a butterfly fits in 32 bits. The rescaling is
// counted in the block exponent E; each stage also halves the data, so after
// log2(n) stages bin k holds X[k] * 2^E / n.
#include "classifier/fft.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "classifier/fixed_point.h"
#include "frontend/round.h"
#include "frontend/wrap.h"

using namespace classifier::fixedpoint;

namespace {

constexpr int32_t kPeakBit = 13;  // after rescaling the block peak lies in [2^13, 2^14)

int16_t* allocInt16(int32_t count) {
    return static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(count)));
}

// Index of the highest set bit of the block's one's-complement peak, kPeakBit for
// an all-zero block. A value v counts as v when v >= 0 and as -v - 1 (= ~v) when
// v < 0, so -32768 counts as 32767. The highest bit of the OR of all magnitudes
// is the highest bit of their maximum, which keeps the pass branch-free.
int32_t peakBit(const int16_t* re, const int16_t* im, int32_t n) {
    int32_t bits = 0;
    for (int32_t i = 0; i < n; ++i) {
        bits |= (re[i] ^ (re[i] >> 15)) | (im[i] ^ (im[i] >> 15));
    }
    return bits == 0 ? kPeakBit : 31 - __builtin_clz(static_cast<uint32_t>(bits));
}

// Shifts the block so its peak lies in [2^13, 2^14); returns the left shift d
// applied (negative for a right shift), which the caller adds to the exponent.
int32_t rescaleBlock(int16_t* re, int16_t* im, int32_t n) {
    const int32_t d = kPeakBit - peakBit(re, im, n);
    if (d < 0) {
        const int32_t s = -d;
        for (int32_t i = 0; i < n; ++i) {
            re[i] = static_cast<int16_t>(re[i] >> s);
            im[i] = static_cast<int16_t>(im[i] >> s);
        }
    } else if (d > 0) {
        for (int32_t i = 0; i < n; ++i) {
            re[i] = static_cast<int16_t>(shlWrap32(re[i], d));  // stored as int16
            im[i] = static_cast<int16_t>(shlWrap32(im[i], d));
        }
    }
    return d;
}

// One group of butterflies: a = j, b = j + half, twiddle index k = (j - g) * step.
void butterflies(int16_t* re, int16_t* im, const int16_t* cosTable, const int16_t* sinTable,
                 int32_t g, int32_t half, int32_t step) {
    for (int32_t j = 0; j < half; ++j) {
        const int32_t a = g + j;
        const int32_t b = a + half;
        const int32_t c = cosTable[j * step];  // Q15, negated
        const int32_t s = sinTable[j * step];
        const int32_t dr = re[b] - re[a];
        const int32_t di = im[b] - im[a];
        re[a] = static_cast<int16_t>((re[a] + re[b]) >> 1);
        im[a] = static_cast<int16_t>((im[a] + im[b]) >> 1);
        // (Q15 * PCM) >> 16: rotation by -theta and a halving.
        re[b] = static_cast<int16_t>(addWrap32(mulWrap32(c, dr), mulWrap32(s, di)) >> 16);
        im[b] = static_cast<int16_t>(subWrap32(mulWrap32(c, di), mulWrap32(s, dr)) >> 16);
    }
}

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

void fftInit(FftStruct** out, int32_t n, int32_t twiddleBits) {
    auto* f = static_cast<FftStruct*>(std::malloc(sizeof(FftStruct)));
    f->n = n;
    f->twiddleBits = twiddleBits;
    int16_t log2n = 0;
    for (int16_t v = 0; v <= 15; ++v) {
        if ((n >> v) == 1) {
            log2n = v;
        }
    }
    f->log2n = log2n;
    const int32_t halfN = n / 2;
    f->cosTable = allocInt16(halfN);
    f->sinTable = allocInt16(halfN);
    f->re = allocInt16(n);
    f->im = allocInt16(n);
    const double amplitude = -(std::ldexp(1.0, twiddleBits) - 1.0);  // -(2^twiddleBits - 1)
    for (int32_t i = 0; i < halfN; ++i) {
        const double theta = i * (2.0 * std::numbers::pi) / n;
        f->cosTable[i] = static_cast<int16_t>(roundHalfAway(amplitude * std::cos(theta)));
        f->sinTable[i] = static_cast<int16_t>(roundHalfAway(amplitude * std::sin(theta)));
    }
    *out = f;
}

void fftDif(FftStruct* f, int16_t* exponent) {
    const int32_t n = f->n;
    int16_t* re = f->re;
    int16_t* im = f->im;
    int32_t e = 0;
    int32_t span = n;
    int32_t step = 1;
    for (int32_t stage = 0; stage < f->log2n; ++stage) {
        e += rescaleBlock(re, im, n);
        const int32_t half = span / 2;
        for (int32_t g = 0; g < n; g += span) {
            butterflies(re, im, f->cosTable, f->sinTable, g, half, step);
        }
        step *= 2;
        span = half;
    }
    *exponent = static_cast<int16_t>(e);
}

void fftShuffle(FftStruct* f) {
    const int32_t n = f->n;
    const int32_t bits = f->log2n;
    for (int32_t t = 0; t < n; ++t) {
        int32_t r = 0;
        for (int32_t b = 0; b < bits; ++b) {
            r |= ((t >> b) & 1) << (bits - 1 - b);
        }
        if (t < r) {
            std::swap(f->re[t], f->re[r]);
            std::swap(f->im[t], f->im[r]);
        }
    }
}

void fftMagReal(const int16_t* in, int32_t* out, FftStruct* f) {
    const int32_t n = f->n;
    for (int32_t i = 0; i < n; ++i) {
        f->re[i] = in[i];
        f->im[i] = 0;
    }
    int16_t e = 0;
    fftDif(f, &e);
    fftShuffle(f);
    const int32_t halfN = n / 2;
    for (int32_t k = 0; k < halfN; ++k) {
        const int32_t power = addWrap32(mulWrap32(f->re[k], f->re[k]), mulWrap32(f->im[k], f->im[k]));
        out[k] = isqrtSteps(power);
    }
    // Undo the block exponent and the 1/n of the stages: |X[k]| in PCM units.
    // Shifts of 32 or more cannot occur for a power-of-two n (the peak falls by at
    // most a few bits per stage); they are clamped so no input can make them undefined.
    const int32_t s = e - f->log2n;
    if (s > 0) {
        const int32_t right = s < 31 ? s : 31;
        for (int32_t k = 0; k < halfN; ++k) {
            out[k] >>= right;
        }
    } else if (s < 0) {
        const int32_t left = -s < 31 ? -s : 31;
        for (int32_t k = 0; k < halfN; ++k) {
            out[k] = shlWrap32(out[k], left);
        }
    }
}

void fftFree(FftStruct* f) {
    if (f == nullptr) {
        return;
    }
    std::free(f->cosTable);
    std::free(f->sinTable);
    std::free(f->re);
    std::free(f->im);
    std::free(f);
}

CLASSIFIER_EXTERN_C_END
