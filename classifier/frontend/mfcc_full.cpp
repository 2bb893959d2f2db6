// The file-configured front-end: reads its twelve-entry configuration, checks
// that every part can be built from it, builds window, FFT, MFCC, delta and RASTA
// states, and runs them per frame.
#include "classifier/mfcc_full.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "classifier/fixed_point.h"
#include "file_reading.h"
#include "labelled_entry.h"

using namespace classifier_detail;

namespace {

constexpr int32_t kWindowBits = 14;   // Hanning coefficients in Q14
constexpr int32_t kTwiddleBits = 15;  // FFT twiddles in Q15
constexpr int32_t kMaxFftLen = 32768;
constexpr float kWeightOne = 16384.0f;  // 1.0 in Q14, the filterbank's weight scale

enum Entry {
    kSampleRate = 1,
    kFrameLen,
    kFrameShift,
    kFftLen,
    kNumCeps,
    kUseDelta,
    kUseRasta,
    kLowFreq,
    kHighFreq,
    kNumFilters,
    kMelScale,
    kMelBreak,
};

const char* entryName(int entry) {
    static const char* const kNames[] = {"",         "sampleRate", "frameLen", "frameShift", "fftLen",
                                         "numCeps",  "useDelta",   "useRasta", "lowFreq",    "highFreq",
                                         "numFilters", "melScale", "melBreak"};
    return kNames[entry];
}

// Reads the entries in file order; false with err filled at the first one that
// cannot be read.
class ConfigReader {
public:
    ConfigReader(std::FILE* f, const char* name, ClassifierFileError* err)
        : f_(f), name_(name), err_(err) {}

    bool read(int entry, float& value) { return accept(entry, readLabelledFloat(f_, value)); }
    bool read(int entry, int32_t& value) { return accept(entry, readLabelledInt32(f_, value)); }

private:
    bool accept(int entry, EntryRead r) {
        const char* what = nullptr;
        int32_t status = CLASSIFIER_FILE_MALFORMED;
        switch (r) {
        case EntryRead::kOk:
            return true;
        case EntryRead::kLabelTooLong:
            what = "has a label longer than 99 characters";
            status = CLASSIFIER_FILE_TOKEN_TOO_LONG;
            break;
        case EntryRead::kMissing:
            what = "is missing or not a number";
            break;
        case EntryRead::kOutOfRange:
            what = "is beyond the 32-bit range";
            break;
        }
        setFailure(err_, status, "Front-end configuration %s: entry %d (%s) %s\n", name_, entry,
                   entryName(entry), what);
        return false;
    }

    std::FILE* f_;
    const char* name_;
    ClassifierFileError* err_;
};

// The highest FFT bin the filterbank will read, computed in exactly the
// precisions of its set-up for the last centre (the boundaries grow with the
// centres, so this one bounds them all). Not a number or infinite when the
// values overflow single precision on the way.
float outerFilterEdge(const MfccFullConfig& c) {
    const float lowQ = c.lowFreq / c.melBreak + 1.0f;
    const float highQ = c.highFreq / c.melBreak + 1.0f;
    const float melLow = static_cast<float>(static_cast<double>(c.melScale) * std::log(static_cast<double>(lowQ)));
    const float melHigh = static_cast<float>(static_cast<double>(c.melScale) * std::log(static_cast<double>(highQ)));
    const float divisions = static_cast<float>(c.numFilters + 1);
    const float lastCentre = (divisions * (melHigh - melLow)) / divisions + melLow;
    // Every triangle weight scales a mel difference by 1.0 in Q14 before dividing;
    // that product must stay finite too.
    if (!std::isfinite(melLow) || !std::isfinite(lastCentre * kWeightOne)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const float binsPerBreak = (static_cast<float>(c.fftLen) / c.sampleRate) * c.melBreak;
    const float expMinusOne = static_cast<float>(std::exp(static_cast<double>(lastCentre / c.melScale)) - 1.0);
    return binsPerBreak * expMinusOne;
}

bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Checks the values in entry order; the first one the front-end cannot accept
// fails with its reason.
int32_t validate(const MfccFullConfig& c, const char* name, ClassifierFileError* err) {
    const auto bad = [&](int entry, const char* reason) {
        return setFailure(err, CLASSIFIER_FILE_BAD_GEOMETRY, "Front-end configuration %s: entry %d (%s) %s\n",
                          name, entry, entryName(entry), reason);
    };
    constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
    // The comparisons are written so that a value that is not a number fails them.
    if (!(std::isfinite(c.sampleRate) && c.sampleRate > 0.0f)) {
        return bad(kSampleRate, "must be a finite positive rate");
    }
    if (!(isPowerOfTwo(c.fftLen) && c.fftLen >= 2 && c.fftLen <= kMaxFftLen)) {
        return bad(kFftLen, "must be a power of two from 2 to 32768");
    }
    if (!(c.frameLen >= 2 && c.frameLen <= c.fftLen)) {
        return bad(kFrameLen, "must be at least 2 and at most fftLen");
    }
    // The feature width 2 * numCeps and the DCT table numCeps * numFilters are
    // 32-bit sizes.
    if (!(c.numCeps >= 1 && c.numCeps <= kMaxInt32 / 2)) {
        return bad(kNumCeps, "must be at least 1 and at most 1073741823");
    }
    if (!(c.lowFreq >= 0.0f)) {
        return bad(kLowFreq, "must not be negative");
    }
    if (!(c.lowFreq < c.highFreq && c.highFreq < c.sampleRate / 2.0f)) {
        return bad(kHighFreq, "must lie above lowFreq and below sampleRate / 2");
    }
    if (!(c.numFilters >= 1 && c.numFilters <= kMaxInt32 - 2 &&
          static_cast<int64_t>(c.numCeps) * c.numFilters <= kMaxInt32)) {
        return bad(kNumFilters, "must be at least 1, with numCeps * numFilters within 2147483647");
    }
    if (!(std::isfinite(c.melScale) && c.melScale >= std::numeric_limits<float>::min())) {
        return bad(kMelScale, "must be a finite positive number");
    }
    if (!(std::isfinite(c.melBreak) && c.melBreak >= std::numeric_limits<float>::min())) {
        return bad(kMelBreak, "must be a finite positive number");
    }
    // Rounding can carry the top filter's last bin onto fftLen / 2 even though
    // highFreq lies below half the rate; that bin is not in the spectrum.
    const float edge = outerFilterEdge(c);
    if (!std::isfinite(edge)) {
        return bad(kMelBreak, "and melScale overflow the filterbank's single precision");
    }
    if (!(edge < static_cast<float>(c.fftLen / 2))) {
        return bad(kHighFreq, "puts the top filter beyond the spectrum's last bin");
    }
    return CLASSIFIER_FILE_OK;
}

int32_t outOfMemory(const char* path, ClassifierFileError* err) {
    return setFailure(err, CLASSIFIER_FILE_OUT_OF_MEMORY, "Out of memory for the front-end of %s\n", path);
}

struct FrontEndDeleter {
    void operator()(Mfcc_full_16s* s) const { mfccFullFree_16s(s); }
};

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

int32_t mfccFullReadConfig(MfccFullConfig* cfg, FILE* f, const char* name, ClassifierFileError* err) {
    ConfigReader r(f, name, err);
    MfccFullConfig c{};
    const bool complete = r.read(kSampleRate, c.sampleRate) && r.read(kFrameLen, c.frameLen) &&
                          r.read(kFrameShift, c.frameShift) && r.read(kFftLen, c.fftLen) &&
                          r.read(kNumCeps, c.numCeps) && r.read(kUseDelta, c.useDelta) &&
                          r.read(kUseRasta, c.useRasta) && r.read(kLowFreq, c.lowFreq) &&
                          r.read(kHighFreq, c.highFreq) && r.read(kNumFilters, c.numFilters) &&
                          r.read(kMelScale, c.melScale) && r.read(kMelBreak, c.melBreak);
    if (!complete) {
        return err->status;
    }
    if (validate(c, name, err) != CLASSIFIER_FILE_OK) {
        return err->status;
    }
    *cfg = c;
    return CLASSIFIER_FILE_OK;
}

static int32_t unguardedMfccFullLoad(Mfcc_full_16s** out, const char* path, ClassifierFileError* err) {
    *out = nullptr;
    MfccFullConfig c{};
    {
        const FilePtr file = openRegularFile(path, "r");
        if (!file) {
            return setFailure(err, CLASSIFIER_FILE_CANNOT_OPEN, "Cannot open front-end configuration %s\n", path);
        }
        if (mfccFullReadConfig(&c, file.get(), path, err) != CLASSIFIER_FILE_OK) {
            return err->status;
        }
    }
    std::unique_ptr<Mfcc_full_16s, FrontEndDeleter> s(
        static_cast<Mfcc_full_16s*>(std::calloc(1, sizeof(Mfcc_full_16s))));
    if (!s) {
        return outOfMemory(path, err);
    }
    s->sampleRate = c.sampleRate;
    s->frameLen = c.frameLen;
    s->frameShift = c.frameShift;
    s->fftLen = c.fftLen;
    s->numCeps = c.numCeps;
    s->useDelta = c.useDelta;
    s->useRasta = c.useRasta;
    s->lowFreq = c.lowFreq;
    s->highFreq = c.highFreq;
    s->melScale = c.melScale;
    s->melBreak = c.melBreak;
    s->numFilters = c.numFilters;

    winHanningInit(&s->win, s->frameLen, kWindowBits);
    fftInit(&s->fft, s->fftLen, kTwiddleBits);
    mfccInit(&s->mfcc, s->fftLen, s->sampleRate, s->lowFreq, s->highFreq, s->numFilters, s->melScale,
             s->melBreak, s->numCeps);
    // Both histories exist whatever the switches say.
    mfccDeltaInit(&s->delta, s->numCeps);
    mfccRastaInit(&s->rasta, s->numCeps);
    s->frameBuf = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(s->fftLen)));
    s->spectrum = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(s->fftLen / 2)));
    // Each part's set-up leaves its pointer null when it cannot allocate.
    if (s->win == nullptr || s->fft == nullptr || s->mfcc == nullptr || s->delta == nullptr ||
        s->rasta == nullptr || s->frameBuf == nullptr || s->spectrum == nullptr) {
        return outOfMemory(path, err);
    }
    *out = s.release();
    return CLASSIFIER_FILE_OK;
}

int32_t mfccFullLoad(Mfcc_full_16s** out, const char* path, ClassifierFileError* err) {
    *out = nullptr;
    return guardAllocation(err, [&] { return unguardedMfccFullLoad(out, path, err); });
}

void mfccFullInit_16s(Mfcc_full_16s** out, const char* path) {
    ClassifierFileError err{};
    if (mfccFullLoad(out, path, &err) != CLASSIFIER_FILE_OK) {
        classifierFileFail(&err);
    }
}

void mfccFullCalc_16s(const int16_t* in, int16_t* out, Mfcc_full_16s* s) {
    mfccPreProcess(in, s->frameBuf, s->frameLen);
    winHanningCalc(s->frameBuf, s->frameBuf, s->win);  // (PCM * Q14) >> 14 = PCM
    std::fill(s->frameBuf + s->frameLen, s->frameBuf + s->fftLen, int16_t{0});
    fftMagReal(s->frameBuf, s->spectrum, s->fft);
    mfccCalc(s->spectrum, out, s->mfcc);  // Q10 cepstra c1 ... cnumCeps
    if (s->useDelta != 0) {
        // Deltas of the unfiltered cepstra, behind them.
        mfccDeltaCalc(out, out + s->numCeps, s->delta);
    }
    if (s->useRasta != 0) {
        mfccRastaCalc(out, out, s->rasta);
    }
}

int32_t mfccFullGetOutputWidth_16s(const Mfcc_full_16s* s) {
    return s->useDelta != 0 ? 2 * s->numCeps : s->numCeps;
}

void mfccFullFree_16s(Mfcc_full_16s* s) {
    if (s == nullptr) {
        return;
    }
    winHanningFree(s->win);
    fftFree(s->fft);
    mfccFree(s->mfcc);
    mfccDeltaFree(s->delta);
    mfccRastaFree(s->rasta);
    std::free(s->frameBuf);
    std::free(s->spectrum);
    std::free(s);
}

CLASSIFIER_EXTERN_C_END
