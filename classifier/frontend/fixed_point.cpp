// Fixed-point arithmetic kernels: square root, leading zeros, natural logarithm
// and dot product (the frame mean, variance and pre-processing are frame_vec.cpp).
#include "classifier/fixed_point.h"

#include <cstdint>

#include "frontend/wrap.h"

using namespace classifier::fixedpoint;

CLASSIFIER_EXTERN_C_BEGIN

int32_t isqrt(int32_t n) {
    return isqrtSteps(n);
}

int32_t clz(int32_t x) {
    return clzAbs(x);
}

int32_t fp_ln(int32_t x) {
    return fpLnSteps(x);
}

int32_t dotProduct(const int32_t* a, const int32_t* b, int32_t count, int32_t shift) {
    int32_t acc = 0;
    for (int32_t i = 0; i < count; ++i) {
        acc = addWrap32(acc, mulWrap32(a[i], b[i]) >> shift);
    }
    return acc;
}

CLASSIFIER_EXTERN_C_END
