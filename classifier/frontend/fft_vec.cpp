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

#include <cstddef>
#include <cstdint>
#include <utility>

#include "frontend/fft_steps.h"
#include "frontend/wrap.h"
#include "simd/targets.h"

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
constexpr int kLaneBits = kLanes == 8 ? 3 : kLanes == 16 ? 4 : 5;
static_assert(kLanes == 8 || kLanes == 16 || kLanes == 32, "vectors of 8, 16 or 32 int16 lanes");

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

// The bits of the lanes of v, all >= 0, ORed together: halving the vector down
// to 128 bits, then two 64-bit words in scalar registers.
template <class V>
HWY_INLINE uint32_t orOfLanes(V v) {
    const hn::DFromV<V> d;
    if constexpr (hn::MaxLanes(d) * sizeof(hn::TFromV<V>) > 16) {
        const hn::Half<decltype(d)> dh;
        return orOfLanes(hn::Or(hn::LowerHalf(dh, v), hn::UpperHalf(dh, v)));
    } else {
        const hn::Repartition<uint64_t, decltype(d)> du64;
        const auto words = hn::BitCast(du64, v);
        uint64_t x = hn::GetLane(words) | hn::ExtractLane(words, 1);
        x |= x >> 32;
        x |= x >> 16;
        return static_cast<uint32_t>(x & 0xffffu);
    }
}

// A value with the highest bit of the OR of the one's-complement magnitudes (v
// for v >= 0, ~v for v < 0) of the first kCount vectors of re and im: the
// largest magnitude, from the largest and smallest values. Up to four running
// maxima and minima keep the stage's critical path short without taking the
// registers the block itself needs where vectors are narrow.
template <size_t kCount>
HWY_INLINE uint32_t magnitudeBits(const V16* re, const V16* im) {
    constexpr size_t kRunning = kCount < 4 ? kCount : 4;
    V16 high[kRunning];
    V16 low[kRunning];
    HWY_UNROLL(32)
    for (size_t i = 0; i < kCount; ++i) {
        const V16 h = hn::Max(re[i], im[i]);
        const V16 l = hn::Min(re[i], im[i]);
        high[i % kRunning] = i < kRunning ? h : hn::Max(high[i % kRunning], h);
        low[i % kRunning] = i < kRunning ? l : hn::Min(low[i % kRunning], l);
    }
    HWY_UNROLL(32)
    for (size_t n = kRunning / 2; n >= 1; n /= 2) {
        HWY_UNROLL(32)
        for (size_t i = 0; i < n; ++i) {
            high[i] = hn::Max(high[i], high[i + n]);
            low[i] = hn::Min(low[i], low[i + n]);
        }
    }
    // Every lane is >= 0: a lane whose largest value is negative has a negative
    // smallest value, whose complement is >= 0.
    return orOfLanes(hn::Max(high[0], hn::Not(low[0])));
}

// The block rescaling for magnitude bits `bits`: every vector shifted left by
// d = rescaleShift(bits), or right by -d; returns d. Both shifts run (one of them
// by 0) and the counts come without a branch: the sign of d changes from frame
// to frame, and a mispredicted branch costs more than the shifts. Bits 0 (every
// value 0 or -1) shift by 0, as in the plain code.
template <size_t kCount>
HWY_INLINE int32_t rescale(V16* re, V16* im, uint32_t bits) {
    const int32_t d = (__builtin_clz(bits | 1u) - (31 - kPeakBit)) & -static_cast<int32_t>(bits != 0);
#if HWY_TARGET == HWY_NEON
    // NEON shifts by a signed count: left for d > 0 (keeping the low 16 bits),
    // arithmetic right, truncating, for d < 0. One instruction per vector.
    const int16x8_t count = vdupq_n_s16(static_cast<int16_t>(d));
    HWY_UNROLL(32)
    for (size_t i = 0; i < kCount; ++i) {
        re[i] = V16(vshlq_s16(re[i].raw, count));
        im[i] = V16(vshlq_s16(im[i].raw, count));
    }
#else
    const int32_t negative = d >> 31;  // all ones when d < 0
    const int left = d & ~negative;
    const int right = -d & negative;
    HWY_UNROLL(32)
    for (size_t i = 0; i < kCount; ++i) {
        re[i] = hn::ShiftRightSame(hn::ShiftLeftSame(re[i], left), right);  // low 16 bits kept, as the plain code
        im[i] = hn::ShiftRightSame(hn::ShiftLeftSame(im[i], left), right);
    }
#endif
    return d;
}

#if HWY_TARGET != HWY_NEON
// (c x + s y) >> 16 per lane, cut to 16 bits, with the 32-bit sum wrapping as the
// plain code's: x, y the data, cs the twiddles interleaved (c, s) as the data
// pairs interleave, lower and upper halves of each 128-bit block. NEON turns
// the data in the butterfly itself, without interleaving.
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
#endif

// (t x) >> 16 per lane for x in -32767 ... 32767 (a difference of two rescaled
// values, or its negation). NEON's multiply-high widens both halves and unzips
// them, three instructions; the doubling multiply-high gives (2 t x) >> 16 in
// one, exactly, as it saturates only for t = x = -32768, and a shift halves it.
HWY_INLINE V16 twiddleMulHigh(V16 t, V16 x) {
#if HWY_TARGET == HWY_NEON
    return hn::ShiftRight<1>(V16(vqdmulhq_s16(t.raw, x.raw)));
#else
    return hn::MulHigh(t, x);
#endif
}

// The butterfly of two real vectors (their imaginary parts 0, which it
// neither reads nor needs): the a-output's imaginary part stays 0 and the
// b-outputs are (c dr) >> 16 and (s (-dr)) >> 16, as the full butterfly gives.
HWY_INLINE void realButterfly(V16& ar, V16& ai, V16& br, V16& bi, V16 c, V16 s) {
    const V16 dr = hn::Sub(br, ar);
    ar = hn::ShiftRight<1>(hn::Add(ar, br));
    ai = hn::Zero(D16());
    br = twiddleMulHigh(c, dr);
    bi = twiddleMulHigh(s, hn::Neg(dr));
}

// One butterfly of the plain code per lane: a = (a + b) / 2, b = (b - a) turned
// by the twiddle (c, s) and halved. After the rescaling every value lies in
// [-16384, 16383], so the sums, the differences and -dr fit 16 bits.
HWY_INLINE void butterfly(V16& ar, V16& ai, V16& br, V16& bi, V16 c, V16 s) {
    const V16 dr = hn::Sub(br, ar);
    const V16 di = hn::Sub(bi, ai);
    ar = hn::ShiftRight<1>(hn::Add(ar, br));
    ai = hn::ShiftRight<1>(hn::Add(ai, bi));
#if HWY_TARGET == HWY_NEON
    // Widening multiply-accumulates of the lower and upper halves (which wrap
    // as the plain code's 32-bit sums) and a narrowing shift that keeps bits
    // 16 ... 31: six instructions per output vector, no interleaving.
    const auto turn = [](int32x4_t lower, int32x4_t upper) {
        return V16(vcombine_s16(vshrn_n_s32(lower, 16), vshrn_n_s32(upper, 16)));
    };
    const int16x4_t cl = vget_low_s16(c.raw);
    const int16x4_t ch = vget_high_s16(c.raw);
    const int16x4_t sl = vget_low_s16(s.raw);
    const int16x4_t sh = vget_high_s16(s.raw);
    const int16x4_t drl = vget_low_s16(dr.raw);
    const int16x4_t drh = vget_high_s16(dr.raw);
    const int16x4_t dil = vget_low_s16(di.raw);
    const int16x4_t dih = vget_high_s16(di.raw);
    br = turn(vmlal_s16(vmull_s16(cl, drl), sl, dil), vmlal_s16(vmull_s16(ch, drh), sh, dih));  // c dr + s di
    bi = turn(vmlsl_s16(vmull_s16(cl, dil), sl, drl), vmlsl_s16(vmull_s16(ch, dih), sh, drh));  // c di - s dr
#else
    const D16 d;
    const V16 csLower = hn::InterleaveLower(d, c, s);
    const V16 csUpper = hn::InterleaveUpper(d, c, s);
    br = rotate(dr, di, csLower, csUpper);              // c dr + s di
    bi = rotate(di, hn::Neg(dr), csLower, csUpper);     // c di - s dr
#endif
}

// Exchanges the units of kUnitBytes bytes at odd unit index in a with those at
// even unit index in b: a keeps its even units and takes b's even ones into its
// odd places, b keeps its odd units and takes a's odd ones into its even places.
// That swaps a lane index bit with the bit that tells a from b.
template <size_t kUnitBytes, class V>
HWY_INLINE void exchangeUnits(V& a, V& b) {
    const hn::DFromV<V> d;
    constexpr size_t kBytes = hn::MaxLanes(d) * sizeof(hn::TFromV<V>);
    const hn::Repartition<uint32_t, decltype(d)> du32;
    const hn::Repartition<uint64_t, decltype(d)> du64;
    V na;
    V nb;
    if constexpr (2 * kUnitBytes == kBytes) {
        na = hn::ConcatLowerLower(d, b, a);
        nb = hn::ConcatUpperUpper(d, b, a);
    } else if constexpr (kUnitBytes == 2) {
        const hn::Repartition<uint16_t, decltype(d)> du16;
        na = hn::BitCast(d, hn::OddEven(hn::BitCast(du16, hn::ShiftLeft<16>(hn::BitCast(du32, b))), hn::BitCast(du16, a)));
        nb = hn::BitCast(d, hn::OddEven(hn::BitCast(du16, b), hn::BitCast(du16, hn::ShiftRight<16>(hn::BitCast(du32, a)))));
    } else if constexpr (kUnitBytes == 4) {
        na = hn::BitCast(d, hn::OddEven(hn::BitCast(du32, hn::ShiftLeft<32>(hn::BitCast(du64, b))), hn::BitCast(du32, a)));
        nb = hn::BitCast(d, hn::OddEven(hn::BitCast(du32, b), hn::BitCast(du32, hn::ShiftRight<32>(hn::BitCast(du64, a)))));
    } else if constexpr (kUnitBytes == 8) {
        na = hn::BitCast(d, hn::InterleaveLower(du64, hn::BitCast(du64, a), hn::BitCast(du64, b)));
        nb = hn::BitCast(d, hn::InterleaveUpper(du64, hn::BitCast(du64, a), hn::BitCast(du64, b)));
    } else {
        static_assert(kUnitBytes == 16, "128-bit units in vectors of four or more blocks");
        na = hn::OddEvenBlocks(hn::SwapAdjacentBlocks(b), a);
        nb = hn::OddEvenBlocks(b, hn::SwapAdjacentBlocks(a));
    }
    a = na;
    b = nb;
}

// Exchanges position bit kBit (0 ... 5) with the top bit 6 in one row.
template <int kBit>
HWY_INLINE void exchangeTop(V16* v) {
    if constexpr (kBit >= kLaneBits) {
        // Vector index bits: the vectors with top bit 0 and bit kBit 1 trade
        // places with those with top bit 1 and bit kBit 0.
        constexpr size_t kStep = size_t{1} << (kBit - kLaneBits);
        HWY_UNROLL(32)
        for (size_t i = 0; i < kHalf; ++i) {
            if ((i & kStep) != 0) {
                std::swap(v[i], v[i + kHalf - kStep]);
            }
        }
    } else {
        HWY_UNROLL(32)
        for (size_t i = 0; i < kHalf; ++i) {
            exchangeUnits<sizeof(int16_t) << kBit>(v[i], v[i + kHalf]);
        }
    }
}

// Exchanges, in `count` vectors of 32-bit lanes, lane index bit kLaneBit with
// bit kVectorBit of the vector index.
template <int kLaneBit, size_t kVectorBit, size_t kCount>
HWY_INLINE void exchangeLaneAndVector(V32 (&v)[kCount]) {
    HWY_UNROLL(32)
    for (size_t i = 0; i < kCount; ++i) {
        if ((i & (size_t{1} << kVectorBit)) == 0) {
            exchangeUnits<sizeof(int32_t) << kLaneBit>(v[i], v[i | (size_t{1} << kVectorBit)]);
        }
    }
}

struct Block {
    V16 re[kVectors];
    V16 im[kVectors];
    HWY_INLINE Block() {}
};

#if HWY_ARCH_ARM_V7
// The twiddles of one stage for the first-half positions, in registers: the
// next stage's come from these by a shuffle per vector. 32-bit ARM spills the
// block to the stack whatever it does (16 registers for 32 vectors), and there
// the shuffles cost less than loading each stage's copy (fft_steps.h).
struct Twiddles {
    V16 c[kHalf];
    V16 s[kHalf];

    explicit Twiddles(const FftStruct* f) {
        const D16 d;
        HWY_UNROLL(32)
        for (size_t i = 0; i < kHalf; ++i) {
            c[i] = hn::LoadU(d, f->cosTable + i * kLanes);
            s[i] = hn::LoadU(d, f->sinTable + i * kLanes);
        }
    }
    HWY_INLINE V16 cosAt(size_t i) const { return c[i]; }
    HWY_INLINE V16 sinAt(size_t i) const { return s[i]; }
    // The next stage's: position p takes this stage's position 2p mod 64.
    HWY_INLINE void next() {
        const D16 d;
        V16 nc[kHalf];
        V16 ns[kHalf];
        HWY_UNROLL(32)
        for (size_t i = 0; i < kHalf; ++i) {
            nc[i] = hn::ConcatEven(d, c[(2 * i + 1) % kHalf], c[(2 * i) % kHalf]);
            ns[i] = hn::ConcatEven(d, s[(2 * i + 1) % kHalf], s[(2 * i) % kHalf]);
        }
        HWY_UNROLL(32)
        for (size_t i = 0; i < kHalf; ++i) {
            c[i] = nc[i];
            s[i] = ns[i];
        }
    }
};
#else
// The twiddles of one stage for the first-half positions, read from the
// per-stage copies fftInit wrote (fft_steps.h) as each butterfly needs them:
// kept in registers across the stages they would crowd out the block (on
// 64-bit ARM its 32 vectors fill the register file).
struct Twiddles {
    const int16_t* c;
    const int16_t* s;

    explicit Twiddles(const FftStruct* f) : c(f->cosTable), s(f->sinTable) {}
    HWY_INLINE V16 cosAt(size_t i) const { return hn::LoadU(D16(), c + i * kLanes); }
    HWY_INLINE V16 sinAt(size_t i) const { return hn::LoadU(D16(), s + i * kLanes); }
    // The next stage's: position p takes the first stage's twiddle of 2p mod 64.
    HWY_INLINE void next() {
        c += kBlockPoints / 2;
        s += kBlockPoints / 2;
    }
};
#endif

// From one stage's outputs to the next stage's inputs: the top position bit
// exchanged with bit kBit, the twiddles advanced, the block rescaled for its
// peak; returns the rescaling's exponent.
template <int kBit>
HWY_INLINE int32_t toNextStage(Block& b, Twiddles& w) {
    const uint32_t bits = magnitudeBits<kVectors>(b.re, b.im);
    exchangeTop<kBit>(b.re);
    exchangeTop<kBit>(b.im);
    w.next();
    return rescale<kVectors>(b.re, b.im, bits);
}

// Stages kStage ... 6 of a block rescaled for kStage; returns the exponent they
// add. kAll: every output of the last stage (else only its first half, which
// holds bins 0 ... 63).
template <int kStage, bool kAll>
HWY_INLINE int32_t stagesFrom(Block& b, Twiddles& w) {
    HWY_UNROLL(32)
    for (size_t i = 0; i < kHalf; ++i) {
        if constexpr (kStage == kBlockStages - 1 && !kAll) {
            b.re[i] = hn::ShiftRight<1>(hn::Add(b.re[i], b.re[i + kHalf]));
            b.im[i] = hn::ShiftRight<1>(hn::Add(b.im[i], b.im[i + kHalf]));
        } else {
            butterfly(b.re[i], b.im[i], b.re[i + kHalf], b.im[i + kHalf], w.cosAt(i), w.sinAt(i));
        }
    }
    if constexpr (kStage == kBlockStages - 1) {
        return 0;
    } else {
        const int32_t d = toNextStage<5 - kStage>(b, w);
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
    HWY_UNROLL(32)
    for (size_t i = 0; i < kVectors; ++i) {
        b.re[i] = hn::LoadU(d, f->re + i * kLanes);
        b.im[i] = hn::LoadU(d, f->im + i * kLanes);
    }
    const int32_t d0 = rescale<kVectors>(b.re, b.im, magnitudeBits<kVectors>(b.re, b.im));
    Twiddles w(f);
    const int32_t e = d0 + stagesFrom<0, true>(b, w);
    plainOrder(b.re);
    plainOrder(b.im);
    HWY_UNROLL(32)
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
    HWY_UNROLL(32)
    for (size_t i = 0; i < kVectors; ++i) {
        b.re[i] = hn::LoadU(d, in + i * kLanes);
    }
    // The two halves of the real row stand for the two rows here.
    const int32_t d0 = rescale<kHalf>(b.re, b.re + kHalf, magnitudeBits<kHalf>(b.re, b.re + kHalf));
    // The first stage of a real block.
    Twiddles w(f);
    HWY_UNROLL(32)
    for (size_t i = 0; i < kHalf; ++i) {
        realButterfly(b.re[i], b.im[i], b.re[i + kHalf], b.im[i + kHalf], w.cosAt(i), w.sinAt(i));
    }
    const int32_t d1 = toNextStage<5>(b, w);
    // The second stage. The first stage's a-outputs, real, now lie in the
    // vectors i (of either half) with bit kRealStep clear: the pairs i < kHalf
    // with that bit clear join two real vectors and take the first stage's real
    // butterfly, the others the full one.
    constexpr size_t kRealStep = kHalf / 2;
    HWY_UNROLL(32)
    for (size_t i = 0; i < kHalf; ++i) {
        if ((i & kRealStep) == 0) {
            realButterfly(b.re[i], b.im[i], b.re[i + kHalf], b.im[i + kHalf], w.cosAt(i), w.sinAt(i));
        } else {
            butterfly(b.re[i], b.im[i], b.re[i + kHalf], b.im[i + kHalf], w.cosAt(i), w.sinAt(i));
        }
    }
    const int32_t d2 = toNextStage<4>(b, w);
    const int32_t e = d0 + d1 + d2 + stagesFrom<2, false>(b, w);

    // isqrt(re^2 + im^2) of the first half, the sum wrapping as the plain code's,
    // then the block-exponent shift. Pairs (re, im) interleave within 128-bit
    // blocks, so power vector 2i holds lanes 0 ... 3 and 2i + 1 lanes 4 ... 7 of
    // every block of vector i: position bit 2 becomes the lowest vector bit.
    const ExponentShifts shift = exponentShifts(e, f->log2n);
    V32 m[2 * kHalf];
    HWY_UNROLL(32)
    for (size_t i = 0; i < kHalf; ++i) {
#if HWY_TARGET == HWY_NEON
        // re^2 + im^2 of lanes 0 ... 3 and of lanes 4 ... 7 by widening
        // multiply-accumulates, wrapping as the plain code's sum.
        const int16x8_t re = b.re[i].raw;
        const int16x8_t im = b.im[i].raw;
        const V32 lower(vmlal_s16(vmull_s16(vget_low_s16(re), vget_low_s16(re)), vget_low_s16(im), vget_low_s16(im)));
        const V32 upper(
            vmlal_s16(vmull_s16(vget_high_s16(re), vget_high_s16(re)), vget_high_s16(im), vget_high_s16(im)));
#else
        const V16 lowerPairs = hn::InterleaveLower(d, b.re[i], b.im[i]);
        const V16 upperPairs = hn::InterleaveUpper(d, b.re[i], b.im[i]);
        V32 oddLower = hn::Zero(d32);
        V32 oddUpper = hn::Zero(d32);
        const V32 lower = hn::RearrangeToOddPlusEven(
            hn::ReorderWidenMulAccumulate(d32, lowerPairs, lowerPairs, hn::Zero(d32), oddLower), oddLower);
        const V32 upper = hn::RearrangeToOddPlusEven(
            hn::ReorderWidenMulAccumulate(d32, upperPairs, upperPairs, hn::Zero(d32), oddUpper), oddUpper);
#endif
        m[2 * i] = hn::ShiftRightSame(hn::ShiftLeftSame(floorSqrt(lower), shift.left), shift.right);
        m[2 * i + 1] = hn::ShiftRightSame(hn::ShiftLeftSame(floorSqrt(upper), shift.left), shift.right);
    }
    // Bin k lies at position p = rev6(k) (p5 ... p0 its bits). Lane and vector
    // index bits of m hold these position bits, from the lowest up:
    //   8 int16 lanes:  lanes p0 p1,        vectors p2 p3 p4 p5
    //   16 int16 lanes: lanes p0 p1 p3,     vectors p2 p4 p5
    //   32 int16 lanes: lanes p0 p1 p3 p4,  vectors p2 p5
    // and the bins in order need lanes p5 p4 ..., vectors ... p1 p0: two lane
    // bits trade with vector bits, and the rest is a renaming of vectors or,
    // with 32 lanes, one permutation within each vector.
    constexpr size_t kLanes32 = kLanes / 2;
    constexpr size_t kRows = 2 * kHalf;
    if constexpr (kLanes == 8) {
        exchangeLaneAndVector<0, 3>(m);  // lanes p5 p1, vectors p2 p3 p4 p0
        exchangeLaneAndVector<1, 2>(m);  // lanes p5 p4, vectors p2 p3 p1 p0
        HWY_UNROLL(32)
        for (size_t o = 0; o < kRows; ++o) {
            const size_t j = (o & ~size_t{3}) | ((o & 1) << 1) | ((o >> 1) & 1);  // p3 p2 p1 p0 from p2 p3 p1 p0
            hn::StoreU(m[j], d32, out + o * kLanes32);
        }
    } else if constexpr (kLanes == 16) {
        exchangeLaneAndVector<0, 2>(m);  // lanes p5 p1 p3, vectors p2 p4 p0
        exchangeLaneAndVector<1, 1>(m);  // lanes p5 p4 p3, vectors p2 p1 p0
        HWY_UNROLL(32)
        for (size_t o = 0; o < kRows; ++o) {
            hn::StoreU(m[o], d32, out + o * kLanes32);
        }
    } else {
        exchangeLaneAndVector<0, 1>(m);  // lanes p5 p1 p3 p4, vectors p2 p0
        exchangeLaneAndVector<1, 0>(m);  // lanes p5 p2 p3 p4, vectors p1 p0
        // Lane t takes lane t with bits 1 and 3 swapped: lanes p5 p4 p3 p2.
        const hn::RebindToSigned<D32> di32;
        const auto t = hn::Iota(di32, 0);
        const auto from = hn::Or(hn::And(t, hn::Set(di32, 5)),
                                 hn::Or(hn::ShiftLeft<2>(hn::And(t, hn::Set(di32, 2))),
                                        hn::ShiftRight<2>(hn::And(t, hn::Set(di32, 8)))));
        const auto index = hn::IndicesFromVec(d32, from);
        HWY_UNROLL(32)
        for (size_t o = 0; o < kRows; ++o) {
            hn::StoreU(hn::TableLookupLanes(m[o], index), d32, out + o * kLanes32);
        }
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
