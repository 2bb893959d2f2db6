// Vector kernels of the FFT stages (private to libClassifier), written once over
// an instruction-set traits type V and instantiated by fft.cpp (SSE2, 8 lanes)
// and fft_avx2.cpp (AVX2, 16 lanes). Each translation unit defines its traits in
// an unnamed namespace, so every instantiation stays inside the unit compiled for
// its instruction set; for the same reason everything here sits in an unnamed
// namespace, so no inline function is shared between differently compiled units.
//
// Lane by lane the kernels compute the scalar butterfly: after the block rescaling
// every value lies in [-16384, 16383], so a + b and b - a fit in 16 bits, pmaddwd
// forms C * dr + S * di (and C * di - S * dr with -S) exactly in 32 bits, and the
// shifted results are below 2^15 in magnitude, so packing never saturates.
#pragma once

#include <cstdint>

#include "classifier/fft.h"

namespace classifier::fftvec {
namespace {

inline constexpr int32_t kPeakBit = 13;  // after rescaling the block peak lies in [2^13, 2^14)

// The rescaling shift d for a block whose one's-complement magnitudes OR to bits.
constexpr int32_t rescaleShift(int32_t bits) {
    return kPeakBit - (bits == 0 ? kPeakBit : 31 - __builtin_clz(static_cast<uint32_t>(bits)));
}

// The block rescaling of a stage, applied to each vector as the stage loads it
// (every value is loaded exactly once per stage): left by d or right by -d.
// Direction is the sign of d, so a stage shifts only the way it needs (and not
// at all for d = 0).
template <class V, int32_t Direction>
struct Rescale {
    typename V::Count count;
    explicit Rescale(int32_t d) : count(V::count(d > 0 ? d : -d)) {}
    typename V::Reg load(const int16_t* p) const {
        if constexpr (Direction > 0) {
            return V::sll16(V::load(p), count);
        } else if constexpr (Direction < 0) {
            return V::sra16(V::load(p), count);
        } else {
            return V::load(p);
        }
    }
};

template <class V>
inline void butterfly(typename V::Reg& ar, typename V::Reg& ai, typename V::Reg& br, typename V::Reg& bi,
                      typename V::Reg c, typename V::Reg s) {
    using R = typename V::Reg;
    const R dr = V::sub16(br, ar);
    const R di = V::sub16(bi, ai);
    ar = V::halve16(V::add16(ar, br));
    ai = V::halve16(V::add16(ai, bi));
    const R negS = V::sub16(V::zero(), s);
    const R reLo = V::madd(V::unpacklo16(dr, di), V::unpacklo16(c, s));
    const R reHi = V::madd(V::unpackhi16(dr, di), V::unpackhi16(c, s));
    const R imLo = V::madd(V::unpacklo16(di, dr), V::unpacklo16(c, negS));
    const R imHi = V::madd(V::unpackhi16(di, dr), V::unpackhi16(c, negS));
    br = V::packs32(V::shift16Down32(reLo), V::shift16Down32(reHi));  // (Q15 * PCM) >> 16
    bi = V::packs32(V::shift16Down32(imLo), V::shift16Down32(imHi));
}

// The one's-complement magnitude bits of a vector of values.
template <class V>
inline typename V::Reg magnitudes16(typename V::Reg v) {
    return V::xor_(v, V::sign16(v));
}

// Adds the one's-complement magnitude bits of a vector of values to acc.
template <class V>
inline typename V::Reg orMagnitudes(typename V::Reg acc, typename V::Reg v) {
    return V::or_(acc, magnitudes16<V>(v));
}

// Stages whose half-span is a multiple of the lane count: a and b are runs of
// neighbours. The twiddles k = j * step are gathered once per stage in chunks
// and shared by every group. Returns the magnitude bits of what it wrote.
template <class V, class In>
int32_t wideStage(FftStruct* f, int32_t span, int32_t step, const In& in) {
    constexpr int32_t kChunk = 64;
    alignas(32) int16_t cs[kChunk];
    alignas(32) int16_t sn[kChunk];
    const int32_t half = span / 2;
    typename V::Reg bits = V::zero();
    for (int32_t j0 = 0; j0 < half; j0 += kChunk) {
        const int32_t len = half - j0 < kChunk ? half - j0 : kChunk;
        const int16_t* cosRun = f->cosTable + j0;  // the first stage reads the tables as they are
        const int16_t* sinRun = f->sinTable + j0;
        if (step == 2 || step == 4) {
            // Every second (fourth) entry of the run, V::kLanes at a time: packing
            // the sign-extended low halves of 32-bit lanes keeps the even entries.
            for (int32_t j = 0; j < len; j += V::kLanes) {
                const int16_t* c = f->cosTable + (j0 + j) * step;
                const int16_t* sv = f->sinTable + (j0 + j) * step;
                if (step == 2) {
                    V::store(cs + j, V::evens(V::load(c), V::load(c + V::kLanes)));
                    V::store(sn + j, V::evens(V::load(sv), V::load(sv + V::kLanes)));
                } else {
                    V::store(cs + j, V::evens(V::evens(V::load(c), V::load(c + V::kLanes)),
                                              V::evens(V::load(c + 2 * V::kLanes), V::load(c + 3 * V::kLanes))));
                    V::store(sn + j, V::evens(V::evens(V::load(sv), V::load(sv + V::kLanes)),
                                              V::evens(V::load(sv + 2 * V::kLanes), V::load(sv + 3 * V::kLanes))));
                }
            }
            cosRun = cs;
            sinRun = sn;
        } else if (step != 1) {
            for (int32_t j = 0; j < len; ++j) {
                cs[j] = f->cosTable[(j0 + j) * step];
                sn[j] = f->sinTable[(j0 + j) * step];
            }
            cosRun = cs;
            sinRun = sn;
        }
        for (int32_t g = 0; g < f->n; g += span) {
            for (int32_t j = 0; j < len; j += V::kLanes) {
                const int32_t a = g + j0 + j;
                const int32_t b = a + half;
                auto ar = in.load(f->re + a);
                auto ai = in.load(f->im + a);
                auto br = in.load(f->re + b);
                auto bi = in.load(f->im + b);
                butterfly<V>(ar, ai, br, bi, V::load(cosRun + j), V::load(sinRun + j));
                V::store(f->re + a, ar);
                V::store(f->im + a, ai);
                V::store(f->re + b, br);
                V::store(f->im + b, bi);
                bits = orMagnitudes<V>(orMagnitudes<V>(bits, ar), ai);
                bits = orMagnitudes<V>(orMagnitudes<V>(bits, br), bi);
            }
        }
    }
    return V::horizontalOr16(bits);
}

// The first stage of a real block (every imaginary part 0), read from `real`:
// with ai = bi = 0 the a-outputs' imaginary parts stay 0, and the b-outputs are
// (C * dr) >> 16 and (-S * dr) >> 16, the high halves pmulhw gives exactly.
// The imaginary parts are written, never read, so the block needs no zeroing.
template <class V, class In>
int32_t realFirstStage(FftStruct* f, const int16_t* real, const In& in) {
    const int32_t half = f->n / 2;
    typename V::Reg bits = V::zero();
    for (int32_t j = 0; j < half; j += V::kLanes) {
        auto ar = in.load(real + j);
        const auto br = in.load(real + j + half);
        const auto dr = V::sub16(br, ar);
        ar = V::halve16(V::add16(ar, br));
        const auto outR = V::mulhi16(dr, V::load(f->cosTable + j));
        const auto outI = V::mulhi16(dr, V::sub16(V::zero(), V::load(f->sinTable + j)));
        V::store(f->re + j, ar);
        V::store(f->im + j, V::zero());
        V::store(f->re + j + half, outR);
        V::store(f->im + j + half, outI);
        bits = V::or_(bits, V::or_(magnitudes16<V>(ar), V::or_(magnitudes16<V>(outR), magnitudes16<V>(outI))));
    }
    return V::horizontalOr16(bits);
}

// Stages whose half-span is below the lane count: two vectors hold whole groups,
// whose a- and b-values V::split gathers into lanes and V::merge puts back.
template <class V, class In>
int32_t narrowStage(FftStruct* f, int32_t span, int32_t step, const In& in) {
    const int32_t half = span / 2;
    // The lanes repeat the half twiddles of one group (half is a power of two), so
    // only those are read from the tables and V::repeat copies them across.
    alignas(32) int16_t cs[V::kLanes / 2];
    alignas(32) int16_t sn[V::kLanes / 2];
    for (int32_t j = 0; j < half; ++j) {
        cs[j] = f->cosTable[j * step];
        sn[j] = f->sinTable[j * step];
    }
    const auto c = V::repeat(cs, half);
    const auto s = V::repeat(sn, half);
    typename V::Reg bits = V::zero();
    for (int32_t base = 0; base < f->n; base += 2 * V::kLanes) {
        typename V::Reg ar, br, ai, bi;
        V::split(half, in.load(f->re + base), in.load(f->re + base + V::kLanes), ar, br);
        V::split(half, in.load(f->im + base), in.load(f->im + base + V::kLanes), ai, bi);
        butterfly<V>(ar, ai, br, bi, c, s);
        bits = orMagnitudes<V>(orMagnitudes<V>(bits, ar), ai);
        bits = orMagnitudes<V>(orMagnitudes<V>(bits, br), bi);
        typename V::Reg v0, v1;
        V::merge(half, ar, br, v0, v1);
        V::store(f->re + base, v0);
        V::store(f->re + base + V::kLanes, v1);
        V::merge(half, ai, bi, v0, v1);
        V::store(f->im + base, v0);
        V::store(f->im + base + V::kLanes, v1);
    }
    return V::horizontalOr16(bits);
}

// Runs every stage of fftDif from a block whose magnitude bits are `bits`;
// needs n to be a multiple of 2 * V::kLanes. A non-null `real` holds the real
// parts of a block whose imaginary parts are all 0, which the first stage reads
// in place of f->re and f->im. Returns the block exponent.
template <class V>
int32_t vectorStages(FftStruct* f, int32_t bits, const int16_t* real) {
    int32_t e = 0;
    int32_t span = f->n;
    int32_t step = 1;
    for (int32_t stage = 0; stage < f->log2n; ++stage) {
        const int32_t d = rescaleShift(bits);
        e += d;
        // The butterflies of one stage touch disjoint pairs, so their order is free.
        const auto runStage = [&](const auto& rescale) {
            if (stage == 0 && real != nullptr) {
                return realFirstStage<V>(f, real, rescale);
            }
            return (span / 2) % V::kLanes == 0 ? wideStage<V>(f, span, step, rescale)
                                               : narrowStage<V>(f, span, step, rescale);
        };
        bits = d == 0 ? runStage(Rescale<V, 0>(d)) : d > 0 ? runStage(Rescale<V, 1>(d)) : runStage(Rescale<V, -1>(d));
        step *= 2;
        span /= 2;
    }
    return e;
}

}  // namespace
}  // namespace classifier::fftvec
