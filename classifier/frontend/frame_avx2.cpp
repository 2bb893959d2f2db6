// AVX2 instances of the frame sums: 16 samples or 8 products per vector. The
// whole unit is compiled for AVX2; its callers check the processor first.
#include "frontend/frame_avx2.h"

#include "frontend/dct_scale.h"

#if CLASSIFIER_FRONTEND_SSE2
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace classifier::fixedpoint {
namespace {

// The per-filter and per-row terms are forced inline: eight of them feed one
// reduction, and as calls their vectors would pass through memory.

__m256i load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

void store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The eight 32-bit lanes added with wrapping.
int32_t horizontalSum(__m256i v) {
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    h = _mm_add_epi32(h, _mm_unpackhi_epi64(h, h));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(h);
}

// The eight 32-bit lanes ORed together.
int32_t horizontalOr(__m256i v) {
    __m128i h = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    h = _mm_or_si128(h, _mm_unpackhi_epi64(h, h));
    h = _mm_or_si128(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(h);
}

// Lane k of the result is the wrapping sum of the lanes of tk: three rounds of
// pairwise adds (vphaddd works within 128-bit halves, so the halves of every tk
// end up side by side in the two halves and one last add joins them).
__m256i sumsOfEight(__m256i t0, __m256i t1, __m256i t2, __m256i t3, __m256i t4, __m256i t5, __m256i t6,
                    __m256i t7) {
    const __m256i q0 = _mm256_hadd_epi32(_mm256_hadd_epi32(t0, t1), _mm256_hadd_epi32(t2, t3));
    const __m256i q1 = _mm256_hadd_epi32(_mm256_hadd_epi32(t4, t5), _mm256_hadd_epi32(t6, t7));
    return _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q0, q1, 0x31));
}

// Loads of 8 - r ... 8 + (8 - r) give masks whose first r lanes are set.
alignas(32) constexpr int32_t kLeadingLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Eight lane sums of (w[i] * x[i]) >> shift over i < width: vpmulld keeps each
// product's low 32 bits (mulWrap32) and each is shifted on its own. The last
// partial vector loads only its leading lanes (the rest read as 0, past the end
// of either array), and 0 * 0 >> shift adds nothing.
[[gnu::always_inline]] inline __m256i weightedTerms(const int32_t* w, const int32_t* x, int32_t width, __m256i shift) {
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        acc = _mm256_add_epi32(acc, _mm256_srav_epi32(_mm256_mullo_epi32(load(w + i), load(x + i)), shift));
    }
    if (i < width) {
        const __m256i mask = load(kLeadingLanes + 8 - (width - i));
        const __m256i product = _mm256_mullo_epi32(_mm256_maskload_epi32(w + i, mask),
                                                   _mm256_maskload_epi32(x + i, mask));
        acc = _mm256_add_epi32(acc, _mm256_srav_epi32(product, shift));
    }
    return acc;
}

[[gnu::always_inline]] inline __m256i filterTerms(const int32_t* spectrum, const MelfbState_16s* s, int32_t j, __m256i shift) {
    return weightedTerms(s->weights[j], spectrum + s->edges[j], s->widths[j], shift);
}

// Eight lane sums of (row[i] * input i) >> shift over the n entries of a DCT
// row. vpmaddwd of 16 entries with `even` gives per 32-bit lane the product of
// the even-numbered entry alone (the odd one meets a zero), exact since int16 *
// int16 fits 31 bits; likewise with `odd`. Each product is then shifted on its
// own, as in the scalar loop.
[[gnu::always_inline]] inline __m256i rowTerms(const int16_t* row, int32_t n, const int16_t* even, const int16_t* odd, __m256i shift) {
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i c = load(row + i);
        acc = _mm256_add_epi32(acc, _mm256_srav_epi32(_mm256_madd_epi16(c, load(even + i)), shift));
        acc = _mm256_add_epi32(acc, _mm256_srav_epi32(_mm256_madd_epi16(c, load(odd + i)), shift));
    }
    if (i < n) {
        // The row's last 8 entries, the upper half zero like the inputs there.
        const __m256i c = _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
        acc = _mm256_add_epi32(acc, _mm256_srav_epi32(_mm256_madd_epi16(c, load(even + i)), shift));
        acc = _mm256_add_epi32(acc, _mm256_srav_epi32(_mm256_madd_epi16(c, load(odd + i)), shift));
    }
    return acc;
}

}  // namespace

void melfbAvx2(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s) {
    const __m256i shift = _mm256_set1_epi32(s->weightShift);
    int32_t j = 0;
    for (; j + 8 <= s->numFilters; j += 8) {
        store(energies + j, sumsOfEight(filterTerms(spectrum, s, j, shift), filterTerms(spectrum, s, j + 1, shift),
                                        filterTerms(spectrum, s, j + 2, shift), filterTerms(spectrum, s, j + 3, shift),
                                        filterTerms(spectrum, s, j + 4, shift), filterTerms(spectrum, s, j + 5, shift),
                                        filterTerms(spectrum, s, j + 6, shift), filterTerms(spectrum, s, j + 7, shift)));
    }
    for (; j < s->numFilters; ++j) {
        energies[j] = horizontalSum(filterTerms(spectrum, s, j, shift));
    }
}

bool dctAvx2(DctStruct* d, const int32_t* in, int16_t* out) {
    const int32_t n = d->numInputs;
    // The normalising shift as minClzAbs finds it: the OR of the positive
    // magnitudes (|INT32_MIN| wraps negative and does not count).
    const __m256i zero = _mm256_setzero_si256();
    __m256i bits = zero;
    for (int32_t i = 0; i < n; i += 8) {
        const __m256i a = _mm256_abs_epi32(load(in + i));
        bits = _mm256_or_si256(bits, _mm256_and_si256(a, _mm256_cmpgt_epi32(a, zero)));
    }
    const auto orBits = static_cast<uint32_t>(horizontalOr(bits));
    const int32_t s = dctInputShift(orBits == 0 ? 32 : __builtin_clz(orBits));

    // The normalised inputs as int16 in two copies: the even-numbered ones with
    // zeros between, and the odd-numbered ones likewise (see rowTerms). Past n
    // (n % 16 = 8) both hold zeros.
    alignas(32) int16_t even[kDctAvx2MaxInputs];
    alignas(32) int16_t odd[kDctAvx2MaxInputs];
    const __m128i inputShift = _mm_cvtsi32_si128(s);
    const __m256i high = _mm256_set1_epi32(32767);
    const __m256i low = _mm256_set1_epi32(-32768);
    const __m256i evenHalves = _mm256_set1_epi32(0xffff);
    __m256i outside = zero;
    for (int32_t i = 0; i < n; i += 16) {
        const __m256i w0 = _mm256_sra_epi32(load(in + i), inputShift);
        store(d->work + i, w0);
        __m256i w1 = zero;
        if (i + 8 < n) {
            w1 = _mm256_sra_epi32(load(in + i + 8), inputShift);
            store(d->work + i + 8, w1);
        }
        outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi32(w0, high), _mm256_cmpgt_epi32(low, w0)));
        outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi32(w1, high), _mm256_cmpgt_epi32(low, w1)));
        // vpackssdw packs within 128-bit halves; the permute puts the 16 in order.
        const __m256i narrow = _mm256_permute4x64_epi64(_mm256_packs_epi32(w0, w1), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_store_si256(reinterpret_cast<__m256i*>(even + i), _mm256_and_si256(narrow, evenHalves));
        _mm256_store_si256(reinterpret_cast<__m256i*>(odd + i), _mm256_andnot_si256(evenHalves, narrow));
    }
    if (_mm256_testz_si256(outside, outside) == 0) {
        return false;
    }

    // Eight rows at a time, scaled and saturated in lanes as finishCoefficient
    // does: the arithmetic shift, the left shift keeping 32 bits, the clamp to
    // -32767 ... 32767, after which packing to int16 changes nothing.
    const __m256i by = _mm256_set1_epi32(d->shift);
    const __m128i undo = _mm_cvtsi32_si128(s);
    const __m256i outMin = _mm256_set1_epi32(kDctOutMin);
    const __m256i outMax = _mm256_set1_epi32(kDctOutMax);
    const int32_t rows = d->last - d->first + 1;
    const int16_t* row = d->cosTable;
    int32_t k = 0;
    for (; k + 8 <= rows; k += 8, row += 8 * n) {
        const __m256i sums = sumsOfEight(rowTerms(row, n, even, odd, by), rowTerms(row + n, n, even, odd, by),
                                         rowTerms(row + 2 * n, n, even, odd, by), rowTerms(row + 3 * n, n, even, odd, by),
                                         rowTerms(row + 4 * n, n, even, odd, by), rowTerms(row + 5 * n, n, even, odd, by),
                                         rowTerms(row + 6 * n, n, even, odd, by), rowTerms(row + 7 * n, n, even, odd, by));
        __m256i v = _mm256_sll_epi32(_mm256_srai_epi32(sums, kDctOutputShift), undo);
        v = _mm256_min_epi32(_mm256_max_epi32(v, outMin), outMax);
        v = _mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(v));
    }
    for (; k < rows; ++k, row += n) {
        out[k] = finishCoefficient(horizontalSum(rowTerms(row, n, even, odd, by)), s);
    }
    return true;
}

}  // namespace classifier::fixedpoint

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
