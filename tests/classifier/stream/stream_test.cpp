// The streaming API on the demo models: what it refuses, that the size of the
// pieces never matters, that it decides as the frame API does, its levels in
// dBFS, and the end of a stream (flush) and a new one (reset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "classifier/classifier_stream.h"
#include "classifier/classifier_stream.hpp"
#include "classifier/resampler.h"
#include "classifier/speech_segments.h"

namespace {

// Directory holding the demo models and clip.wav; every test opens its streams and frame
// classifiers from it.
const std::string kModels = TARNEL_DEMO_MODELS_DIR;

// The demo clip: 11 s of 16-bit mono 8000 Hz PCM WAV (speech over backgrounds).
std::vector<int16_t> demoClip() {
    std::ifstream in(kModels + "/clip.wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 12;  // after "RIFF" size "WAVE"
    // Walks the RIFF chunks after the 12-byte header: each has a 4-byte id and a 4-byte size, read
    // in host byte order, followed by its body.
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // The data chunk's byte count halves to samples; for the 11 s demo clip that is 88000.
            std::vector<int16_t> pcm(size / 2);
            std::memcpy(pcm.data(), bytes.data() + at + 8, pcm.size() * 2);
            return pcm;
        }
        // Bodies of odd size carry one pad byte, so a 16-byte chunk at 12 moves the walk to 36 and
        // a 17-byte one to 38.
        at += 8 + size + (size & 1);
    }
    // No data chunk gives an empty clip, which the size assertions in the tests then reject.
    return {};
}

// pcm at 8000 Hz converted to rate with the library's resampler.
std::vector<int16_t> toRate(const std::vector<int16_t>& pcm, int32_t rate) {
    // Converts to float in [-1, 1) by dividing by 32768, processes the whole input in one call,
    // then calls again with no input so the resampler's held tail comes out too; each call's
    // output is copied into out before the next call.
    ClassifierResampler* r = nullptr;
    EXPECT_EQ(classifierResamplerOpen(&r, 8000, rate, nullptr, 0), 0);
    std::vector<float> in(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) in[i] = static_cast<float>(pcm[i]) / 32768.0f;
    std::vector<int16_t> out;
    const int16_t* p = nullptr;
    size_t n = 0;
    EXPECT_EQ(classifierResamplerProcess(r, in.data(), in.size(), &p, &n), 0);
    out.insert(out.end(), p, p + n);
    EXPECT_EQ(classifierResamplerProcess(r, nullptr, 0, &p, &n), 0);
    out.insert(out.end(), p, p + n);
    classifierResamplerFree(r);
    return out;
}

// Everything a stream handed out, in the order it was taken.
struct Results {
    std::vector<ClassifierStreamSegment> segments;
    std::vector<ClassifierStreamBlock> blocks;
};

// Takes every queued segment, then every queued block, until each queue reports empty.
void drain(classifier::Stream& s, Results& r) {
    while (auto seg = s.nextSegment()) r.segments.push_back(*seg);
    while (auto b = s.nextBlock()) r.blocks.push_back(*b);
}

// Pushes samples in pieces of 1 .. maxPiece samples (seeded), polling after each.
template <typename Sample>
Results pushInPieces(classifier::Stream& s, const std::vector<Sample>& samples, size_t maxPiece, uint32_t seed) {
    Results r;
    std::mt19937 rng(seed);
    for (size_t at = 0; at < samples.size();) {
        // Piece sizes run from 1 to maxPiece, cut to what is left; with maxPiece 37 a piece is
        // 1..37 samples, and the seed makes the split repeatable.
        const size_t n = std::min(samples.size() - at, 1 + rng() % maxPiece);
        s.push(std::span<const Sample>(samples.data() + at, n));
        drain(s, r);
        at += n;
    }
    // The flush lets the stream hand out the last partial block and a segment still open at the
    // end, which the final drain collects.
    s.flush();
    drain(s, r);
    return r;
}

// NaN (no level) never equals itself, so two NaNs count as the same here; everything else, -inf
// included, must match exactly.
bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Comparisons are exact, with no tolerance: the split of the input must not change a single bit.
// Sizes are asserted first so the loops never index past the shorter list.
void expectSame(const Results& got, const Results& want) {
    ASSERT_EQ(got.segments.size(), want.segments.size());
    for (size_t i = 0; i < got.segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_EQ(got.segments[i].startSample, want.segments[i].startSample);
        EXPECT_EQ(got.segments[i].endSample, want.segments[i].endSample);
        EXPECT_EQ(got.segments[i].firstFrame, want.segments[i].firstFrame);
        EXPECT_EQ(got.segments[i].endFrame, want.segments[i].endFrame);
    }
    ASSERT_EQ(got.blocks.size(), want.blocks.size());
    for (size_t i = 0; i < got.blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        const ClassifierStreamBlock& g = got.blocks[i];
        const ClassifierStreamBlock& w = want.blocks[i];
        EXPECT_EQ(g.startSample, w.startSample);
        EXPECT_EQ(g.frames, w.frames);
        EXPECT_EQ(g.speechFrames, w.speechFrames);
        EXPECT_TRUE(sameFloat(g.levelDbfs, w.levelDbfs));
        EXPECT_TRUE(sameFloat(g.overallDbfs, w.overallDbfs));
        EXPECT_TRUE(sameFloat(g.speechDbfs, w.speechDbfs));
        EXPECT_TRUE(sameFloat(g.nonspeechDbfs, w.nonspeechDbfs));
        EXPECT_EQ(g.leadingClass, w.leadingClass);
        EXPECT_EQ(g.leadingRatio, w.leadingRatio);
    }
}

TEST(ClassifierStreamTest, OpenRefusesWhatItCannotServe) {
    struct Case {
        const char* name;
        const char* dir;
        int32_t rate;
        ClassifierStreamConfig config;
        int32_t want;
    };
    // The cases below show the limits: rate 1000..1000000 Hz, 1..3000 frames per block, history of
    // at least 1, a pause of at least 0 ms and a minimum of at most 60000 ms. Config fields are in
    // order frames per block, history, merge gap ms, minimum speech ms.
    const ClassifierStreamConfig d = classifierStreamDefaults();
    const Case cases[] = {
        {"rate below 1 kHz", kModels.c_str(), 999, d, CLASSIFIER_BAD_RATE},
        {"rate above 1 MHz", kModels.c_str(), 1000001, d, CLASSIFIER_BAD_RATE},
        {"no frames per block", kModels.c_str(), 8000, {0, 10, 300, 100}, CLASSIFIER_FILE_BAD_GEOMETRY},
        {"too long blocks", kModels.c_str(), 8000, {3001, 10, 300, 100}, CLASSIFIER_FILE_BAD_GEOMETRY},
        {"no history", kModels.c_str(), 8000, {63, 0, 300, 100}, CLASSIFIER_FILE_BAD_GEOMETRY},
        {"negative pause", kModels.c_str(), 8000, {63, 10, -1, 100}, CLASSIFIER_FILE_BAD_ARGUMENT},
        {"too long minimum", kModels.c_str(), 8000, {63, 10, 300, 60001}, CLASSIFIER_FILE_BAD_ARGUMENT},
        {"no directory", nullptr, 8000, d, CLASSIFIER_FILE_BAD_ARGUMENT},
        {"missing models", "/nonexistent/models", 8000, d, CLASSIFIER_FILE_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-null (its own address), so the check below proves a refused open writes null.
        ClassifierStream* s = reinterpret_cast<ClassifierStream*>(&s);  // must become null
        // Preset text proves the open wrote its own non-empty message on every refusal.
        char message[256] = "untouched";
        EXPECT_EQ(classifierStreamOpen(&s, c.dir, c.rate, &c.config, message, sizeof message), c.want);
        EXPECT_EQ(s, nullptr);
        EXPECT_GT(std::strlen(message), 0u);
        EXPECT_STRNE(message, "untouched");
    }
    // A null output pointer is refused even without a message buffer.
    EXPECT_EQ(classifierStreamOpen(nullptr, kModels.c_str(), 8000, nullptr, nullptr, 0), CLASSIFIER_FILE_BAD_ARGUMENT);
    try {
        // The C++ wrapper throws on a refused open, carrying the C status.
        classifier::Stream s(kModels, 500);
        ADD_FAILURE() << "opened at 500 Hz";
    } catch (const classifier::StreamError& e) {
        EXPECT_EQ(e.status(), CLASSIFIER_BAD_RATE);
    }
}

// At 8000 Hz the stream must decide frame for frame as the frame API does,
// with the levels the engine reports moved to dBFS.
TEST(ClassifierStreamTest, DecidesAsTheFrameApiAt8000Hz) {
    const std::vector<int16_t> clip = demoClip();
    ASSERT_EQ(clip.size(), 88000u);
    // 20-frame blocks and a 5-block history, passed identically to the stream and to the frame
    // classifier below.
    constexpr int32_t kBlock = 20;
    constexpr int32_t kHistory = 5;
    classifier::Stream s(kModels, 8000, {kBlock, kHistory, 300, 100});
    const Results got = pushInPieces(s, clip, 700, 1);

    audioclassifier* a = nullptr;
    ASSERT_EQ(audioClassifierOpen(&a, 128, kBlock, kHistory, 12, kModels.c_str(), "configModels_16s.txt",
                                  "params.txt", nullptr, 0),
              0);
    audioClassifierSetFrameMarks(a, 0);
    // 88000 / 128 = 687.5, so 687 whole frames; the last 64 samples make no frame.
    const size_t frames = clip.size() / 128;
    // Blocks round up: 687 frames in 20-frame blocks give 35 blocks, the last with 7 frames.
    ASSERT_EQ(got.blocks.size(), (frames + kBlock - 1) / kBlock);
    for (size_t b = 0; b < got.blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        int32_t speech = 0;
        const size_t first = b * kBlock;
        const size_t count = std::min<size_t>(kBlock, frames - first);
        for (size_t f = first; f < first + count; ++f) {
            // Frames go in the same order as the stream saw them, so the engine's block summaries
            // line up with the stream's blocks.
            audioClassifierCalcFrm(clip.data() + f * 128, a);
            speech += audioClassifierGetSpeechState(a) == 1;
        }
        const ClassifierStreamBlock& g = got.blocks[b];
        EXPECT_EQ(g.firstFrame, static_cast<int64_t>(first));
        EXPECT_EQ(g.frames, static_cast<int32_t>(count));
        EXPECT_EQ(g.speechFrames, speech);
        EXPECT_EQ(g.startSample, static_cast<int64_t>(first * 128));
        // The conversion the stream is expected to apply, done in double and rounded to float
        // once, so exact equality can hold.
        const auto dbfs = [&](float engineDb) {
            return static_cast<float>(static_cast<double>(engineDb) - a->dB_offset - 66.22659990520302);
        };
        EXPECT_EQ(g.overallDbfs, dbfs(audioClassifierGetOverallLevel(a)));
        const float speechDb = audioClassifierGetSpeechLevel(a);
        // The engine reports -900 when there is no speech level; the stream turns that into NaN.
        if (speechDb == -900.0f) {
            EXPECT_TRUE(std::isnan(g.speechDbfs));
        } else {
            EXPECT_EQ(g.speechDbfs, dbfs(speechDb));
        }
    }
    audioClassifierFree(a);
    EXPECT_FALSE(got.segments.empty());
}

TEST(ClassifierStreamTest, PiecesNeverChangeTheResults) {
    const std::vector<int16_t> clip = demoClip();
    for (const int32_t rate : {8000, 16000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> pcm = toRate(clip, rate);
        std::vector<float> asFloat(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) asFloat[i] = static_cast<float>(pcm[i]) / 32768.0f;
        classifier::Stream s(kModels, rate);
        // A maximum piece of the whole length still splits at random sizes; these results are the
        // reference for the other two runs.
        const Results whole = pushInPieces(s, pcm, pcm.size(), 0);
        ASSERT_FALSE(whole.segments.empty());
        // Reset between runs so each starts from sample 0 with fresh state.
        s.reset();
        expectSame(pushInPieces(s, pcm, 37, 2), whole);
        s.reset();
        // Float input must give exactly what the int16 samples it came from give.
        expectSame(pushInPieces(s, asFloat, 5000, 3), whole);
        // Times in input samples and seconds follow from the 16 ms frames.
        for (const ClassifierStreamSegment& g : whole.segments) {
            // Frame f starts at sample f * 128 at 8000 Hz; at other rates the position scales and
            // the + 4000 rounds to nearest: frame 1 at 44100 Hz is 705.6, and (5644800 + 4000) /
            // 8000 gives 706.
            EXPECT_EQ(g.startSample, (g.firstFrame * 128 * rate + 4000) / 8000);
            EXPECT_EQ(g.endSample, (g.endFrame * 128 * rate + 4000) / 8000);
            // Each frame is 128 / 8000 = 0.016 s, whatever the input rate.
            EXPECT_DOUBLE_EQ(g.startSeconds, g.firstFrame * 0.016);
            EXPECT_DOUBLE_EQ(g.endSeconds, g.endFrame * 0.016);
        }
    }
}

// Each segment's onset comes first, while its speech lasts, and only for
// segments long enough to keep; a reset drops those still queued.
TEST(ClassifierStreamTest, OnsetsComeWhileSpeechLastsOneForEachSegment) {
    const std::vector<int16_t> clip = demoClip();
    // A minimum length between the clip's two longest segments keeps one.
    classifier::Stream plain(kModels, 8000);
    std::vector<int64_t> lengths;
    for (const ClassifierStreamSegment& g : pushInPieces(plain, clip, clip.size(), 0).segments) {
        lengths.push_back(g.endFrame - g.firstFrame);
    }
    std::sort(lengths.rbegin(), lengths.rend());
    ASSERT_GE(lengths.size(), 2u);
    // A difference of at least 2 frames leaves a whole-frame length strictly between the two
    // longest.
    ASSERT_GE(lengths[0] - lengths[1], 2) << "no length between the two longest segments";
    // The rounded-up midpoint in frames, times 16 ms: lengths 40 and 30 give 35 frames, 560 ms, so
    // only the 40-frame segment is long enough.
    const auto oneKeptMs = static_cast<int32_t>((lengths[0] + lengths[1] + 1) / 2 * 16);
    struct Case {
        int32_t mergeGapMs, minSpeechMs;
    };
    // Defaults; no merging and no minimum; a minimum only the longest segment meets; and a long
    // merge gap with a one-frame minimum.
    for (const Case c : {Case{300, 100}, Case{0, 0}, Case{300, oneKeptMs}, Case{1000, 16}}) {
        SCOPED_TRACE("gap " + std::to_string(c.mergeGapMs) + " ms, at least " + std::to_string(c.minSpeechMs) + " ms");
        ClassifierStreamConfig config = classifierStreamDefaults();
        config.mergeGapMs = c.mergeGapMs;
        config.minSpeechMs = c.minSpeechMs;
        classifier::Stream s(kModels, 8000, config);
        struct Seen {
            ClassifierStreamSegment segment;
            size_t pushed;  // samples pushed when it was queued
        };
        std::vector<Seen> onsets, segments;
        const auto drainBoth = [&](size_t pushed) {
            while (auto o = s.nextOnset()) onsets.push_back({*o, pushed});
            while (auto g = s.nextSegment()) segments.push_back({*g, pushed});
        };
        // One 128-sample frame per push, so the count recorded after each push tells at which
        // frame an onset or segment was queued.
        for (size_t at = 0; at < clip.size(); at += 128) {
            s.push(std::span<const int16_t>(clip.data() + at, std::min<size_t>(128, clip.size() - at)));
            drainBoth(at + 128);
        }
        s.flush();
        // One more than the clip's length marks what only the flush handed out, later than
        // anything queued in the loop.
        drainBoth(clip.size() + 1);
        const int64_t minFrames = classifierSegmentsMsToFrames(c.minSpeechMs);
        ASSERT_EQ(onsets.size(), segments.size());
        for (size_t i = 0; i < onsets.size(); ++i) {
            SCOPED_TRACE("segment " + std::to_string(i));
            const ClassifierStreamSegment& o = onsets[i].segment;
            const ClassifierStreamSegment& g = segments[i].segment;
            EXPECT_EQ(o.firstFrame, g.firstFrame);
            EXPECT_EQ(o.startSample, g.startSample);
            // An onset is only issued once its segment has reached the minimum length.
            EXPECT_GE(o.endFrame - o.firstFrame, minFrames);
            EXPECT_LE(o.endFrame, g.endFrame);
            EXPECT_LE(onsets[i].pushed, segments[i].pushed);
            if (i > 0) {
                // Onsets and segments alternate: a new onset only after the previous segment was
                // handed out.
                EXPECT_GT(onsets[i].pushed, segments[i - 1].pushed) << "an onset before the last end";
            }
            // Known while the speech lasts: by the end of the frame that made
            // the segment long enough to keep.
            EXPECT_EQ(onsets[i].pushed, static_cast<size_t>(o.endFrame) * 128);
        }
        // Counts observed on the demo clip: three segments under the defaults, one under the
        // midpoint minimum.
        if (c.minSpeechMs == 100) {
            EXPECT_EQ(segments.size(), 3u);
        }
        if (c.minSpeechMs == oneKeptMs) {
            EXPECT_EQ(segments.size(), 1u);
        }
    }
    // A reset drops an onset queued and not taken.
    classifier::Stream s(kModels, 8000);
    // Two seconds are pushed and nothing is taken, so the reset must discard whatever was queued.
    s.push(std::span<const int16_t>(clip.data(), 8000 * 2));
    s.reset();
    EXPECT_FALSE(s.nextOnset());
}

// A 1 kHz sine of amplitude 16384 has an rms of 16384 / sqrt(2): -9.03 dBFS.
// Silence is minus infinity; levels of an empty history are no level (NaN).
TEST(ClassifierStreamTest, LevelsAreInDbfs) {
    constexpr int32_t kRate = 16000;
    struct Case {
        const char* name;
        double amplitude;
        float want;
    };
    // 16384 / sqrt(2) / 32768 is about 0.3536, and 20 log10 of that is about -9.03 dBFS.
    const double sineDbfs = 20.0 * std::log10(16384.0 / std::sqrt(2.0) / 32768.0);
    for (const Case& c : {Case{"sine", 16384.0, static_cast<float>(sineDbfs)},
                          Case{"silence", 0.0, -std::numeric_limits<float>::infinity()}}) {
        SCOPED_TRACE(c.name);
        // 14 s at 16 kHz is 875 frames of 16 ms, 14 blocks of the default 63 frames.
        std::vector<int16_t> pcm(static_cast<size_t>(kRate) * 14);
        for (size_t i = 0; i < pcm.size(); ++i) {
            // 1 kHz at 16 kHz is exactly 16 samples per cycle; lround keeps the peaks at plus and
            // minus 16384.
            pcm[i] = static_cast<int16_t>(std::lround(c.amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate)));
        }
        classifier::Stream s(kModels, kRate);
        const Results r = pushInPieces(s, pcm, 3000, 4);
        ASSERT_GE(r.blocks.size(), 13u);
        const ClassifierStreamBlock& first = r.blocks.front();
        // The first block has no summary yet: overall level is minus infinity, non-speech level
        // NaN, and no leading class (-1).
        EXPECT_EQ(first.overallDbfs, -std::numeric_limits<float>::infinity());  // nothing summarised yet
        EXPECT_TRUE(std::isnan(first.nonspeechDbfs));
        EXPECT_EQ(first.leadingClass, -1);
        const ClassifierStreamBlock& later = r.blocks[12];  // a full history of the tone
        if (std::isinf(c.want)) {
            EXPECT_EQ(later.levelDbfs, c.want);
            EXPECT_EQ(later.overallDbfs, c.want);
        } else {
            // Skip the first block, where the filters start from zero.
            EXPECT_NEAR(r.blocks[1].levelDbfs, c.want, 0.1);
            EXPECT_NEAR(later.levelDbfs, c.want, 0.1);
            EXPECT_NEAR(later.overallDbfs, c.want, 0.1);
        }
    }
}

TEST(ClassifierStreamTest, FlushEndsAndResetStartsAgain) {
    const std::vector<int16_t> clip = demoClip();
    // Ends inside speech, 100 samples into a frame: the last 100 are not used.
    const size_t frames = 400;
    const std::vector<int16_t> part(clip.begin(), clip.begin() + frames * 128 + 100);
    ClassifierStream* s = nullptr;
    ASSERT_EQ(classifierStreamOpen(&s, kModels.c_str(), 8000, nullptr, nullptr, 0), 0);
    ASSERT_EQ(classifierStreamPushInt16(s, part.data(), static_cast<int64_t>(part.size())), 0);
    EXPECT_EQ(classifierStreamPushInt16(s, nullptr, 0), 0);
    EXPECT_EQ(classifierStreamPushFloat(s, nullptr, 5), CLASSIFIER_FILE_BAD_ARGUMENT);
    ClassifierStreamBlock b;
    int32_t blocks = 0;
    while (classifierStreamNextBlock(s, &b)) ++blocks;
    // Default blocks hold 63 frames: 6 blocks cover frames 0..377, and the other 22 wait for the
    // flush.
    EXPECT_EQ(blocks, 6);  // 6 * 63 = 378 frames
    ASSERT_EQ(classifierStreamFlush(s), 0);
    ASSERT_EQ(classifierStreamNextBlock(s, &b), 1);
    EXPECT_EQ(b.firstFrame, 378);
    EXPECT_EQ(b.frames, 22);
    // The block ends at the last whole frame, so the 100 trailing samples are never classified.
    EXPECT_EQ(b.endSample, static_cast<int64_t>(frames * 128));
    EXPECT_EQ(classifierStreamNextBlock(s, &b), 0);
    EXPECT_EQ(classifierStreamFlush(s), 0);  // a second flush adds nothing
    EXPECT_EQ(classifierStreamNextBlock(s, &b), 0);
    // After a flush the stream refuses input until it is reset.
    EXPECT_EQ(classifierStreamPushInt16(s, part.data(), 10), CLASSIFIER_STREAM_FLUSHED);

    ClassifierStreamSegment seg;
    std::vector<ClassifierStreamSegment> first;
    while (classifierStreamNextSegment(s, &seg)) first.push_back(seg);
    ASSERT_FALSE(first.empty());
    // A segment open at the end is closed at the last whole frame by the flush.
    EXPECT_LE(first.back().endFrame, static_cast<int64_t>(frames));

    // After a reset the same input gives the same results, from sample 0.
    ASSERT_EQ(classifierStreamReset(s, nullptr, 0), 0);
    ASSERT_EQ(classifierStreamPushInt16(s, part.data(), static_cast<int64_t>(part.size())), 0);
    ASSERT_EQ(classifierStreamFlush(s), 0);
    std::vector<ClassifierStreamSegment> again;
    while (classifierStreamNextSegment(s, &seg)) again.push_back(seg);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].firstFrame, first[i].firstFrame);
        EXPECT_EQ(again[i].endFrame, first[i].endFrame);
    }
    EXPECT_EQ(classifierStreamInputRate(s), 8000);
    EXPECT_GT(classifierStreamNumClasses(s), 0);
    EXPECT_NE(classifierStreamClassName(s, 0), nullptr);
    // Class indices run from 0 to the count minus 1; anything outside gives null.
    EXPECT_EQ(classifierStreamClassName(s, classifierStreamNumClasses(s)), nullptr);
    EXPECT_EQ(classifierStreamClassName(s, -1), nullptr);
    classifierStreamFree(s);
    // Freeing a null stream is accepted.
    classifierStreamFree(nullptr);
}

}  // namespace
