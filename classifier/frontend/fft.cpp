// Radix-2 decimation-in-frequency FFT on 16-bit data with block floating point.
//
// Before each stage the block is rescaled so that its peak (one's-complement
// magnitude) lies in [2^13, 2^14): then every difference of two values fits in
// 16 bits and C * dr + S * di of a butterfly fits in 32 bits. The rescaling is
// counted in the block exponent E; each stage also halves the data, so after
// log2(n) stages bin k holds X[k] * 2^E / n.
#include "classifier/fft.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "classifier/fixed_point.h"
#include "frontend/fft_steps.h"
#include "frontend/round.h"
#include "frontend/wrap.h"
#include "frontend/exact_setup.h"

using namespace classifier::fixedpoint;
using namespace classifier::frontend;

namespace {

constexpr int32_t kPermuteMax = 1024;  // sizes shuffled through a copy on the stack

// Each byte value with its 8 bits in reverse order.
constexpr std::array<uint8_t, 256> kReversedBytes = [] {
    std::array<uint8_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            r |= ((v >> b) & 1u) << (7 - b);
        }
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}();

// The 16 low bits of t in reverse order.
inline int32_t reverse16(int32_t t) {
    return (kReversedBytes[static_cast<size_t>(t & 0xff)] << 8) | kReversedBytes[static_cast<size_t>((t >> 8) & 0xff)];
}

// At least one value, so that a failed allocation is the only null.
int16_t* allocInt16(int32_t count) {
    return static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(count > 0 ? count : 1)));
}

// The OR of the one's-complement magnitudes of n values. A value v counts as v
// when v >= 0 and as -v - 1 (= ~v) when v < 0, so -32768 counts as 32767. The
// highest bit of the OR of all magnitudes is the highest bit of their maximum,
// which keeps the pass branch-free.
int32_t magnitudeBits(const int16_t* x, int32_t n) {
    int32_t bits = 0;
    for (int32_t i = 0; i < n; ++i) {
        bits |= x[i] ^ (x[i] >> 15);
    }
    return bits;
}

// One's-complement magnitude bits of a single value.
inline int32_t magnitudeOf(int32_t v) {
    return v ^ (v >> 15);
}

void shiftRight(int16_t* x, int32_t n, int32_t s) {
    for (int32_t i = 0; i < n; ++i) {
        x[i] = static_cast<int16_t>(x[i] >> s);
    }
}

// Left shift keeping the low 16 bits (never more than the peak allows here).
void shiftLeft(int16_t* x, int32_t n, int32_t s) {
    for (int32_t i = 0; i < n; ++i) {
        x[i] = static_cast<int16_t>(shlWrap32(x[i], s));
    }
}

// Shifts the block so its peak lies in [2^13, 2^14); returns the left shift d
// applied (negative for a right shift), which the caller adds to the exponent.
// bits: the OR of the block's one's-complement magnitudes (magnitudeBits).
int32_t rescaleBlock(int16_t* re, int16_t* im, int32_t n, int32_t bits) {
    const int32_t d = rescaleShift(bits);
    if (d < 0) {
        shiftRight(re, n, -d);
        shiftRight(im, n, -d);
    } else if (d > 0) {
        shiftLeft(re, n, d);
        shiftLeft(im, n, d);
    }
    return d;
}

// One group of butterflies: a = j, b = j + half, twiddle index k = (j - g) * step.
// Returns the magnitude bits of the values written, the next stage's peak.
int32_t butterflies(int16_t* re, int16_t* im, const int16_t* cosTable, const int16_t* sinTable,
                    int32_t g, int32_t half, int32_t step) {
    int32_t bits = 0;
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
        bits |= magnitudeOf(re[a]) | magnitudeOf(im[a]) | magnitudeOf(re[b]) | magnitudeOf(im[b]);
    }
    return bits;
}

int32_t scalarStage(FftStruct* f, int32_t span, int32_t step) {
    int32_t bits = 0;
    for (int32_t g = 0; g < f->n; g += span) {
        bits |= butterflies(f->re, f->im, f->cosTable, f->sinTable, g, span / 2, step);
    }
    return bits;
}

// Every stage of fftDif from a block whose magnitude bits are `bits`. A non-null
// `real` holds the real parts of a block whose imaginary parts are all 0, copied
// in first. Returns the block exponent.
int32_t difStages(FftStruct* f, int32_t bits, const int16_t* real) {
    const int32_t n = f->n;
    if (real != nullptr) {
        std::copy(real, real + n, f->re);
        std::fill(f->im, f->im + n, int16_t{0});
    }
    int32_t e = 0;
    int32_t span = n;
    int32_t step = 1;
    for (int32_t stage = 0; stage < f->log2n; ++stage) {
        e += rescaleBlock(f->re, f->im, n, bits);
        bits = scalarStage(f, span, step);
        step *= 2;
        span /= 2;
    }
    return e;
}

}  // namespace

namespace classifier::frontend {

void fftDifReference(FftStruct* f, int16_t* exponent) {
    // Each stage reports the magnitude bits of what it wrote, so the peak search
    // before the next stage needs no pass of its own.
    const int32_t bits = magnitudeBits(f->re, f->n) | magnitudeBits(f->im, f->n);
    *exponent = static_cast<int16_t>(difStages(f, bits, nullptr));
}

void fftMagRealReference(const int16_t* in, int32_t* out, FftStruct* f) {
    // The frame is real: the first stage reads it where it would read f->re, and
    // the imaginary parts need no peak search.
    const int32_t e = difStages(f, magnitudeBits(in, f->n), in);
    fftShuffle(f);
    // Undo the block exponent and the 1/n of the stages: |X[k]| in PCM units.
    const ExponentShifts shift = exponentShifts(e, f->log2n);
    for (int32_t k = 0; k < f->n / 2; ++k) {
        const int32_t power = addWrap32(mulWrap32(f->re[k], f->re[k]), mulWrap32(f->im[k], f->im[k]));
        out[k] = shlWrap32(isqrtSteps(power), shift.left) >> shift.right;
    }
}

}  // namespace classifier::frontend

CLASSIFIER_EXTERN_C_BEGIN

void fftInit(FftStruct** out, int32_t n, int32_t twiddleBits) {
    *out = nullptr;
    auto* f = static_cast<FftStruct*>(std::calloc(1, sizeof(FftStruct)));
    if (f == nullptr) {
        return;
    }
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
    const int32_t entries = blockTwiddleEntries(n);
    f->cosTable = allocInt16(entries);
    f->sinTable = allocInt16(entries);
    f->re = allocInt16(n);
    f->im = allocInt16(n);
    if (f->cosTable == nullptr || f->sinTable == nullptr || f->re == nullptr || f->im == nullptr) {
        fftFree(f);
        return;
    }
    const double amplitude = -(std::ldexp(1.0, twiddleBits) - 1.0);  // -(2^twiddleBits - 1)
    for (int32_t i = 0; i < halfN; ++i) {
        const double theta = i * (2.0 * std::numbers::pi) / n;
        f->cosTable[i] = static_cast<int16_t>(roundHalfAway(amplitude * std::cos(theta)));
        f->sinTable[i] = static_cast<int16_t>(roundHalfAway(amplitude * std::sin(theta)));
    }
    for (int32_t i = halfN; i < entries; ++i) {
        const int32_t stage = i / halfN;
        const int32_t p = i % halfN;
        f->cosTable[i] = f->cosTable[(p << stage) & (halfN - 1)];
        f->sinTable[i] = f->sinTable[(p << stage) & (halfN - 1)];
    }
    *out = f;
}

void fftShuffle(FftStruct* f) {
    const int32_t n = f->n;
    const int32_t bits = f->log2n;
    if (n == (int32_t{1} << bits) && n <= kPermuteMax) {
        // Small power of two: permute through a copy, free of branches. The
        // result equals the pairwise swaps, since bit reversal is its own inverse.
        int16_t copyRe[kPermuteMax];
        int16_t copyIm[kPermuteMax];
        std::copy(f->re, f->re + n, copyRe);
        std::copy(f->im, f->im + n, copyIm);
        if (bits <= 8) {
            // One table read and one shift per index, kept out of the loop's way.
            const int32_t byteDrop = 8 - bits;
            int16_t* re = f->re;
            int16_t* im = f->im;
            for (int32_t t = 0; t < n; ++t) {
                const int32_t r = kReversedBytes[static_cast<size_t>(t)] >> byteDrop;
                re[t] = copyRe[r];
                im[t] = copyIm[r];
            }
            return;
        }
        const int32_t drop = 16 - bits;
        for (int32_t t = 0; t < n; ++t) {
            const int32_t r = reverse16(t) >> drop;
            f->re[t] = copyRe[r];
            f->im[t] = copyIm[r];
        }
        return;
    }
    if (n == (int32_t{1} << bits)) {
        // Power of two: step r through the bit-reversed count alongside t.
        int32_t r = 0;
        for (int32_t t = 0; t < n; ++t) {
            if (t < r) {
                std::swap(f->re[t], f->re[r]);
                std::swap(f->im[t], f->im[r]);
            }
            int32_t bit = n >> 1;
            while (bit > 0 && (r & bit) != 0) {
                r ^= bit;
                bit >>= 1;
            }
            r |= bit;
        }
        return;
    }
    // Other sizes (outside the transform's contract): the low log2n bits of t
    // reversed, the bits above kept; a partner beyond the arrays is left alone.
    for (int32_t t = 0; t < n; ++t) {
        int32_t r = t & ~((int32_t{1} << bits) - 1);
        for (int32_t b = 0; b < bits; ++b) {
            r |= ((t >> b) & 1) << (bits - 1 - b);
        }
        if (t < r && r < n) {
            std::swap(f->re[t], f->re[r]);
            std::swap(f->im[t], f->im[r]);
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
