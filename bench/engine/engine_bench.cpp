// Nanoseconds per audioClassifierCalcFrm with realistic models (speech and
// non-speech GMMs of 32 components over 24 dimensions, 5 background classes of
// 32 components), for a speech frame and a non-speech frame, and the GMM scoring
// per component; beside them the WebRTC voice activity detector on the same
// 8 kHz audio. The same two frames run with the model set shipped in
// models/demo, at whatever sizes it has. At the end the run prints our frame
// costs as ratios to the detector's cost for 16 ms of audio (one 128-sample frame).
#include <cstdint>
#include <cstdio>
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

#include "bench_models.h"
#include "support/ratio_reporter.h"
#include "webrtc_vad_api.h"

namespace {

using engine_bench::audio;
using engine_bench::DemoModelDir;
using engine_bench::kDim;
using engine_bench::kFrameLen;
using engine_bench::kMix;
using engine_bench::kNumCeps;
using engine_bench::kSampleRate;
using engine_bench::ModelDir;

template <typename Models>
void frameBench(benchmark::State& state, bool speech, bool levelCue = false) {
    Models models(speech, levelCue);
    audioclassifier* a = nullptr;
    audioClassifierInit(&a, kFrameLen, 62, 10, kNumCeps, models.dir().c_str(), "configModels_16s.txt", "params.txt");
    const std::vector<int16_t>& samples = audio();
    const size_t frames = samples.size() / kFrameLen;
    size_t n = 0;
    if (levelCue) {
        // The cue holds back a stream's first frame, which has no past level;
        // one pass over the audio starts the hangover that keeps the rest speech.
        for (; n < frames; ++n) {
            audioClassifierCalcFrm(samples.data() + n * kFrameLen, a);
        }
        n = 0;
    }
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
// The same frames with the level cue on: its frame level and trackers.
void BM_EngineSpeechFrameLevelCue(benchmark::State& state) { frameBench<ModelDir>(state, true, true); }
void BM_EngineNonspeechFrameLevelCue(benchmark::State& state) { frameBench<ModelDir>(state, false, true); }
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
BENCHMARK(BM_EngineSpeechFrameLevelCue);
BENCHMARK(BM_EngineNonspeechFrameLevelCue);
BENCHMARK(BM_DemoModelsSpeechFrame);
BENCHMARK(BM_DemoModelsNonspeechFrame);
BENCHMARK(BM_GmmScoringPerComponent);
BENCHMARK(BM_LogGaussSingleScalar);
BENCHMARK(BM_WebRtcVad)->Arg(80)->Arg(160);

// Console output plus the ratios of the target, from the same run.
class RatioReporter : public tarnel_bench::TimeKeepingReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto get = [&](const char* name) { return time(name); };
        // Detector cost for 16 ms: per-sample cost of its 20 ms frames times 128.
        const double vad16ms = get("BM_WebRtcVad/160") / 160.0 * kFrameLen;
        GetOutputStream() << "\nWebRTC VAD per 16 ms of audio: " << vad16ms << " ns\n"
                          << "speech frame / VAD 16 ms: " << get("BM_EngineSpeechFrame") / vad16ms
                          << " (goal at the widest level: <= 0.5)\n"
                          << "non-speech frame / VAD 16 ms: " << get("BM_EngineNonspeechFrame") / vad16ms
                          << " (goal at the widest level: <= 1)\n"
                          << "shipped demo models, speech frame / VAD 16 ms: "
                          << get("BM_DemoModelsSpeechFrame") / vad16ms << " (goal: <= 1)\n"
                          << "shipped demo models, non-speech frame / VAD 16 ms: "
                          << get("BM_DemoModelsNonspeechFrame") / vad16ms << "\n"
                          << "level cue, speech frame with / without: "
                          << get("BM_EngineSpeechFrameLevelCue") / get("BM_EngineSpeechFrame")
                          << " (goal: <= 1.03; run with --benchmark_enable_random_interleaving=true and "
                             "repetitions for interleaved runs)\n"
                          << "level cue, non-speech frame with / without: "
                          << get("BM_EngineNonspeechFrameLevelCue") / get("BM_EngineNonspeechFrame")
                          << " (goal: <= 1.03)\n";
    }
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
