// Vector scoring of a GMM, written once over the portable SIMD layer and compiled
// for every target it has (x86 128-bit, AVX2, AVX-512, ARM NEON); the target is
// chosen at run time. The scalar target runs modelScoreScalar, the readable
// reference: the vector targets compute exactly its integers, because each step
// is the scalar one lane by lane and the 64-bit sum of exact integer products
// does not depend on the order of addition.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gmm_score_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstring>

#include "gmm_score.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace classifier_detail {
namespace HWY_NAMESPACE {

#if CLASSIFIER_SIMD_REFERENCE_TARGET

int32_t ModelScore(const Gmm_16s* gmm, const int16_t* x, int32_t shift) { return modelScoreScalar(gmm, x, shift); }

#else

namespace hn = hwy::HWY_NAMESPACE;

// Quadratic forms of models whose rows hold 8 ... 32 dimensions, for shifts of
// 10 ... 17, with every product in 16-bit lanes (pairwise widening multiply-add)
// and 32-bit sums.
//
// With s = shift - 1 in 9 ... 16 and h = (x >> 1) - (mean >> 1) in -32767 ... 32767,
// h^2 < 2^30 splits into hi = h^2 >> 16 (0 ... 16383, the high half of the 16-bit
// product) and lo = its low 16 bits. Then q = h^2 >> s = hi * 2^(16 - s) + (lo >> s),
// where lo >> s is below 2^(16 - s), so the two parts do not overlap and
//   qHigh = q >> 11     = hi >> (s - 5)                                (0 ... 1023)
//   qLow  = q mod 2^11  = ((hi << (16 - s)) | (lo >> s)) & 2047        (0 ... 2047)
// and q * p = qHigh * p * 2^11 + qLow * p. With |p| <= 32768 each qLow * p is below
// 2^26 in magnitude and each qHigh * p below 2^25, so over at most 32 dimensions
// every partial sum of either kind stays below 2^31: the 32-bit lane sums are exact
// in any order and in any grouping of the lanes. The two sums are joined in 64
// bits, so the result is the scalar one.
constexpr int32_t kSplitBits = 11;      // qLow holds the low 11 bits of q
constexpr int32_t kSplitMaxDim = 32;    // dimensions whose sums fit 32 bits
constexpr int32_t kSplitMinShift = 10;  // q < 2^21, so qHigh < 2^10
constexpr int32_t kSplitMaxShift = 17;  // s <= 16: lo >> s stays within lo
constexpr int32_t kBlockDims = 8;       // one 128-bit block of 16-bit values

// The shifts of the split for scores in Q`shift`.
struct SplitShifts {
    int hiDown;  // s - (16 - kSplitBits): hi -> qHigh
    int hiUp;    // 16 - s: hi -> its bits of q
    int loDown;  // s: lo -> its bits of q

    explicit SplitShifts(int32_t shift)
        : hiDown(shift - 1 - (16 - kSplitBits)), hiUp(16 - (shift - 1)), loDown(shift - 1) {}
};

// Sums of qLow * p and qHigh * p over the dimensions of one vector, in 32-bit
// lanes; each lane's sum draws only on the 16-bit lanes of its own 128-bit block.
template <class D16, class V16 = hn::VFromD<D16>, class V32 = hn::VFromD<hn::Repartition<int32_t, D16>>>
HWY_INLINE void splitSums(D16 d, V16 xHalf, const int16_t* mean, const int16_t* precision, const SplitShifts& k,
                          V32& low, V32& high) {
    const hn::RebindToUnsigned<D16> du;
    const hn::Repartition<int32_t, D16> d32;
    const V16 h = hn::Sub(xHalf, hn::ShiftRight<1>(hn::LoadU(d, mean)));
    const auto hi = hn::BitCast(du, hn::MulHigh(h, h));
    const auto lo = hn::BitCast(du, hn::Mul(h, h));
    const V16 qHigh = hn::BitCast(d, hn::ShiftRightSame(hi, k.hiDown));
    const V16 qLow = hn::BitCast(
        d, hn::And(hn::Or(hn::ShiftLeftSame(hi, k.hiUp), hn::ShiftRightSame(lo, k.loDown)),
                   hn::Set(du, static_cast<uint16_t>((1 << kSplitBits) - 1))));
    const V16 p = hn::LoadU(d, precision);
    V32 lowOdd = hn::Zero(d32), highOdd = hn::Zero(d32);
    low = hn::RearrangeToOddPlusEven(hn::ReorderWidenMulAccumulate(d32, qLow, p, hn::Zero(d32), lowOdd), lowOdd);
    high = hn::RearrangeToOddPlusEven(hn::ReorderWidenMulAccumulate(d32, qHigh, p, hn::Zero(d32), highOdd), highOdd);
}

// The quadratic form of every 128-bit block: the four low and four high lane sums
// of the block folded and joined as low + high * 2^11, in both 64-bit lanes of
// the block.
template <class D32, class V32 = hn::VFromD<D32>>
HWY_INLINE hn::VFromD<hn::Repartition<int64_t, D32>> blockForms(D32 d32, V32 low, V32 high) {
    const hn::Repartition<int64_t, D32> d64;
    // [l0 h0 l1 h1] + [l2 h2 l3 h3], then the two 64-bit halves: [L H L H].
    const V32 pairs = hn::Add(hn::InterleaveLower(d32, low, high), hn::InterleaveUpper(d32, low, high));
    const auto both = hn::BitCast(d64, hn::Add(pairs, hn::Shuffle1032(pairs)));
    // L is the low half of each 64-bit lane and H the high half, both signed.
    return hn::Add(hn::ShiftRight<32>(hn::ShiftLeft<32>(both)), hn::ShiftLeft<kSplitBits>(hn::ShiftRight<32>(both)));
}

// A model scored in chunks of components: the caller fills the block forms of a
// chunk, add() joins each component's blocks, finishes it and log-adds it in
// order into result.
struct ScoreChunks {
    static constexpr int32_t kChunk = 32;                   // components per chunk
    static constexpr int32_t kMaxBlocks = kSplitMaxDim / kBlockDims;
    HWY_ALIGN int64_t forms[2 * kChunk * kMaxBlocks];        // per block, both 64-bit lanes
    int64_t extra[kChunk];                                   // what the blocks leave out
    int32_t result = 0;

    static int32_t count(const Gmm_16s* gmm, int32_t base) {
        return gmm->numMix - base < kChunk ? gmm->numMix - base : kChunk;
    }

    template <int32_t B>
    void add(const Gmm_16s* gmm, int32_t base, int32_t n, int32_t shift) {
        for (int32_t c = 0; c < n; ++c) {
            int64_t acc = extra[c];
            for (int32_t j = 0; j < B; ++j) {
                acc += forms[2 * (c * B + j)];
            }
            const int32_t t = finishComponent(acc, gmm->consts[base + c], shift);
            result = base + c == 0 ? t : logAddChained(t, result, shift);
        }
    }
};

// Whole model by the split products, over the first 8 B dimensions of each row
// (the rest, if any, the scalar way).
//
// With rows stored without padding and exactly 8 B wide, the model is one run of
// 128-bit blocks and the vectors run over it end to end: block g is block g mod B
// of component g / B, and a whole vector of K blocks serves several components
// (AVX-512: four 24-wide rows in three vectors, no lane wasted). The feature
// vector is laid out to match once per model: x repeated, so that vector v of a
// group of P meets the blocks of x that its blocks need. Otherwise each row is
// scored by itself in 128-bit vectors.
template <int32_t B, class D16>
int32_t splitModelScore(D16 d, const Gmm_16s* gmm, const int16_t* x, int32_t shift) {
    constexpr int32_t kDims = B * kBlockDims;
    constexpr int32_t K = static_cast<int32_t>(hn::MaxLanes(D16()) / kBlockDims);  // blocks per vector
    constexpr int32_t P = (B % K == 0 ? B : (K % B == 0 ? K : B * K)) / K;       // vectors per group
    constexpr int32_t G = P * K / B;                                               // components per group
    constexpr int32_t kLanes = K * kBlockDims;
    const hn::Repartition<int32_t, D16> d32;
    const hn::Repartition<int64_t, D16> d64;
    using V16 = hn::VFromD<D16>;
    static_assert(ScoreChunks::kChunk % G == 0, "a chunk holds whole groups");

    const SplitShifts k(shift);
    const size_t stride = static_cast<size_t>(gmm->dimPadded);
    // x repeated over one group of vectors, halved.
    int16_t repeated[P * kLanes + kDims];
    for (int32_t r = 0; r < P * kLanes; r += kDims) {
        std::memcpy(repeated + r, x, sizeof(int16_t) * kDims);
    }
    V16 xHalf[P];
    for (int32_t v = 0; v < P; ++v) {
        xHalf[v] = hn::ShiftRight<1>(hn::LoadU(d, repeated + v * kLanes));
    }

    ScoreChunks chunks;
    for (int32_t base = 0; base < gmm->numMix; base += ScoreChunks::kChunk) {
        const int32_t n = ScoreChunks::count(gmm, base);
        const int16_t* mean = gmm->means + static_cast<size_t>(base) * stride;
        const int16_t* precision = gmm->precisions + static_cast<size_t>(base) * stride;
        int32_t c = 0;
        for (; c + G <= n; c += G) {
            for (int32_t v = 0; v < P; ++v) {
                // K > 1 only for unpadded rows of exactly kDims: offsets run on.
                const size_t offset = static_cast<size_t>(c) * stride + static_cast<size_t>(v) * kLanes;
                hn::VFromD<decltype(d32)> low, high;
                splitSums(d, xHalf[v], mean + offset, precision + offset, k, low, high);
                hn::Store(blockForms(d32, low, high), d64, chunks.forms + 2 * (c * B + v * K));
            }
            for (int32_t g = 0; g < G; ++g) {
                chunks.extra[c + g] = 0;
            }
        }
        for (; c < n; ++c) {  // components past the last whole group
            const size_t row = static_cast<size_t>(c) * stride;
            for (int32_t j = 0; j < B; ++j) {
                chunks.forms[2 * (c * B + j)] = 0;
            }
            chunks.extra[c] = quadraticFormScalar(x, mean + row, precision + row, kDims, shift);
        }
        if (gmm->dim > kDims) {
            for (c = 0; c < n; ++c) {
                const size_t row = static_cast<size_t>(c) * stride + kDims;
                chunks.extra[c] += quadraticFormScalar(x + kDims, mean + row, precision + row, gmm->dim - kDims, shift);
            }
        }
        chunks.add<B>(gmm, base, n, shift);
    }
    return chunks.result;
}

// Rows of exactly 8 B unpadded values run end to end in the widest vectors;
// other rows one at a time in 128-bit vectors.
template <int32_t B>
int32_t splitModelScoreFor(const Gmm_16s* gmm, const int16_t* x, int32_t shift) {
    if (gmm->dim == B * kBlockDims && gmm->dimPadded == gmm->dim) {
        return splitModelScore<B>(hn::ScalableTag<int16_t>(), gmm, x, shift);
    }
    return splitModelScore<B>(hn::Full128<int16_t>(), gmm, x, shift);
}

int32_t ModelScore(const Gmm_16s* gmm, const int16_t* x, int32_t shift) {
    const int32_t D = gmm->dim;
    if (D < kBlockDims || D > kSplitMaxDim || shift < kSplitMinShift || shift > kSplitMaxShift) {
        return modelScoreScalar(gmm, x, shift);
    }
    switch (D / kBlockDims) {
        case 1: return splitModelScoreFor<1>(gmm, x, shift);
        case 2: return splitModelScoreFor<2>(gmm, x, shift);
        case 3: return splitModelScoreFor<3>(gmm, x, shift);
        default: return splitModelScoreFor<4>(gmm, x, shift);
    }
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace classifier_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier_detail {

HWY_EXPORT(ModelScore);

int32_t modelScore(const Gmm_16s* gmm, const int16_t* x, int32_t shift) {
    return CLASSIFIER_DISPATCH(ModelScore)(gmm, x, shift);
}

}  // namespace classifier_detail
#endif
