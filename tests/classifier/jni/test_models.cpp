/*
 * Builds the model directories that the classifier tests load, either from constant scores or
 * fitted to synthetic audio. Constant sets give every frame a fixed log-likelihood per model.
 * Trained sets generate seeded speech-like, hiss and rumble signals and run them through the
 * engine's own frame analysis, which needs a constant set in a scratch directory just to start.
 * They then split each signal's features into at most two diagonal Gaussian components by 2-means
 * and store them in the model file's fixed point. writeModelSet is the single writer of the files
 * both kinds produce.
 */
#include "test_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <utility>

#include "classifier/audio_classifier.h"
#include "modelio/model_writer.h"
#include "test_files.h"

namespace classifier_test {

namespace {

constexpr double kSampleRate = 8000.0;
constexpr int32_t kFeatureDim = 24;  // 12 cepstra and their deltas
using Features = std::array<int16_t, kFeatureDim>;

// Clamps before rounding so out-of-range values saturate instead of wrapping, e.g. 40000.0 becomes
// 32767 and -1.4 becomes -1.
int16_t clampToInt16(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Uniform integers in [-amplitude, amplitude] from a generator whose output the
// standard fixes, so a seed gives the same samples everywhere.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_rng(seed) {}
    int32_t next(int32_t amplitude) {
        // The modulo maps the raw 32-bit output onto 0..2a and the subtraction centres it, e.g.
        // amplitude 40 takes the remainder mod 81 and shifts 0..80 to -40..40.
        return static_cast<int32_t>(m_rng() % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
    }

private:
    std::mt19937 m_rng;
};

// ---- Files ----

// One component over no features: every frame scores the constant (Q10).
modelio::GmmModel constantModel(int32_t constant) {
    // With dim 0 the score has no quadratic term and reduces to the single constant, e.g. 512
    // scores 0.5 per frame.
    return {.numMix = 1, .dim = 0, .means = {}, .precisions = {}, .consts = {constant}};
}

// The whole directory: speech classifier (one class, "speech", against the
// non-speech model) and background classifier (the given classes against
// bgBackground), with an empty parameter file.
void writeModelSet(const std::string& dir, const modelio::GmmModel& speech,
                   const modelio::GmmModel& nonspeech,
                   const std::vector<std::pair<std::string, modelio::GmmModel>>& classes,
                   const modelio::GmmModel& bgBackground) {
    // Names are appended to dir with no separator, so callers must pass dir with its trailing
    // slash.
    modelio::writeGmmFile(dir + "speech.gmm", speech);
    modelio::writeGmmFile(dir + "nonspeech.gmm", nonspeech);
    modelio::writeGmmFile(dir + "sounds_bg.gmm", bgBackground);
    modelio::ClassifierSpec sounds{{}, "sounds_bg.gmm"};
    for (const auto& [name, model] : classes) {
        const std::string file = name + ".gmm";
        modelio::writeGmmFile(dir + file, model);
        sounds.classes.push_back({name, file});
    }
    modelio::writeClassifierParamFile(dir + "speech.txt", {{{"speech", "speech.gmm"}}, "nonspeech.gmm"});
    modelio::writeClassifierParamFile(dir + "sounds.txt", sounds);
    // The top-level config ties the two classifier parameter files together by file name, relative
    // to the same directory.
    modelio::writeModelsConfig(dir + "configModels_16s.txt", "speech.txt", "sounds.txt");
    modelio::writeParamFile(dir + "params.txt", {});
}

// ---- Fitting ----

struct Frames {
    std::vector<Features> features;
    std::vector<uint32_t> energies;
};

// The engine's features and energy of every frame after the filters settle.
Frames analyse(const std::vector<int16_t>& samples) {
    // Only frames from index 10 on are kept, so 500 input frames yield 490 feature vectors.
    constexpr size_t kSettleFrames = 10;
    ScratchDir scratch;
    // The engine cannot start without a loadable model set; all-zero constant models serve, since
    // only features and energies are read here.
    writeConstantModels(scratch.dir(), 0, {0});
    audioclassifier* a = nullptr;
    // kFeatureDim / 2 asks for 12 cepstra, whose deltas fill the other 12 feature slots.
    audioClassifierInit(&a, kFrameLen, 1, 1, kFeatureDim / 2, scratch.dir().c_str(),
                        "configModels_16s.txt", "params.txt");
    Frames out;
    // Only whole frames are analysed; a trailing partial frame is ignored.
    for (size_t f = 0; (f + 1) * kFrameLen <= samples.size(); ++f) {
        audioClassifierCalcFrm(samples.data() + f * kFrameLen, a);
        if (f >= kSettleFrames) {
            Features x;
            std::copy(a->features, a->features + kFeatureDim, x.begin());
            out.features.push_back(x);
            out.energies.push_back(a->frameEnergy[a->frameIdx]);
        }
    }
    audioClassifierFree(a);
    return out;
}

struct Component {
    std::array<double, kFeatureDim> mean{};
    std::array<double, kFeatureDim> var{};
    double weight = 0;
};

// Plain squared Euclidean distance with no per-dimension weighting, used only to assign frames to
// the nearer centre.
double distance2(const Features& x, const std::array<double, kFeatureDim>& c) {
    double d = 0;
    for (int32_t i = 0; i < kFeatureDim; ++i) {
        d += (x[i] - c[i]) * (x[i] - c[i]);
    }
    return d;
}

// The weight is the members' share of all frames, and the variance divides by the member count;
// members must not be empty, which fitComponents ensures.
Component moments(const std::vector<const Features*>& members, size_t total) {
    Component c;
    c.weight = static_cast<double>(members.size()) / static_cast<double>(total);
    for (const Features* x : members) {
        for (int32_t i = 0; i < kFeatureDim; ++i) {
            c.mean[i] += (*x)[i];
        }
    }
    for (double& m : c.mean) {
        m /= static_cast<double>(members.size());
    }
    for (const Features* x : members) {
        for (int32_t i = 0; i < kFeatureDim; ++i) {
            c.var[i] += ((*x)[i] - c.mean[i]) * ((*x)[i] - c.mean[i]);
        }
    }
    for (double& v : c.var) {
        v /= static_cast<double>(members.size());
    }
    return c;
}

// Two components by a few rounds of 2-means (one when a cluster runs empty).
std::vector<Component> fitComponents(const std::vector<Features>& data) {
    // Fewer than four frames could never give two clusters of at least two each.
    if (data.size() < 4) {
        throw std::runtime_error("too few frames to fit a model");
    }
    // The starting centres are the frames with the smallest and largest first feature.
    const auto byC1 = [](const Features& l, const Features& r) { return l[0] < r[0]; };
    std::array<std::array<double, kFeatureDim>, 2> centres{};
    const Features& lo = *std::min_element(data.begin(), data.end(), byC1);
    const Features& hi = *std::max_element(data.begin(), data.end(), byC1);
    std::copy(lo.begin(), lo.end(), centres[0].begin());
    std::copy(hi.begin(), hi.end(), centres[1].begin());
    std::array<std::vector<const Features*>, 2> members;
    // The number of rounds is fixed at eight, with no convergence test.
    for (int round = 0; round < 8; ++round) {
        members = {};
        for (const Features& x : data) {
            // A frame equally far from both centres goes to cluster 0.
            members[distance2(x, centres[0]) <= distance2(x, centres[1]) ? 0 : 1].push_back(&x);
        }
        // If either cluster holds fewer than two frames, the fit falls back to a single component
        // over all the data with weight 1.
        if (members[0].size() < 2 || members[1].size() < 2) {
            std::vector<const Features*> all;
            for (const Features& x : data) {
                all.push_back(&x);
            }
            return {moments(all, data.size())};
        }
        for (int k = 0; k < 2; ++k) {
            centres[k] = moments(members[k], data.size()).mean;
        }
    }
    return {moments(members[0], data.size()), moments(members[1], data.size())};
}

// A fitted mixture in the model file's fixed point: Q10 means; precisions
// 2^30 / variance (the score's quadratic term is (x - mean)^2 * precision / 2^21,
// which makes it (x - mean)^2 / (2 variance) in Q10 units), limited to int16;
// constants ln(weight) - 1/2 sum ln(2 pi variance) in Q10, from the variance the
// stored precision stands for.
modelio::GmmModel toModel(const std::vector<Component>& components) {
    constexpr double kPrecisionScale = 1073741824.0;  // 2^30
    modelio::GmmModel m;
    m.numMix = static_cast<int32_t>(components.size());
    m.dim = kFeatureDim;
    for (const Component& c : components) {
        double logNorm = std::log(c.weight);
        for (int32_t i = 0; i < kFeatureDim; ++i) {
            m.means.push_back(clampToInt16(c.mean[i]));
            const int16_t precision = static_cast<int16_t>(
                std::clamp(std::lround(kPrecisionScale / std::max(c.var[i], 1.0)), 1L, 32767L));
            m.precisions.push_back(precision);
            const double varianceReal = 1024.0 / precision;  // (2^30 / precision) / 2^20
            logNorm -= 0.5 * std::log(2.0 * std::numbers::pi * varianceReal);
        }
        // The constant is rounded to Q10, e.g. a log-normaliser of -3.5 is stored as -3584.
        m.consts.push_back(static_cast<int32_t>(std::lround(1024.0 * logNorm)));
    }
    return m;
}

modelio::GmmModel fit(const std::vector<Features>& data) { return toModel(fitComponents(data)); }

}  // namespace

std::vector<int16_t> speechLike(int32_t frames, uint32_t seed) {
    constexpr int32_t kSyllable = 2000;  // 250 ms: 200 ms voiced, 50 ms quiet
    constexpr int32_t kVoiced = 1600;
    Noise noise(seed);
    std::vector<int16_t> out(static_cast<size_t>(frames) * kFrameLen);
    double phase = 0;
    for (size_t n = 0; n < out.size(); ++n) {
        // Offsetting by seed % 7 starts each seed on a different pitch and formant pattern, e.g.
        // seed 101 starts at syllable 3.
        const int32_t syllable = static_cast<int32_t>(n) / kSyllable + static_cast<int32_t>(seed % 7);
        const int32_t pos = static_cast<int32_t>(n) % kSyllable;
        // A noise floor of ±40 is added to every sample, including the 50 ms quiet stretch.
        double v = noise.next(40);
        if (pos < kVoiced) {
            const double t = static_cast<double>(n) / kSampleRate;
            // Pitch steps from 120 to 150 Hz by syllable, with a slow 0.7 Hz swing of ±30 Hz.
            const double f0 = 120.0 + 10.0 * (syllable % 4) + 30.0 * std::sin(2 * std::numbers::pi * 0.7 * t);
            const double f1 = 450.0 + 60.0 * ((syllable * 37) % 7);
            const double f2 = 1100.0 + 220.0 * ((syllable * 53) % 5);
            // The phase advances only on voiced samples, so every harmonic stays continuous across
            // the quiet gaps.
            phase += 2 * std::numbers::pi * f0 / kSampleRate;
            const double envelope = std::sin(std::numbers::pi * pos / kVoiced);
            double voiced = 0;
            // Only harmonics below 3800 Hz are summed, which keeps them under the 4000 Hz Nyquist
            // limit of the 8000 Hz rate.
            for (int32_t k = 1; k * f0 < 3800.0; ++k) {
                const double f = k * f0;
                // Each harmonic's amplitude is Gaussian bumps centred on the two formants plus a
                // small 1/k tilt.
                const double a = std::exp(-std::pow((f - f1) / 150.0, 2)) +
                                 0.6 * std::exp(-std::pow((f - f2) / 200.0, 2)) + 0.05 / k;
                voiced += a * std::sin(k * phase);
            }
            v += 2500.0 * envelope * voiced;
        }
        out[n] = clampToInt16(v);
    }
    return out;
}

std::vector<int16_t> hissLike(int32_t frames, uint32_t seed) {
    Noise noise(seed);
    std::vector<int16_t> out(static_cast<size_t>(frames) * kFrameLen);
    for (int16_t& s : out) {
        s = static_cast<int16_t>(noise.next(1500));
    }
    return out;
}

std::vector<int16_t> rumbleLike(int32_t frames, uint32_t seed) {
    Noise noise(seed);
    std::vector<int16_t> out(static_cast<size_t>(frames) * kFrameLen);
    double y = 0;
    for (int16_t& s : out) {
        // Since |noise| ≤ 1000, |y| stays below 1000 / (1 - 0.9) = 10000, well inside int16.
        y = 0.9 * y + noise.next(1000);  // one pole at 0.9: mostly below 150 Hz
        s = clampToInt16(y);
    }
    return out;
}

std::vector<int16_t> repeated(const std::vector<int16_t>& samples, int32_t times) {
    std::vector<int16_t> out;
    // A count of zero or less gives an empty vector.
    for (int32_t t = 0; t < times; ++t) {
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

void writeConstantModels(const std::string& dir, int32_t speechLlr,
                         const std::vector<int32_t>& classLlrs) {
    std::vector<std::pair<std::string, modelio::GmmModel>> classes;
    for (size_t j = 0; j < classLlrs.size(); ++j) {
        classes.emplace_back("class" + std::to_string(j), constantModel(classLlrs[j]));
    }
    // The non-speech and background models score 0, so the speech score and each class score equal
    // the given constants directly; classes are named class0, class1 and so on.
    writeModelSet(dir, constantModel(speechLlr), constantModel(0), classes, constantModel(0));
}

void writeTrainedModels(const std::string& dir) {
    constexpr int32_t kTrainingFrames = 500;
    // Fixed seeds make the training audio, and so the written models, the same on every run.
    const Frames speech = analyse(speechLike(kTrainingFrames, 101));
    const Frames hiss = analyse(hissLike(kTrainingFrames, 202));
    const Frames rumble = analyse(rumbleLike(kTrainingFrames, 303));

    // Speech is fitted on the loud part of each syllable only.
    const uint32_t loudest = *std::max_element(speech.energies.begin(), speech.energies.end());
    std::vector<Features> voiced;
    for (size_t f = 0; f < speech.features.size(); ++f) {
        // Frames at or above one eighth of the peak energy count as voiced, e.g. a peak of 80000
        // keeps frames with energy ≥ 10000; fit throws if fewer than four pass.
        if (speech.energies[f] >= loudest / 8) {
            voiced.push_back(speech.features[f]);
        }
    }
    std::vector<Features> nonspeech = hiss.features;
    nonspeech.insert(nonspeech.end(), rumble.features.begin(), rumble.features.end());

    // The pooled hiss and rumble model serves both as the speech classifier's non-speech model and
    // as the background for the sound classes.
    const modelio::GmmModel nonspeechModel = fit(nonspeech);
    writeModelSet(dir, fit(voiced), nonspeechModel,
                  {{"hiss", fit(hiss.features)}, {"rumble", fit(rumble.features)}}, nonspeechModel);
}

}  // namespace classifier_test
