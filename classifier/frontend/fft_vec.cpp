// The FFT on vectors: the engine's 128-point block stays in registers from the
// first load to the last store (every stage's rescaling, butterflies and peak
// search, the bit reversal and the magnitudes), and the integer square roots of
// the magnitudes come from a floating-point root corrected to the exact integer.
// Lane by lane this computes what the plain code in fft.cpp computes; the scalar
// level runs that code, and other sizes use it on every level.
//
// Layout. Position p = 0 ... 127 of the block is lane p mod L of vector p / L
// (L lanes of int16). Every stage pairs the two halves of the block, vector v with
// vector v + 64 / L, so the butterflies never move values across lanes. That needs
// the index bit a stage works on in the top position bit: after a stage, the top
// bit is exchanged with the position bit that holds the next stage's index bit
// (exchangeTop). Position bits at or above log2 L name vectors, so exchanging
// them only renames registers; the lower ones take two lane moves per vector pair.
// Before stage s, position bit 6 holds index bit 6 - s, bits 6 - s ... 5 hold
// index bits 7 - s ... 6 and bits 0 ... 5 - s still hold their own index bits, so
// the twiddle of the pair at first-half position p is entry (p mod 2^(6 - s)) 2^s
// of the tables: the even entries of the previous stage's twiddles, repeated.
// After the last stage bin k lies at first-half position rev6(k).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "frontend/fft_vec.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "frontend/fft_steps.h"
#include "frontend/wrap.h"
#include "simd/targets.h"

#ifndef CLASSIFIER_FRONTEND_FFT_VEC_ONCE
#define CLASSIFIER_FRONTEND_FFT_VEC_ONCE
namespace classifier::frontend {

inline constexpr int32_t kBlockPoints = 128;  // the engine's transform, kept in registers
inline constexpr int32_t kBlockStages = 7;

// Bits 0 ... 5 of k in reverse order.
constexpr size_t reverse6(size_t k) {
    size_t r = 0;
    for (size_t b = 0; b < 6; ++b) {
        r |= ((k >> b) & 1u) << (5 - b);
    }
    return r;
}

// For bin k = 0 ... 63, where the magnitudes pass leaves it in its buffer when
// the vectors hold `lanes` int16: bin k lies at first-half position p = rev6(k),
// lane l = p mod lanes of vector p / lanes. Each vector of re and im gives two
// vectors of 32-bit powers, from lanes 0 ... 3 and 4 ... 7 of every 128-bit block
// (pairs interleave within blocks), stored one after the other.
template <size_t kLanes>
constexpr std::array<int32_t, 64> magnitudeSlots() {
    std::array<int32_t, 64> slot{};
    for (size_t k = 0; k < 64; ++k) {
        const size_t p = reverse6(k);
        const size_t v = p / kLanes;
        const size_t l = p % kLanes;
        const size_t block = l / 8;
        const size_t w = l % 8;
        slot[k] = static_cast<int32_t>(v * kLanes + (w / 4) * (kLanes / 2) + block * 4 + w % 4);
    }
    return slot;
}

}  // namespace classifier::frontend
#endif

HWY_BEFORE_NAMESPACE();
namespace classifier::frontend::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if !CLASSIFIER_SIMD_REFERENCE_TARGET

using D16 = hn::ScalableTag<int16_t>;
using V16 = hn::Vec<D16>;
using D32 = hn::RepartitionToWide<D16>;
using V32 = hn::Vec<D32>;

constexpr size_t kLanes = hn::MaxLanes(D16());
constexpr size_t kVectors = kBlockPoints / kLanes;  // per row (re or im)
constexpr size_t kHalf = kVectors / 2;              // vectors per half block
constexpr int kLaneBits = kLanes == 8 ? 3 : kLanes == 16 ? 4 : kLanes == 32 ? 5 : 6;
static_assert(kVectors >= 2 && (size_t{1} << kLaneBits) == kLanes, "the block must span whole vector pairs");

// The largest root whose successor's square still fits 31 bits: 46340^2 < 2^31.
constexpr int32_t kRootCeiling = 46339;

// floor(sqrt(n)) per lane, and 0 for a negative n (a power that wrapped), as the
// restoring square root gives. The single-precision root of n < 2^31 is within
// 0.005 of the exact one (n rounds by at most 2^-24 relative, the root by half an
// ulp more, and the root is below 46341), so its truncation r is the floor, one
// above it or one below it. With r capped at kRootCeiling (which only turns a
// floor of 46340 into "one below"), r^2 and (r + 1)^2 fit 31 bits, and two exact
// comparisons pick the floor: r - 1 when r^2 > n, r + 1 when (r + 1)^2 <= n.
template <class V>
HWY_INLINE V floorSqrt(V n) {
    const hn::DFromV<V> d;
    const hn::Rebind<float, decltype(d)> df;
    n = hn::Max(n, hn::Zero(d));
    const V r = hn::Min(hn::ConvertTo(d, hn::Sqrt(hn::ConvertTo(df, n))), hn::Set(d, kRootCeiling));
    const V one = hn::Set(d, 1);
    const V square = hn::Mul(r, r);
    const V nextSquare = hn::Add(hn::Add(square, one), hn::Add(r, r));
    const V tooHigh = hn::VecFromMask(d, hn::Gt(square, n));     // all ones: r - 1
    const V keepLow = hn::VecFromMask(d, hn::Gt(nextSquare, n));  // all ones: r + 1 is too high
    return hn::Add(hn::Add(r, one), hn::Add(tooHigh, keepLow));
}

// The largest and smallest value seen per lane; together they give the block's
// largest one's-complement magnitude (v for v >= 0, ~v for v < 0), which has the
// highest bit of the OR the plain code keeps. Zero as a start changes neither.
struct Peak {
    V16 high;
    V16 low;
    HWY_INLINE Peak() : high(hn::Zero(D16())), low(hn::Zero(D16())) {}
    HWY_INLINE void add(V16 v) {
        high = hn::Max(high, v);
        low = hn::Min(low, v);
    }
    // The rescaling shift of the next stage.
    HWY_INLINE int32_t shift() const {
        // Every lane of m is >= 0: a lane whose largest value is negative has a
        // negative smallest value, whose complement is >= 0.
        const V16 m = hn::Max(high, hn::Not(low));
        const hn::RepartitionToWide<hn::RebindToUnsigned<D16>> du32;
        const auto pairs = hn::BitCast(du32, m);
        const auto folded = hn::Or(hn::ShiftRight<16>(pairs), hn::And(pairs, hn::Set(du32, 0xffffu)));
        return rescaleShift(static_cast<int32_t>(hn::GetLane(hn::MaxOfLanes(du32, folded))));
    }
};

// The block rescaling: every vector shifted left by d, or right by -d.
HWY_INLINE void rescale(V16* v, size_t count, int32_t d) {
    if (d > 0) {
        for (size_t i = 0; i < count; ++i) {
            v[i] = hn::ShiftLeftSame(v[i], d);  // low 16 bits kept, as the plain code
        }
    } else if (d < 0) {
        for (size_t i = 0; i < count; ++i) {
            v[i] = hn::ShiftRightSame(v[i], -d);
        }
    }
}

// (c x + s y) >> 16 per lane, cut to 16 bits, with the 32-bit sum wrapping as the
// plain code's: x, y the data, cs the twiddles interleaved (c, s) as the data
// pairs interleave, lower and upper halves of each 128-bit block.
HWY_INLINE V16 rotate(V16 x, V16 y, V16 csLower, V16 csUpper) {
    const D16 d;
    const D32 d32;
    V32 oddLower = hn::Zero(d32);
    V32 oddUpper = hn::Zero(d32);
    const V32 lower = hn::RearrangeToOddPlusEven(
        hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d, x, y), csLower, hn::Zero(d32), oddLower), oddLower);
    const V32 upper = hn::RearrangeToOddPlusEven(
        hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d, x, y), csUpper, hn::Zero(d32), oddUpper), oddUpper);
    // (Q15 * PCM) >> 16 always fits 16 bits: the pack never saturates.
    return hn::ReorderDemote2To(d, hn::ShiftRight<16>(lower), hn::ShiftRight<16>(upper));
}

// One butterfly of the plain code per lane: a = (a + b) / 2, b = (b - a) turned
// by the twiddle (c, s) and halved. After the rescaling every value lies in
// [-16384, 16383], so the sums, the differences and -dr fit 16 bits.
HWY_INLINE void butterfly(V16& ar, V16& ai, V16& br, V16& bi, V16 c, V16 s) {
    const D16 d;
    const V16 dr = hn::Sub(br, ar);
    const V16 di = hn::Sub(bi, ai);
    ar = hn::ShiftRight<1>(hn::Add(ar, br));
    ai = hn::ShiftRight<1>(hn::Add(ai, bi));
    const V16 csLower = hn::InterleaveLower(d, c, s);
    const V16 csUpper = hn::InterleaveUpper(d, c, s);
    br = rotate(dr, di, csLower, csUpper);              // c dr + s di
    bi = rotate(di, hn::Neg(dr), csLower, csUpper);     // c di - s dr
}

// Exchanges position bit kBit (0 ... 5) with the top bit 6 in one row.
template <int kBit>
HWY_INLINE void exchangeTop(V16* v) {
    if constexpr (kBit >= kLaneBits) {
        // Vector index bits: the vectors with top bit 0 and bit kBit 1 trade
        // places with those with top bit 1 and bit kBit 0.
        constexpr size_t kStep = size_t{1} << (kBit - kLaneBits);
        for (size_t i = 0; i < kHalf; ++i) {
            if ((i & kStep) != 0) {
                std::swap(v[i], v[i + kHalf - kStep]);
            }
        }
    } else {
        const D16 d;
        for (size_t i = 0; i < kHalf; ++i) {
            const V16 a = v[i];
            const V16 b = v[i + kHalf];
            // a keeps its units (2^kBit lanes) with bit kBit 0 and takes b's
            // there in the others; b the reverse.
            if constexpr (kBit == kLaneBits - 1) {
                v[i] = hn::ConcatLowerLower(d, b, a);
                v[i + kHalf] = hn::ConcatUpperUpper(d, b, a);
            } else if constexpr (kBit == 0) {
                const hn::RepartitionToWide<hn::RebindToUnsigned<D16>> du;
                v[i] = hn::OddEven(hn::BitCast(d, hn::ShiftLeft<16>(hn::BitCast(du, b))), a);
                v[i + kHalf] = hn::OddEven(b, hn::BitCast(d, hn::ShiftRight<16>(hn::BitCast(du, a))));
            } else if constexpr (kBit == 1) {
                const hn::Repartition<uint32_t, D16> du32;
                const hn::Repartition<uint64_t, D16> du64;
                v[i] = hn::BitCast(d, hn::OddEven(hn::BitCast(du32, hn::ShiftLeft<32>(hn::BitCast(du64, b))),
                                                  hn::BitCast(du32, a)));
                v[i + kHalf] = hn::BitCast(d, hn::OddEven(hn::BitCast(du32, b),
                                                          hn::BitCast(du32, hn::ShiftRight<32>(hn::BitCast(du64, a)))));
            } else if constexpr (kBit == 2) {
                const hn::Repartition<uint64_t, D16> du64;
                v[i] = hn::BitCast(d, hn::InterleaveLower(du64, hn::BitCast(du64, a), hn::BitCast(du64, b)));
                v[i + kHalf] = hn::BitCast(d, hn::InterleaveUpper(du64, hn::BitCast(du64, a), hn::BitCast(du64, b)));
            } else {
                static_assert(kBit == 3, "128-bit units in vectors of four or more blocks");
                v[i] = hn::OddEvenBlocks(hn::SwapAdjacentBlocks(b), a);
                v[i + kHalf] = hn::OddEvenBlocks(b, hn::SwapAdjacentBlocks(a));
            }
        }
    }
}

struct Block {
    V16 re[kVectors];
    V16 im[kVectors];
};

// The twiddles of one stage for the first-half positions.
struct Twiddles {
    V16 c[kHalf];
    V16 s[kHalf];

    explicit Twiddles(const FftStruct* f) {
        const D16 d;
        for (size_t i = 0; i < kHalf; ++i) {
            c[i] = hn::LoadU(d, f->cosTable + i * kLanes);
            s[i] = hn::LoadU(d, f->sinTable + i * kLanes);
        }
    }
    // The next stage's: position p takes this stage's position 2p mod 64.
    HWY_INLINE void next() {
        const D16 d;
        V16 nc[kHalf];
        V16 ns[kHalf];
        for (size_t i = 0; i < kHalf; ++i) {
            nc[i] = hn::ConcatEven(d, c[(2 * i + 1) % kHalf], c[(2 * i) % kHalf]);
            ns[i] = hn::ConcatEven(d, s[(2 * i + 1) % kHalf], s[(2 * i) % kHalf]);
        }
        for (size_t i = 0; i < kHalf; ++i) {
            c[i] = nc[i];
            s[i] = ns[i];
        }
    }
};

// Stages kStage ... 6 of a block rescaled for kStage; returns the exponent they
// add. kAll: every output of the last stage (else only its first half, which
// holds bins 0 ... 63).
template <int kStage, bool kAll>
HWY_INLINE int32_t stagesFrom(Block& b, Twiddles& w) {
    Peak peak;
    for (size_t i = 0; i < kHalf; ++i) {
        if constexpr (kStage == kBlockStages - 1 && !kAll) {
            b.re[i] = hn::ShiftRight<1>(hn::Add(b.re[i], b.re[i + kHalf]));
            b.im[i] = hn::ShiftRight<1>(hn::Add(b.im[i], b.im[i + kHalf]));
        } else {
            butterfly(b.re[i], b.im[i], b.re[i + kHalf], b.im[i + kHalf], w.c[i], w.s[i]);
            peak.add(b.re[i]);
            peak.add(b.im[i]);
            peak.add(b.re[i + kHalf]);
            peak.add(b.im[i + kHalf]);
        }
    }
    if constexpr (kStage == kBlockStages - 1) {
        return 0;
    } else {
        exchangeTop<5 - kStage>(b.re);
        exchangeTop<5 - kStage>(b.im);
        w.next();
        const int32_t d = peak.shift();
        rescale(b.re, kVectors, d);
        rescale(b.im, kVectors, d);
        return d + stagesFrom<kStage + 1, kAll>(b, w);
    }
}

// Back from the layout after the last stage (top bit = index bit 0, bit m =
// index bit m + 1) to the plain order: the top bit exchanged with bits 0 ... 5
// in turn.
template <int kBit = 0>
HWY_INLINE void plainOrder(V16* v) {
    if constexpr (kBit <= 5) {
        exchangeTop<kBit>(v);
        plainOrder<kBit + 1>(v);
    }
}

void blockDif(FftStruct* f, int16_t* exponent) {
    const D16 d;
    Block b;
    Peak peak;
    for (size_t i = 0; i < kVectors; ++i) {
        b.re[i] = hn::LoadU(d, f->re + i * kLanes);
        b.im[i] = hn::LoadU(d, f->im + i * kLanes);
        peak.add(b.re[i]);
        peak.add(b.im[i]);
    }
    const int32_t d0 = peak.shift();
    rescale(b.re, kVectors, d0);
    rescale(b.im, kVectors, d0);
    Twiddles w(f);
    const int32_t e = d0 + stagesFrom<0, true>(b, w);
    plainOrder(b.re);
    plainOrder(b.im);
    for (size_t i = 0; i < kVectors; ++i) {
        hn::StoreU(b.re[i], d, f->re + i * kLanes);
        hn::StoreU(b.im[i], d, f->im + i * kLanes);
    }
    *exponent = static_cast<int16_t>(e);
}

void blockMagnitudes(const int16_t* in, int32_t* out, const FftStruct* f) {
    const D16 d;
    const D32 d32;
    Block b;
    Peak peak;
    for (size_t i = 0; i < kVectors; ++i) {
        b.re[i] = hn::LoadU(d, in + i * kLanes);
        peak.add(b.re[i]);
    }
    const int32_t d0 = peak.shift();
    rescale(b.re, kVectors, d0);
    // The first stage of a real block: with ai = bi = 0 the a-outputs' imaginary
    // parts stay 0 and the b-outputs are (c dr) >> 16 and (s (-dr)) >> 16.
    Twiddles w(f);
    peak = Peak();
    for (size_t i = 0; i < kHalf; ++i) {
        const V16 ar = b.re[i];
        const V16 br = b.re[i + kHalf];
        const V16 dr = hn::Sub(br, ar);
        b.re[i] = hn::ShiftRight<1>(hn::Add(ar, br));
        b.im[i] = hn::Zero(d);
        b.re[i + kHalf] = hn::MulHigh(w.c[i], dr);
        b.im[i + kHalf] = hn::MulHigh(w.s[i], hn::Neg(dr));
        peak.add(b.re[i]);
        peak.add(b.re[i + kHalf]);
        peak.add(b.im[i + kHalf]);
    }
    exchangeTop<5>(b.re);
    exchangeTop<5>(b.im);
    w.next();
    const int32_t d1 = peak.shift();
    rescale(b.re, kVectors, d1);
    rescale(b.im, kVectors, d1);
    const int32_t e = d0 + d1 + stagesFrom<1, false>(b, w);

    // isqrt(re^2 + im^2) of the first half, the sum wrapping as the plain code's,
    // then the block-exponent shift; stored in lane order and read back by bin.
    const ExponentShifts shift = exponentShifts(e, f->log2n);
    HWY_ALIGN int32_t roots[64];
    for (size_t i = 0; i < kHalf; ++i) {
        const V16 lowerPairs = hn::InterleaveLower(d, b.re[i], b.im[i]);
        const V16 upperPairs = hn::InterleaveUpper(d, b.re[i], b.im[i]);
        V32 oddLower = hn::Zero(d32);
        V32 oddUpper = hn::Zero(d32);
        const V32 lower = hn::RearrangeToOddPlusEven(
            hn::ReorderWidenMulAccumulate(d32, lowerPairs, lowerPairs, hn::Zero(d32), oddLower), oddLower);
        const V32 upper = hn::RearrangeToOddPlusEven(
            hn::ReorderWidenMulAccumulate(d32, upperPairs, upperPairs, hn::Zero(d32), oddUpper), oddUpper);
        hn::Store(hn::ShiftRightSame(hn::ShiftLeftSame(floorSqrt(lower), shift.left), shift.right), d32,
                  roots + i * kLanes);
        hn::Store(hn::ShiftRightSame(hn::ShiftLeftSame(floorSqrt(upper), shift.left), shift.right), d32,
                  roots + i * kLanes + kLanes / 2);
    }
    static constexpr std::array<int32_t, 64> kSlots = magnitudeSlots<kLanes>();
    for (size_t k = 0; k < 64; k += hn::Lanes(d32)) {
        hn::StoreU(hn::GatherIndex(d32, roots, hn::LoadU(d32, kSlots.data() + k)), d32, out + k);
    }
}

#endif

void fftDifKernel(FftStruct* f, int16_t* exponent) {
#if !CLASSIFIER_SIMD_REFERENCE_TARGET
    if (f->n == kBlockPoints) {
        blockDif(f, exponent);
        return;
    }
#endif
    fftDifReference(f, exponent);
}

void fftMagRealKernel(const int16_t* in, int32_t* out, FftStruct* f) {
#if !CLASSIFIER_SIMD_REFERENCE_TARGET
    if (f->n == kBlockPoints) {
        blockMagnitudes(in, out, f);
        return;
    }
#endif
    fftMagRealReference(in, out, f);
}

void integerRootsKernel(const int32_t* n, int32_t* root, int32_t count) {
    int32_t i = 0;
#if !CLASSIFIER_SIMD_REFERENCE_TARGET
    const D32 d32;
    const auto lanes = static_cast<int32_t>(hn::Lanes(d32));
    for (; i + lanes <= count; i += lanes) {
        hn::StoreU(floorSqrt(hn::LoadU(d32, n + i)), d32, root + i);
    }
#endif
    for (; i < count; ++i) {
        root[i] = fixedpoint::isqrtSteps(n[i]);
    }
}

}  // namespace classifier::frontend::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier::frontend {
HWY_EXPORT(fftDifKernel);
HWY_EXPORT(fftMagRealKernel);
HWY_EXPORT(integerRootsKernel);

void fftIntegerRoots(const int32_t* n, int32_t* root, int32_t count) {
    CLASSIFIER_DISPATCH(integerRootsKernel)(n, root, count);
}
}  // namespace classifier::frontend

CLASSIFIER_EXTERN_C_BEGIN

void fftDif(FftStruct* f, int16_t* exponent) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(fftDifKernel)(f, exponent);
}

void fftMagReal(const int16_t* in, int32_t* out, FftStruct* f) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(fftMagRealKernel)(in, out, f);
}

CLASSIFIER_EXTERN_C_END
#endif
