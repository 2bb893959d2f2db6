// Runs a given number of frames of one workload, so that a count of the guest
// instructions a program executes under qemu-user, taken at two frame counts,
// gives the cost of one frame (bench/arm/count_instructions.sh):
//   count_driver speech|nonspeech|chain FRAMES
//   speech, nonspeech  audioClassifierCalcFrm with the engine benchmark's models
//                      and tuning values that force every frame down that path
//   chain              the front-end benchmark's chain, PCM to the 24 features
// Prints the vector level the kernels ran at (CLASSIFIER_MAX_SIMD caps it) and
// a digest of the outputs, which keeps the work from being optimised away and
// shows that every level computed the same. Exit status 2 for bad arguments, 1
// when an engine frame took the other path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classifier/audio_classifier.h"
#include "simd/targets.h"

#include "bench_frontend.h"
#include "bench_models.h"

namespace {

// FNV-1a over the outputs: equal digests at every level, whatever the level.
struct Digest {
    uint64_t h = 14695981039346656037ull;
    void add(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    }
};

int runEngine(bool speech, long frames, Digest& d) {
    engine_bench::ModelDir models(speech);
    audioclassifier* a = nullptr;
    audioClassifierInit(&a, engine_bench::kFrameLen, 62, 10, engine_bench::kNumCeps, models.dir().c_str(),
                        "configModels_16s.txt", "params.txt");
    // The marks go to standard output at the same cost on every level.
    audioClassifierSetFrameMarks(a, 0);
    const std::vector<int16_t>& samples = engine_bench::audio();
    const size_t count = samples.size() / engine_bench::kFrameLen;
    std::vector<int32_t> vad(62);
    for (long f = 0; f < frames; ++f) {
        audioClassifierCalcFrm(samples.data() + static_cast<size_t>(f) % count * engine_bench::kFrameLen, a);
    }
    audioClassifierGetFrameVad(a, vad.data());
    d.add(vad.data(), vad.size() * sizeof(vad[0]));
    std::vector<int32_t> llr(static_cast<size_t>(audioClassifierGetNumClasses(a)));
    audioClassifierGetBackgroundLlr(llr.data(), a);
    d.add(llr.data(), llr.size() * sizeof(llr[0]));
    const int32_t state = audioClassifierGetSpeechState(a);
    d.add(&state, sizeof(state));
    audioClassifierFree(a);
    if (frames > 0 && state != (speech ? 1 : -1)) {
        std::fprintf(stderr, "count_driver: a frame took the other path\n");
        return 1;
    }
    return 0;
}

void runChain(long frames, Digest& d) {
    frontend_bench::FrontEnd fe;
    const auto& audio = frontend_bench::frames();
    for (long f = 0; f < frames; ++f) {
        fe.chain(audio[static_cast<size_t>(f) % audio.size()].data());
        d.add(fe.features.data(), sizeof(fe.features));
    }
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long frames = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (argc != 3 || end == argv[2] || *end != '\0' || frames < 0) {
        std::fprintf(stderr, "usage: count_driver speech|nonspeech|chain FRAMES\n");
        return 2;
    }
    Digest d;
    int status = 0;
    if (std::strcmp(argv[1], "speech") == 0 || std::strcmp(argv[1], "nonspeech") == 0) {
        status = runEngine(std::strcmp(argv[1], "speech") == 0, frames, d);
    } else if (std::strcmp(argv[1], "chain") == 0) {
        runChain(frames, d);
    } else {
        std::fprintf(stderr, "count_driver: unknown workload %s\n", argv[1]);
        return 2;
    }
    std::printf("%s %s %ld frames digest %016llx\n", classifier::classifierSimdTargetName(), argv[1], frames,
                static_cast<unsigned long long>(d.h));
    return status;
}
