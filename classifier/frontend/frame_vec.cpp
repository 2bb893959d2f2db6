// Frame statistics and pre-processing, the vector kernel: the steps of
// frame_steps.h over whole vectors, the rest of the frame by the reference loops.
// Sums wrap modulo 2^32, so the order in which lanes add up does not matter.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "frontend/frame_vec.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "classifier/fixed_point.h"
#include "frontend/frame_steps.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace classifier::frontend::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if !CLASSIFIER_SIMD_REFERENCE_TARGET
using D16 = hn::ScalableTag<int16_t>;
using D32 = hn::Repartition<int32_t, D16>;

// Whole vectors of int16 samples in x[0 ... count - 1].
inline int32_t wholeSamples(int32_t count) {
    const auto n = static_cast<int32_t>(hn::Lanes(D16()));
    return count > 0 ? count - count % n : 0;
}

// The wrapping sum of v's 32-bit lanes. The lanes are added here as unsigned
// numbers: the compilers' own reductions over signed lanes (which SumOfLanes uses
// on some targets) treat an overflow as undefined, and these sums do wrap.
inline int32_t wrappingLaneSum(hn::Vec<D32> v) {
    HWY_ALIGN int32_t lanes[HWY_MAX_BYTES / sizeof(int32_t)];
    hn::Store(v, D32(), lanes);
    uint32_t total = 0;
    for (size_t i = 0; i < hn::Lanes(D32()); ++i) total += static_cast<uint32_t>(lanes[i]);
    return static_cast<int32_t>(total);
}

// The wrapping sum of the 32-bit lanes of a and b.
inline int32_t sumLanes(hn::Vec<D32> a, hn::Vec<D32> b) {
    return wrappingLaneSum(hn::Add(a, b));
}

// Adds the samples of v into the 32-bit lanes of sum0 and sum1, in pairs or one
// by one as the target prefers (each pair is at most 2^16 in magnitude).
inline void addSamples(hn::Vec<D16> v, hn::Vec<D32>& sum0, hn::Vec<D32>& sum1) {
    sum0 = hn::ReorderWidenMulAccumulate(D32(), v, hn::Set(D16(), 1), sum0, sum1);
}

struct VectorFrameSteps {
    static int32_t sum(const int16_t* x, int32_t count) {
        const D16 d;
        const int32_t whole = wholeSamples(count);
        auto s0 = hn::Zero(D32());
        auto s1 = hn::Zero(D32());
        for (int32_t i = 0; i < whole; i += static_cast<int32_t>(hn::Lanes(d))) {
            addSamples(hn::LoadU(d, x + i), s0, s1);
        }
        return sumFrom(x, whole, count, sumLanes(s0, s1));
    }

    static int32_t squaredDeviations(const int16_t* x, int32_t count, int32_t m, int32_t shift) {
        // Deviations in 32-bit lanes (they need not fit 16 bits); Mul keeps the low
        // 32 bits of each square, as mulWrap32 does.
        const D32 d32;
        const hn::Rebind<int16_t, D32> d16;
        const auto n = static_cast<int32_t>(hn::Lanes(d32));
        const int32_t whole = count > 0 ? count - count % n : 0;
        const auto mean = hn::Set(d32, m);
        auto acc = hn::Zero(d32);
        for (int32_t i = 0; i < whole; i += n) {
            const auto dev = hn::Sub(hn::PromoteTo(d32, hn::LoadU(d16, x + i)), mean);
            acc = hn::Add(acc, hn::ShiftRightSame(hn::Mul(dev, dev), shift));
        }
        return squaredDeviationsFrom(x, whole, count, m, shift, wrappingLaneSum(acc));
    }

    static bool outside(const int16_t* in, int32_t count) {
        const D16 d;
        const int32_t whole = wholeSamples(count);
        const auto high = hn::Set(d, static_cast<int16_t>(kOverloadLimit));
        const auto low = hn::Set(d, static_cast<int16_t>(-kOverloadLimit));
        auto any = hn::Zero(d);
        for (int32_t i = 0; i < whole; i += static_cast<int32_t>(hn::Lanes(d))) {
            const auto v = hn::LoadU(d, in + i);
            any = hn::Or(any, hn::VecFromMask(d, hn::Or(hn::Gt(v, high), hn::Lt(v, low))));
        }
        return !hn::AllTrue(d, hn::Eq(any, hn::Zero(d))) || outsideFrom(in, whole, count);
    }

    static int32_t shiftAndSum(const int16_t* in, int16_t* out, int32_t count, int32_t shift) {
        const D16 d;
        const int32_t whole = wholeSamples(count);
        auto s0 = hn::Zero(D32());
        auto s1 = hn::Zero(D32());
        for (int32_t i = 0; i < whole; i += static_cast<int32_t>(hn::Lanes(d))) {
            const auto v = hn::ShiftRightSame(hn::LoadU(d, in + i), shift);
            hn::StoreU(v, d, out + i);
            addSamples(v, s0, s1);
        }
        return shiftAndSumFrom(in, out, whole, count, shift, sumLanes(s0, s1));
    }

    static int64_t removeDc(int16_t* x, int32_t count, int32_t dc) {
        const D16 d;
        const hn::Repartition<uint32_t, D16> du32;
        const hn::Repartition<uint64_t, D16> du64;
        const int32_t whole = wholeSamples(count);
        // The int16 difference wraps exactly like the stored scalar difference.
        const auto dc16 = hn::Set(d, static_cast<int16_t>(dc));
        auto energy = hn::Zero(du64);
        for (int32_t i = 0; i < whole; i += static_cast<int32_t>(hn::Lanes(d))) {
            const auto v = hn::Sub(hn::LoadU(d, x + i), dc16);
            hn::StoreU(v, d, x + i);
            // Each 32-bit lane holds one square or a pair, at most 2^31: exact as
            // an unsigned value, added into 64-bit lanes.
            auto odd = hn::Zero(D32());
            const auto even = hn::ReorderWidenMulAccumulate(D32(), v, v, hn::Zero(D32()), odd);
            for (const auto sq : {hn::BitCast(du32, even), hn::BitCast(du32, odd)}) {
                energy = hn::Add(energy, hn::PromoteTo(du64, hn::LowerHalf(sq)));
                energy = hn::Add(energy, hn::PromoteTo(du64, hn::UpperHalf(hn::Half<decltype(du32)>(), sq)));
            }
        }
        const auto total = static_cast<int64_t>(hn::GetLane(hn::SumOfLanes(du64, energy)));
        return removeDcFrom(x, whole, count, dc, total);
    }

    static void boost(int16_t* x, int32_t count) {
        const D16 d;
        const int32_t whole = wholeSamples(count);
        for (int32_t i = 0; i < whole; i += static_cast<int32_t>(hn::Lanes(d))) {
            hn::StoreU(hn::ShiftLeft<kQuietShift>(hn::LoadU(d, x + i)), d, x + i);
        }
        boostFrom(x, whole, count);
    }
};
using Steps = VectorFrameSteps;
#else
using Steps = ReferenceFrameSteps;
#endif

int32_t meanKernel(const int16_t* x, int32_t count) {
    return meanWith<Steps>(x, count);
}

uint32_t varianceKernel(const int16_t* x, int32_t count, int32_t shift) {
    return varianceWith<Steps>(x, count, shift);
}

void preProcessKernel(const int16_t* in, int16_t* out, int32_t count) {
    preProcessWith<Steps>(in, out, count);
}

uint32_t varianceAndPreProcessKernel(const int16_t* in, int16_t* out, int32_t count, int32_t shift,
                                     uint64_t* level) {
    return varianceAndPreProcessWith<Steps>(in, out, count, shift, level);
}

}  // namespace classifier::frontend::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier::frontend {
HWY_EXPORT(meanKernel);
HWY_EXPORT(varianceKernel);
HWY_EXPORT(preProcessKernel);
HWY_EXPORT(varianceAndPreProcessKernel);

uint32_t frameVarianceAndPreProcess(const int16_t* in, int16_t* out, int32_t count, int32_t shift,
                                    uint64_t* level) {
    return CLASSIFIER_DISPATCH(varianceAndPreProcessKernel)(in, out, count, shift, level);
}
}  // namespace classifier::frontend

CLASSIFIER_EXTERN_C_BEGIN

int32_t mean(const int16_t* x, int32_t count) {
    using namespace classifier::frontend;
    return CLASSIFIER_DISPATCH(meanKernel)(x, count);
}

uint32_t variance(const int16_t* x, int32_t count, int32_t shift) {
    using namespace classifier::frontend;
    return CLASSIFIER_DISPATCH(varianceKernel)(x, count, shift);
}

void mfccPreProcess(const int16_t* in, int16_t* out, int32_t count) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(preProcessKernel)(in, out, count);
}

CLASSIFIER_EXTERN_C_END
#endif
