// Runs a given number of frames of one workload, so that a count of the guest
// instructions a program executes under qemu-user, taken at two frame counts,
// gives the cost of one frame (bench/arm/count_instructions.sh):
//   count_driver WORKLOAD FRAMES
//   speech, nonspeech  audioClassifierCalcFrm with the engine benchmark's models
//                      and tuning values that force every frame down that path
//   demo-speech, demo-nonspeech   the same with the shipped demo models
//   speech-cue, nonspeech-cue     speech / nonspeech with the level cue on: its
//                      frame level and trackers on top of the same frame
//   chain              the front-end benchmark's chain, PCM to the 24 features
//   webrtc10, webrtc20, webrtc30  the WebRTC voice activity detector (mode 3,
//                      8 kHz) on the engine's audio in frames of 10, 20 or 30 ms,
//                      from the target's libwebrtc_audio_processing.so.1
// Prints the vector level the kernels ran at (CLASSIFIER_MAX_SIMD caps it) and
// a digest of the outputs, which keeps the work from being optimised away and
// shows that every level computed the same; then "mark <address>" (see
// countMark) and one line per loaded object,
// "map <first> <last> <base> <path>": the guest addresses of its code and its
// load address, for the counter's address filter and profile. Exit status 2 for bad arguments, 1
// when an engine frame took the other path or the detector failed.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/audio_classifier.h"
#include "simd/targets.h"

#include "bench_frontend.h"
#include "bench_models.h"
#include "webrtc_vad_api.h"

// Called before the first counted frame and after the last: the counter counts
// only the instructions between its two calls, so that nothing of the set-up
// (models written and read, allocations whose cost differs from run to run)
// reaches the figure. Its address is printed as "mark <address>".
extern "C" __attribute__((noinline)) void countMark() { asm volatile(""); }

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

template <typename Models>
int runEngine(bool speech, long frames, Digest& d, bool levelCue = false) {
    Models models(speech, levelCue);
    audioclassifier* a = nullptr;
    audioClassifierInit(&a, engine_bench::kFrameLen, 62, 10, engine_bench::kNumCeps, models.dir().c_str(),
                        "configModels_16s.txt", "params.txt");
    // The marks go to standard output at the same cost on every level.
    audioClassifierSetFrameMarks(a, 0);
    const std::vector<int16_t>& samples = engine_bench::audio();
    const size_t count = samples.size() / engine_bench::kFrameLen;
    std::vector<int32_t> vad(62);
    if (levelCue) {
        // The cue holds back a stream's first frame, which has no past level;
        // one uncounted pass over the audio starts the hangover that keeps the
        // rest speech, as in the engine benchmark.
        for (size_t f = 0; f < count; ++f) {
            audioClassifierCalcFrm(samples.data() + f * engine_bench::kFrameLen, a);
        }
    }
    countMark();
    for (long f = 0; f < frames; ++f) {
        audioClassifierCalcFrm(samples.data() + static_cast<size_t>(f) % count * engine_bench::kFrameLen, a);
    }
    countMark();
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
    countMark();
    for (long f = 0; f < frames; ++f) {
        fe.chain(audio[static_cast<size_t>(f) % audio.size()].data());
        d.add(fe.features.data(), sizeof(fe.features));
    }
    countMark();
}

// The detector's entry points, looked up in the target's library at run time:
// the driver then builds where that library is missing, and only this workload
// needs it.
struct WebRtcVad {
    void* library = dlopen("libwebrtc_audio_processing.so.1", RTLD_NOW | RTLD_LOCAL);
    // F is named through decltype, never by taking the function's address: the
    // address would be a link-time reference to the library the driver only
    // opens at run time.
    template <typename F>
    F* get(const char* name) const {
        return library != nullptr ? reinterpret_cast<F*>(dlsym(library, name)) : nullptr;
    }
    decltype(&WebRtcVad_Create) create = get<decltype(WebRtcVad_Create)>("WebRtcVad_Create");
    decltype(&WebRtcVad_Init) init = get<decltype(WebRtcVad_Init)>("WebRtcVad_Init");
    decltype(&WebRtcVad_set_mode) setMode = get<decltype(WebRtcVad_set_mode)>("WebRtcVad_set_mode");
    decltype(&WebRtcVad_Process) process = get<decltype(WebRtcVad_Process)>("WebRtcVad_Process");
    decltype(&WebRtcVad_Free) free = get<decltype(WebRtcVad_Free)>("WebRtcVad_Free");
    WebRtcVad() = default;
    WebRtcVad(const WebRtcVad&) = delete;
    WebRtcVad& operator=(const WebRtcVad&) = delete;
    ~WebRtcVad() {
        if (library != nullptr) dlclose(library);
    }
    bool usable() const { return create && init && setMode && process && free; }
};

// frames frames of `ms` milliseconds, cycling through the whole frames of the
// engine's audio; the decisions go into the digest.
int runWebRtc(long ms, long frames, Digest& d) {
    const WebRtcVad api;
    if (!api.usable()) {
        std::fprintf(stderr, "count_driver: libwebrtc_audio_processing.so.1 not found: %s\n", dlerror());
        return 1;
    }
    WebRtcVadInst* vad = api.create();
    constexpr int kMode = 3;  // the most aggressive
    if (vad == nullptr || api.init(vad) != 0 || api.setMode(vad, kMode) != 0) {
        std::fprintf(stderr, "count_driver: WebRTC VAD set-up failed\n");
        return 1;
    }
    const size_t frameLength = static_cast<size_t>(engine_bench::kSampleRate / 1000 * ms);
    const std::vector<int16_t>& samples = engine_bench::audio();
    const size_t count = samples.size() / frameLength;
    int status = 0;
    countMark();
    for (long f = 0; f < frames; ++f) {
        const int speech = api.process(vad, engine_bench::kSampleRate,
                                       samples.data() + static_cast<size_t>(f) % count * frameLength, frameLength);
        if (speech < 0) status = 1;
        d.add(&speech, sizeof speech);
    }
    countMark();
    api.free(vad);
    return status;
}

// "map <first> <last> <base> <path>": the lowest and highest address of each
// loaded object's executable segments, and the address its symbols are
// relative to.
int printMap(dl_phdr_info* info, size_t, void*) {
    uintptr_t first = UINTPTR_MAX;
    uintptr_t last = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && ph.p_memsz > 0) {
            const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            first = start < first ? start : first;
            last = start + ph.p_memsz - 1 > last ? start + ph.p_memsz - 1 : last;
        }
    }
    if (first <= last) {
        const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "main";
        std::printf("map 0x%llx 0x%llx 0x%llx %s\n", static_cast<unsigned long long>(first),
                    static_cast<unsigned long long>(last), static_cast<unsigned long long>(info->dlpi_addr), name);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long frames = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (argc != 3 || end == argv[2] || *end != '\0' || frames < 0) {
        std::fprintf(stderr, "usage: count_driver speech|nonspeech|speech-cue|nonspeech-cue|demo-speech|demo-nonspeech|chain|"
                             "webrtc10|webrtc20|webrtc30 FRAMES\n");
        return 2;
    }
    const std::string workload = argv[1];
    Digest d;
    int status = 0;
    if (workload == "speech" || workload == "nonspeech") {
        status = runEngine<engine_bench::ModelDir>(workload == "speech", frames, d);
    } else if (workload == "speech-cue" || workload == "nonspeech-cue") {
        status = runEngine<engine_bench::ModelDir>(workload == "speech-cue", frames, d, true);
    } else if (workload == "demo-speech" || workload == "demo-nonspeech") {
        status = runEngine<engine_bench::DemoModelDir>(workload == "demo-speech", frames, d);
    } else if (workload == "chain") {
        runChain(frames, d);
    } else if (workload == "webrtc10" || workload == "webrtc20" || workload == "webrtc30") {
        status = runWebRtc(std::strtol(workload.c_str() + 6, nullptr, 10), frames, d);
    } else {
        std::fprintf(stderr, "count_driver: unknown workload %s\n", argv[1]);
        return 2;
    }
    std::printf("%s %s %ld frames digest %016llx\n", classifier::classifierSimdTargetName(), argv[1], frames,
                static_cast<unsigned long long>(d.h));
    // The code address: a 32-bit ARM function pointer has bit 0 set for Thumb code.
    std::printf("mark 0x%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&countMark) & ~uintptr_t{1}));
    dl_iterate_phdr(printMap, nullptr);
    return status;
}
