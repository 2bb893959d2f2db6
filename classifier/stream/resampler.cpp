// libsoxr behind the resampler's C API. The settings are those the tools have
// always read files with (high quality, float in and out, one thread), and the
// conversion to int16 is theirs, so their results did not move.
#include "classifier/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "classifier/classifier_files.h"

namespace {

constexpr size_t kMaxPiece = size_t{1} << 20;

struct SoxrDeleter {
    void operator()(soxr* s) const { soxr_delete(s); }
};

// A float sample made safe for the filter: NaN is silence, infinities and
// anything beyond full scale are full scale.
float sanitize(float v) {
    if (std::isnan(v)) {
        return 0.0f;
    }
    return std::clamp(v, -1.0f, 1.0f);
}

// Float in [-1, 1] back to int16: int16 v came in as v / 32768, so the inverse
// is a multiplication by 32768, rounded to nearest and saturated. The filter's
// output is finite because its input is.
int16_t toPcm16(float v) {
    const double scaled = std::nearbyint(static_cast<double>(v) * 32768.0);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

void writeMessage(char* message, int32_t size, const char* text) {
    if (message != nullptr && size > 0) {
        std::snprintf(message, static_cast<size_t>(size), "%s", text);
    }
}

}  // namespace

struct ClassifierResampler {
    double ratio = 1.0;                          // outRate / inRate
    std::unique_ptr<soxr, SoxrDeleter> filter;   // null at equal rates
    std::vector<float> clean;                    // sanitised input
    std::vector<float> filtered;                 // the filter's float output
    std::vector<int16_t> pcm;                    // what the caller gets
};

extern "C" {

int32_t classifierResamplerOpen(ClassifierResampler** out, int32_t inRate, int32_t outRate, char* message,
                                int32_t messageSize) {
    writeMessage(message, messageSize, "");
    if (out == nullptr) {
        writeMessage(message, messageSize, "no place for the resampler");
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    *out = nullptr;
    for (const int32_t rate : {inRate, outRate}) {
        if (rate < CLASSIFIER_MIN_RATE || rate > CLASSIFIER_MAX_RATE) {
            char text[128];
            std::snprintf(text, sizeof text, "sampling rate %d Hz is outside %d to %d Hz", static_cast<int>(rate),
                          CLASSIFIER_MIN_RATE, CLASSIFIER_MAX_RATE);
            writeMessage(message, messageSize, text);
            return CLASSIFIER_BAD_RATE;
        }
    }
    std::unique_ptr<ClassifierResampler> r(new (std::nothrow) ClassifierResampler);
    if (!r) {
        writeMessage(message, messageSize, "out of memory for the resampler");
        return CLASSIFIER_FILE_OUT_OF_MEMORY;
    }
    r->ratio = static_cast<double>(outRate) / inRate;
    if (inRate != outRate) {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One thread: the result must not depend on scheduling.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        r->filter.reset(soxr_create(inRate, outRate, 1, &err, &io, &quality, &runtime));
        if (!r->filter || err != nullptr) {
            writeMessage(message, messageSize, err != nullptr ? err : "libsoxr refused the rates");
            return CLASSIFIER_RESAMPLE_FAILED;
        }
    }
    *out = r.release();
    return 0;
}

int32_t classifierResamplerProcess(ClassifierResampler* r, const float* in, size_t n, const int16_t** out,
                                   size_t* produced) {
    if (r == nullptr || out == nullptr || produced == nullptr || n > kMaxPiece) {
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    *produced = 0;
    *out = nullptr;
    if (in == nullptr) {
        n = 0;
    } else if (n == 0) {
        r->pcm.clear();
        *out = r->pcm.data();
        return 0;  // nothing to take; only a null in ends the input
    }
    try {
        r->clean.resize(std::max(r->clean.size(), n));
        std::transform(in, in + n, r->clean.begin(), sanitize);
        r->pcm.clear();
        if (!r->filter) {
            std::transform(r->clean.begin(), r->clean.begin() + static_cast<std::ptrdiff_t>(n),
                           std::back_inserter(r->pcm), toPcm16);
        } else {
            // Room for one piece at this ratio plus the filter's tail; soxr takes
            // what fits and is called again until every input sample is taken
            // (or, when flushing, until the tail is out).
            r->filtered.resize(std::max(r->filtered.size(),
                                        static_cast<size_t>(std::ceil(static_cast<double>(n) * r->ratio)) + 1024));
            const float* next = in == nullptr ? nullptr : r->clean.data();
            size_t left = n;
            for (;;) {
                size_t used = 0;
                size_t made = 0;
                const soxr_error_t err = soxr_process(r->filter.get(), next, left, &used, r->filtered.data(),
                                                      r->filtered.size(), &made);
                if (err != nullptr) {
                    r->pcm.clear();
                    return CLASSIFIER_RESAMPLE_FAILED;
                }
                std::transform(r->filtered.begin(), r->filtered.begin() + static_cast<std::ptrdiff_t>(made),
                               std::back_inserter(r->pcm), toPcm16);
                if (next == nullptr) {
                    if (made == 0) {
                        break;
                    }
                    continue;
                }
                next += used;
                left -= used;
                if (left == 0) {
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        r->pcm.clear();
        return CLASSIFIER_FILE_OUT_OF_MEMORY;
    }
    *out = r->pcm.data();
    *produced = r->pcm.size();
    return 0;
}

void classifierResamplerClear(ClassifierResampler* r) {
    if (r != nullptr && r->filter) {
        soxr_clear(r->filter.get());
    }
}

void classifierResamplerFree(ClassifierResampler* r) { delete r; }

}  // extern "C"
