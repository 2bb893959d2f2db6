// What the engine, the file-configured front-end and the block classifier compute
// over a fixed input, reduced to one 64-bit digest each and compared with the
// digests committed below. Every vector level of an x86 machine and every ARM
// build must reproduce them bit for bit: the fixed-point paths promise the same
// result everywhere, and a digest catches a single differing bit in any output.
//
// The input is made with integer arithmetic only (no libm), so it is the same on
// every platform: quiet stretches, noise, voiced sound from a pulse train through
// formant resonators, tones and full-scale square waves that trip the overload
// guard. The test works in a folder holding the demo models and two front-end
// configurations (see CMakeLists.txt).
#include <unistd.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/aim.h"
#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "classifier/mfcc_full.h"

namespace {

// The committed digests. A change to the demo models or to what the classifier
// computes on purpose moves them: take the new values from this test's output on
// x86 and check that the ARM runs agree before committing them.
constexpr uint64_t kEngineDigest = 0xfbd47367bc3afc45u;
constexpr uint64_t kFrontEndDigest = 0x7dd68c2987402d2eu;
constexpr uint64_t kBlockDigest = 0x1adc6d6eb4706e59u;
// The engine with the level cue on (params_cue.txt), frame levels included.
constexpr uint64_t kCueEngineDigest = 0xd98cb500d072cd92u;

constexpr int32_t kSampleRate = 8000;
constexpr int32_t kSeconds = 24;

// 64-bit FNV-1a over values written as little-endian bytes, so the digest does
// not depend on the byte order or the padding of the platform.
class Digest {
public:
    void add(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void add(int32_t v) { add(static_cast<uint32_t>(v)); }
    void add(int16_t v) { add(static_cast<int32_t>(v)); }
    void add(float v) { add(std::bit_cast<uint32_t>(v)); }
    template <typename T>
    void add(const T* values, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            add(values[i]);
        }
    }
    uint64_t value() const { return hash_; }

private:
    void byte(uint8_t b) {
        hash_ ^= b;
        hash_ *= 0x100000001b3u;  // the 64-bit FNV prime
    }
    uint64_t hash_ = 0xcbf29ce484222325u;  // the 64-bit FNV offset basis
};

// Numerical Recipes' 32-bit linear congruential generator.
class Lcg {
public:
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;  // the low bits of an LCG cycle quickly
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
    int32_t between(int32_t lo, int32_t hi) { return lo + below(hi - lo + 1); }

private:
    uint32_t state_ = 20240611u;
};

int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

// Two-pole resonator y[n] = x[n] + (a1 y[n-1] - a2 y[n-2]) >> 14, a1 = 2 r cos(w)
// and a2 = r^2 in Q14, pole radius r = 0.97.
struct Resonator {
    int64_t a1Q14;
    int64_t a2Q14;
    int64_t y1 = 0;
    int64_t y2 = 0;
    int64_t step(int64_t x) {
        int64_t y = x + ((a1Q14 * y1 - a2Q14 * y2) >> 14);  // (Q14 * PCM) >> 14 = PCM
        constexpr int64_t kBound = int64_t{1} << 24;  // keeps the state finite
        y = y > kBound ? kBound : (y < -kBound ? -kBound : y);
        y2 = y1;
        y1 = y;
        return y;
    }
};

// a1 in Q14 for formants at 500, 800, 1200, 1500 and 2500 Hz (8000 Hz sampling).
constexpr int64_t kFormantA1Q14[] = {29365, 25714, 18683, 12163, -12163};
constexpr int64_t kRadiusSquaredQ14 = 15415;  // 0.97^2 = 0.9409

std::vector<int16_t> makeInput() {
    Lcg rng;
    std::vector<int16_t> out;
    const size_t total = static_cast<size_t>(kSampleRate) * kSeconds;
    while (out.size() < total) {
        const int32_t length = rng.between(1500, 12000);
        const int32_t kind = rng.below(5);
        switch (kind) {
        case 0: {  // near silence
            const int32_t amplitude = rng.between(0, 12);
            for (int32_t i = 0; i < length; ++i) {
                out.push_back(static_cast<int16_t>(rng.between(-amplitude, amplitude)));
            }
            break;
        }
        case 1: {  // noise whose level rises through the stretch
            const int32_t peak = rng.between(200, 12000);
            for (int32_t i = 0; i < length; ++i) {
                const int64_t amplitude = int64_t{peak} * (i + 1) / length;
                out.push_back(clamp16(rng.between(-32768, 32767) * amplitude >> 15));
            }
            break;
        }
        case 2: {  // voiced: a jittered pulse train through two formants
            Resonator low{kFormantA1Q14[rng.below(3)], kRadiusSquaredQ14};
            Resonator high{kFormantA1Q14[3 + rng.below(2)], kRadiusSquaredQ14};
            int32_t period = rng.between(40, 100);  // 80 to 200 Hz
            const int32_t shift = rng.between(2, 7);
            int32_t untilPulse = 0;
            for (int32_t i = 0; i < length; ++i) {
                int64_t x = 0;
                if (untilPulse-- == 0) {
                    x = 2048;
                    period = period + rng.between(-1, 1);
                    period = period < 40 ? 40 : (period > 100 ? 100 : period);
                    untilPulse = period - 1;
                }
                const int64_t y = low.step(x) + high.step(x) / 2 + rng.between(-64, 64);
                out.push_back(clamp16(y >> shift));
            }
            break;
        }
        case 3: {  // triangle tone
            const int32_t period = rng.between(8, 80);
            const int32_t amplitude = rng.between(100, 20000);
            for (int32_t i = 0; i < length; ++i) {
                const int32_t phase = i % period;  // 0 ... period - 1
                const int32_t ramp = phase < period / 2 ? phase : period - phase;  // 0 ... period / 2
                out.push_back(clamp16(int64_t{amplitude} * (4 * ramp - period) / period));
            }
            break;
        }
        default: {  // full-scale square wave, both extremes of int16
            const int32_t half = rng.between(4, 40);
            for (int32_t i = 0; i < length; ++i) {
                out.push_back((i / half) % 2 == 0 ? INT16_MAX : INT16_MIN);
            }
            break;
        }
        }
    }
    out.resize(total);
    return out;
}

const std::vector<int16_t>& input() {
    static const std::vector<int16_t> samples = makeInput();
    return samples;
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

// Reports a digest on standard output as well, so a run on another platform
// shows its value even when it matches.
void expectDigest(const char* what, uint64_t got, uint64_t want) {
    std::printf("%s digest %s\n", what, hex(got).c_str());
    EXPECT_EQ(hex(got), hex(want)) << what << " outputs differ from the committed digest";
}

// The engine as the audio path sets it up (frames of 128, 12 cepstra), with
// blocks of 32 frames and a history of 8 blocks: per frame its features, the
// smoothed speech LLR, the decision and, with the level cue, the frame's level;
// per block every report. The folder's params.txt holds the demo set's tuning
// without the level cue, so that the design's engine keeps its digest whatever
// the demo set ships.
uint64_t engineDigest(const char* params) {
    constexpr int32_t kFrameLen = 128;
    constexpr int32_t kBlockLen = 32;
    constexpr int32_t kNumBlocks = 8;
    constexpr int32_t kNumCeps = 12;
    audioclassifier* a = nullptr;
    audioClassifierInit(&a, kFrameLen, kBlockLen, kNumBlocks, kNumCeps, "./", "configModels_16s.txt", params);
    // The '*' / '.' marks would only flood the test log; they change no output.
    audioClassifierSetFrameMarks(a, 0);
    const int32_t classes = audioClassifierGetNumClasses(a);
    std::vector<int32_t> vad(kBlockLen);
    std::vector<float> levels(kBlockLen);
    std::vector<int32_t> backgroundLlr(classes);
    Digest d;
    const std::vector<int16_t>& samples = input();
    const int32_t frames = static_cast<int32_t>(samples.size()) / kFrameLen;
    for (int32_t f = 0; f < frames; ++f) {
        audioClassifierCalcFrm(&samples[static_cast<size_t>(f) * kFrameLen], a);
        d.add(a->features, 2 * kNumCeps);
        d.add(a->smoothedLlr);
        d.add(audioClassifierGetSpeechState(a));
        if (a->frameLevel != nullptr) {
            d.add(a->frameLevel[a->frameIdx]);
            d.add(a->frameLlr[a->frameIdx]);
        }
        if ((f + 1) % kBlockLen == 0) {
            audioClassifierGetFrameVad(a, vad.data());
            audioClassifierGetFrameLevel(a, levels.data());
            audioClassifierGetBackgroundLlr(backgroundLlr.data(), a);
            d.add(vad.data(), kBlockLen);
            d.add(levels.data(), kBlockLen);
            d.add(backgroundLlr.data(), classes);
            d.add(audioClassifierGetNumSpeechFrms(a));
            d.add(audioClassifierGetOverallLevel(a));
            d.add(audioClassifierGetSpeechLevel(a));
            d.add(audioClassifierGetNonspeechLevel(a));
        }
    }
    std::fflush(stdout);  // the engine marks speech frames on standard output
    audioClassifierFree(a);
    return d.value();
}

// Frames of 200 samples every 80 into a zero-padded 256-point FFT, 13 cepstra
// with deltas and no RASTA: the set-up the engine cannot make.
uint64_t frontEndDigest() {
    Mfcc_full_16s* s = nullptr;
    ClassifierFileError err{};
    if (mfccFullLoad(&s, "frontend_digest.txt", &err) != CLASSIFIER_FILE_OK) {
        ADD_FAILURE() << (err.message ? err.message : "front-end configuration");
        classifierFileErrorClear(&err);
        return 0;
    }
    std::vector<int16_t> features(mfccFullGetOutputWidth_16s(s));
    Digest d;
    const std::vector<int16_t>& samples = input();
    for (size_t start = 0; start + s->frameLen <= samples.size(); start += s->frameShift) {
        mfccFullCalc_16s(&samples[start], features.data(), s);
        d.add(features.data(), static_cast<int32_t>(features.size()));
    }
    mfccFullFree_16s(s);
    return d.value();
}

// Half-second blocks against the demo background classes.
uint64_t blockDigest() {
    AimState* s = nullptr;
    ClassifierFileError err{};
    if (aimLoad(&s, "./", "block_classifier.txt", &err) != CLASSIFIER_FILE_OK) {
        ADD_FAILURE() << (err.message ? err.message : "block classifier file");
        classifierFileErrorClear(&err);
        return 0;
    }
    constexpr int32_t kBlock = kSampleRate / 2;
    const int32_t classes = s->gmm->numClasses;
    std::vector<int32_t> scores(classes);
    Digest d;
    const std::vector<int16_t>& samples = input();
    for (size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
        int32_t active = 0;
        float level = 0.0f;
        aimCalc(scores.data(), &active, &level, &samples[start], kBlock, s);
        d.add(scores.data(), classes);
        d.add(active);
        d.add(active > 0 ? level : 0.0f);
    }
    aimFree(s);
    return d.value();
}

TEST(OutputDigest, EngineFrontEndAndBlockClassifierMatchTheCommittedDigests) {
    // Files named relative to the models' folder fit the block classifier's
    // short path fields wherever the build tree lies.
    ASSERT_EQ(chdir(DIGEST_MODELS_DIR), 0) << DIGEST_MODELS_DIR;
    expectDigest("engine", engineDigest("params.txt"), kEngineDigest);
    expectDigest("engine with the level cue", engineDigest("params_cue.txt"), kCueEngineDigest);
    expectDigest("front-end", frontEndDigest(), kFrontEndDigest);
    expectDigest("block classifier", blockDigest(), kBlockDigest);
}

}  // namespace
