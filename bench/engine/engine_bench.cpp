// Nanoseconds per audioClassifierCalcFrm with realistic models (speech and
// non-speech GMMs of 32 components over 24 dimensions, 5 background classes of
// 32 components), for a speech frame and a non-speech frame, and the GMM scoring
// per component; beside them the WebRTC voice activity detector on the same
// 8 kHz audio. The same two frames run with the model set shipped in
// models/demo, at whatever sizes it has. At the end the run prints our frame
// costs as ratios to the detector's cost for 16 ms of audio (one 128-sample frame).
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "classifier/audio_classifier.h"
#include "classifier/gmm.h"
#include "modelio/model_writer.h"

#include "webrtc_vad_api.h"

namespace {

constexpr int32_t kFrameLen = 128;
constexpr int32_t kNumCeps = 12;
constexpr int32_t kDim = 2 * kNumCeps;
constexpr int32_t kMix = 32;
constexpr int kSampleRate = 8000;

// Two seconds of voiced-speech-like audio: a glide of harmonics under a
// syllable envelope with noise, and pauses of low noise.
const std::vector<int16_t>& audio() {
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

modelio::GmmModel randomModel(std::mt19937& rng) {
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
    void writeForcedParams(bool speech) const {
        modelio::TuningValues t;
        t.thresholdSpeech = speech ? INT32_MIN + 1 : INT32_MAX;
        t.thresholdNonspeech = speech ? INT32_MIN : INT32_MAX;
        std::filesystem::remove(dir_ + "params.txt");
        modelio::writeParamFile(dir_ + "params.txt", t);
    }

    std::string dir_;
};

// A model directory with the realistic models.
class ModelDir : public TempModelDir {
public:
    explicit ModelDir(bool speech) {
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
        writeForcedParams(speech);
    }
};

// The shipped demo model set, as it is in models/demo.
class DemoModelDir : public TempModelDir {
public:
    explicit DemoModelDir(bool speech) {
        for (const auto& entry : std::filesystem::directory_iterator(TARNEL_DEMO_MODELS_DIR)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".gmm" || ext == ".txt") {
                std::filesystem::copy_file(entry.path(), dir_ + entry.path().filename().string());
            }
        }
        writeForcedParams(speech);
    }
};

template <typename Models>
void frameBench(benchmark::State& state, bool speech) {
    Models models(speech);
    audioclassifier* a = nullptr;
    audioClassifierInit(&a, kFrameLen, 62, 10, kNumCeps, models.dir().c_str(), "configModels_16s.txt", "params.txt");
    const std::vector<int16_t>& samples = audio();
    const size_t frames = samples.size() / kFrameLen;
    size_t n = 0;
    for (auto _ : state) {
        audioClassifierCalcFrm(samples.data() + n * kFrameLen, a);
        n = n + 1 == frames ? 0 : n + 1;
    }
    if (audioClassifierGetSpeechState(a) != (speech ? 1 : -1)) {
        state.SkipWithError("frame took the other path");
    }
    audioClassifierFree(a);
}

void BM_EngineSpeechFrame(benchmark::State& state) { frameBench<ModelDir>(state, true); }
void BM_EngineNonspeechFrame(benchmark::State& state) { frameBench<ModelDir>(state, false); }
void BM_DemoModelsSpeechFrame(benchmark::State& state) { frameBench<DemoModelDir>(state, true); }
void BM_DemoModelsNonspeechFrame(benchmark::State& state) { frameBench<DemoModelDir>(state, false); }

// One 32-component model over 24 dimensions; items are components.
void BM_GmmScoringPerComponent(benchmark::State& state) {
    ModelDir models(true);
    Gmm_16s* g = nullptr;
    gmmInit(&g, "speech", (models.dir() + "speech.gmm").c_str());
    std::vector<int16_t> x(kDim);
    std::mt19937 rng(3);
    for (auto& v : x) v = static_cast<int16_t>(rng() % 4000) - 2000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gmmCalcFrame(g, x.data(), 10));
        x[0] = static_cast<int16_t>(x[0] + 1);
    }
    state.SetItemsProcessed(state.iterations() * kMix);
    gmmFree(g);
}

// The scalar component score alone, for comparison with the model path.
void BM_LogGaussSingleScalar(benchmark::State& state) {
    std::vector<int16_t> x(kDim, 300), mean(kDim, -200), prec(kDim, 100);
    int32_t out = 0;
    for (auto _ : state) {
        logGaussSingle_16s32s(x.data(), mean.data(), prec.data(), kDim, &out, -1000, 10);
        benchmark::DoNotOptimize(out);
        x[0] = static_cast<int16_t>(x[0] + 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// The detector at 8 kHz on frames of range(0) samples (80 = 10 ms, 160 = 20 ms),
// aggressiveness mode 2.
void BM_WebRtcVad(benchmark::State& state) {
    const size_t frameLength = static_cast<size_t>(state.range(0));
    WebRtcVadInst* vad = WebRtcVad_Create();
    if (vad == nullptr || WebRtcVad_Init(vad) != 0 || WebRtcVad_set_mode(vad, 2) != 0) {
        state.SkipWithError("WebRTC VAD set-up failed");
        return;
    }
    const std::vector<int16_t>& samples = audio();
    const size_t frames = samples.size() / frameLength;
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WebRtcVad_Process(vad, kSampleRate, samples.data() + n * frameLength, frameLength));
        n = n + 1 == frames ? 0 : n + 1;
    }
    WebRtcVad_Free(vad);
}

BENCHMARK(BM_EngineSpeechFrame);
BENCHMARK(BM_EngineNonspeechFrame);
BENCHMARK(BM_DemoModelsSpeechFrame);
BENCHMARK(BM_DemoModelsNonspeechFrame);
BENCHMARK(BM_GmmScoringPerComponent);
BENCHMARK(BM_LogGaussSingleScalar);
BENCHMARK(BM_WebRtcVad)->Arg(80)->Arg(160);

// Console output plus the ratios of the target, from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Single runs, or the median when the run repeats.
        for (const Run& r : runs) {
            if (r.error_occurred) {
                continue;
            }
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                ns_[name] = r.GetAdjustedCPUTime();
                medians_.insert(name);
            } else if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
                ns_[name] = r.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto get = [&](const char* name) { return ns_.count(name) ? ns_[name] : NAN; };
        // Detector cost for 16 ms: per-sample cost of its 20 ms frames times 128.
        const double vad16ms = get("BM_WebRtcVad/160") / 160.0 * kFrameLen;
        GetOutputStream() << "\nWebRTC VAD per 16 ms of audio: " << vad16ms << " ns\n"
                          << "speech frame / VAD 16 ms: " << get("BM_EngineSpeechFrame") / vad16ms
                          << " (target <= 1)\n"
                          << "non-speech frame / VAD 16 ms: " << get("BM_EngineNonspeechFrame") / vad16ms
                          << " (target <= 2)\n"
                          << "shipped demo models, speech frame / VAD 16 ms: "
                          << get("BM_DemoModelsSpeechFrame") / vad16ms << "\n"
                          << "shipped demo models, non-speech frame / VAD 16 ms: "
                          << get("BM_DemoModelsNonspeechFrame") / vad16ms << "\n";
    }

private:
    std::map<std::string, double> ns_;  // CPU nanoseconds per iteration
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Speech frames print a character each; keep them out of the report.
    std::ofstream report("/dev/stdout");
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
