// Differential check of the engine: over random small models, tuning values,
// geometries and thousands of random frames, every per-frame and per-block
// result equals a plain re-computation written here from the same formulas.
// The re-computation takes the feature vector the engine computed (the front-end
// has tests of its own) and re-derives everything after it.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/audio_classifier.h"
#include "modelio/model_writer.h"
#include "reference_scoring.h"
#include "test_files.h"

namespace {

// Every frame in these tests holds this many samples, and the energy and feature vectors the
// engine computes come from frames of this length.
constexpr int32_t kFrameLen = 128;
constexpr int32_t kNumCeps = 12;
// Shift passed to each reference::model call; the exact comparisons hold only if the engine scores
// its models with the same shift.
constexpr int kShift = 10;

// Mirrors one written classifier: its class models in the order they were written to the param
// file, and its background, so entry j of llrs lines up with class j in the engine.
struct Classifier {
    std::vector<modelio::GmmModel> classes;
    modelio::GmmModel background;

    // Scores each class against the background in 64 bits, then narrows the difference to 32 bits
    // through uint32_t, so a difference outside the int32 range wraps modulo 2^32 instead of
    // saturating.
    std::vector<int32_t> llrs(const int16_t* x) const {
        const int64_t bg = reference::model(background, x, kShift);
        std::vector<int32_t> out;
        for (const auto& c : classes) {
            out.push_back(static_cast<int32_t>(static_cast<uint32_t>(reference::model(c, x, kShift) - bg)));
        }
        return out;
    }
};

// The engine's state re-derived with plain arithmetic.
struct Reference {
    // Geometry and tuning as the engine receives them; the Q14 weights and minNonspeech are
    // derived once in the constructor.
    int32_t blockLen, numBlocks, numClasses;
    int32_t thrSpeech, thrNonspeech;
    float offset;
    int64_t alphaQ14, oneMinusQ14;
    int32_t minNonspeech;
    // Start at the last frame of the last block, so the first call to frame() rolls over into
    // frame 0 of block 0, as the engine does.
    int32_t frameIdx, blockIdx;
    int32_t smoothed = 0;
    int32_t state = 0;
    // Frame ring of blockLen entries: energy, smoothed LLR and background ratios of the frames of
    // the block being filled.
    std::vector<uint32_t> energy;
    std::vector<int32_t> llr;
    std::vector<std::vector<int32_t>> bg;
    // Block history of numBlocks entries, each summarising one finished block of the ring.
    std::vector<uint32_t> bEnergy, bSpeechEnergy, bNonspeechEnergy;
    std::vector<int32_t> bSpeech, bNonspeech;
    std::vector<std::vector<int32_t>> bBg;

    // The Q14 weights truncate: alpha 0.95 gives 0.95 * 16384 = 15564.8, so 15564, and 1 - alpha
    // gives 819. minNonspeech is 30 % of the history, truncated: blockLen 4 and numBlocks 3 give
    // 360 / 100 = 3.
    Reference(int32_t blockLen_, int32_t numBlocks_, int32_t numClasses_, int32_t ts, int32_t tn, float off,
              float alpha)
        : blockLen(blockLen_), numBlocks(numBlocks_), numClasses(numClasses_), thrSpeech(ts), thrNonspeech(tn),
          offset(off), alphaQ14(static_cast<int32_t>(alpha * 16384.0f)),
          oneMinusQ14(static_cast<int32_t>((1.0f - alpha) * 16384.0f)),
          minNonspeech(30 * blockLen_ * numBlocks_ / 100), frameIdx(blockLen_ - 1), blockIdx(numBlocks_ - 1),
          energy(blockLen_), llr(blockLen_), bg(blockLen_, std::vector<int32_t>(numClasses_)),
          bEnergy(numBlocks_), bSpeechEnergy(numBlocks_), bNonspeechEnergy(numBlocks_), bSpeech(numBlocks_),
          bNonspeech(numBlocks_), bBg(numBlocks_, std::vector<int32_t>(numClasses_)) {}

    // Integer mean truncated toward zero. Each squared deviation is narrowed to 32 bits and
    // shifted right by 8 as a signed value, then accumulated in a wrapping uint32_t and averaged.
    // A frame alternating +-506 gives mean 0 and 256036 >> 8 = 1000 per sample, so 1000.
    static uint32_t variance(const std::vector<int16_t>& x) {
        int64_t sum = 0;
        for (int16_t v : x) sum += v;
        const int64_t mean = sum / static_cast<int64_t>(x.size());
        uint32_t acc = 0;
        for (int16_t v : x) {
            const int64_t d = v - mean;
            acc += static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(d * d)) >> 8);
        }
        return acc / static_cast<uint32_t>(x.size());
    }

    // Returns what the frame prints.
    std::string frame(const std::vector<int16_t>& samples, const int16_t* features, const Classifier& speech,
                      const Classifier& sounds) {
        // When the ring is full, the next frame first summarises the ring into the next block
        // slot, then overwrites slot 0. The history therefore lags one block behind. On the very
        // first call the ring still holds its zero initial values, and those are what get
        // summarised.
        if (frameIdx == blockLen - 1) {
            frameIdx = 0;
            blockIdx = (blockIdx + 1) % numBlocks;
            const int32_t b = blockIdx;
            bEnergy[b] = bSpeechEnergy[b] = bNonspeechEnergy[b] = 0;
            bSpeech[b] = bNonspeech[b] = 0;
            bBg[b].assign(static_cast<size_t>(numClasses), 0);
            for (int32_t f = 0; f < blockLen; ++f) {
                // Both comparisons are strict and independent, so when thrNonspeech is above
                // thrSpeech a frame counts as both speech and non-speech.
                if (llr[f] > thrSpeech) {
                    bSpeechEnergy[b] += energy[f];
                    ++bSpeech[b];
                }
                if (llr[f] < thrNonspeech) {
                    bNonspeechEnergy[b] += energy[f];
                    ++bNonspeech[b];
                    for (int32_t j = 0; j < numClasses; ++j) {
                        // Class ratios add in uint32_t, so a long block of large ratios wraps
                        // instead of overflowing a signed sum.
                        bBg[b][j] = static_cast<int32_t>(static_cast<uint32_t>(bBg[b][j]) + static_cast<uint32_t>(bg[f][j]));
                    }
                }
                bEnergy[b] += energy[f];
            }
        } else {
            ++frameIdx;
        }
        const int32_t i = frameIdx;
        energy[i] = variance(samples);
        // Only class 0 of the speech classifier is scored; the raw value is the 32-bit wrapped
        // difference taken from llrs.
        const int64_t raw = speech.llrs(features)[0];
        // The weighted sum is taken in 64 bits, then wrapped to 32 bits, then shifted right by 14
        // with sign. That rounds toward minus infinity: raw 1024 after 0 gives 819 * 1024 = 838656
        // >> 14 = 51, and raw -1024 gives -52.
        const int64_t sum = oneMinusQ14 * raw + alphaQ14 * smoothed;
        smoothed = static_cast<int32_t>(static_cast<uint32_t>(sum)) >> 14;  // 32-bit wrap, then shift
        llr[i] = smoothed;
        std::string printed;
        // Only speech frames print. The mark is a star when 10 log10(energy) + offset exceeds
        // 4000, otherwise a dot. Energy 0 gives minus infinity, and so a dot.
        if (smoothed > thrSpeech) {
            state = 1;
            // One character appended rather than a C string assigned: GCC 12 at
            // -O3 takes the assignment for an overlapping copy (-Wrestrict).
            printed.push_back(10.0 * std::log10(static_cast<double>(energy[i])) + offset > 4000.0 ? '*' : '.');
        } else {
            state = -1;
        }
        // Background ratios are computed and stored only for frames below the non-speech
        // threshold; every other frame stores zeros.
        bg[i] = smoothed < thrNonspeech ? sounds.llrs(features) : std::vector<int32_t>(static_cast<size_t>(numClasses), 0);
        return printed;
    }

    // Mean energy 0 gives minus infinity, because log10(0) is minus infinity.
    float level(double meanEnergy) const { return static_cast<float>(10.0 * std::log10(meanEnergy) + offset); }

    // Accumulates in float, block 0 first. The exact ASSERT_EQ on the levels relies on this
    // rounding the same way as the engine's sum.
    static float floatSum(const std::vector<uint32_t>& v) {
        float s = 0.0f;
        for (uint32_t e : v) s += static_cast<float>(e);
        return s;
    }
    static int32_t intSum(const std::vector<int32_t>& v) {
        int32_t s = 0;
        for (int32_t c : v) s += c;
        return s;
    }
};

// Builds 1 to 4 mixtures with numMix * dim means and precisions and one constant per mixture. dim
// may be 0, which yields a model with no means.
modelio::GmmModel randomModel(std::mt19937& rng, int32_t dim) {
    modelio::GmmModel m;
    m.numMix = 1 + static_cast<int32_t>(rng() % 4);
    m.dim = dim;
    std::uniform_int_distribution<int> mean(-4000, 4000), prec(0, 3000), constant(-30000, 30000);
    for (int32_t i = 0; i < m.numMix * dim; ++i) {
        m.means.push_back(static_cast<int16_t>(mean(rng)));
        m.precisions.push_back(static_cast<int16_t>(prec(rng)));
    }
    for (int32_t c = 0; c < m.numMix; ++c) m.consts.push_back(constant(rng));
    m.reserved = static_cast<int16_t>(rng());
    return m;
}

// Picks one of six frame kinds: silence, noise, a sine continued across frames through n, a
// full-scale pattern of period 7, a constant (mean removed, so energy 0), and noise plus a sine.
// The amplitude is a power of two from 1 to 32768, and every kind keeps its samples inside int16
// range.
std::vector<int16_t> randomFrame(std::mt19937& rng, int32_t n) {
    std::vector<int16_t> f(kFrameLen);
    const int kind = static_cast<int>(rng() % 6);
    const int amplitude = 1 << (rng() % 16);
    std::uniform_int_distribution<int> noise(-amplitude, amplitude - 1);
    const double freq = 0.05 + 0.4 * (rng() % 1000) / 1000.0;
    for (int32_t i = 0; i < kFrameLen; ++i) {
        switch (kind) {
        case 0: f[i] = 0; break;
        case 1: f[i] = static_cast<int16_t>(noise(rng)); break;
        case 2: f[i] = static_cast<int16_t>(amplitude * 0.99 * std::sin(freq * (n * kFrameLen + i))); break;
        case 3: f[i] = static_cast<int16_t>((i + n) % 7 < 3 ? 32767 : -32768); break;
        case 4: f[i] = static_cast<int16_t>(amplitude / 2); break;
        default: f[i] = static_cast<int16_t>(noise(rng) / 2 + amplitude * 0.49 * std::sin(freq * i)); break;
        }
    }
    return f;
}

// A fixed seed makes each set and each frame reproducible, so a failing set can be rerun.
TEST(EngineDifferential, MatchesPlainRecomputation) {
    std::mt19937 rng(77031);
    for (int set = 0; set < 24; ++set) {
        ScratchDir scratch;
        // Dimensions run from 0 to 24, and 24 is the feature width of 12 cepstra with their
        // deltas.
        const auto dim = [&] { return static_cast<int32_t>(rng() % 25); };
        const int32_t speechDim = dim();
        Classifier speech{{randomModel(rng, speechDim)}, randomModel(rng, speechDim)};
        Classifier sounds;
        const int32_t soundDim = dim();
        // From 0 to 4 background classes; 0 exercises a background classifier with no classes.
        const int numSounds = static_cast<int>(rng() % 5);
        for (int j = 0; j < numSounds; ++j) sounds.classes.push_back(randomModel(rng, soundDim));
        sounds.background = randomModel(rng, soundDim);

        modelio::ClassifierSpec speechSpec{{{"speech", "s0.gmm"}}, "sbg.gmm"};
        modelio::writeGmmFile(scratch.path("s0.gmm"), speech.classes[0]);
        modelio::writeGmmFile(scratch.path("sbg.gmm"), speech.background);
        modelio::ClassifierSpec soundSpec{{}, "bbg.gmm"};
        for (int j = 0; j < numSounds; ++j) {
            // The number is named once: "b" + a temporary string is, to GCC 12
            // at -O3, an overlapping copy (-Wrestrict) where there is none.
            const std::string number = std::to_string(j);
            const std::string file = "b" + number + ".gmm";
            modelio::writeGmmFile(scratch.path(file), sounds.classes[static_cast<size_t>(j)]);
            soundSpec.classes.push_back({"c" + number, file, "cls", j});
        }
        modelio::writeGmmFile(scratch.path("bbg.gmm"), sounds.background);
        modelio::writeClassifierParamFile(scratch.path("speech.txt"), speechSpec);
        modelio::writeClassifierParamFile(scratch.path("sounds.txt"), soundSpec);
        modelio::writeModelsConfig(scratch.path("models.txt"), "speech.txt", "sounds.txt");
        modelio::TuningValues tuning;
        // Thresholds lie in [-1500, 1500], drawn independently, so sets with overlapping
        // thresholds occur. The offset lies in [-100, 299.9] dB. Every third set keeps alpha 0.95;
        // the others draw it from 0 to 1 in steps of 0.001.
        tuning.thresholdSpeech = static_cast<int32_t>(rng() % 3001) - 1500;
        tuning.thresholdNonspeech = static_cast<int32_t>(rng() % 3001) - 1500;
        tuning.dBOffset = static_cast<float>(rng() % 4000) / 10.0f - 100.0f;
        tuning.alpha = set % 3 == 0 ? 0.95f : static_cast<float>(rng() % 1001) / 1000.0f;
        modelio::writeParamFile(scratch.path("params.txt"), tuning);

        // Block length 1 to 12 and 1 to 6 blocks, small enough that many rollovers happen within
        // 400 frames.
        const int32_t blockLen = 1 + static_cast<int32_t>(rng() % 12);
        const int32_t numBlocks = 1 + static_cast<int32_t>(rng() % 6);
        SCOPED_TRACE(testing::Message() << "set " << set << " blockLen " << blockLen << " numBlocks " << numBlocks
                                        << " classes " << numSounds);
        audioclassifier* a = nullptr;
        audioClassifierInit(&a, kFrameLen, blockLen, numBlocks, kNumCeps, scratch.dir().c_str(), "models.txt",
                            "params.txt");
        Reference ref(blockLen, numBlocks, numSounds, *tuning.thresholdSpeech, *tuning.thresholdNonspeech,
                      *tuning.dBOffset, *tuning.alpha);
        // Checks the derived constants first, since every later comparison depends on them.
        ASSERT_EQ(a->alphaQ14, ref.alphaQ14);
        ASSERT_EQ(a->minNonspeechFrames, ref.minNonspeech);

        std::string expectedOutput;
        ::testing::internal::CaptureStdout();
        for (int n = 0; n < 400; ++n) {
            const std::vector<int16_t> samples = randomFrame(rng, n);
            audioClassifierCalcFrm(samples.data(), a);
            // The reference takes the engine's own feature vector, so only what follows the
            // front-end is re-derived here.
            expectedOutput += ref.frame(samples, a->features, speech, sounds);

            ASSERT_EQ(audioClassifierGetSpeechState(a), ref.state) << "frame " << n;
            ASSERT_EQ(a->smoothedLlr, ref.smoothed) << "frame " << n;
            std::vector<int32_t> vad(static_cast<size_t>(blockLen));
            audioClassifierGetFrameVad(a, vad.data());
            std::vector<float> levels(static_cast<size_t>(blockLen));
            audioClassifierGetFrameLevel(a, levels.data());
            for (int32_t f = 0; f < blockLen; ++f) {
                // The frame VAD compares the stored smoothed LLR with 0, not with the speech
                // threshold.
                ASSERT_EQ(vad[f], ref.llr[f] > 0 ? 1 : 0) << "frame " << n;
                ASSERT_EQ(levels[f], ref.level(static_cast<double>(ref.energy[f]))) << "frame " << n;
                for (int32_t j = 0; j < numSounds; ++j) {
                    ASSERT_EQ(a->frameBgLlr[f][j], ref.bg[f][j]) << "frame " << n;
                }
            }
            ASSERT_EQ(audioClassifierGetNumSpeechFrms(a), Reference::intSum(ref.bSpeech));
            const float overall = audioClassifierGetOverallLevel(a);
            // The overall level divides by every frame the history can hold, blocks not yet filled
            // included. NaN never equals itself, so that case is checked with isnan.
            const float wantOverall =
                ref.level(static_cast<double>(Reference::floatSum(ref.bEnergy) / static_cast<float>(numBlocks * blockLen)));
            if (std::isnan(wantOverall)) {
                ASSERT_TRUE(std::isnan(overall));
            } else {
                ASSERT_EQ(overall, wantOverall) << "frame " << n;
            }
            const int32_t cs = Reference::intSum(ref.bSpeech);
            ASSERT_EQ(audioClassifierGetSpeechLevel(a),
                      cs == 0 ? -900.0f : ref.level(static_cast<double>(Reference::floatSum(ref.bSpeechEnergy)) / cs));
            const int32_t cn = Reference::intSum(ref.bNonspeech);
            // Non-speech needs at least minNonspeech frames. The cn == 0 test matters only when
            // minNonspeech is 0.
            ASSERT_EQ(audioClassifierGetNonspeechLevel(a),
                      cn < ref.minNonspeech || cn == 0
                          ? -900.0f
                          : ref.level(static_cast<double>(Reference::floatSum(ref.bNonspeechEnergy)) / cn));
            // Sized numSounds + 1, so the buffer is never empty, even with no classes.
            std::vector<int32_t> bg(static_cast<size_t>(numSounds) + 1, 0);
            audioClassifierGetBackgroundLlr(bg.data(), a);
            for (int32_t j = 0; j < numSounds; ++j) {
                int32_t sum = 0;
                for (int32_t b = 0; b < numBlocks; ++b) sum += ref.bBg[b][j];
                // Ratios need strictly more than minNonspeech non-speech frames, and integer
                // division truncates the mean toward zero.
                ASSERT_EQ(bg[j], cn > ref.minNonspeech ? sum / cn : 0) << "frame " << n << " class " << j;
            }
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expectedOutput);
        audioClassifierFree(a);
    }
}

}  // namespace
