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
#include <cstring>
#include <numbers>
#include <utility>

#include "classifier/fixed_point.h"
#include "frontend/round.h"
#include "frontend/simd.h"

#include "frontend/fft_avx2.h"
#include "frontend/fft_vector.h"
#include "frontend/wrap.h"
#include "frontend/exact_setup.h"

using namespace classifier::fixedpoint;
using namespace classifier::fftvec;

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
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    __m128i acc = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        acc = _mm_or_si128(acc, _mm_xor_si128(v, _mm_srai_epi16(v, 15)));
    }
    acc = _mm_or_si128(acc, _mm_srli_si128(acc, 8));
    acc = _mm_or_si128(acc, _mm_srli_si128(acc, 4));
    acc = _mm_or_si128(acc, _mm_srli_si128(acc, 2));
    bits = _mm_cvtsi128_si32(acc) & 0xffff;
#endif
    for (; i < n; ++i) {
        bits |= x[i] ^ (x[i] >> 15);
    }
    return bits;
}

// One's-complement magnitude bits of a single value.
inline int32_t magnitudeOf(int32_t v) {
    return v ^ (v >> 15);
}

void shiftRight(int16_t* x, int32_t n, int32_t s) {
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    const __m128i count = _mm_cvtsi32_si128(s);
    for (; i + 8 <= n; i += 8) {
        auto* p = reinterpret_cast<__m128i*>(x + i);
        _mm_storeu_si128(p, _mm_sra_epi16(_mm_loadu_si128(p), count));
    }
#endif
    for (; i < n; ++i) {
        x[i] = static_cast<int16_t>(x[i] >> s);
    }
}

// Left shift keeping the low 16 bits (never more than the peak allows here).
void shiftLeft(int16_t* x, int32_t n, int32_t s) {
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    const __m128i count = _mm_cvtsi32_si128(s);
    for (; i + 8 <= n; i += 8) {
        auto* p = reinterpret_cast<__m128i*>(x + i);
        _mm_storeu_si128(p, _mm_sll_epi16(_mm_loadu_si128(p), count));
    }
#endif
    for (; i < n; ++i) {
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

#if CLASSIFIER_FRONTEND_SSE2
// SSE2 operations for the vector stages, 8 lanes of int16.
struct Sse2 {
    using Reg = __m128i;
    using Count = __m128i;
    static constexpr int32_t kLanes = 8;
    static Count count(int32_t s) { return _mm_cvtsi32_si128(s); }
    static Reg load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(int16_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // The first `half` values at p (half = 1, 2 or 4) repeated across the 8 lanes.
    static Reg repeat(const int16_t* p, int32_t half) {
        if (half == 4) {
            const Reg v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            return _mm_unpacklo_epi64(v, v);
        }
        if (half == 2) {
            int32_t pair = 0;
            std::memcpy(&pair, p, sizeof(pair));
            return _mm_set1_epi32(pair);
        }
        return _mm_set1_epi16(p[0]);
    }
    static Reg zero() { return _mm_setzero_si128(); }
    // The even-indexed values of v0 then of v1, in order.
    static Reg evens(Reg v0, Reg v1) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(v1, 16), 16));
    }
    static Reg sll16(Reg v, Count c) { return _mm_sll_epi16(v, c); }
    static Reg sra16(Reg v, Count c) { return _mm_sra_epi16(v, c); }
    static Reg add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    static Reg halve16(Reg v) { return _mm_srai_epi16(v, 1); }
    static Reg sign16(Reg v) { return _mm_srai_epi16(v, 15); }
    static Reg madd(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
    static Reg mulhi16(Reg a, Reg b) { return _mm_mulhi_epi16(a, b); }
    static Reg unpacklo16(Reg a, Reg b) { return _mm_unpacklo_epi16(a, b); }
    static Reg unpackhi16(Reg a, Reg b) { return _mm_unpackhi_epi16(a, b); }
    static Reg packs32(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
    static Reg shift16Down32(Reg v) { return _mm_srai_epi32(v, 16); }
    static Reg or_(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg xor_(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    static Reg andnot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
    static Reg set1_32(int32_t x) { return _mm_set1_epi32(x); }
    template <int32_t Bits>
    static Reg shl32(Reg v) { return _mm_slli_epi32(v, Bits); }
    static Reg cmpgt32(Reg a, Reg b) { return _mm_cmpgt_epi32(a, b); }
    static Reg sub32(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
    static Reg halve32(Reg v) { return _mm_srai_epi32(v, 1); }
    static Reg sll32(Reg v, Count c) { return _mm_sll_epi32(v, c); }
    static Reg sra32(Reg v, Count c) { return _mm_sra_epi32(v, c); }
    static void store32(int32_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // re^2 + im^2 of kBins bins, 32-bit lanes.
    static constexpr int32_t kBins = 4;
    static Reg powers(const int16_t* re, const int16_t* im) {
        const Reg ri = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(re)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(im)));
        return _mm_madd_epi16(ri, ri);
    }
    static int32_t horizontalOr32(Reg acc) {
        acc = _mm_or_si128(acc, _mm_srli_si128(acc, 8));
        acc = _mm_or_si128(acc, _mm_srli_si128(acc, 4));
        return _mm_cvtsi128_si32(acc);
    }
    static int32_t horizontalOr16(Reg acc) {
        acc = _mm_or_si128(acc, _mm_srli_si128(acc, 8));
        acc = _mm_or_si128(acc, _mm_srli_si128(acc, 4));
        acc = _mm_or_si128(acc, _mm_srli_si128(acc, 2));
        return _mm_cvtsi128_si32(acc) & 0xffff;
    }
    // 16 neighbouring values hold groups of 2 * half; gather their a- and
    // b-values (half = 4, 2 or 1) into a and b, and back.
    static void split(int32_t half, Reg v0, Reg v1, Reg& a, Reg& b) {
        if (half == 4) {
            a = _mm_unpacklo_epi64(v0, v1);
            b = _mm_unpackhi_epi64(v0, v1);
        } else if (half == 2) {
            const Reg s0 = _mm_shuffle_epi32(v0, _MM_SHUFFLE(3, 1, 2, 0));
            const Reg s1 = _mm_shuffle_epi32(v1, _MM_SHUFFLE(3, 1, 2, 0));
            a = _mm_unpacklo_epi64(s0, s1);
            b = _mm_unpackhi_epi64(s0, s1);
        } else {
            a = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(v1, 16), 16));
            b = _mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16));
        }
    }
    static void merge(int32_t half, Reg a, Reg b, Reg& v0, Reg& v1) {
        if (half == 4) {
            v0 = _mm_unpacklo_epi64(a, b);
            v1 = _mm_unpackhi_epi64(a, b);
        } else if (half == 2) {
            v0 = _mm_shuffle_epi32(_mm_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
            v1 = _mm_shuffle_epi32(_mm_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        } else {
            v0 = _mm_unpacklo_epi16(a, b);
            v1 = _mm_unpackhi_epi16(a, b);
        }
    }
};

// One restoring square-root step (see isqrtSteps) on four vectors of 32-bit lanes
// at once, so their dependency chains overlap. root only holds bits above Bit,
// so root + 2^Bit is root | 2^Bit.
template <class V, int32_t Bit>
inline void isqrtStep(typename V::Reg (&n)[4], typename V::Reg (&root)[4]) {
    const auto one = V::set1_32(1 << Bit);
    const auto two = V::set1_32(2 << Bit);
    for (int32_t v = 0; v < 4; ++v) {
        const auto t = V::template shl32<Bit>(V::or_(root[v], one));
        const auto skip = V::cmpgt32(t, n[v]);
        n[v] = V::sub32(n[v], V::andnot(skip, t));
        root[v] = V::or_(root[v], V::andnot(skip, two));
    }
}

// The steps from `start` down to 0. Steps above start are skipped: with root
// still 0 a step at `bit` subtracts 2^(2 bit) only from an n at least that large,
// and start = (highest set bit of every n) / 2 leaves no such n above it (a
// wrapped negative n sets bit 31 and so runs every step).
template <class V>
inline void isqrtStepsFrom(int32_t start, typename V::Reg (&n)[4], typename V::Reg (&root)[4]) {
    switch (start) {
        case 15: isqrtStep<V, 15>(n, root); [[fallthrough]];
        case 14: isqrtStep<V, 14>(n, root); [[fallthrough]];
        case 13: isqrtStep<V, 13>(n, root); [[fallthrough]];
        case 12: isqrtStep<V, 12>(n, root); [[fallthrough]];
        case 11: isqrtStep<V, 11>(n, root); [[fallthrough]];
        case 10: isqrtStep<V, 10>(n, root); [[fallthrough]];
        case 9: isqrtStep<V, 9>(n, root); [[fallthrough]];
        case 8: isqrtStep<V, 8>(n, root); [[fallthrough]];
        case 7: isqrtStep<V, 7>(n, root); [[fallthrough]];
        case 6: isqrtStep<V, 6>(n, root); [[fallthrough]];
        case 5: isqrtStep<V, 5>(n, root); [[fallthrough]];
        case 4: isqrtStep<V, 4>(n, root); [[fallthrough]];
        case 3: isqrtStep<V, 3>(n, root); [[fallthrough]];
        case 2: isqrtStep<V, 2>(n, root); [[fallthrough]];
        case 1: isqrtStep<V, 1>(n, root); [[fallthrough]];
        case 0: isqrtStep<V, 0>(n, root); break;
        default: break;  // every n is 0
    }
}

// Magnitudes isqrt(re^2 + im^2) of 4 * V::kBins bins (the processors without
// AVX2; the AVX2 unit takes a single-precision root and corrects it): re^2 + im^2 by pmaddwd
// (wrapping exactly as the scalar sum for the one case that can reach 2^31),
// then the restoring square root lane by lane, then the block-exponent shift:
// left by `left` or right by `right` bits (one of them 0, both below 32).
template <class V>
void magnitudes(const int16_t* re, const int16_t* im, int32_t* out, int32_t left, int32_t right) {
    typename V::Reg n[4];
    typename V::Reg root[4];
    for (int32_t v = 0; v < 4; ++v) {
        n[v] = V::powers(re + V::kBins * v, im + V::kBins * v);
        root[v] = V::zero();
    }
    const uint32_t any = static_cast<uint32_t>(V::horizontalOr32(V::or_(V::or_(n[0], n[1]), V::or_(n[2], n[3]))));
    isqrtStepsFrom<V>(any == 0 ? -1 : (31 - __builtin_clz(any)) >> 1, n, root);
    const auto leftCount = V::count(left);
    const auto rightCount = V::count(right);
    for (int32_t v = 0; v < 4; ++v) {
        V::store32(out + V::kBins * v, V::sra32(V::sll32(V::halve32(root[v]), leftCount), rightCount));
    }
}

// Transposes eight rows of eight int16 values in place.
inline void transpose8x8(__m128i (&r)[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Bit reversal of 128 values in place. Writing r = 16 c + d (c < 8, d < 16), the
// value for position r comes from 8 rev4(d) + rev3(c): lane rev3(c) of row
// rev4(d), taking rows of 8. Loading the rows in rev4 order and transposing each
// half gives, for lane l, the 16 values of block rev3(l) in order.
void reverse128(int16_t* x) {
    constexpr int32_t kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    constexpr int32_t kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    __m128i low[8];
    __m128i high[8];
    for (int32_t p = 0; p < 8; ++p) {
        low[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8 * kRev4[p]));
        high[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 8 * kRev4[p + 8]));
    }
    transpose8x8(low);
    transpose8x8(high);
    for (int32_t l = 0; l < 8; ++l) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 16 * kRev3[l]), low[l]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 16 * kRev3[l] + 8), high[l]);
    }
}

#endif

// Every stage of fftDif from a block whose magnitude bits are `bits`, by the
// widest vectors the size and the processor allow. A non-null `real` holds the
// real parts of a block whose imaginary parts are all 0: the vector paths read it
// in the first stage, the scalar path copies it in. Returns the block exponent.
int32_t difStages(FftStruct* f, int32_t bits, const int16_t* real) {
    const int32_t n = f->n;
#if CLASSIFIER_FRONTEND_SSE2
    if (n % 64 == 0 && classifier::haveAvx512()) {
        return vectorStagesAvx512(f, bits, real);
    }
    if (n % 32 == 0 && classifier::haveAvx2()) {
        return vectorStagesAvx2(f, bits, real);
    }
    if (n % 16 == 0) {
        return vectorStages<Sse2>(f, bits, real);
    }
#endif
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
    f->cosTable = allocInt16(halfN);
    f->sinTable = allocInt16(halfN);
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
    *out = f;
}

void fftDif(FftStruct* f, int16_t* exponent) {
    // Each stage reports the magnitude bits of what it wrote, so the peak search
    // before the next stage needs no pass of its own.
    const int32_t bits = magnitudeBits(f->re, f->n) | magnitudeBits(f->im, f->n);
    *exponent = static_cast<int16_t>(difStages(f, bits, nullptr));
}

void fftShuffle(FftStruct* f) {
    const int32_t n = f->n;
    const int32_t bits = f->log2n;
#if CLASSIFIER_FRONTEND_SSE2
    if (n == 128 && bits == 7) {
        // The engine's size: whole rows through two 8 x 8 transposes.
        reverse128(f->re);
        reverse128(f->im);
        return;
    }
#endif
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

void fftMagReal(const int16_t* in, int32_t* out, FftStruct* f) {
    const int32_t n = f->n;
    // The frame is real: the stages read it where they would read f->re, and the
    // imaginary parts need no zeroing or peak search.
    const int32_t e = difStages(f, magnitudeBits(in, n), in);
    fftShuffle(f);
    const int32_t halfN = n / 2;
    // Undo the block exponent and the 1/n of the stages: |X[k]| in PCM units.
    // Shifts of 32 or more cannot occur for a power-of-two n (the peak falls by at
    // most a few bits per stage); they are clamped so no input can make them undefined.
    const int32_t s = e - f->log2n;
    const int32_t right = s > 0 ? (s < 31 ? s : 31) : 0;
    const int32_t left = s < 0 ? (-s < 31 ? -s : 31) : 0;
    int32_t k = 0;
#if CLASSIFIER_FRONTEND_SSE2
    if (classifier::haveAvx2()) {
        for (; k + 32 <= halfN; k += 32) {
            magnitudesAvx2(f->re + k, f->im + k, out + k, left, right);
        }
    }
    for (; k + 16 <= halfN; k += 16) {
        magnitudes<Sse2>(f->re + k, f->im + k, out + k, left, right);
    }
#endif
    for (; k < halfN; ++k) {
        const int32_t power = addWrap32(mulWrap32(f->re[k], f->re[k]), mulWrap32(f->im[k], f->im[k]));
        out[k] = shlWrap32(isqrtSteps(power), left) >> right;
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
