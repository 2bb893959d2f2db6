/* Fixed-point arithmetic kernels shared by the audio front-end and the classifier
 * engine. Stateless, allocation-free and reentrant.
 *
 * Number conventions: Qn means value / 2^n (Q14: 16384 = 1.0, Q16: 65536 = 1.0).
 * 32-bit sums and products wrap, a value stored into int16 keeps its low 16 bits,
 * right shifts are arithmetic (toward minus infinity) and division truncates
 * toward zero. Samples are int16 PCM. */
#ifndef CLASSIFIER_FIXED_POINT_H
#define CLASSIFIER_FIXED_POINT_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

/* floor(sqrt(n)) for 0 <= n <= 2^31 - 1; 0 for every negative n.
 * Sixteen fixed steps, no multiplication or division. */
CLASSIFIER_API int32_t isqrt(int32_t n);

/* Leading zero bits of |x| (32-bit absolute value), 0 ... 32.
 * clz(1) = clz(-1) = 31, clz(0) = 32, clz(INT32_MIN) = 32 (|INT32_MIN| wraps). */
CLASSIFIER_API int32_t clz(int32_t x);

/* Natural logarithm in fixed point: x is a positive Q16 value, the result is
 * 65536 * ln(x / 65536), Q16, within about +-5 units of the exact value.
 * x <= 0 is outside the domain (callers replace it by 1). */
CLASSIFIER_API int32_t fp_ln(int32_t x);

/* Sum over i < count of (a[i] * b[i]) >> shift, each 32-bit product shifted on its
 * own before it is added; products and the sum wrap in 32 bits. count < 1 gives 0.
 * a, b: count values each, read only. */
CLASSIFIER_API int32_t dotProduct(const int32_t* a, const int32_t* b, int32_t count, int32_t shift);

/* Mean of count samples: int32 sum divided by count, truncating toward zero.
 * x: count samples, read only. count >= 1. */
CLASSIFIER_API int32_t mean(const int16_t* x, int32_t count);

/* Frame energy: (sum of ((x[i] - mean)^2 >> shift)) / count, unsigned.
 * The square is a wrapping 32-bit signed product, the sum wraps, the final
 * division is unsigned. x: count samples, read only. count >= 1; callers use
 * shift = 8. */
CLASSIFIER_API uint32_t variance(const int16_t* x, int32_t count, int32_t shift);

/* Prepares one PCM frame for the window and the FFT: divides the frame by 8 when
 * any sample lies outside +-25000, removes the DC offset, and multiplies a quiet
 * frame (mean square below 1024) by 256 keeping the low 16 bits.
 * in: count samples, read only. out: count samples, written; may equal in.
 * count >= 1. */
CLASSIFIER_API void mfccPreProcess(const int16_t* in, int16_t* out, int32_t count);

CLASSIFIER_EXTERN_C_END

#endif
