// Fixed-point GMM scoring: component log-likelihoods, the log-add table and the
// model log-likelihood. Reading model files lives in classifier_files.cpp.
#include "classifier/gmm.h"

#include <cstdlib>
#include <cstring>

#include "gmm_score.h"

// round(1024 * ln(1 + exp(-k / 16))): ln(1 + e^-d) in Q10 for d = k / 16, d in
// natural-log units. Entry 0 is ln 2; from entry 122 on the term rounds to 0.
const int16_t logAddTable[128] = {
    710, 678, 648, 618, 590, 562, 536, 510, 485, 462, 439, 417, 396, 376, 357, 338,
    321, 304, 288, 273, 258, 244, 231, 218, 206, 195, 184, 174, 164, 155, 146, 138,
    130, 123, 116, 109, 103, 97,  91,  86,  81,  76,  72,  67,  63,  60,  56,  53,
    50,  47,  44,  41,  39,  37,  34,  32,  30,  29,  27,  25,  24,  22,  21,  20,
    19,  17,  16,  15,  15,  14,  13,  12,  11,  11,  10,  9,   9,   8,   8,   7,
    7,   6,   6,   6,   5,   5,   5,   4,   4,   4,   4,   3,   3,   3,   3,   3,
    3,   2,   2,   2,   2,   2,   2,   2,   2,   1,   1,   1,   1,   1,   1,   1,
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   0,   0,   0,   0,   0,   0,
};

namespace classifier_detail {

int64_t quadraticFormScalar(const int16_t* x, const int16_t* mean, const int16_t* precision,
                            int32_t D, int32_t shift) {
    int64_t acc = 0;
    for (int32_t d = 0; d < D; ++d) {
        // Both inputs are halved before the difference so it fits 16 bits:
        // |h| <= 32767 and h * h cannot overflow 32 bits.
        const int32_t h = (x[d] >> 1) - (mean[d] >> 1);
        const int32_t q = (h * h) >> (shift - 1);
        acc += static_cast<int64_t>(q) * precision[d];
    }
    return acc;
}

int32_t modelScoreScalar(const Gmm_16s* gmm, const int16_t* x, int32_t shift) {
    int32_t result = 0;
    for (int32_t m = 0; m < gmm->numMix; ++m) {
        const size_t row = static_cast<size_t>(m) * static_cast<size_t>(gmm->dimPadded);
        const int32_t t = finishComponent(
            quadraticFormScalar(x, gmm->means + row, gmm->precisions + row, gmm->dim, shift),
            gmm->consts[m], shift);
        result = m == 0 ? t : logAddOne(t, result, shift);  // the first score stands alone
    }
    return result;
}

namespace {

// Whether, in every row of gmm, any run of `window` pairs of dimensions has
// precisions of at most kLaneSumBound in magnitude together.
bool windowFits(const Gmm_16s* gmm, int32_t window) {
    const int32_t dims = 2 * window;
    for (int32_t m = 0; m < gmm->numMix; ++m) {
        const int16_t* row = gmm->precisions + static_cast<size_t>(m) * static_cast<size_t>(gmm->dimPadded);
        int64_t sum = 0;
        for (int32_t d = 0; d < gmm->dim; ++d) {
            sum += std::abs(static_cast<int32_t>(row[d]));
            if (d >= dims) {
                sum -= std::abs(static_cast<int32_t>(row[d - dims]));
            }
            if (sum > kLaneSumBound) {
                return false;
            }
        }
    }
    return true;
}

// The most pairs of dimensions the vector scoring may sum in 32 bits, for any
// run of them: whole rows when they fit, which is the usual case, otherwise the
// longest run that does (the runs that fit shrink with the run, and two pairs
// always fit). Runs of more than kMaxWindow pairs gain nothing measurable.
int32_t windowPairsOf(const Gmm_16s* gmm, int32_t pairs) {
    constexpr int32_t kMaxWindow = 64;
    constexpr int32_t kAlwaysFits = 2;
    int32_t good = pairs < kAlwaysFits ? (pairs > 0 ? pairs : 1) : kAlwaysFits;
    int32_t bad = (pairs < kMaxWindow ? pairs : kMaxWindow) + 1;  // first length not known to fit
    while (bad - good > 1) {
        const int32_t mid = good + (bad - good) / 2;
        if (windowFits(gmm, mid)) {
            good = mid;
        } else {
            bad = mid;
        }
    }
    return good;
}

bool noNegativePrecision(const Gmm_16s* gmm) {
    for (int32_t m = 0; m < gmm->numMix; ++m) {
        const int16_t* row = gmm->precisions + static_cast<size_t>(m) * static_cast<size_t>(gmm->dimPadded);
        for (int32_t d = 0; d < gmm->dim; ++d) {
            if (row[d] < 0) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

GmmScoringLayout* makeScoringLayout(const Gmm_16s* gmm) {
    constexpr size_t kAlign = 64;
    const auto rounded = [](size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; };
    const int32_t groups = (gmm->numMix + kLayoutWidth - 1) / kLayoutWidth;
    const int32_t pairs = (gmm->dim + 1) / 2;
    const size_t values = static_cast<size_t>(groups) * static_cast<size_t>(pairs) * 2 * kLayoutWidth;
    const size_t rowBytes = rounded(values * sizeof(int16_t));
    const size_t headBytes = rounded(sizeof(GmmScoringLayout));
    auto* block = static_cast<unsigned char*>(std::aligned_alloc(kAlign, headBytes + 2 * rowBytes));
    if (block == nullptr) return nullptr;
    auto* layout = reinterpret_cast<GmmScoringLayout*>(block);
    layout->groups = groups;
    layout->pairs = pairs;
    layout->windowPairs = windowPairsOf(gmm, pairs);
    layout->wholeRowsNonNegative = pairs > 0 && layout->windowPairs == pairs && noNegativePrecision(gmm);
    layout->halfMeans = reinterpret_cast<int16_t*>(block + headBytes);
    layout->precisions = reinterpret_cast<int16_t*>(block + headBytes + rowBytes);
    std::memset(block + headBytes, 0, 2 * rowBytes);
    for (int32_t m = 0; m < gmm->numMix; ++m) {
        const size_t row = static_cast<size_t>(m) * static_cast<size_t>(gmm->dimPadded);
        const size_t group = static_cast<size_t>(m / kLayoutWidth);
        const size_t lane = 2 * static_cast<size_t>(m % kLayoutWidth);
        for (int32_t d = 0; d < gmm->dim; ++d) {
            const size_t at = (group * static_cast<size_t>(pairs) + static_cast<size_t>(d / 2)) * 2 * kLayoutWidth +
                              lane + static_cast<size_t>(d % 2);
            layout->halfMeans[at] = static_cast<int16_t>(gmm->means[row + static_cast<size_t>(d)] >> 1);
            layout->precisions[at] = gmm->precisions[row + static_cast<size_t>(d)];
        }
    }
    return layout;
}

void freeScoringLayout(GmmScoringLayout* layout) { std::free(layout); }

}  // namespace classifier_detail

void logGaussSingle_16s32s(const int16_t* x, const int16_t* mean, const int16_t* precision,
                           int32_t D, int32_t* out, int32_t constant, int32_t shift) {
    *out = classifier_detail::finishComponent(
        classifier_detail::quadraticFormScalar(x, mean, precision, D, shift), constant, shift);
}

void logAdd_32s(const int32_t* a, int32_t* b, int32_t n, int32_t shift) {
    for (int32_t i = 0; i < n; ++i) {
        b[i] = classifier_detail::logAddOne(a[i], b[i], shift);
    }
}

int32_t gmmCalcFrame(const Gmm_16s* gmm, const int16_t* x, int32_t shift) {
    int32_t score = 0;
    classifier_detail::modelScores(gmm, &score, nullptr, 0, x, shift, nullptr);
    return score;
}

void gmmGetClassName(const Gmm_16s* gmm, char* out) {
    std::memcpy(out, gmm->name, std::strlen(gmm->name) + 1);
}

void gmmFree(Gmm_16s* gmm) {
    if (gmm == nullptr) {
        return;
    }
    std::free(gmm->precisions);
    std::free(gmm->consts);
    std::free(gmm->name);
    std::free(gmm->means);
    classifier_detail::freeScoringLayout(gmm->scoring);
    std::free(gmm);
}
