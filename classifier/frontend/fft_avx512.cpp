// AVX-512 instances of the FFT stage kernels: 32 lanes of int16 per vector. The
// whole unit is compiled for AVX-512 F and BW; fft.cpp calls into it only after
// checking the processor. Splitting and merging the groups of the narrow stages
// are single two-source word permutes with index vectors built once.
#include "frontend/fft_avx2.h"

#if CLASSIFIER_FRONTEND_SSE2
#include <immintrin.h>

#include <array>
#include <cstdint>

// Everything defined below, the kernel templates included, is compiled for AVX-512.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw")
// This compiler's AVX-512 intrinsics fill unused operands with a deliberately
// undefined vector, which its own uninitialised-value warning then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "frontend/fft_vector.h"

namespace classifier::fftvec {
namespace {

constexpr int32_t kLanes512 = 32;
constexpr int32_t kHalves = 5;  // half = 16, 8, 4, 2, 1: index 0 ... 4

using WordIndex = std::array<int16_t, kLanes512>;

constexpr int32_t halfIndex(int32_t half) { return half == 16 ? 0 : half == 8 ? 1 : half == 4 ? 2 : half == 2 ? 3 : 4; }

// Index vectors of a two-source word permute over 64 values (v0 = 0 ... 31,
// v1 = 32 ... 63) held as groups of 2 half: the a-values (first half of each
// group) in order, and the b-values.
constexpr WordIndex splitIndex(int32_t half, int32_t offset) {
    WordIndex index{};
    for (int32_t l = 0; l < kLanes512; ++l) {
        index[static_cast<size_t>(l)] = static_cast<int16_t>((l / half) * 2 * half + l % half + offset);
    }
    return index;
}

// The inverse: value p of the 64 comes from a (0 ... 31) or b (32 ... 63).
constexpr WordIndex mergeIndex(int32_t half, int32_t first) {
    WordIndex index{};
    for (int32_t l = 0; l < kLanes512; ++l) {
        const int32_t p = first + l;
        const int32_t g = p / (2 * half);
        const int32_t r = p % (2 * half);
        index[static_cast<size_t>(l)] =
            static_cast<int16_t>(r < half ? g * half + r : kLanes512 + g * half + r - half);
    }
    return index;
}

// Lane l takes value l mod half.
constexpr WordIndex repeatIndex(int32_t half) {
    WordIndex index{};
    for (int32_t l = 0; l < kLanes512; ++l) {
        index[static_cast<size_t>(l)] = static_cast<int16_t>(l % half);
    }
    return index;
}

struct Indexes {
    WordIndex splitA[kHalves];
    WordIndex splitB[kHalves];
    WordIndex merge0[kHalves];
    WordIndex merge1[kHalves];
    WordIndex repeat[kHalves];
    WordIndex evens;
};

constexpr Indexes makeIndexes() {
    Indexes x{};
    for (int32_t half = 16; half >= 1; half /= 2) {
        const auto h = static_cast<size_t>(halfIndex(half));
        x.splitA[h] = splitIndex(half, 0);
        x.splitB[h] = splitIndex(half, half);
        x.merge0[h] = mergeIndex(half, 0);
        x.merge1[h] = mergeIndex(half, kLanes512);
        x.repeat[h] = repeatIndex(half);
    }
    for (int32_t l = 0; l < kLanes512; ++l) {
        x.evens[static_cast<size_t>(l)] = static_cast<int16_t>(2 * l);
    }
    return x;
}

alignas(64) constexpr Indexes kIndexes = makeIndexes();

inline __m512i loadIndex(const WordIndex& index) { return _mm512_load_si512(index.data()); }

// AVX-512 operations for the vector stages; see the SSE2 and AVX2 ones.
struct Avx512 {
    using Reg = __m512i;
    using Count = __m128i;
    static constexpr int32_t kLanes = kLanes512;
    static Count count(int32_t s) { return _mm_cvtsi32_si128(s); }
    static Reg load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static void store(int16_t* p, Reg v) { _mm512_storeu_si512(p, v); }
    // The first `half` values at p (half = 1 ... 16) repeated across the 32 lanes.
    static Reg repeat(const int16_t* p, int32_t half) {
        const auto mask = static_cast<__mmask32>((uint64_t{1} << half) - 1);
        return _mm512_permutexvar_epi16(loadIndex(kIndexes.repeat[halfIndex(half)]), _mm512_maskz_loadu_epi16(mask, p));
    }
    static Reg zero() { return _mm512_setzero_si512(); }
    static Reg evens(Reg v0, Reg v1) { return _mm512_permutex2var_epi16(v0, loadIndex(kIndexes.evens), v1); }
    static Reg sll16(Reg v, Count c) { return _mm512_sll_epi16(v, c); }
    static Reg sra16(Reg v, Count c) { return _mm512_sra_epi16(v, c); }
    static Reg add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm512_sub_epi16(a, b); }
    static Reg halve16(Reg v) { return _mm512_srai_epi16(v, 1); }
    static Reg sign16(Reg v) { return _mm512_srai_epi16(v, 15); }
    static Reg madd(Reg a, Reg b) { return _mm512_madd_epi16(a, b); }
    static Reg mulhi16(Reg a, Reg b) { return _mm512_mulhi_epi16(a, b); }
    static Reg unpacklo16(Reg a, Reg b) { return _mm512_unpacklo_epi16(a, b); }
    static Reg unpackhi16(Reg a, Reg b) { return _mm512_unpackhi_epi16(a, b); }
    static Reg packs32(Reg a, Reg b) { return _mm512_packs_epi32(a, b); }
    static Reg shift16Down32(Reg v) { return _mm512_srai_epi32(v, 16); }
    static Reg or_(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg xor_(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
    static int32_t horizontalOr16(Reg acc) {
        const uint32_t x = static_cast<uint32_t>(_mm512_reduce_or_epi32(acc));
        return static_cast<int32_t>((x | (x >> 16)) & 0xffff);
    }
    static void split(int32_t half, Reg v0, Reg v1, Reg& a, Reg& b) {
        const auto h = static_cast<size_t>(halfIndex(half));
        a = _mm512_permutex2var_epi16(v0, loadIndex(kIndexes.splitA[h]), v1);
        b = _mm512_permutex2var_epi16(v0, loadIndex(kIndexes.splitB[h]), v1);
    }
    static void merge(int32_t half, Reg a, Reg b, Reg& v0, Reg& v1) {
        const auto h = static_cast<size_t>(halfIndex(half));
        v0 = _mm512_permutex2var_epi16(a, loadIndex(kIndexes.merge0[h]), b);
        v1 = _mm512_permutex2var_epi16(a, loadIndex(kIndexes.merge1[h]), b);
    }
};

}  // namespace

int32_t vectorStagesAvx512(FftStruct* f, int32_t bits, const int16_t* real) {
    return vectorStages<Avx512>(f, bits, real);
}

}  // namespace classifier::fftvec

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#endif
#endif
