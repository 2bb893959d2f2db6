// The file-configured front-end: its configuration file, the zero padding, the two
// switches, and every value it refuses.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../engine/test_files.h"
#include "../frontend/frames.h"
#include "aim_files.h"
#include "classifier/audio_classifier.h"
#include "classifier/fixed_point.h"
#include "classifier/mfcc_full.h"

namespace {

using aim_test::FrontEndPtr;
using aim_test::FrontEndValues;
using ::testing::HasSubstr;

// The stages one by one, each with a state of its own: a check on the order of
// the stages, the zero padding and which filters run.
class Reference {
public:
    // The filterbank constants passed to mfccInit below are the defaults of FrontEndValues (8000
    // Hz, 64 to 3840 Hz, 24 filters, 1127 and 700), so a Reference matches a front-end loaded from
    // default values in which only frameLen, fftLen, numCeps and the two switches change.
    Reference(int32_t frameLen, int32_t fftLen, int32_t numCeps, bool useDelta, bool useRasta)
        : frameLen_(frameLen), fftLen_(fftLen), numCeps_(numCeps), useDelta_(useDelta), useRasta_(useRasta) {
        winHanningInit(&win_, frameLen, 14);
        fftInit(&fft_, fftLen, 15);
        // Built for fftLen rather than frameLen, so the filterbank covers fftLen / 2 spectrum bins
        // whatever the padding.
        mfccInit(&mfcc_, fftLen, 8000.0f, 64.0f, 3840.0f, 24, 1127.0f, 700.0f, numCeps);
        mfccDeltaInit(&delta_, numCeps);
        mfccRastaInit(&rasta_, numCeps);
    }
    // Every stage is built and freed even when its switch is off, as in the front-end, which
    // reports delta and RASTA dimensions with both switches off.
    ~Reference() {
        winHanningFree(win_);
        fftFree(fft_);
        mfccFree(mfcc_);
        mfccDeltaFree(delta_);
        mfccRastaFree(rasta_);
    }
    // Copying is refused because a copy would free the same five stage pointers a second time.
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // Each call advances the delta and RASTA histories, so frames must be fed in their order and
    // each comparison run needs a fresh Reference.
    std::vector<int16_t> frame(const int16_t* in) {
        std::vector<int16_t> buf(static_cast<size_t>(fftLen_), 0);  // the tail stays zero
        // Only frameLen samples are written, and the window was built for frameLen, so positions
        // frameLen to fftLen - 1 reach the FFT as zeros; for 200 into 256 that is 56 zero samples.
        mfccPreProcess(in, buf.data(), frameLen_);
        winHanningCalc(buf.data(), buf.data(), win_);
        // A real FFT of fftLen points gives fftLen / 2 magnitudes, 128 for a 256-point FFT.
        std::vector<int32_t> spectrum(static_cast<size_t>(fftLen_ / 2));
        fftMagReal(buf.data(), spectrum.data(), fft_);
        // With deltas the layout is numCeps cepstra followed by numCeps deltas.
        std::vector<int16_t> out(static_cast<size_t>(useDelta_ ? 2 * numCeps_ : numCeps_));
        mfccCalc(spectrum.data(), out.data(), mfcc_);
        // Deltas are taken before RASTA runs, so they are the deltas of the unfiltered cepstra;
        // swapping these two steps would change every delta once RASTA is on.
        if (useDelta_) {
            mfccDeltaCalc(out.data(), out.data() + numCeps_, delta_);
        }
        // RASTA works in place on the cepstra at the start of out and leaves the deltas as they
        // were.
        if (useRasta_) {
            mfccRastaCalc(out.data(), out.data(), rasta_);
        }
        return out;
    }

private:
    int32_t frameLen_, fftLen_, numCeps_;
    bool useDelta_, useRasta_;
    WinHanning* win_ = nullptr;
    FftStruct* fft_ = nullptr;
    Mfcc_16s* mfcc_ = nullptr;
    Mfcc_delta_16s* delta_ = nullptr;
    Mfcc_rasta_16s* rasta_ = nullptr;
};

// Each test loads configurations written into the fixture's scratch folder and reads failures
// through err and message().
class FrontEnd : public aim_test::FileTest {
protected:
    // Writes text as the configuration file `name` and loads it.
    FrontEndPtr load(const std::string& text, const std::string& name = "frontend.txt") {
        modelio::writeText(scratch.path(name), text);
        Mfcc_full_16s* s = nullptr;
        const int32_t status = mfccFullLoad(&s, scratch.path(name).c_str(), &err);
        // A load succeeds exactly when it hands back a state: an OK status with a null state, or a
        // failure that leaves a state, fails here.
        EXPECT_EQ(status == CLASSIFIER_FILE_OK, s != nullptr);
        return FrontEndPtr(s);
    }

    // Consecutive frames of frameLen samples cut from seeded test material.
    static std::vector<std::vector<int16_t>> frames(int32_t frameLen, int count, uint32_t seed) {
        std::vector<std::vector<int16_t>> out;
        // The shared material places an impulse at sample 3: cut longer frames down.
        const size_t n = static_cast<size_t>(frameLen);
        // Frames are asked for at a length of at least 8 and cut down, so even a two-sample frame
        // comes from material long enough to hold the impulse.
        for (const auto& f : frontend_test::testFrames(std::max<size_t>(n, 8), seed, count)) {
            out.emplace_back(f.samples.begin(), f.samples.begin() + static_cast<std::ptrdiff_t>(n));
        }
        // Keeps exactly count frames.
        out.resize(static_cast<size_t>(count));
        return out;
    }

    // The output is sized from the state's own width, numCeps or twice that with deltas, so the
    // same helper serves every switch setting.
    static std::vector<int16_t> calc(Mfcc_full_16s* s, const std::vector<int16_t>& frame) {
        std::vector<int16_t> out(static_cast<size_t>(mfccFullGetOutputWidth_16s(s)));
        mfccFullCalc_16s(frame.data(), out.data(), s);
        return out;
    }
};

TEST_F(FrontEnd, ReadsTheTwelveEntriesInOrder) {
    // Every value differs from its default, so a field read from the wrong position shows up as a
    // mismatch.
    FrontEndValues v;
    v.sampleRate = "16000";
    v.frameLen = "200";
    v.frameShift = "80";
    v.fftLen = "256";
    v.numCeps = "13";
    v.useDelta = "0";
    // A switch value of 7 is kept as written; only zero or non-zero matters when the switch is
    // used.
    v.useRasta = "7";
    v.lowFreq = "100.5";
    v.highFreq = "7000";
    v.numFilters = "30";
    v.melScale = "2595";
    v.melBreak = "650";
    const FrontEndPtr s = load(aim_test::formatFrontEnd(v));
    ASSERT_TRUE(s) << message();
    EXPECT_EQ(s->sampleRate, 16000.0f);
    EXPECT_EQ(s->frameLen, 200);
    EXPECT_EQ(s->frameShift, 80);
    EXPECT_EQ(s->fftLen, 256);
    EXPECT_EQ(s->numCeps, 13);
    EXPECT_EQ(s->useDelta, 0);
    EXPECT_EQ(s->useRasta, 7);
    EXPECT_EQ(s->lowFreq, 100.5f);
    EXPECT_EQ(s->highFreq, 7000.0f);
    EXPECT_EQ(s->numFilters, 30);
    EXPECT_EQ(s->melScale, 2595.0f);
    EXPECT_EQ(s->melBreak, 650.0f);
    EXPECT_EQ(s->win->length, 200);
    EXPECT_EQ(s->fft->n, 256);
    // numBins is fftLen / 2: 256 / 2 = 128.
    EXPECT_EQ(s->mfcc->numBins, 128);
    EXPECT_EQ(s->mfcc->numFilters, 30);
    // Both filters are built at numCeps wide although deltas are off and the width is 13.
    EXPECT_EQ(s->delta->dim, 13);
    EXPECT_EQ(s->rasta->dim, 13);
    EXPECT_EQ(mfccFullGetOutputWidth_16s(s.get()), 13);
}

TEST_F(FrontEnd, NothingAfterTheTwelfthValueIsRead) {
    const std::string text = aim_test::formatFrontEnd(FrontEndValues{}) + "tail 1 2 3";
    // The configuration is read from a memory stream so that the stream's position after the
    // twelfth value can be checked directly.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    MfccFullConfig c{};
    EXPECT_EQ(mfccFullReadConfig(&c, f, "memory", &err), CLASSIFIER_FILE_OK) << message();
    EXPECT_EQ(c.melBreak, 700.0f);
    char next[8] = {};
    // The next token still waiting in the stream is the first word of the tail, so the reader
    // consumed nothing beyond melBreak.
    EXPECT_EQ(std::fscanf(f, "%7s", next), 1);
    EXPECT_STREQ(next, "tail");
    std::fclose(f);
}

// frameLen = fftLen pads nothing; a shorter frame is windowed over its own length
// and the rest of the FFT input is zero, whatever the buffer held before.
TEST_F(FrontEnd, ShortFramesAreZeroPaddedToTheFft) {
    struct Case {
        int32_t frameLen, fftLen;
    };
    // Equal lengths pad nothing; 80 into 512 pads 432 samples; a two-sample frame is the smallest
    // frameLen accepted.
    const Case cases[] = {{128, 128}, {256, 256}, {200, 256}, {80, 512}, {2, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameLen) + " into " + std::to_string(c.fftLen));
        FrontEndValues v;
        v.frameLen = std::to_string(c.frameLen);
        v.fftLen = std::to_string(c.fftLen);
        const FrontEndPtr s = load(aim_test::formatFrontEnd(v));
        ASSERT_TRUE(s) << message();
        EXPECT_EQ(s->win->length, c.frameLen);
        EXPECT_EQ(s->fft->n, c.fftLen);
        // Twelve cepstra with deltas and RASTA on match the defaults the front-end is loaded with.
        Reference ref(c.frameLen, c.fftLen, 12, true, true);
        int n = 0;
        for (const auto& frame : frames(c.frameLen, 12, 17)) {
            SCOPED_TRACE("frame " + std::to_string(n++));
            // The buffer is filled with a non-zero pattern before each frame, so a tail left over
            // from an earlier frame or from allocation cannot pass for padding the front-end wrote
            // itself.
            std::fill(s->frameBuf, s->frameBuf + c.fftLen, int16_t{0x5555});
            EXPECT_EQ(calc(s.get(), frame), ref.frame(frame.data()));
            // The padding must be zero again after every frame, not only after the first.
            for (int32_t i = c.frameLen; i < c.fftLen; ++i) {
                ASSERT_EQ(s->frameBuf[i], 0) << "position " << i;
            }
        }
    }
}

// Each switch sets the width and whether its filter runs: a filter that is off
// keeps its history at zero, and the deltas are those of the unfiltered cepstra.
TEST_F(FrontEnd, SwitchesSetTheWidthAndWhichHistoryAdvances) {
    struct Case {
        int32_t useDelta, useRasta, width;
    };
    // The width is 24 exactly when deltas are on; RASTA never changes it.
    const Case cases[] = {{0, 0, 12}, {1, 0, 24}, {0, 1, 12}, {1, 1, 24}};
    const auto input = frames(128, 10, 5);
    // Outputs per case, in the order of cases, kept for the comparisons across switches below.
    std::vector<std::vector<int16_t>> outputs[4];
    for (size_t k = 0; k < 4; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE("useDelta " + std::to_string(c.useDelta) + ", useRasta " + std::to_string(c.useRasta));
        FrontEndValues v;
        v.useDelta = std::to_string(c.useDelta);
        v.useRasta = std::to_string(c.useRasta);
        const FrontEndPtr s = load(aim_test::formatFrontEnd(v));
        ASSERT_TRUE(s) << message();
        EXPECT_EQ(mfccFullGetOutputWidth_16s(s.get()), c.width);
        // The switch values are turned into bools here; the front-end must treat them the same way
        // for the outputs to agree.
        Reference ref(128, 128, 12, c.useDelta != 0, c.useRasta != 0);
        for (const auto& frame : input) {
            outputs[k].push_back(calc(s.get(), frame));
            EXPECT_EQ(outputs[k].back(), ref.frame(frame.data()));
        }
        const auto isZero = [](const int16_t* p) {
            return std::all_of(p, p + 12, [](int16_t x) { return x == 0; });
        };
        // A switched-off filter never advances, so its history stays all zero; a running one has
        // moved away from zero after these ten frames.
        EXPECT_EQ(isZero(s->delta->hist[0]), c.useDelta == 0);
        EXPECT_EQ(isZero(s->rasta->x0) && isZero(s->rasta->y1), c.useRasta == 0);
    }
    // Across the switches: the plain cepstra agree with and without deltas, the
    // filtered ones with and without deltas, and the deltas with and without RASTA.
    for (size_t f = 0; f < input.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const auto head = [](const std::vector<int16_t>& x) { return std::vector<int16_t>(x.begin(), x.begin() + 12); };
        const auto tail = [](const std::vector<int16_t>& x) { return std::vector<int16_t>(x.begin() + 12, x.end()); };
        // Turning deltas on leaves the cepstra in front unchanged, with and without RASTA.
        EXPECT_EQ(outputs[0][f], head(outputs[1][f]));
        EXPECT_EQ(outputs[2][f], head(outputs[3][f]));
        // The deltas agree with RASTA on and off, which holds only if they are computed before
        // RASTA.
        EXPECT_EQ(tail(outputs[1][f]), tail(outputs[3][f]));
        // RASTA must alter the cepstra of every one of these frames; otherwise the checks above
        // could not tell whether it ran.
        EXPECT_NE(outputs[0][f], outputs[2][f]);
    }
}

// Entries are identified by position only: any labels, any white space and
// anything after the twelfth value give the same state and the same features.
TEST_F(FrontEnd, RelabelledEntriesGiveTheSameState) {
    const FrontEndValues v;
    std::vector<std::string> letters;
    for (char ch = 'a'; ch < 'a' + 12; ++ch) {
        letters.push_back(std::string(1, ch));
    }
    // 99 characters is the longest label accepted; a 100-character label is refused below.
    std::vector<std::string> longest(12, std::string(99, 'x'));
    std::vector<std::string> swapped = aim_test::defaultLabels();
    std::reverse(swapped.begin(), swapped.end());  // fftLen's label on melScale, and so on
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"one letter each", aim_test::formatFrontEnd(v, 12, letters)},
        {"99-character labels", aim_test::formatFrontEnd(v, 12, longest)},
        {"labels in reverse order", aim_test::formatFrontEnd(v, 12, swapped)},
        {"one line, tabs", aim_test::formatFrontEnd(v, 12, letters, "\t", " ")},
        {"every token on its own line", aim_test::formatFrontEnd(v, 12, letters, "\n\n", "\r\n")},
        {"text after the last value", aim_test::formatFrontEnd(v) + "extra 99999 ???"},
    };
    // The reference state loaded with default labels and layout, written under its own name so the
    // cases below do not overwrite it.
    const FrontEndPtr base = load(aim_test::formatFrontEnd(v), "base.txt");
    ASSERT_TRUE(base) << message();
    const auto input = frames(128, 8, 23);
    std::vector<std::vector<int16_t>> want;
    for (const auto& frame : input) {
        want.push_back(calc(base.get(), frame));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrontEndPtr s = load(c.text);
        ASSERT_TRUE(s) << message();
        // Every scalar field from sampleRate to numFilters, compared as one block.
        const size_t first = offsetof(Mfcc_full_16s, sampleRate);
        // The block runs to the end of numFilters, an int32_t, and assumes the fields from
        // sampleRate to numFilters lie together in that order; melScale and melBreak are checked
        // only through the features.
        const size_t end = offsetof(Mfcc_full_16s, numFilters) + sizeof(int32_t);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(s.get()) + first,
                              reinterpret_cast<const char*>(base.get()) + first, end - first),
                  0);
        for (size_t f = 0; f < input.size(); ++f) {
            EXPECT_EQ(calc(s.get(), input[f]), want[f]) << "frame " << f;
        }
    }
}

// The classifier engine's settings written as a configuration file give exactly
// the engine's feature vectors, frame by frame: cepstra after RASTA, then the
// deltas of the unfiltered cepstra, with both histories running on.
TEST_F(FrontEnd, EngineSettingsGiveTheEngineFeatures) {
    // Models that never call a frame speech, so the engine prints nothing.
    modelio::writeGmmFile(scratch.path("zero.gmm"), aim_test::constantModel(0));
    // A constant score of -100000 for the only speech model against zero-scoring background models
    // keeps every frame out of the speech class.
    modelio::writeGmmFile(scratch.path("never.gmm"), aim_test::constantModel(-100000));
    modelio::writeClassifierParamFile(scratch.path("speech.txt"), {{{"speech", "never.gmm"}}, "zero.gmm"});
    modelio::writeClassifierParamFile(scratch.path("sounds.txt"), {{{"noise", "zero.gmm"}}, "zero.gmm"});
    modelio::writeModelsConfig(scratch.path("models.txt"), "speech.txt", "sounds.txt");
    modelio::writeParamFile(scratch.path("params.txt"), {});
    audioclassifier* engine = nullptr;
    // As in the engine's other uses: 128-sample frames, blocks of 10 frames, 4 blocks of history
    // and 12 cepstra.
    audioClassifierInit(&engine, 128, 10, 4, 12, scratch.dir().c_str(), "models.txt", "params.txt");
    // Frees the engine at the end of the test, also when an assertion returns early.
    const std::unique_ptr<audioclassifier, void (*)(audioclassifier*)> owner(engine, audioClassifierFree);

    // 8000 Hz, 128, 128, 128, 12, deltas and RASTA on, 64, 3840, 24, 1127, 700.
    const FrontEndPtr s = load(aim_test::formatFrontEnd(FrontEndValues{}));
    ASSERT_TRUE(s) << message();
    ASSERT_EQ(mfccFullGetOutputWidth_16s(s.get()), 24);

    // Varied material, then stretches of one frame repeated, then silence, so the
    // filters see both changing and settling input.
    std::vector<std::vector<int16_t>> input = frames(128, 240, 99);
    const auto repeated = frames(128, 20, 4);
    for (const auto& f : repeated) {
        input.insert(input.end(), 6, f);
    }
    input.insert(input.end(), 10, std::vector<int16_t>(128, 0));
    int n = 0;
    // Both front-ends see the same frames in the same order, so their filter histories advance
    // together.
    for (const auto& frame : input) {
        audioClassifierCalcFrm(frame.data(), engine);
        // The engine's 24 features: 12 cepstra after RASTA, then 12 deltas.
        const std::vector<int16_t> want(engine->features, engine->features + 24);
        ASSERT_EQ(calc(s.get(), frame), want) << "frame " << n;
        ++n;
    }
}

// The smallest and largest geometries the front-end accepts build and run.
TEST_F(FrontEnd, BoundaryGeometriesBuildAndRun) {
    struct Case {
        const char* what;
        void (*change)(FrontEndValues&);
    };
    // Each case starts from the defaults and changes only the values it names.
    const Case cases[] = {
        {"two-sample frame, two-point FFT", [](FrontEndValues& x) { x.frameLen = x.fftLen = "2"; }},
        {"32768-point FFT", [](FrontEndValues& x) { x.frameLen = x.fftLen = "32768"; }},
        {"one cepstrum, one filter", [](FrontEndValues& x) { x.numCeps = x.numFilters = "1"; }},
        {"filterbank from 0 Hz", [](FrontEndValues& x) { x.lowFreq = "0"; }},
        {"more cepstra than filters", [](FrontEndValues& x) { x.numCeps = "30"; x.numFilters = "8"; }},
        {"top filter on the spectrum's last bin", [](FrontEndValues& x) { x.highFreq = "3999"; x.melBreak = "1000"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrontEndValues v;
        c.change(v);
        const FrontEndPtr s = load(aim_test::formatFrontEnd(v));
        ASSERT_TRUE(s) << message();
        const int32_t numFilters = s->mfcc->melfb->numFilters;
        // The top filter's upper edge must fall inside the fftLen / 2 bins of the spectrum, 64 for
        // the default 128-point FFT.
        EXPECT_LT(s->mfcc->melfb->edges[numFilters + 1], s->fftLen / 2);
        // Frames are made at the case's own frameLen, 32768 samples for the largest FFT.
        for (const auto& frame : frames(s->frameLen, 3, 3)) {
            const auto out = calc(s.get(), frame);
            // Deltas stay on by default, so the width is twice numCeps.
            EXPECT_EQ(out.size(), static_cast<size_t>(2 * s->numCeps));
        }
    }
}

TEST_F(FrontEnd, RefusesWhatItCannotBuild) {
    struct Case {
        const char* what;
        std::string text;
        int32_t status;
        const char* entry;  // as the message names it
    };
    // Builds a default configuration with one change applied.
    const auto with = [](void (*change)(FrontEndValues&)) {
        FrontEndValues v;
        change(v);
        return aim_test::formatFrontEnd(v);
    };
    const FrontEndValues v;
    std::vector<std::string> longLabel = aim_test::defaultLabels();
    // Index 6 is the seventh entry, useRasta, given a label one character over the 99 allowed.
    longLabel[6] = std::string(100, 'r');
    // A highFreq one step of single precision below half the rate: the rounding of
    // the boundaries carries the top filter onto bin 64 of a 128-point FFT, which
    // the spectrum of 64 bins does not have.
    FrontEndValues nearHalf;
    nearHalf.highFreq = "3999.99976";
    nearHalf.melBreak = "1000";
    const int32_t kMalformed = CLASSIFIER_FILE_MALFORMED;
    const int32_t kBad = CLASSIFIER_FILE_BAD_GEOMETRY;
    // Entries are counted from 1 in the messages; numeric values beyond the 32-bit range, such as
    // 4294967424 (2^32 + 128), are refused rather than cut to 32 bits. With frameLen and fftLen
    // both 1 the message names fftLen, not frameLen. 1e-39 lies below the smallest normal
    // single-precision value.
    const Case cases[] = {
        {"empty file", "", kMalformed, "entry 1 (sampleRate) is missing"},
        {"ends before entry 5", aim_test::formatFrontEnd(v, 4), kMalformed, "entry 5 (numCeps) is missing"},
        {"ends after a label", aim_test::formatFrontEnd(v, 11) + "melBreak", kMalformed, "entry 12 (melBreak) is missing"},
        {"value not a number", with([](FrontEndValues& x) { x.fftLen = "abc"; }), kMalformed, "entry 4 (fftLen) is missing or not a number"},
        {"label of 100 characters", aim_test::formatFrontEnd(v, 12, longLabel), CLASSIFIER_FILE_TOKEN_TOO_LONG, "entry 7 (useRasta) has a label longer than 99"},
        {"integer beyond int32", with([](FrontEndValues& x) { x.frameShift = "4294967424"; }), kMalformed, "entry 3 (frameShift) is beyond the 32-bit range"},
        {"frameLen 1", with([](FrontEndValues& x) { x.frameLen = "1"; }), kBad, "entry 2 (frameLen)"},
        {"frameLen above fftLen", with([](FrontEndValues& x) { x.frameLen = "129"; }), kBad, "entry 2 (frameLen)"},
        {"fftLen not a power of two", with([](FrontEndValues& x) { x.fftLen = "192"; }), kBad, "entry 4 (fftLen)"},
        {"fftLen 65536", with([](FrontEndValues& x) { x.fftLen = "65536"; }), kBad, "entry 4 (fftLen)"},
        {"fftLen 1", with([](FrontEndValues& x) { x.frameLen = "1"; x.fftLen = "1"; }), kBad, "entry 4 (fftLen)"},
        {"fftLen negative", with([](FrontEndValues& x) { x.fftLen = "-128"; }), kBad, "entry 4 (fftLen)"},
        {"numCeps 0", with([](FrontEndValues& x) { x.numCeps = "0"; }), kBad, "entry 5 (numCeps)"},
        {"numCeps too wide", with([](FrontEndValues& x) { x.numCeps = "1073741824"; }), kBad, "entry 5 (numCeps)"},
        {"numFilters 0", with([](FrontEndValues& x) { x.numFilters = "0"; }), kBad, "entry 10 (numFilters)"},
        {"DCT table beyond int32", with([](FrontEndValues& x) { x.numCeps = "65536"; x.numFilters = "65536"; }), kBad, "entry 10 (numFilters)"},
        {"lowFreq negative", with([](FrontEndValues& x) { x.lowFreq = "-1"; }), kBad, "entry 8 (lowFreq)"},
        {"lowFreq not a number", with([](FrontEndValues& x) { x.lowFreq = "nan"; }), kBad, "entry 8 (lowFreq)"},
        {"highFreq equal to lowFreq", with([](FrontEndValues& x) { x.highFreq = "64"; }), kBad, "entry 9 (highFreq)"},
        {"highFreq at half the rate", with([](FrontEndValues& x) { x.highFreq = "4000"; }), kBad, "entry 9 (highFreq)"},
        {"top filter beyond the spectrum", aim_test::formatFrontEnd(nearHalf), kBad, "entry 9 (highFreq) puts the top filter beyond"},
        {"sampleRate infinite", with([](FrontEndValues& x) { x.sampleRate = "inf"; }), kBad, "entry 1 (sampleRate)"},
        {"sampleRate 0", with([](FrontEndValues& x) { x.sampleRate = "0"; }), kBad, "entry 1 (sampleRate)"},
        {"melScale 0", with([](FrontEndValues& x) { x.melScale = "0"; }), kBad, "entry 11 (melScale)"},
        {"melScale overflowing the weights", with([](FrontEndValues& x) { x.melScale = "1e37"; }), kBad, "entry 12 (melBreak) and melScale overflow"},
        {"melBreak negative", with([](FrontEndValues& x) { x.melBreak = "-700"; }), kBad, "entry 12 (melBreak)"},
        {"melBreak below the normal range", with([](FrontEndValues& x) { x.melBreak = "1e-39"; }), kBad, "entry 12 (melBreak) must be"},
        {"melBreak overflowing the mel scale", with([](FrontEndValues& x) { x.melBreak = "1e-37"; }), kBad, "entry 12 (melBreak) and melScale overflow"},
    };
    // Each refusal must leave no state, set the expected status, name the file with the prefix and
    // name the entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrontEndPtr s = load(c.text, "bad.txt");
        EXPECT_FALSE(s);
        EXPECT_EQ(err.status, c.status);
        EXPECT_THAT(message(), HasSubstr("Front-end configuration " + scratch.path("bad.txt") + ": "));
        EXPECT_THAT(message(), HasSubstr(c.entry));
        // Clears the error so the next case starts without the previous message.
        classifierFileErrorClear(&err);
    }
    Mfcc_full_16s* s = nullptr;
    // A file that does not exist gives its own status and an exact message ending in a newline.
    EXPECT_EQ(mfccFullLoad(&s, scratch.path("absent.txt").c_str(), &err), CLASSIFIER_FILE_CANNOT_OPEN);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(message(), "Cannot open front-end configuration " + scratch.path("absent.txt") + "\n");
}

TEST_F(FrontEnd, SetUpFailuresExitWithStatus3) {
    // Nine entries only, so the first missing entry is entry 10.
    modelio::writeText(scratch.path("short.txt"), aim_test::formatFrontEnd(FrontEndValues{}, 9));
    FrontEndValues v;
    v.fftLen = "100";
    modelio::writeText(scratch.path("bad.txt"), aim_test::formatFrontEnd(v));
    struct Case {
        const char* fileName;
        const char* message;  // as printed, a regular expression
    };
    const Case cases[] = {
        {"absent.txt", "Cannot open front-end configuration .*absent\\.txt"},
        {"short.txt", "short\\.txt: entry 10 \\(numFilters\\) is missing"},
        {"bad.txt", "bad\\.txt: entry 4 \\(fftLen\\) must be a power of two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string path = scratch.path(c.fileName);
        Mfcc_full_16s* s = nullptr;
        // mfccFullInit_16s reports set-up failures by exiting with status 3; stdout is redirected
        // to stderr so its message reaches the stream EXPECT_EXIT matches against the regular
        // expression.
        EXPECT_EXIT(
            {
                stdoutToStderr();
                mfccFullInit_16s(&s, path.c_str());
            },
            ::testing::ExitedWithCode(3), c.message);
    }
}

}  // namespace
