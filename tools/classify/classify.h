// Classification of a whole recording with libClassifier, driven the way the
// Java audio provider drives it: one engine with frames of 128 samples and 12
// cepstra from configModels_16s.txt and params.txt of a model directory, fed
// block by block (blockLen frames), each block followed by the provider's
// reads: the results array, the per-frame levels and the per-frame voice
// activity.
#ifndef TARNEL_TOOLS_CLASSIFY_CLASSIFY_H
#define TARNEL_TOOLS_CLASSIFY_CLASSIFY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::tools {

constexpr int kFrameSamples = 128;                // 16 ms at 8000 Hz
constexpr double kFrameSeconds = 128.0 / 8000.0;  // 0.016 s
// Defaults of the provider's typical use: blocks of about a second, reported
// once per block over the last ten seconds or so.
constexpr int kDefaultBlockFrames = 63;    // 63 x 16 ms = 1.008 s
constexpr int kDefaultHistoryBlocks = 10;  // about 10 s of history

// "No level" as the engine reports it: too few frames of the kind asked for.
constexpr float kNoLevel = -900.0f;

// What the provider has after one block.
struct BlockReport {
  int64_t firstFrame = 0;  // index in the recording of the block's first frame
  int frames = 0;          // frames in the block (fewer only in the last one)
  int speechFrames = 0;    // frames whose speech state was 1 (calculateBlock's count)
  // getResults: mean ratio of each background class over the non-speech frames
  // of the history, natural-log units (0 for all with too few such frames),
  // then the overall, speech and non-speech levels in dB (kNoLevel: none).
  std::vector<float> classRatios;
  float overallDb = 0.0f;
  float speechDb = kNoLevel;
  float nonspeechDb = kNoLevel;

  // Index of the class with the highest ratio, or -1 when every ratio is 0
  // (the engine reports no ratios with too few non-speech frames).
  int leadingClass() const;
};

// A stretch of speech: frames [firstFrame, endFrame).
struct Segment {
  int64_t firstFrame = 0;
  int64_t endFrame = 0;
  double startSeconds() const { return static_cast<double>(firstFrame) * kFrameSeconds; }
  double endSeconds() const { return static_cast<double>(endFrame) * kFrameSeconds; }
};

struct Classification {
  std::vector<std::string> classNames;  // background classes, in the results' order
  int blockFrames = 0;
  int historyBlocks = 0;
  std::vector<BlockReport> blocks;
  // Per frame of the recording: the engine's speech decision (speech state 1,
  // the frames calculateBlock counts), and from getFrameVad and getFrameEnergy
  // after the frame's block: 1 where the smoothed speech ratio is above 0, and
  // the level in dB.
  std::vector<int32_t> frameSpeech;
  std::vector<int32_t> frameVad;
  std::vector<float> frameLevelDb;
};

// Checks that directory (with or without a trailing '/') holds a model set the
// engine can load: the directory itself, configModels_16s.txt, params.txt and
// every classifier parameter file and model file they name, each readable and
// well formed. Returns a message naming what is missing or broken, or nothing.
std::optional<std::string> checkModelDirectory(const std::string& directory);

// Runs the engine of directory (already checked) over pcm (8000 Hz mono) in
// blocks of blockFrames frames with a history of historyBlocks blocks. The last
// block holds what remains; samples after the last whole frame are not used.
// The engine's own marks on standard output are suppressed while it works.
Classification classify(const std::string& directory, const std::vector<int16_t>& pcm,
                        int blockFrames, int historyBlocks);

// Speech segments from per-frame voice activity: runs of active frames, joined
// across gaps of fewer than mergeGapFrames inactive frames; runs shorter than
// minFrames after joining are dropped.
std::vector<Segment> speechSegments(const std::vector<int32_t>& vad, int mergeGapFrames,
                                    int minFrames);

// The directory with exactly one trailing '/', as the engine joins file names to it.
std::string withTrailingSlash(const std::string& directory);

}  // namespace tarnel::tools

#endif
