// The engine benchmark's audio and model sets, shared with the instruction-count
// driver under bench/arm: realistic models (speech and non-speech GMMs of 32
// components over 24 dimensions, 5 background classes of 32 components) or the
// demo models, written to a temporary folder with tuning values that force every
// frame down the speech or the non-speech path.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "modelio/model_writer.h"

namespace engine_bench {

constexpr int32_t kFrameLen = 128;
constexpr int32_t kNumCeps = 12;
constexpr int32_t kDim = 2 * kNumCeps;
constexpr int32_t kMix = 32;
constexpr int kSampleRate = 8000;

// Two seconds of voiced-speech-like audio: a glide of harmonics under a
// syllable envelope with noise, and pauses of low noise.
inline const std::vector<int16_t>& audio() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(kSampleRate * 2);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 1.0);
        double phase = 0.0;
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double syllable = std::max(0.0, std::sin(2.0 * M_PI * 2.5 * t));
            const double f0 = 110.0 + 40.0 * std::sin(2.0 * M_PI * 0.7 * t);
            phase += 2.0 * M_PI * f0 / kSampleRate;
            double v = 0.0;
            for (int h = 1; h <= 12; ++h) {
                v += std::sin(h * phase) / h;
            }
            s[i] = static_cast<int16_t>(std::clamp(6000.0 * syllable * v + 150.0 * noise(rng), -32768.0, 32767.0));
        }
        return s;
    }();
    return samples;
}

inline modelio::GmmModel randomModel(std::mt19937& rng) {
    std::normal_distribution<double> mean(0.0, 1500.0);
    std::uniform_int_distribution<int> precision(20, 400);
    std::uniform_int_distribution<int> constant(-60000, -20000);
    modelio::GmmModel m;
    m.numMix = kMix;
    m.dim = kDim;
    for (int i = 0; i < kMix * kDim; ++i) {
        m.means.push_back(static_cast<int16_t>(std::clamp(mean(rng), -32768.0, 32767.0)));
        m.precisions.push_back(static_cast<int16_t>(precision(rng)));
    }
    for (int c = 0; c < kMix; ++c) {
        m.consts.push_back(constant(rng));
    }
    return m;
}

// A fresh temporary folder for a model set, removed with its contents.
class TempModelDir {
public:
    TempModelDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir_ = pattern + "/";
    }
    ~TempModelDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempModelDir(const TempModelDir&) = delete;
    TempModelDir& operator=(const TempModelDir&) = delete;
    const std::string& dir() const { return dir_; }

protected:
    // Thresholds that send every frame down the wanted path. Speech: above the
    // lowest threshold, never below INT32_MIN. Non-speech: never above
    // INT32_MAX, always below it.
    // With the level cue, a hangover that never ends keeps every speech frame
    // speech once one frame rose above the tracked floor; the cue's work, every
    // part of it switched on (the typical level, the level weight, the
    // hangover's hold and the start margin), is done on every frame either way.
    void writeForcedParams(bool speech, bool levelCue = false) const {
        modelio::TuningValues t;
        t.thresholdSpeech = speech ? INT32_MIN + 1 : INT32_MAX;
        t.thresholdNonspeech = speech ? INT32_MIN : INT32_MAX;
        if (levelCue) {
            t.levelMargin = 0.0f;
            t.levelFloor = -150.0f;
            t.levelHangover = 100000;
            t.levelTypicalMargin = -100.0f;
            t.levelWeight = 0.1f;
            t.levelHangoverMargin = -100.0f;
            t.levelHangoverTypicalMargin = -100.0f;
            t.levelStartMargin = 0.0f;
            t.levelStartTime = 3600.0f;
        }
        std::filesystem::remove(dir_ + "params.txt");
        modelio::writeParamFile(dir_ + "params.txt", t);
    }

    std::string dir_;
};

// A model directory with the realistic models.
class ModelDir : public TempModelDir {
public:
    explicit ModelDir(bool speech, bool levelCue = false) {
        std::mt19937 rng(11);
        modelio::writeGmmFile(dir_ + "speech.gmm", randomModel(rng));
        modelio::writeGmmFile(dir_ + "nonspeech.gmm", randomModel(rng));
        modelio::ClassifierSpec sounds{{}, "bg.gmm"};
        for (int j = 0; j < 5; ++j) {
            const std::string file = "sound" + std::to_string(j) + ".gmm";
            modelio::writeGmmFile(dir_ + file, randomModel(rng));
            sounds.classes.push_back({"sound" + std::to_string(j), file});
        }
        modelio::writeGmmFile(dir_ + "bg.gmm", randomModel(rng));
        modelio::writeClassifierParamFile(dir_ + "speech.txt", {{{"speech", "speech.gmm"}}, "nonspeech.gmm"});
        modelio::writeClassifierParamFile(dir_ + "sounds.txt", sounds);
        modelio::writeModelsConfig(dir_ + "configModels_16s.txt", "speech.txt", "sounds.txt");
        writeForcedParams(speech, levelCue);
    }
};

// The shipped demo model set, as it is in models/demo.
class DemoModelDir : public TempModelDir {
public:
    explicit DemoModelDir(bool speech, bool levelCue = false) {
        for (const auto& entry : std::filesystem::directory_iterator(TARNEL_DEMO_MODELS_DIR)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".gmm" || ext == ".txt") {
                std::filesystem::copy_file(entry.path(), dir_ + entry.path().filename().string());
            }
        }
        writeForcedParams(speech, levelCue);
    }
};

}  // namespace engine_bench
