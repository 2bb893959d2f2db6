// The streaming API over the frame API: input pieces -> float -> resampler ->
// 8000 Hz int16 -> 128-sample frames -> engine; per frame the speech decision
// goes to the segment joiner, per block of frames the getters are read as
// tarnel-classify reads them. Everything is done in fixed-size pieces, so
// memory does not grow with the stream.
#include "classifier/classifier_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "classifier/speech_segments.h"

namespace {

// Frame f starts at engine sample f * 128. sampleOf and secondsOf depend on this length and on
// kEngineRate.
constexpr int32_t kFrameLen = 128;     // 16 ms at 8000 Hz
constexpr int32_t kEngineRate = 8000;  // the front-end's rate
constexpr int32_t kNumCeps = 12;
// Names of the files that audioClassifierOpen reads from the stream's model directory on every
// start.
constexpr const char* kModelsConfig = "configModels_16s.txt";
constexpr const char* kParams = "params.txt";
// Input samples converted per resampler call: bounds the buffers.
constexpr int64_t kPiece = 4096;
// The engine's history count, 30 * blockLen * numBlocks, stays inside 32 bits.
constexpr int32_t kMaxBlockFrames = 3000;
constexpr int32_t kMaxHistoryBlocks = 3000;
// The upper limit for mergeGapMs and minSpeechMs, checked in classifierStreamOpen.
constexpr int32_t kMaxPauseMs = 60000;

// classifierStreamSetSensitivity returns the engine's status unchanged, so the stream's constants
// must equal the engine's; otherwise the build fails here.
static_assert(CLASSIFIER_STREAM_SENSITIVITY_TUNED == AUDIO_CLASSIFIER_SENSITIVITY_TUNED &&
                  CLASSIFIER_STREAM_NO_SUCH_LEVEL == AUDIO_CLASSIFIER_NO_SUCH_LEVEL &&
                  CLASSIFIER_STREAM_NO_OPERATING_POINT == AUDIO_CLASSIFIER_NO_OPERATING_POINT,
              "the stream passes the engine's sensitivity statuses on");

// Lets unique_ptr call audioClassifierFree when the stream is freed or when start replaces the
// engine.
struct EngineDeleter {
    void operator()(audioclassifier* a) const { audioClassifierFree(a); }
};
using Engine = std::unique_ptr<audioclassifier, EngineDeleter>;

struct ResamplerDeleter {
    void operator()(ClassifierResampler* r) const { classifierResamplerFree(r); }
};

// snprintf truncates the text to size - 1 characters and terminates it. A null buffer or a size of
// 0 or less writes nothing.
void writeMessage(char* message, int32_t size, const std::string& text) {
    if (message != nullptr && size > 0) {
        std::snprintf(message, static_cast<size_t>(size), "%s", text.c_str());
    }
}

}  // namespace

// The opaque handle of the C API. directory, inputRate, config, resampler and sensitivity are set
// on open; start rebuilds all the other state.
struct ClassifierStream {
    std::string directory;
    int32_t inputRate = 0;
    ClassifierStreamConfig config{};
    Engine engine;
    std::unique_ptr<ClassifierResampler, ResamplerDeleter> resampler;
    std::vector<std::string> classNames;
    int32_t sensitivity = AUDIO_CLASSIFIER_SENSITIVITY_TUNED;  // kept across resets
    int32_t broken = 0;  // a status every call returns until a reset succeeds
    // Set by classifierStreamFlush. From then on, pushes return CLASSIFIER_STREAM_FLUSHED until a
    // reset succeeds.
    bool flushed = false;

    // Float scratch buffer, refilled for each resampler call; push never takes more than kPiece
    // samples at a time, so it is never overrun.
    std::vector<float> piece = std::vector<float>(kPiece);
    std::array<int16_t, kFrameLen> frame{};
    // Number of resampled samples waiting in frame; it stays below kFrameLen between calls.
    int32_t frameFill = 0;
    int64_t frames = 0;  // whole frames processed

    // The block being filled: its first frame, its frames so far and how many of them were speech.
    int64_t blockFirst = 0;
    int32_t blockFrames = 0;
    int32_t blockSpeech = 0;
    // meansQ10 holds one background ratio per class. frameLevels holds one level per frame of a
    // full block.
    std::vector<int32_t> meansQ10;
    std::vector<float> frameLevels;

    ClassifierSegmentJoiner joiner{};
    std::deque<ClassifierStreamSegment> segments;
    // Onsets: a segment is queued here once it is long enough to be kept,
    // which it stays however it ends; announcedFirst is the first frame of
    // the last one queued, so that each segment has exactly one.
    std::deque<ClassifierStreamSegment> onsets;
    // -1 matches no run, because frame indices start at 0.
    int64_t announcedFirst = -1;
    std::deque<ClassifierStreamBlock> blocks;

    // The input sample where engine frame f starts, rounded to the nearest.
    int64_t sampleOf(int64_t f) const {
        // The product is taken in int64 before dividing, and adding half the divisor rounds to the
        // nearest sample. At 44100 Hz, frame 1 gives (5644800 + 4000) / 8000 = 706.
        const int64_t scaled = f * kFrameLen * inputRate;
        return (scaled + kEngineRate / 2) / kEngineRate;
    }
    // Frame 125 gives 125 * 128 / 8000 = 2.0 s.
    static double secondsOf(int64_t f) { return static_cast<double>(f) * kFrameLen / kEngineRate; }

    // Shared by open and reset. It reopens the engine from disk and empties every queue and
    // counter. On failure it stores the status in broken, so every later call returns it until a
    // later start succeeds.
    int32_t start(char* message, int32_t messageSize) {
        // The old engine is freed before the new one opens. If the open fails, the stream has no
        // engine, and classifierStreamSetSensitivity checks for that.
        engine.reset();
        classNames.clear();
        audioclassifier* raw = nullptr;
        const int32_t status = audioClassifierOpen(&raw, kFrameLen, config.blockFrames, config.historyBlocks,
                                                   kNumCeps, directory.c_str(), kModelsConfig, kParams, message,
                                                   messageSize);
        if (status != CLASSIFIER_FILE_OK) {
            broken = status;
            return status;
        }
        engine.reset(raw);
        audioClassifierSetFrameMarks(raw, 0);
        // The level chosen before a reset holds after it, if the models on
        // disk still have it.
        if (const int32_t status = audioClassifierSetSensitivity(raw, sensitivity)) {
            writeMessage(message, messageSize,
                         "the models in " + directory + " have no operating point for sensitivity " +
                             std::to_string(sensitivity));
            // The stream is left without an engine, the same as when the open fails.
            engine.reset();
            broken = status;
            return status;
        }
        const int32_t numClasses = audioClassifierGetNumClasses(raw);
        // Class names have at most 51 characters (audio_classifier.h).
        char name[64];
        // classNames is filled in class order, so index k matches classifierStreamClassName(k) and
        // meansQ10[k].
        for (int32_t k = 0; k < numClasses; ++k) {
            audioClassifierGetClassName(k, name, raw);
            classNames.emplace_back(name);
        }
        meansQ10.assign(static_cast<size_t>(numClasses), 0);
        frameLevels.assign(static_cast<size_t>(config.blockFrames), 0.0f);
        // Drops the samples the resampler still holds from before a reset.
        classifierResamplerClear(resampler.get());
        // With 16 ms frames, 300 ms gives 19 frames (18.75 rounded) and 100 ms gives 6 (6.25
        // rounded).
        classifierSegmentsInit(&joiner, classifierSegmentsMsToFrames(config.mergeGapMs),
                               classifierSegmentsMsToFrames(config.minSpeechMs));
        segments.clear();
        onsets.clear();
        announcedFirst = -1;
        blocks.clear();
        frameFill = 0;
        frames = 0;
        blockFirst = 0;
        blockFrames = 0;
        blockSpeech = 0;
        flushed = false;
        broken = 0;
        return 0;
    }

    // Keeps the frame range and adds its input-sample and seconds equivalents.
    ClassifierStreamSegment toStream(const ClassifierSegment& s) const {
        return ClassifierStreamSegment{sampleOf(s.firstFrame), sampleOf(s.endFrame), secondsOf(s.firstFrame),
                                       secondsOf(s.endFrame),  s.firstFrame,         s.endFrame};
    }

    void queueSegment(const ClassifierSegment& s) { segments.push_back(toStream(s)); }

    // The open segment, the first time it holds minFrames frames (joined
    // pauses included, as the joiner counts them): from then on it is kept.
    void queueOnset() {
        // Queues an onset only when a run is open, it was not announced before, and it has reached
        // minFrames. A new run always starts at a later frame than the last one announced, so
        // comparing firstFrame is enough.
        if (joiner.open == 0 || joiner.run.firstFrame == announcedFirst ||
            joiner.run.endFrame - joiner.run.firstFrame < joiner.minFrames) {
            return;
        }
        announcedFirst = joiner.run.firstFrame;
        onsets.push_back(toStream(joiner.run));
    }

    // The order of steps matters. The frame is classified first. A speech frame after a long
    // enough pause closes the old run before it opens the new one, so the old segment is queued
    // before the new run's onset. The block is queued only after its counters include this frame.
    void processFrame() {
        audioclassifier* a = engine.get();
        audioClassifierCalcFrm(frame.data(), a);
        // Any speech state other than 1 counts as non-speech.
        const int32_t speech = audioClassifierGetSpeechState(a) == 1 ? 1 : 0;
        ClassifierSegment done;
        if (classifierSegmentsPush(&joiner, speech, &done)) {
            queueSegment(done);
        }
        queueOnset();
        blockSpeech += speech;
        ++blockFrames;
        ++frames;
        if (blockFrames == config.blockFrames) {
            queueBlock();
        }
    }

    // The provider's reads after a block: its frames are at positions
    // 0 .. blockFrames - 1 of the frame ring, since every block starts at 0.
    void queueBlock() {
        // Called only when blockFrames > 0, either from a full block or from flush, so the mean
        // below never divides by zero.
        const audioclassifier* a = engine.get();
        const float offset = a->dB_offset;
        ClassifierStreamBlock b{};
        b.firstFrame = blockFirst;
        b.frames = blockFrames;
        b.speechFrames = blockSpeech;
        b.startSample = sampleOf(blockFirst);
        b.endSample = sampleOf(blockFirst + blockFrames);
        b.startSeconds = secondsOf(blockFirst);
        b.endSeconds = secondsOf(blockFirst + blockFrames);
        audioClassifierGetFrameLevel(a, frameLevels.data());
        // Mean energy of the block's frames, back from their levels.
        double energy = 0.0;
        // The levels are in dB plus offset, so each is turned back into energy and the energies
        // are averaged. For two frames at offset + 0 and offset + 10 dB the energies are 1 and 10,
        // their mean is 5.5, and the result is 7.4 dB before the shift, not the 5 dB that
        // averaging the levels would give.
        for (int32_t f = 0; f < blockFrames; ++f) {
            energy += std::pow(10.0, (static_cast<double>(frameLevels[static_cast<size_t>(f)]) - offset) / 10.0);
        }
        b.levelDbfs = static_cast<float>(10.0 * std::log10(energy / blockFrames) + CLASSIFIER_DBFS_SHIFT);
        b.overallDbfs = classifierLevelDbfs(audioClassifierGetOverallLevel(a), offset);
        b.speechDbfs = classifierLevelDbfs(audioClassifierGetSpeechLevel(a), offset);
        b.nonspeechDbfs = classifierLevelDbfs(audioClassifierGetNonspeechLevel(a), offset);
        // All ratios 0 is the engine's "too few non-speech frames"; otherwise a
        // ratio of exactly 0 is a real mean and competes like any other.
        audioClassifierGetBackgroundLlr(meansQ10.data(), a);
        // -1 means no leading class, and leadingRatio keeps its zero value.
        b.leadingClass = -1;
        if (std::any_of(meansQ10.begin(), meansQ10.end(), [](int32_t v) { return v != 0; })) {
            // On a tie, max_element returns the first maximum, so the lower class index wins. A
            // Q10 mean of 1536 gives a ratio of 1.5.
            const auto top = std::max_element(meansQ10.begin(), meansQ10.end());
            b.leadingClass = static_cast<int32_t>(top - meansQ10.begin());
            b.leadingRatio = static_cast<float>(static_cast<double>(*top) / 1024.0);
        }
        blocks.push_back(b);
        // Blocks are contiguous: the next block starts where this one ends.
        blockFirst += blockFrames;
        blockFrames = 0;
        blockSpeech = 0;
    }

    // One resampler call's worth of input (null: the tail).
    int32_t convert(const float* in, size_t n) {
        const int16_t* pcm = nullptr;
        size_t produced = 0;
        // Called with null and 0 from flush, it hands out the resampler's remaining samples. A
        // nonzero status marks the stream broken.
        const int32_t status = classifierResamplerProcess(resampler.get(), in, n, &pcm, &produced);
        if (status != 0) {
            broken = status;
            return status;
        }
        // bad_alloc can come from the queues that processFrame fills. The stream is then marked
        // broken, and the rest of this call's samples are not framed.
        try {
            for (size_t i = 0; i < produced; ++i) {
                frame[static_cast<size_t>(frameFill++)] = pcm[i];
                if (frameFill == kFrameLen) {
                    frameFill = 0;
                    processFrame();
                }
            }
        } catch (const std::bad_alloc&) {
            broken = CLASSIFIER_FILE_OUT_OF_MEMORY;
            return broken;
        }
        return 0;
    }

    // A broken status takes precedence over the flushed state.
    int32_t usable() const {
        if (broken != 0) {
            return broken;
        }
        return flushed ? CLASSIFIER_STREAM_FLUSHED : 0;
    }

    template <typename Sample, typename ToFloat>
    int32_t push(const Sample* samples, int64_t n, ToFloat toFloat) {
        // A null pointer with n of 0 or less is accepted and processes nothing.
        if (samples == nullptr && n > 0) {
            return CLASSIFIER_FILE_BAD_ARGUMENT;
        }
        if (const int32_t status = usable()) {
            return status;
        }
        for (int64_t done = 0; done < n;) {
            // 10000 samples go through in pieces of 4096, 4096 and 1808.
            const int64_t take = std::min(kPiece, n - done);
            std::transform(samples + done, samples + done + take, piece.begin(), toFloat);
            if (const int32_t status = convert(piece.data(), static_cast<size_t>(take))) {
                return status;
            }
            done += take;
        }
        return 0;
    }
};

extern "C" {

ClassifierStreamConfig classifierStreamDefaults(void) {
    // Uses the stream's default settings.
    return ClassifierStreamConfig{63, 10, 300, 100};
}

int32_t classifierStreamOpen(ClassifierStream** out, const char* modelDirectory, int32_t inputRate,
                             const ClassifierStreamConfig* config, char* message, int32_t messageSize) {
    // The message is emptied first, so a success leaves it as "".
    writeMessage(message, messageSize, "");
    // *out stays null on every failure path.
    if (out != nullptr) {
        *out = nullptr;
    }
    if (out == nullptr || modelDirectory == nullptr) {
        writeMessage(message, messageSize, "no place for the stream, or no model directory");
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    const ClassifierStreamConfig c = config != nullptr ? *config : classifierStreamDefaults();
    // Checked before anything is allocated. A block of 0 frames or a history of 3001 blocks is
    // rejected.
    if (c.blockFrames < 1 || c.blockFrames > kMaxBlockFrames || c.historyBlocks < 1 ||
        c.historyBlocks > kMaxHistoryBlocks) {
        writeMessage(message, messageSize,
                     "blocks of " + std::to_string(c.blockFrames) + " frames and a history of " +
                         std::to_string(c.historyBlocks) + " blocks: each must be 1 to 3000");
        return CLASSIFIER_FILE_BAD_GEOMETRY;
    }
    if (c.mergeGapMs < 0 || c.mergeGapMs > kMaxPauseMs || c.minSpeechMs < 0 || c.minSpeechMs > kMaxPauseMs) {
        writeMessage(message, messageSize, "pauses and segment lengths are 0 to 60000 ms");
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    try {
        // Until release, the unique_ptr owns the stream, so every early return frees it and any
        // resampler already attached.
        auto s = std::make_unique<ClassifierStream>();
        s->directory = modelDirectory;
        s->inputRate = inputRate;
        s->config = c;
        ClassifierResampler* r = nullptr;
        // inputRate is not checked here; any status from the resampler is returned as it is.
        if (const int32_t status = classifierResamplerOpen(&r, inputRate, kEngineRate, message, messageSize)) {
            return status;
        }
        s->resampler.reset(r);
        if (const int32_t status = s->start(message, messageSize)) {
            return status;
        }
        *out = s.release();
        return 0;
    } catch (const std::bad_alloc&) {
        writeMessage(message, messageSize, "out of memory for the stream");
        return CLASSIFIER_FILE_OUT_OF_MEMORY;
    }
}

int32_t classifierStreamPushInt16(ClassifierStream* s, const int16_t* samples, int64_t n) {
    if (s == nullptr) {
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    // As a 16-bit file reads as float: v / 32768, exact.
    return s->push(samples, n, [](int16_t v) { return static_cast<float>(v) / 32768.0f; });
}

int32_t classifierStreamPushFloat(ClassifierStream* s, const float* samples, int64_t n) {
    if (s == nullptr) {
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    return s->push(samples, n, [](float v) { return v; });
}

// Runs only once: it processes the resampler's tail, queues a partial block and closes the last
// run. Fewer than 128 samples left in frame are never classified. Later calls return 0.
int32_t classifierStreamFlush(ClassifierStream* s) {
    if (s == nullptr) {
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    if (s->broken != 0) {
        return s->broken;
    }
    if (s->flushed) {
        return 0;
    }
    if (const int32_t status = s->convert(nullptr, 0)) {
        return status;
    }
    try {
        if (s->blockFrames > 0) {
            s->queueBlock();
        }
        ClassifierSegment last;
        // The last run is queued only if the joiner keeps it, that is, if it is at least minFrames
        // long.
        if (classifierSegmentsFinish(&s->joiner, &last)) {
            s->queueSegment(last);
        }
    } catch (const std::bad_alloc&) {
        s->broken = CLASSIFIER_FILE_OUT_OF_MEMORY;
        return s->broken;
    }
    s->flushed = true;
    return 0;
}

int32_t classifierStreamSetSensitivity(ClassifierStream* s, int32_t level) {
    // A stream without an engine is one whose start failed, so broken holds that failure's status.
    if (s == nullptr || !s->engine) {
        return s == nullptr ? CLASSIFIER_FILE_BAD_ARGUMENT : s->broken;
    }
    const int32_t status = audioClassifierSetSensitivity(s->engine.get(), level);
    // Only a level the engine accepts is remembered and carried through later resets.
    if (status == 0) {
        s->sensitivity = level;
    }
    return status;
}

int32_t classifierStreamGetSensitivity(const ClassifierStream* s) {
    return s != nullptr ? s->sensitivity : AUDIO_CLASSIFIER_SENSITIVITY_TUNED;
}

// Reopens the models from disk and keeps the chosen sensitivity. On success, broken and flushed
// are cleared and all queued results are dropped.
int32_t classifierStreamReset(ClassifierStream* s, char* message, int32_t messageSize) {
    writeMessage(message, messageSize, "");
    if (s == nullptr) {
        writeMessage(message, messageSize, "no stream");
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    try {
        return s->start(message, messageSize);
    } catch (const std::bad_alloc&) {
        writeMessage(message, messageSize, "out of memory for the stream");
        s->broken = CLASSIFIER_FILE_OUT_OF_MEMORY;
        return s->broken;
    }
}

// The queues return their entries oldest first and return 0 when empty. Each entry is handed out
// once.
int32_t classifierStreamNextSegment(ClassifierStream* s, ClassifierStreamSegment* out) {
    if (s == nullptr || out == nullptr || s->segments.empty()) {
        return 0;
    }
    *out = s->segments.front();
    s->segments.pop_front();
    return 1;
}

int32_t classifierStreamNextOnset(ClassifierStream* s, ClassifierStreamSegment* out) {
    if (s == nullptr || out == nullptr || s->onsets.empty()) {
        return 0;
    }
    *out = s->onsets.front();
    s->onsets.pop_front();
    return 1;
}

int32_t classifierStreamNextBlock(ClassifierStream* s, ClassifierStreamBlock* out) {
    if (s == nullptr || out == nullptr || s->blocks.empty()) {
        return 0;
    }
    *out = s->blocks.front();
    s->blocks.pop_front();
    return 1;
}

int32_t classifierStreamInputRate(const ClassifierStream* s) { return s != nullptr ? s->inputRate : 0; }

int32_t classifierStreamNumClasses(const ClassifierStream* s) {
    return s != nullptr ? static_cast<int32_t>(s->classNames.size()) : 0;
}

// The pointer remains valid until the next reset, which clears classNames, or until the stream is
// freed.
const char* classifierStreamClassName(const ClassifierStream* s, int32_t k) {
    if (s == nullptr || k < 0 || k >= static_cast<int32_t>(s->classNames.size())) {
        return nullptr;
    }
    return s->classNames[static_cast<size_t>(k)].c_str();
}

// delete also frees the engine and the resampler through their deleters. Deleting a null pointer
// does nothing.
void classifierStreamFree(ClassifierStream* s) { delete s; }

}  // extern "C"
