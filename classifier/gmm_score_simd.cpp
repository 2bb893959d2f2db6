// Vectorised scoring of a GMM. The integer steps are the scalar
// ones lane by lane, and the 64-bit sum of exact integer products does not depend
// on the order of addition, so the result equals quadraticFormScalar bit for bit.
// CLASSIFIER_FRONTEND_SCALAR (the front-end's scalar build) selects the scalar
// loop here too, so that build tests every scalar path.
#include "gmm_score.h"

#include <cstddef>

#include "frontend/cpu.h"

#if defined(__x86_64__) && !defined(CLASSIFIER_FRONTEND_SCALAR)
#include <immintrin.h>
#endif

namespace classifier_detail {

#if defined(__x86_64__) && !defined(CLASSIFIER_FRONTEND_SCALAR)

namespace {

// Quadratic form of one component over rows of D >= 8 values, 8 dimensions per step.
__attribute__((target("avx2"), always_inline)) inline int64_t quadraticFormAvx2Inline(
    const int16_t* x, const int16_t* mean, const int16_t* precision, int32_t D, int32_t shift) {
    const __m128i squareShift = _mm_cvtsi32_si128(shift - 1);
    __m256i acc = _mm256_setzero_si256();  // four signed 64-bit partial sums
    int32_t d = 0;
    for (; d + 8 <= D; d += 8) {
        const __m128i xv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + d));
        const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mean + d));
        const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(precision + d));
        // (x >> 1) - (mean >> 1) lies in -32767 ... 32767: no 16-bit wrap.
        const __m128i h16 = _mm_sub_epi16(_mm_srai_epi16(xv, 1), _mm_srai_epi16(mv, 1));
        const __m256i h = _mm256_cvtepi16_epi32(h16);
        const __m256i q = _mm256_sra_epi32(_mm256_mullo_epi32(h, h), squareShift);
        const __m256i p = _mm256_cvtepi16_epi32(pv);
        // Signed 32 x 32 -> 64-bit products of the even lanes, then of the odd lanes.
        const __m256i even = _mm256_mul_epi32(q, p);
        const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(q, 32), _mm256_srli_epi64(p, 32));
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(even, odd));
    }
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    int64_t sum = _mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1);
    if (d < D) {
        sum += quadraticFormScalar(x + d, mean + d, precision + d, D - d, shift);
    }
    return sum;
}

// Quadratic forms of models whose rows hold 8 ... 32 dimensions, for shifts of
// 10 ... 17, with every product in 16-bit lanes (pmaddwd) and 32-bit sums.
//
// With s = shift - 1 in 9 ... 16 and h = (x >> 1) - (mean >> 1) in -32767 ... 32767,
// h^2 < 2^30 splits into hi = h^2 >> 16 (0 ... 16383, pmulhw) and lo = the low 16
// bits (pmullw). Then q = h^2 >> s = hi * 2^(16 - s) + (lo >> s), where lo >> s is
// below 2^(16 - s), so the two parts do not overlap and
//   qHigh = q >> 11     = hi >> (s - 5)                                (0 ... 1023)
//   qLow  = q mod 2^11  = ((hi << (16 - s)) | (lo >> s)) & 2047        (0 ... 2047)
// and q * p = qHigh * p * 2^11 + qLow * p. With |p| <= 32768 each qLow * p is below
// 2^26 in magnitude and each qHigh * p below 2^25, so over at most 32 dimensions
// every partial sum of either kind stays below 2^31: the 32-bit lane sums are exact
// in any order. The two sums are joined in 64 bits, so the result is the scalar one.
constexpr int32_t kSplitBits = 11;       // qLow holds the low 11 bits of q
constexpr int32_t kSplitMaxDim = 32;     // dimensions whose sums fit 32 bits
constexpr int32_t kSplitMinShift = 10;   // q < 2^21, so qHigh < 2^10
constexpr int32_t kSplitMaxShift = 17;   // s <= 16: lo >> s stays within lo

struct SplitShifts {
    __m128i hiDown;  // s - (16 - kSplitBits): hi -> qHigh
    __m128i hiUp;    // 16 - s: hi -> its bits of q
    __m128i loDown;  // s: lo -> its bits of q
};

// The qLow and qHigh lanes of 16 dimensions (lanes of a zero-extended half
// vector stay 0 throughout).
__attribute__((target("avx2"), always_inline)) inline void splitSquares(
    __m256i xHalf, __m256i mean, const SplitShifts& k, __m256i& qLow, __m256i& qHigh) {
    const __m256i h = _mm256_sub_epi16(xHalf, _mm256_srai_epi16(mean, 1));
    const __m256i hi = _mm256_mulhi_epi16(h, h);
    const __m256i lo = _mm256_mullo_epi16(h, h);
    qHigh = _mm256_srl_epi16(hi, k.hiDown);
    qLow = _mm256_and_si256(_mm256_or_si256(_mm256_sll_epi16(hi, k.hiUp), _mm256_srl_epi16(lo, k.loDown)),
                            _mm256_set1_epi16((1 << kSplitBits) - 1));
}

__attribute__((target("avx2"), always_inline)) inline __m256i load16(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 8 values in the low half, zeros above.
__attribute__((target("avx2"), always_inline)) inline __m256i load8(const int16_t* p) {
    return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The halved feature vector's first Dv values (Dv = 8, 16, 24 or 32), as vectors.
struct HalvedRow {
    const int16_t* scalar;  // the feature vector itself, for the dimensions past Dv
    __m256i first;          // dimensions 0 ... 15 (when Dv >= 16)
    __m256i second;         // dimensions 16 ... 31 (when Dv == 32)
    __m256i tail;           // the last 8 when Dv is 8 or 24, zeros above
    __m256i tailBoth;       // the last 8 when Dv is 8 or 24, in both halves
};

template <int32_t Dv>
__attribute__((target("avx2"), always_inline)) inline HalvedRow halvedRow(const int16_t* x) {
    HalvedRow row{};
    row.scalar = x;
    if constexpr (Dv >= 16) {
        row.first = _mm256_srai_epi16(load16(x), 1);
    }
    if constexpr (Dv == 32) {
        row.second = _mm256_srai_epi16(load16(x + 16), 1);
    } else if constexpr (Dv % 16 == 8) {
        row.tail = _mm256_srai_epi16(load8(x + Dv - 8), 1);
        row.tailBoth = _mm256_permute2x128_si256(row.tail, row.tail, 0x00);
    }
    return row;
}

// 32-bit lane sums of qLow * p and of qHigh * p over the first Dv dimensions of one
// component's row.
template <int32_t Dv>
__attribute__((target("avx2"), always_inline)) inline void splitSums(
    const HalvedRow& x, const int16_t* mean, const int16_t* precision, const SplitShifts& k,
    __m256i& lowSum, __m256i& highSum) {
    __m256i qLow, qHigh;
    if constexpr (Dv >= 16) {
        splitSquares(x.first, load16(mean), k, qLow, qHigh);
        const __m256i p = load16(precision);
        lowSum = _mm256_madd_epi16(qLow, p);
        highSum = _mm256_madd_epi16(qHigh, p);
    }
    if constexpr (Dv == 32 || Dv % 16 == 8) {
        const int32_t d = Dv == 32 ? 16 : Dv - 8;
        splitSquares(Dv == 32 ? x.second : x.tail, Dv == 32 ? load16(mean + d) : load8(mean + d), k, qLow, qHigh);
        const __m256i p = Dv == 32 ? load16(precision + d) : load8(precision + d);
        if constexpr (Dv == 8) {
            lowSum = _mm256_madd_epi16(qLow, p);
            highSum = _mm256_madd_epi16(qHigh, p);
        } else {
            lowSum = _mm256_add_epi32(lowSum, _mm256_madd_epi16(qLow, p));
            highSum = _mm256_add_epi32(highSum, _mm256_madd_epi16(qHigh, p));
        }
    }
}

// Two rows' last 8 values side by side: row a's in the low half, row b's above.
__attribute__((target("avx2"), always_inline)) inline __m256i loadPair8(const int16_t* a, const int16_t* b) {
    return _mm256_inserti128_si256(load8(a), _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Split sums of the last 8 dimensions of components a and b in one vector each
// (a's lanes low, b's high), so the 8-wide remainder of a 24-wide row fills a
// whole vector.
template <int32_t Dv>
__attribute__((target("avx2"), always_inline)) inline void pairTailSums(
    const HalvedRow& x, const int16_t* meanA, const int16_t* meanB, const int16_t* precisionA,
    const int16_t* precisionB, const SplitShifts& k, __m256i& lowSum, __m256i& highSum) {
    __m256i qLow, qHigh;
    splitSquares(x.tailBoth, loadPair8(meanA + Dv - 8, meanB + Dv - 8), k, qLow, qHigh);
    const __m256i p = loadPair8(precisionA + Dv - 8, precisionB + Dv - 8);
    lowSum = _mm256_madd_epi16(qLow, p);
    highSum = _mm256_madd_epi16(qHigh, p);
}

// The lane sums of components 0 ... 3 from pair vectors (0, 1) and (2, 3). The
// first horizontal add gives [0 0 2 2 | 1 1 3 3], the second [0 2 1 3].
__attribute__((target("avx2"), always_inline)) inline __m128i pairLaneSums(__m256i pair01, __m256i pair23) {
    const __m256i x = _mm256_hadd_epi32(pair01, pair23);
    const __m128i y = _mm_hadd_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    return _mm_shuffle_epi32(y, _MM_SHUFFLE(3, 1, 2, 0));
}

// Joins the two 32-bit sums of each of four components (lanes 0 ... 3) in 64 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i joinSplitSums(__m128i low4, __m128i high4) {
    return _mm256_add_epi64(_mm256_slli_epi64(_mm256_cvtepi32_epi64(high4), kSplitBits),
                            _mm256_cvtepi32_epi64(low4));
}

// Sums the 8 lanes of each of four vectors into lanes 0 ... 3.
__attribute__((target("avx2"), always_inline)) inline __m128i laneSums4(__m256i a, __m256i b, __m256i c,
                                                                          __m256i d) {
    const __m256i s = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d));
    return _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
}

// The quadratic forms of components first ... first + count - 1 into acc.
template <int32_t Dv>
__attribute__((target("avx2"), always_inline)) inline void splitQuadraticForms(
    const Gmm_16s* gmm, const HalvedRow& x, int32_t first, int32_t count, const SplitShifts& k,
    int32_t shift, int64_t* acc) {
    const size_t stride = static_cast<size_t>(gmm->dimPadded);
    const int16_t* mean = gmm->means + static_cast<size_t>(first) * stride;
    const int16_t* precision = gmm->precisions + static_cast<size_t>(first) * stride;
    int32_t c = 0;
    for (; c + 4 <= count; c += 4) {
        __m128i low4, high4;
        if constexpr (Dv % 16 == 8) {
            // The last 8 dimensions two components per vector.
            __m256i low01, high01, low23, high23;
            pairTailSums<Dv>(x, mean, mean + stride, precision, precision + stride, k, low01, high01);
            pairTailSums<Dv>(x, mean + 2 * stride, mean + 3 * stride, precision + 2 * stride,
                             precision + 3 * stride, k, low23, high23);
            low4 = pairLaneSums(low01, low23);
            high4 = pairLaneSums(high01, high23);
            if constexpr (Dv == 24) {
                __m256i low0, low1, low2, low3, high0, high1, high2, high3;
                splitSums<16>(x, mean, precision, k, low0, high0);
                splitSums<16>(x, mean + stride, precision + stride, k, low1, high1);
                splitSums<16>(x, mean + 2 * stride, precision + 2 * stride, k, low2, high2);
                splitSums<16>(x, mean + 3 * stride, precision + 3 * stride, k, low3, high3);
                low4 = _mm_add_epi32(low4, laneSums4(low0, low1, low2, low3));
                high4 = _mm_add_epi32(high4, laneSums4(high0, high1, high2, high3));
            }
        } else {
            __m256i low0, low1, low2, low3, high0, high1, high2, high3;
            splitSums<Dv>(x, mean, precision, k, low0, high0);
            splitSums<Dv>(x, mean + stride, precision + stride, k, low1, high1);
            splitSums<Dv>(x, mean + 2 * stride, precision + 2 * stride, k, low2, high2);
            splitSums<Dv>(x, mean + 3 * stride, precision + 3 * stride, k, low3, high3);
            low4 = laneSums4(low0, low1, low2, low3);
            high4 = laneSums4(high0, high1, high2, high3);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + c), joinSplitSums(low4, high4));
        mean += 4 * stride;
        precision += 4 * stride;
    }
    for (; c < count; ++c) {
        __m256i low, high;
        splitSums<Dv>(x, mean, precision, k, low, high);
        const __m256i zero = _mm256_setzero_si256();
        acc[c] = _mm_cvtsi128_si64(_mm256_castsi256_si128(
            joinSplitSums(laneSums4(low, zero, zero, zero), laneSums4(high, zero, zero, zero))));
        mean += stride;
        precision += stride;
    }
    const int32_t D = gmm->dim;
    if (Dv < D) {
        const int16_t* meanRow = gmm->means + static_cast<size_t>(first) * stride + Dv;
        const int16_t* precisionRow = gmm->precisions + static_cast<size_t>(first) * stride + Dv;
        for (c = 0; c < count; ++c) {
            const size_t row = static_cast<size_t>(c) * stride;
            acc[c] += quadraticFormScalar(x.scalar + Dv, meanRow + row, precisionRow + row, D - Dv, shift);
        }
    }
}

// Whole model in one function, so the per-component loop has no indirect call.
__attribute__((target("avx2"))) int32_t modelScoreAvx2(const Gmm_16s* gmm, const int16_t* x,
                                                       int32_t shift) {
    int32_t result = 0;
    for (int32_t m = 0; m < gmm->numMix; ++m) {
        const size_t row = static_cast<size_t>(m) * static_cast<size_t>(gmm->dimPadded);
        const int32_t t = finishComponent(
            quadraticFormAvx2Inline(x, gmm->means + row, gmm->precisions + row, gmm->dim, shift),
            gmm->consts[m], shift);
        result = m == 0 ? t : logAddOne(t, result, shift);
    }
    return result;
}

// finishComponent of count sums, four at a time: the 64-bit arithmetic shift
// (shifting the one's complement of a negative value logically and complementing
// back), the constant minus it, the floor, and the low 32 bits of each lane.
__attribute__((target("avx2"), always_inline)) inline void finishComponents(
    const int64_t* acc, const int32_t* consts, int32_t count, int32_t shift, int32_t* out) {
    const __m128i shiftCount = _mm_cvtsi32_si128(shift);
    const __m256i floor = _mm256_set1_epi64x(-2147483647);
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    int32_t c = 0;
    for (; c + 4 <= count; c += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + c));
        const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), a);
        const __m256i shifted = _mm256_xor_si256(_mm256_srl_epi64(_mm256_xor_si256(a, sign), shiftCount), sign);
        const __m256i constant = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(consts + c)));
        __m256i v = _mm256_sub_epi64(constant, shifted);
        v = _mm256_blendv_epi8(v, floor, _mm256_cmpgt_epi64(floor, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, lowHalves)));
    }
    for (; c < count; ++c) {
        out[c] = finishComponent(acc[c], consts[c], shift);
    }
}

// The shifts of the split for scores in Q`shift`.
inline SplitShifts splitShifts(int32_t shift) {
    const int32_t s = shift - 1;
    return {_mm_cvtsi32_si128(s - (16 - kSplitBits)), _mm_cvtsi32_si128(16 - s), _mm_cvtsi32_si128(s)};
}

// A model scored in blocks of components: the caller fills acc with a block's
// quadratic forms, add() finishes them and log-adds them in order into result.
struct ScoreBlocks {
    static constexpr int32_t kBlock = 32;
    alignas(32) int64_t acc[kBlock];
    alignas(32) int32_t scores[kBlock];
    int32_t result = 0;

    // Components in the block starting at base.
    static int32_t count(const Gmm_16s* gmm, int32_t base) {
        return gmm->numMix - base < kBlock ? gmm->numMix - base : kBlock;
    }

    __attribute__((target("avx2"), always_inline)) void add(const Gmm_16s* gmm, int32_t base, int32_t n,
                                                            int32_t shift) {
        finishComponents(acc, gmm->consts + base, n, shift, scores);
        for (int32_t c = 0; c < n; ++c) {
            result = base + c == 0 ? scores[c] : logAddChained(scores[c], result, shift);
        }
    }
};

// Whole model by the split products, for rows of Dv ... Dv + 7 dimensions and
// shifts of 10 ... 17. Blocks of component sums are formed first, then finished
// and log-added in order.
template <int32_t Dv>
__attribute__((target("avx2"))) int32_t modelScoreSplitAvx2(const Gmm_16s* gmm, const int16_t* x, int32_t shift) {
    const SplitShifts k = splitShifts(shift);
    const HalvedRow row = halvedRow<Dv>(x);
    ScoreBlocks blocks;
    for (int32_t base = 0; base < gmm->numMix; base += ScoreBlocks::kBlock) {
        const int32_t n = ScoreBlocks::count(gmm, base);
        splitQuadraticForms<Dv>(gmm, row, base, n, k, shift, blocks.acc);
        blocks.add(gmm, base, n, shift);
    }
    return blocks.result;
}

// Models of exactly 24 dimensions stored without padding (the system's 12
// cepstra and their deltas) in AVX-512: four components' rows are 96 contiguous
// values, three 32-lane vectors, so no lane is wasted. The feature vector is laid
// out to match once per model (x, then its start again). The split products are
// those of splitSquares (the same bounds), and their 32-bit lane sums are joined
// per component before the 64-bit step:
// - each 128-bit quarter of a vector holds 8 dimensions of one component; the
//   low and high sums of a quarter are folded into one 64-bit lane (low sum in
//   its low half, high sum in its high half);
// - the twelve quarters of four components are gathered into three vectors of
//   four such lanes in component order and added, low and high halves apart;
// - each lane is then low + high * 2^11 in 64 bits.
constexpr int32_t kRow24 = 24;

// This compiler's AVX-512 intrinsics fill unused operands with a deliberately
// undefined vector, which its own uninitialised-value warning then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Avx512Rows {
    __m512i x[3];  // halved x for the three vectors of a block of four rows
};

// Vector v of a block starts at dimension 8 v of the row and wraps to 0 after 23:
// the word indexes that lay x out so, built at compile time.
struct RowIndexes {
    alignas(64) int16_t lanes[3][32];
};

constexpr RowIndexes makeRowIndexes() {
    RowIndexes r{};
    for (int32_t v = 0; v < 3; ++v) {
        for (int32_t lane = 0; lane < 32; ++lane) {
            r.lanes[v][lane] = static_cast<int16_t>((8 * v + lane) % kRow24);
        }
    }
    return r;
}

constexpr RowIndexes kRowIndexes = makeRowIndexes();

__attribute__((target("avx512f,avx512bw"), always_inline)) inline Avx512Rows avx512Rows(const int16_t* x) {
    const __m512i row = _mm512_srai_epi16(_mm512_maskz_loadu_epi16(0x00ffffffu, x), 1);
    Avx512Rows rows;
    for (int32_t v = 0; v < 3; ++v) {
        rows.x[v] = _mm512_permutexvar_epi16(_mm512_load_si512(kRowIndexes.lanes[v]), row);
    }
    return rows;
}

// Low and high split sums of one 32-lane vector, folded per 128-bit quarter:
// 32-bit lane 4q holds the quarter's low sum, lane 4q + 1 its high sum.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i avx512QuarterSums(
    __m512i xHalf, const int16_t* mean, const int16_t* precision, const SplitShifts& k) {
    const __m512i h = _mm512_sub_epi16(xHalf, _mm512_srai_epi16(_mm512_loadu_si512(mean), 1));
    const __m512i hi = _mm512_mulhi_epi16(h, h);
    const __m512i lo = _mm512_mullo_epi16(h, h);
    const __m512i qHigh = _mm512_srl_epi16(hi, k.hiDown);
    const __m512i qLow = _mm512_and_si512(_mm512_or_si512(_mm512_sll_epi16(hi, k.hiUp), _mm512_srl_epi16(lo, k.loDown)),
                                          _mm512_set1_epi16((1 << kSplitBits) - 1));
    const __m512i p = _mm512_loadu_si512(precision);
    const __m512i low = _mm512_madd_epi16(qLow, p);
    const __m512i high = _mm512_madd_epi16(qHigh, p);
    // [l0 h0 l1 h1] + [l2 h2 l3 h3] per quarter, then the two 64-bit halves.
    const __m512i pairs = _mm512_add_epi32(_mm512_unpacklo_epi32(low, high), _mm512_unpackhi_epi32(low, high));
    return _mm512_add_epi32(pairs, _mm512_shuffle_epi32(pairs, _MM_PERM_BADC));
}

// The quadratic forms of four components whose rows start at mean and precision.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m256i avx512FourForms(
    const Avx512Rows& x, const int16_t* mean, const int16_t* precision, const SplitShifts& k) {
    const __m512i a = avx512QuarterSums(x.x[0], mean, precision, k);
    const __m512i b = avx512QuarterSums(x.x[1], mean + 32, precision + 32, k);
    const __m512i c = avx512QuarterSums(x.x[2], mean + 64, precision + 64, k);
    // The 64-bit lanes 2q of a, b, c hold quarters a0..a3, b0..b3, c0..c3;
    // components: 0 = a0 a1 a2, 1 = a3 b0 b1, 2 = b2 b3 c0, 3 = c1 c2 c3.
    const __m512i ab = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
    const __m512i first = _mm512_permutex2var_epi64(ab, _mm512_setr_epi64(0, 3, 6, 8 + 2, 0, 0, 0, 0), c);
    const __m512i second = _mm512_permutex2var_epi64(ab, _mm512_setr_epi64(1, 4, 7, 8 + 4, 0, 0, 0, 0), c);
    const __m512i third = _mm512_permutex2var_epi64(ab, _mm512_setr_epi64(2, 5, 8 + 0, 8 + 6, 0, 0, 0, 0), c);
    const __m512i sums = _mm512_add_epi32(_mm512_add_epi32(first, second), third);
    const __m512i low = _mm512_srai_epi64(_mm512_slli_epi64(sums, 32), 32);
    const __m512i high = _mm512_srai_epi64(sums, 32);
    return _mm512_castsi512_si256(_mm512_add_epi64(low, _mm512_slli_epi64(high, kSplitBits)));
}

// Whole model of 24 unpadded dimensions for shifts of 10 ... 17 in AVX-512.
__attribute__((target("avx512f,avx512bw"))) int32_t modelScoreSplitAvx512Row24(const Gmm_16s* gmm, const int16_t* x,
                                                                              int32_t shift) {
    if (gmm->dim != kRow24 || gmm->dimPadded != kRow24) {
        return modelScoreSplitAvx2<24>(gmm, x, shift);
    }
    const SplitShifts k = splitShifts(shift);
    const Avx512Rows rows = avx512Rows(x);
    ScoreBlocks blocks;
    for (int32_t base = 0; base < gmm->numMix; base += ScoreBlocks::kBlock) {
        const int32_t n = ScoreBlocks::count(gmm, base);
        const int16_t* mean = gmm->means + static_cast<size_t>(base) * kRow24;
        const int16_t* precision = gmm->precisions + static_cast<size_t>(base) * kRow24;
        int32_t c = 0;
        for (; c + 4 <= n; c += 4) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(blocks.acc + c),
                               avx512FourForms(rows, mean + c * kRow24, precision + c * kRow24, k));
        }
        for (; c < n; ++c) {
            blocks.acc[c] = quadraticFormScalar(x, mean + c * kRow24, precision + c * kRow24, kRow24, shift);
        }
        blocks.add(gmm, base, n, shift);
    }
    return blocks.result;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

ModelScore modelScoreFor(int32_t D, int32_t shift) {
    if (!classifier::haveAvx2() || D < 8) {
        return &modelScoreScalar;
    }
    if (D <= kSplitMaxDim && shift >= kSplitMinShift && shift <= kSplitMaxShift) {
        switch (D / 8) {
            case 1: return &modelScoreSplitAvx2<8>;
            case 2: return &modelScoreSplitAvx2<16>;
            case 3: return D == kRow24 && classifier::haveAvx512() ? &modelScoreSplitAvx512Row24
                                                                   : &modelScoreSplitAvx2<24>;
            default: return &modelScoreSplitAvx2<32>;
        }
    }
    return &modelScoreAvx2;
}

#else

ModelScore modelScoreFor(int32_t, int32_t) { return &modelScoreScalar; }

#endif

}  // namespace classifier_detail
