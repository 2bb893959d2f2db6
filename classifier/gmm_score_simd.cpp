// Vector scoring of a GMM, written once over the portable SIMD layer and compiled
// for every target it has (x86 128-bit, AVX2, AVX-512, ARM NEON); the target is
// chosen at run time. The scalar target runs modelScoreScalar, the readable
// reference: the vector targets compute exactly its integers, because each step
// is the scalar one lane by lane, the 64-bit sum of exact integer products
// does not depend on the order of addition, and the log-adds they leave out
// provably add nothing. They read the model's side-by-side layout
// (gmm_score.h); a model without one is scored by the scalar loop.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gmm_score_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gmm_score.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace classifier_detail {
namespace HWY_NAMESPACE {

#if CLASSIFIER_SIMD_REFERENCE_TARGET

void ModelScores(const Gmm_16s* first, int32_t* firstOut, const Gmm_16s* const* models, int32_t count,
                 const int16_t* x, int32_t shift, int32_t* out) {
    if (first != nullptr) {
        *firstOut = modelScoreScalar(first, x, shift);
    }
    for (int32_t i = 0; i < count; ++i) {
        out[i] = modelScoreScalar(models[i], x, shift);
    }
}

#else

namespace hn = hwy::HWY_NAMESPACE;

// Quadratic forms with every product in 16-bit lanes (pairwise widening
// multiply-add) and 32-bit sums.
//
// With s = shift - 1 and h = (x >> 1) - (mean >> 1) in -32767 ... 32767, h^2 < 2^30
// splits into hi = h^2 >> 16 (0 ... 16383, the high half of the 16-bit product)
// and lo = its low 16 bits, so for s <= 16
//   q = h^2 >> s = hi * 2^(16 - s) + (lo >> s),    lo >> s below 2^(16 - s),
// and q * p = (hi * p) * 2^(16 - s) + (lo >> s) * p. For s >= 3 both factors are
// below 2^14, so over a run of dimensions whose precisions add up to at most
// kLaneSumBound in magnitude every partial sum of either kind stays within int32:
// the 32-bit lane sums are exact in any order. They are joined in 64 bits after
// each such run (the layout's windowPairs), so the result is the scalar one for
// any model.
constexpr int32_t kMinShift = 4;      // the log-add steps by 2^(shift - 4); s >= 3
constexpr int32_t kMaxShift = 17;     // s <= 16: lo >> s stays within lo
constexpr int32_t kSystemShift = 10;  // Q10 log-likelihoods throughout the system
// Models up to this many dimensions have their halved features on the stack;
// wider ones, far beyond any feature vector in use, take the scalar loop.
constexpr int32_t kMaxDims = 1024;

// The shifts for scores in Q`shift`: immediates for the shift every caller in the
// system uses (kShift > 0), so no shift count has to travel through a vector
// register, or from `shift` at run time (kShift == 0).
template <int32_t kShift>
struct SplitShifts {
    static_assert(kShift >= kMinShift && kShift <= kMaxShift, "the split needs shifts of 4 ... 17");
    explicit SplitShifts(int32_t) {}
    template <class V>
    V loDown(V v) const {  // lo -> its bits of q
        return hn::ShiftRight<kShift - 1>(v);
    }
    template <class V>
    V hiUp(V v) const {  // a sum of hi * p -> its weight in the quadratic form
        return hn::ShiftLeft<16 - (kShift - 1)>(v);
    }
    template <class V>
    V finish(V v) const {  // quadratic form -> Q`shift`
        return hn::ShiftRight<kShift>(v);
    }

    // Rows summed whole with no negative precision can be finished in 32 bits.
    static constexpr bool kFinish32 = kShift >= 9;
    // constant - (quadratic form >> kShift), floored at -2147483647, from a
    // component's whole-row hi and lo sums, all in 32 bits and exactly the 64-bit
    // result. With t = 16 - s = 17 - kShift (hiUp) and r = kShift - t >= 0:
    //   hi * 2^t = (hi >> r) * 2^kShift + (hi & (2^r - 1)) * 2^t,
    // and as every term is non-negative the form's floor division splits:
    //   (lo + hi * 2^t) >> kShift = (hi >> r) + ((lo + ((hi & (2^r - 1)) << t)) >> kShift).
    // hi <= 16383 * kLaneSumBound < 2^31 (a whole row is one window), and the
    // inner sum is below (2^t - 1) * kLaneSumBound + 2^kShift < 2^26, so q, the
    // form >> kShift, lies in 0 ... 2^30 + 2^17. Then floor + q is within int32,
    // and max(constant, floor + q) - q is constant - q where that is at least
    // the floor and the floor where it is not, with no step past int32.
    template <class V>
    V finish32(V hiSums, V loSums, V constants) const {
        constexpr int32_t kT = 17 - kShift;
        constexpr int32_t kR = kShift - kT;
        const hn::DFromV<V> d32;
        const V rest = hn::ShiftLeft<kT>(hn::And(hiSums, hn::Set(d32, (1 << kR) - 1)));
        const V q = hn::Add(hn::ShiftRight<kR>(hiSums), hn::ShiftRight<kShift>(hn::Add(loSums, rest)));
        return hn::Sub(hn::Max(constants, hn::Add(q, hn::Set(d32, -2147483647))), q);
    }
};

template <>
struct SplitShifts<0> {
    int shift;
    explicit SplitShifts(int32_t s) : shift(s) {}
    template <class V>
    V loDown(V v) const {
        return hn::ShiftRightSame(v, shift - 1);
    }
    template <class V>
    V hiUp(V v) const {
        return hn::ShiftLeftSame(v, 16 - (shift - 1));
    }
    template <class V>
    V finish(V v) const {
        return hn::ShiftRightSame(v, shift);
    }
    static constexpr bool kFinish32 = false;
};

// Sums of a[2 i] * b[2 i] + a[2 i + 1] * b[2 i + 1], lane i's pair of products,
// over several calls: each call adds the products to the two running vectors
// of one multiply-accumulate per half vector (x86: one pairwise multiply-add
// into the first, AVX2 and AVX-512 included; NEON: a widening multiply-
// accumulate of each half, the lower one into the first and the upper into
// the second), and pairSums then joins them into lane i's sum. Every lane of
// either vector holds a sum of some of lane i's products, so where those sums
// stay within int32 as a whole, so does every part of them.
template <class D32, class V16>
HWY_INLINE void pairwiseMulAdd(D32 d32, V16 a, V16 b, hn::VFromD<D32>& sum0, hn::VFromD<D32>& sum1) {
#if HWY_TARGET == HWY_NEON && HWY_ARCH_ARM_V7
    // 32-bit ARM GCC at -O2 sees through the high halves' unzip and the
    // widening multiply-accumulates and rebuilds them from 32-bit shifts and
    // multiplies, twice the instructions; an empty asm hides the unzipped value.
    asm("" : "+w"(a.raw));
#endif
    sum0 = hn::ReorderWidenMulAccumulate(d32, a, b, sum0, sum1);
}

// h * h >> 16 per lane, for h in -32767 ... 32767.
template <class V16>
HWY_INLINE V16 squareHigh(V16 h) {
#if HWY_TARGET == HWY_NEON
    // NEON's multiply-high widens both halves and unzips them, three
    // instructions; the doubling multiply-high gives (2 h^2) >> 16 in one,
    // exactly, as 2 h^2 < 2^31 cannot saturate, and a shift halves it:
    // (2 h^2 >> 16) >> 1 = h^2 >> 16.
    return hn::ShiftRight<1>(V16(vqdmulhq_s16(h.raw, h.raw)));
#else
    return hn::MulHigh(h, h);
#endif
}

template <class V32>
HWY_INLINE V32 pairSums(V32 sum0, V32 sum1) {
    return hn::RearrangeToOddPlusEven(sum0, sum1);
}

// One vector of components' running sums of hi * p and lo * p, each in the two
// parts of pairwiseMulAdd.
template <class D32>
struct LaneSums {
    hn::VFromD<D32> hi0, hi1, lo0, lo1;

    explicit LaneSums(D32 d32) : hi0(hn::Zero(d32)), hi1(hn::Zero(d32)), lo0(hn::Zero(d32)), lo1(hn::Zero(d32)) {}
    hn::VFromD<D32> hiSums() const { return pairSums(hi0, hi1); }
    hn::VFromD<D32> loSums() const { return pairSums(lo0, lo1); }
};

// Adds one pair of dimensions of one vector of components: x, the pair's halved
// feature values broadcast; mean and precision, the vector's values of the pair.
template <class D16, class K, class D32>
HWY_INLINE void addPair(D16 d, const K& k, hn::VFromD<D16> x, const int16_t* mean, const int16_t* precision,
                        LaneSums<D32>& sums) {
    const D32 d32;
    const hn::RebindToUnsigned<D16> du;
    const auto h = hn::Sub(x, hn::Load(d, mean));
    const auto hi = squareHigh(h);
    const auto lo = hn::BitCast(d, k.loDown(hn::BitCast(du, hn::Mul(h, h))));
    const auto p = hn::Load(d, precision);
    pairwiseMulAdd(d32, hi, p, sums.hi0, sums.hi1);
    pairwiseMulAdd(d32, lo, p, sums.lo0, sums.lo1);
}

// The sums of kVectors adjacent vectors of components (1, 2 or 4; s0 ... s3 in
// order, those past kVectors unused) over `count` pairs of dimensions from
// xHalf's pair 0: mean and precision point at the first vector's values of
// that pair in the layout. The vectors share each pair's broadcast feature
// values and the loop.
template <int32_t kVectors, class D16, class K, class D32>
HWY_INLINE void windowSums(D16 d, const K& k, const int16_t* xHalf, const int16_t* mean, const int16_t* precision,
                           int32_t count, LaneSums<D32>& s0, LaneSums<D32>& s1, LaneSums<D32>& s2,
                           LaneSums<D32>& s3) {
    static_assert(kVectors == 1 || kVectors == 2 || kVectors == 4, "1, 2 or 4 vectors");
    const D32 d32;
    constexpr int32_t perPair = 2 * kLayoutWidth;  // 16-bit values per pair of dimensions
    const size_t lanes = hn::Lanes(d);
    for (int32_t j = 0; j < count; ++j, mean += perPair, precision += perPair) {
        int32_t xPair;  // dimensions 2 j and 2 j + 1, as the layout pairs them
        std::memcpy(&xPair, xHalf + 2 * j, sizeof xPair);
        const auto x = hn::BitCast(d, hn::Set(d32, xPair));
        addPair(d, k, x, mean, precision, s0);
        if constexpr (kVectors >= 2) {
            addPair(d, k, x, mean + lanes, precision + lanes, s1);
        }
        if constexpr (kVectors >= 4) {
            addPair(d, k, x, mean + 2 * lanes, precision + 2 * lanes, s2);
            addPair(d, k, x, mean + 3 * lanes, precision + 3 * lanes, s3);
        }
    }
}

// The components of a group (bit c for scores[c], c < n) that can change the
// running log-sum `result`. The log-add leaves the larger value unchanged when
// the other lies kLogAddZeroFrom steps or more below it, and the running result
// never decreases while no sum can wrap past INT32_MAX, so a score that far
// below the result at the start of the group adds nothing, wherever it falls in
// the order. Only the others need the log-add chain; when a wrap or a threshold
// below INT32_MIN is possible, all of them do.
template <class D32>
HWY_INLINE uint32_t survivors(D32 d32, const int32_t* scores, int32_t n, int32_t result, int32_t shift) {
    constexpr int64_t kLargestTerm = 710;  // logAddTable[0]
    const uint32_t all = (uint32_t{1} << n) - 1;  // n <= kLayoutWidth < 32
    const int64_t threshold = int64_t{result} - (int64_t{kLogAddZeroFrom} << (shift - 4));
    if (threshold < INT32_MIN) {
        return all;
    }
    constexpr int32_t kCeiling = INT32_MAX - kLargestTerm * kLayoutWidth;  // no wrap at or below
    if (result > kCeiling) {
        return all;
    }
    const auto below = hn::Set(d32, static_cast<int32_t>(threshold));
    const auto ceiling = hn::Set(d32, kCeiling);
#if HWY_TARGET == HWY_NEON
    // NEON has no one-instruction mask extraction, and one per vector of four
    // lanes takes about a dozen: the four vectors' masks (0 or -1 per lane) are
    // narrowed in order to one vector of 16 bytes, whose bits come out at once,
    // and the ceiling is checked on the vectors' maximum.
    static_assert(kLayoutWidth == 16, "a group is four vectors of four 32-bit lanes");
    const auto v0 = hn::Load(d32, scores);
    const auto v1 = hn::Load(d32, scores + 4);
    const auto v2 = hn::Load(d32, scores + 8);
    const auto v3 = hn::Load(d32, scores + 12);
    if (!hn::AllFalse(d32, hn::Gt(hn::Max(hn::Max(v0, v1), hn::Max(v2, v3)), ceiling))) {
        return all;
    }
    const auto masks = [&](decltype(v0) a, decltype(v0) b) {  // a's lanes first, as 16-bit lanes
        return vcombine_s16(vmovn_s32(hn::VecFromMask(d32, hn::Gt(a, below)).raw),
                            vmovn_s32(hn::VecFromMask(d32, hn::Gt(b, below)).raw));
    };
    const hn::Full128<int8_t> d8;
    const hn::Vec128<int8_t> bytesMask(vcombine_s8(vmovn_s16(masks(v0, v1)), vmovn_s16(masks(v2, v3))));
    uint8_t bits[8] = {};
    hn::StoreMaskBits(d8, hn::MaskFromVec(bytesMask), bits);
    return static_cast<uint32_t>(bits[0] | (bits[1] << 8)) & all;
#else
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d32));
    auto high = hn::FirstN(d32, 0);  // the lanes of any vector above the ceiling
    uint32_t above = 0;
    for (int32_t i = 0; i < kLayoutWidth; i += lanes) {
        const auto v = hn::Load(d32, scores + i);
        high = hn::Or(high, hn::Gt(v, ceiling));
        uint8_t bytes[8] = {};
        hn::StoreMaskBits(d32, hn::Gt(v, below), bytes);
        above |= static_cast<uint32_t>(bytes[0] | (bytes[1] << 8)) << i;
    }
    if (!hn::AllFalse(d32, high)) {
        return all;
    }
    return above & all;
#endif
}

// Whole model from its side-by-side layout and the halved features (xHalf: at
// least 2 * pairs values, the one past an odd dim any value, as its precision
// is 0). Per group of components, a vector holds whole dimension pairs of
// several components, so each component's sums stay in its own 32-bit lane; the
// sums are joined in 64 bits (or, for a whole row with no negative precision, at
// the system's shift, kept in 32: finish32), finished (shift, constant, floor)
// and log-added in component order.
template <int32_t kShift, class D16>
int32_t layoutModelScore(D16 d, const Gmm_16s* gmm, const int16_t* xHalf, int32_t shift) {
    const hn::Repartition<int32_t, D16> d32;
    const hn::Repartition<int64_t, D16> d64;
    const hn::Half<decltype(d32)> d32Half;
    using V32 = hn::VFromD<decltype(d32)>;
    using V64 = hn::VFromD<decltype(d64)>;
    const GmmScoringLayout& layout = *gmm->scoring;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));  // 16-bit lanes: lanes / 2 components
    const int32_t perPair = 2 * kLayoutWidth;                  // 16-bit values per pair of dimensions
    // Vectors scored together on the whole-row path, as many of a group's as
    // their sums leave registers for the rest: four on 64-bit ARM (32 vector
    // registers), two elsewhere (16), one on AVX-512, whose one vector is the group.
    constexpr int32_t kGroupVectors = static_cast<int32_t>(2 * kLayoutWidth / hn::MaxLanes(d));
    constexpr int32_t kMostVectors = HWY_ARCH_ARM_A64 ? 4 : 2;
    constexpr int32_t kVectors = kGroupVectors < kMostVectors ? kGroupVectors : kMostVectors;
    const SplitShifts<kShift> k(shift);

    HWY_ALIGN int32_t scores[kLayoutWidth];
    int32_t lastConsts[kLayoutWidth] = {};  // a last group's constants, padded
    int32_t result = 0;
    for (int32_t g = 0; g < layout.groups; ++g) {
        const size_t groupAt = static_cast<size_t>(g) * static_cast<size_t>(layout.pairs) * perPair;
        const int32_t base = g * kLayoutWidth;
        const int32_t n = gmm->numMix - base < kLayoutWidth ? gmm->numMix - base : kLayoutWidth;
        // The constants are read from the model itself: they are the one part a
        // caller may adjust after loading.
        const int32_t* constsOf = gmm->consts + base;
        if (n < kLayoutWidth) {
            for (int32_t c = 0; c < n; ++c) {
                lastConsts[c] = constsOf[c];
            }
            constsOf = lastConsts;
        }
        bool finished = false;
        if constexpr (SplitShifts<kShift>::kFinish32) {
            if (layout.wholeRowsNonNegative) {
                for (int32_t sub = 0; sub < perPair; sub += kVectors * lanes) {
                    LaneSums<decltype(d32)> s0(d32), s1(d32), s2(d32), s3(d32);
                    windowSums<kVectors>(d, k, xHalf, layout.halfMeans + groupAt + sub,
                                         layout.precisions + groupAt + sub, layout.pairs, s0, s1, s2, s3);
                    // Vector v's scores, from its first component on.
                    const auto store = [&](const LaneSums<decltype(d32)>& sums, int32_t v) {
                        const int32_t at = (sub + v * lanes) / 2;
                        hn::Store(k.finish32(sums.hiSums(), sums.loSums(), hn::LoadU(d32, constsOf + at)), d32,
                                  scores + at);
                    };
                    store(s0, 0);
                    if constexpr (kVectors >= 2) {
                        store(s1, 1);
                    }
                    if constexpr (kVectors >= 4) {
                        store(s2, 2);
                        store(s3, 3);
                    }
                }
                finished = true;
            }
        }
        for (int32_t sub = 0; !finished && sub < perPair; sub += lanes) {
            V64 accLow = hn::Zero(d64);   // components of the vector's lower half
            V64 accHigh = hn::Zero(d64);  // and of its upper half
            for (int32_t first = 0; first < layout.pairs; first += layout.windowPairs) {
                const int32_t count =
                    layout.pairs - first < layout.windowPairs ? layout.pairs - first : layout.windowPairs;
                const size_t at = groupAt + static_cast<size_t>(first) * perPair + static_cast<size_t>(sub);
                LaneSums<decltype(d32)> sums(d32);
                windowSums<1>(d, k, xHalf + 2 * first, layout.halfMeans + at, layout.precisions + at, count, sums,
                              sums, sums, sums);
                const V32 hiSums = sums.hiSums();
                const V32 loSums = sums.loSums();
                // lo sums + hi sums * 2^(16 - s) per component, in 64 bits.
                accLow = hn::Add(accLow, hn::Add(hn::PromoteTo(d64, hn::LowerHalf(d32Half, loSums)),
                                                 k.hiUp(hn::PromoteTo(d64, hn::LowerHalf(d32Half, hiSums)))));
                accHigh = hn::Add(accHigh, hn::Add(hn::PromoteTo(d64, hn::UpperHalf(d32Half, loSums)),
                                                   k.hiUp(hn::PromoteTo(d64, hn::UpperHalf(d32Half, hiSums)))));
            }
            // constant - (acc >> shift), floored at -2147483647; the low 32 bits.
            const V32 constants = hn::LoadU(d32, constsOf + sub / 2);
            const V64 floor = hn::Set(d64, -2147483647);
            const V64 scoreLow =
                hn::Max(hn::Sub(hn::PromoteTo(d64, hn::LowerHalf(d32Half, constants)), k.finish(accLow)), floor);
            const V64 scoreHigh =
                hn::Max(hn::Sub(hn::PromoteTo(d64, hn::UpperHalf(d32Half, constants)), k.finish(accHigh)), floor);
            hn::Store(hn::ConcatEven(d32, hn::BitCast(d32, scoreHigh), hn::BitCast(d32, scoreLow)), d32,
                      scores + sub / 2);
        }
        if (base == 0) {
            result = scores[0];  // the first component stands alone
        }
        uint32_t pending = survivors(d32, scores, n, result, shift);
        if (base == 0) {
            pending &= ~uint32_t{1};
        }
        for (; pending != 0; pending &= pending - 1) {
            const size_t c = hwy::Num0BitsBelowLS1Bit_Nonzero32(pending);
            result = logAddChained(scores[c], result, shift);
        }
    }
    return result;
}

// The models' scores in order, all on this target, with the features halved once
// for all of them.
void ModelScores(const Gmm_16s* first, int32_t* firstOut, const Gmm_16s* const* models, int32_t count,
                 const int16_t* x, int32_t shift, int32_t* out) {
    const bool vectorShift = shift >= kMinShift && shift <= kMaxShift;
    const auto vectorModel = [&](const Gmm_16s* g) {
        return vectorShift && g->scoring != nullptr && g->dim <= kMaxDims;
    };
    int32_t widest = 0;
    for (int32_t i = first != nullptr ? -1 : 0; i < count; ++i) {
        const Gmm_16s* g = i < 0 ? first : models[i];
        if (vectorModel(g) && g->dim > widest) {
            widest = g->dim;
        }
    }
    int16_t xHalf[kMaxDims + 1];
    // In 128-bit steps: feature vectors are a few dozen values.
    const hn::Full128<int16_t> d128;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d128));
    int32_t i = 0;
    for (; i + step <= widest; i += step) {
        hn::StoreU(hn::ShiftRight<1>(hn::LoadU(d128, x + i)), d128, xHalf + i);
    }
    for (; i < widest; ++i) {
        xHalf[i] = static_cast<int16_t>(x[i] >> 1);
    }
    xHalf[widest] = 0;  // the pair of a last odd dimension

    const hn::ScalableTag<int16_t> d;
    const auto score = [&](const Gmm_16s* g) {
        if (!vectorModel(g)) {
            return modelScoreScalar(g, x, shift);
        }
        return shift == kSystemShift ? layoutModelScore<kSystemShift>(d, g, xHalf, shift)
                                     : layoutModelScore<0>(d, g, xHalf, shift);
    };
    if (first != nullptr) {
        *firstOut = score(first);
    }
    for (int32_t i = 0; i < count; ++i) {
        out[i] = score(models[i]);
    }
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace classifier_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier_detail {

HWY_EXPORT(ModelScores);

void modelScores(const Gmm_16s* first, int32_t* firstOut, const Gmm_16s* const* models, int32_t count,
                 const int16_t* x, int32_t shift, int32_t* out) {
    CLASSIFIER_DISPATCH(ModelScores)(first, firstOut, models, count, x, shift, out);
}

}  // namespace classifier_detail
#endif
