// The streaming API's overhead over the frame API, measured on the demo clip
// with the demo models: one iteration classifies the whole 11 s clip, through
// the frame API at 8000 Hz (128-sample frames, speech state read per frame) or
// through a stream fed the same clip at 48 kHz as float in 100 ms pieces
// (resampling, framing, segmenting and block reports included). Beside them
// the WebRTC voice activity detector on the same 48 kHz audio (10 ms frames),
// and on its 8000 Hz version. At the end the run prints the overhead
// (stream - frame API) as a ratio to the detector's cost for the 48 kHz audio.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_stream.h"
#include "classifier/resampler.h"
#include "support/ratio_reporter.h"
#include "webrtc_vad_api.h"

namespace {

const std::string kModels = TARNEL_DEMO_MODELS_DIR;
constexpr int32_t kRate = 48000;

std::vector<int16_t> readClip() {
    std::ifstream in(kModels + "/clip.wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A canonical 44-byte header: the clip is written by our own script.
    std::vector<int16_t> pcm((bytes.size() - 44) / 2);
    std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
    return pcm;
}

const std::vector<int16_t>& clip8k() {
    static const std::vector<int16_t> pcm = readClip();
    return pcm;
}

const std::vector<int16_t>& clip48k() {
    static const std::vector<int16_t> pcm = [] {
        ClassifierResampler* r = nullptr;
        classifierResamplerOpen(&r, 8000, kRate, nullptr, 0);
        std::vector<float> in;
        for (int16_t v : clip8k()) in.push_back(static_cast<float>(v) / 32768.0f);
        std::vector<int16_t> out;
        const int16_t* p = nullptr;
        size_t n = 0;
        classifierResamplerProcess(r, in.data(), in.size(), &p, &n);
        out.insert(out.end(), p, p + n);
        classifierResamplerProcess(r, nullptr, 0, &p, &n);
        out.insert(out.end(), p, p + n);
        classifierResamplerFree(r);
        return out;
    }();
    return pcm;
}

void BM_FrameApi8k(benchmark::State& state) {
    audioclassifier* a = nullptr;
    if (audioClassifierOpen(&a, 128, 63, 10, 12, kModels.c_str(), "configModels_16s.txt", "params.txt", nullptr,
                            0) != 0) {
        state.SkipWithError("demo models refused");
        return;
    }
    audioClassifierSetFrameMarks(a, 0);
    const std::vector<int16_t>& pcm = clip8k();
    for (auto _ : state) {
        int32_t speech = 0;
        for (size_t f = 0; (f + 1) * 128 <= pcm.size(); ++f) {
            audioClassifierCalcFrm(pcm.data() + f * 128, a);
            speech += audioClassifierGetSpeechState(a) == 1;
        }
        benchmark::DoNotOptimize(speech);
    }
    audioClassifierFree(a);
}

void BM_Stream48kFloat(benchmark::State& state) {
    ClassifierStream* s = nullptr;
    if (classifierStreamOpen(&s, kModels.c_str(), kRate, nullptr, nullptr, 0) != 0) {
        state.SkipWithError("demo models refused");
        return;
    }
    std::vector<float> audio;
    for (int16_t v : clip48k()) audio.push_back(static_cast<float>(v) / 32768.0f);
    constexpr size_t kPiece = kRate / 10;  // 100 ms
    ClassifierStreamSegment seg;
    ClassifierStreamBlock block;
    for (auto _ : state) {
        int64_t events = 0;
        for (size_t at = 0; at < audio.size(); at += kPiece) {
            classifierStreamPushFloat(s, audio.data() + at, static_cast<int64_t>(std::min(kPiece, audio.size() - at)));
            while (classifierStreamNextSegment(s, &seg)) ++events;
            while (classifierStreamNextBlock(s, &block)) ++events;
        }
        benchmark::DoNotOptimize(events);
    }
    classifierStreamFree(s);
}

void vadBench(benchmark::State& state, const std::vector<int16_t>& pcm, int rate) {
    WebRtcVadInst* vad = WebRtcVad_Create();
    if (vad == nullptr || WebRtcVad_Init(vad) != 0 || WebRtcVad_set_mode(vad, 2) != 0) {
        state.SkipWithError("WebRTC VAD did not start");
        WebRtcVad_Free(vad);
        return;
    }
    const size_t frame = static_cast<size_t>(rate / 100);  // 10 ms
    for (auto _ : state) {
        int speech = 0;
        for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
            speech += WebRtcVad_Process(vad, rate, pcm.data() + at, frame);
        }
        benchmark::DoNotOptimize(speech);
    }
    WebRtcVad_Free(vad);
}

void BM_WebRtcVad48k(benchmark::State& state) { vadBench(state, clip48k(), kRate); }
void BM_WebRtcVad8k(benchmark::State& state) { vadBench(state, clip8k(), 8000); }

BENCHMARK(BM_FrameApi8k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stream48kFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebRtcVad48k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebRtcVad8k)->Unit(benchmark::kMicrosecond);

// Prints the overhead ratio after the table (medians when repeated).
class RatioReporter : public tarnel_bench::TimeKeepingReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto get = [&](const char* name) { return time(name); };
        const double overhead = get("BM_Stream48kFloat") - get("BM_FrameApi8k");
        GetOutputStream() << "\nstream overhead over the frame API, per 11 s clip: " << overhead << " us\n"
                          << "overhead / WebRTC VAD on the same 48 kHz audio: " << overhead / get("BM_WebRtcVad48k")
                          << " (goal: <= 1)\n"
                          << "overhead / WebRTC VAD on its 8 kHz version: " << overhead / get("BM_WebRtcVad8k")
                          << "\n";
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
