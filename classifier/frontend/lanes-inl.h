// Helpers shared by the front-end's vector kernels, compiled once per target:
// each kernel file includes this after hwy/highway.h, inside its per-target pass.
#if defined(CLASSIFIER_FRONTEND_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef CLASSIFIER_FRONTEND_LANES_INL_H_
#undef CLASSIFIER_FRONTEND_LANES_INL_H_
#else
#define CLASSIFIER_FRONTEND_LANES_INL_H_
#endif

#include <cstddef>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace classifier::frontend::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Runs body(d, i) for i = start, start + Lanes(d), ... while a whole vector fits
// below count, then the same with vectors of half as many lanes, down to
// kMinLanes lanes; returns the first index left for scalar code. The vectors per
// frame are few (13 cepstra, say), so the narrower passes keep short rows
// vectorised on the wide targets.
template <size_t kMinLanes, class D, class Body>
HWY_INLINE size_t forWholeVectors(D d, size_t i, size_t count, const Body& body) {
    const size_t n = hn::Lanes(d);
    for (; i + n <= count; i += n) {
        body(d, i);
    }
    if constexpr (hn::MaxLanes(D()) > kMinLanes) {
        return forWholeVectors<kMinLanes>(hn::Half<D>(), i, count, body);
    } else {
        return i;
    }
}

// Bits `bits` ... bits + 15 of the 32-bit products of the int16 lanes of a and
// b, that is (a * b) >> bits cut to 16 bits, for 0 < bits < 16: the high halves
// shifted up by 16 - bits joined with the low halves shifted down.
template <class V>
HWY_INLINE V mulShiftRight16Inner(V a, V b, int bits) {
    const hn::DFromV<V> d;
    const hn::RebindToUnsigned<decltype(d)> du;
    return hn::Or(hn::ShiftLeftSame(hn::MulHigh(a, b), 16 - bits),
                  hn::BitCast(d, hn::ShiftRightSame(hn::BitCast(du, hn::Mul(a, b)), bits)));
}

// The same for 0 <= bits <= 16, where the ends are the low and the high halves.
template <class V>
HWY_INLINE V mulShiftRight16(V a, V b, int bits) {
    if (bits == 0) {
        return hn::Mul(a, b);
    }
    if (bits == 16) {
        return hn::MulHigh(a, b);
    }
    return mulShiftRight16Inner(a, b, bits);
}

}  // namespace classifier::frontend::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
