// DCT-II with a Q(shift - 1) cosine table and block normalisation: the input is
// shifted down until it fits in 16 bits, the products are formed in 32 bits, and
// the shift is restored on the result.
#include "classifier/dct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "classifier/fixed_point.h"
#include "frontend/dct_scale.h"
#include "frontend/exact_setup.h"
#include "frontend/mfcc_steps.h"
#include "frontend/wrap.h"

using namespace classifier::fixedpoint;
using namespace classifier::frontend;

CLASSIFIER_EXTERN_C_BEGIN

void dctInit(DctStruct** out, int32_t first, int32_t last, int32_t numInputs, int32_t shift) {
    *out = nullptr;
    auto* d = static_cast<DctStruct*>(std::calloc(1, sizeof(DctStruct)));
    if (d == nullptr) {
        return;
    }
    d->first = first;
    d->last = last;
    d->numInputs = numInputs;
    d->shift = shift;
    // Sizes in 64 bits; at least one value each, so that null means only a
    // failed allocation.
    const int64_t rows = std::max<int64_t>(static_cast<int64_t>(last) - first + 1, 1);
    const int64_t inputs = std::max<int64_t>(numInputs, 1);
    // The rows, then the same entries by input for the vector kernel (mfcc_steps.h).
    const int64_t stride = (rows + kDctRowPad - 1) / kDctRowPad * kDctRowPad;
    d->cosTable = static_cast<int16_t*>(std::calloc(static_cast<size_t>(rows * inputs + inputs * stride), sizeof(int16_t)));
    d->work = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(inputs)));
    if (d->cosTable == nullptr || d->work == nullptr) {
        dctFree(d);
        return;
    }
    const double scale = std::ldexp(1.0, shift - 1);  // 2^(shift - 1): Q14 for shift 15
    for (int32_t k = first; k <= last; ++k) {
        int16_t* row = d->cosTable + static_cast<size_t>(k - first) * static_cast<size_t>(numInputs);
        for (int32_t n = 0; n < numInputs; ++n) {
            // Grouped as (n + 1 - 0.5) * (k * pi) / N: where the cosine is exactly
            // +-1/2 in theory, the truncated entry depends on this order.
            const double angle = ((n + 1 - 0.5) * (k * std::numbers::pi)) / numInputs;
            row[n] = static_cast<int16_t>(static_cast<int32_t>(scale * std::cos(angle)));
        }
    }
    int16_t* columns = d->cosTable + (dctColumns(d) - d->cosTable);
    const int64_t columnStride = dctColumnStride(d);
    for (int64_t n = 0; n < numInputs; ++n) {
        for (int64_t k = 0; k < dctRows(d); ++k) {
            columns[n * columnStride + k] = d->cosTable[k * numInputs + n];
        }
    }
    *out = d;
}

void dctFree(DctStruct* d) {
    if (d == nullptr) {
        return;
    }
    std::free(d->cosTable);
    std::free(d->work);
    std::free(d);
}

CLASSIFIER_EXTERN_C_END

namespace classifier::frontend {

void dctReference(DctStruct* d, const int32_t* in, int16_t* out) {
    const int32_t n = d->numInputs;
    const int32_t s = dctInputShift(minClzAbs(in, n));  // minClzAbs is 32 when n <= 0
    int32_t* work = d->work;
    for (int32_t i = 0; i < n; ++i) {
        work[i] = in[i] >> s;
    }
    const int16_t* row = d->cosTable;
    for (int32_t k = d->first; k <= d->last; ++k, row += n) {
        int32_t acc = 0;
        for (int32_t i = 0; i < n; ++i) {
            acc = addWrap32(acc, mulWrap32(row[i], work[i]) >> d->shift);  // (Q14 * x) >> 15 = x / 2
        }
        out[k - d->first] = finishCoefficient(acc, s);
    }
}

}  // namespace classifier::frontend
