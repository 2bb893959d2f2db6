// Classification of a whole recording with libClassifier, driven the way the
// Java audio provider drives it: one engine with frames of 128 samples and 12
// cepstra from configModels_16s.txt and params.txt of a model directory, fed
// block by block (blockLen frames), each block followed by the provider's
// reads: the results array, the per-frame levels and the per-frame voice
// activity.
#ifndef TARNEL_TOOLS_CLASSIFY_CLASSIFY_H
#define TARNEL_TOOLS_CLASSIFY_CLASSIFY_H

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "classifier/speech_segments.h"
#include "tool_support/model_directory.h"

namespace tarnel::tools {

constexpr int kFrameSamples = kEngineFrameSamples;  // 128, 16 ms at 8000 Hz
constexpr double kFrameSeconds = 128.0 / 8000.0;  // 0.016 s
// Defaults of the provider's typical use: blocks of about a second, reported
// once per block over the last ten seconds or so.
constexpr int kDefaultBlockFrames = 63;    // 63 x 16 ms = 1.008 s
constexpr int kDefaultHistoryBlocks = 10;  // about 10 s of history


// What the provider has after one block.
struct BlockReport {
  int64_t firstFrame = 0;  // index in the recording of the block's first frame
  int frames = 0;          // frames in the block (fewer only in the last one)
  int speechFrames = 0;    // frames whose speech state was 1 (calculateBlock's count)
  // getResults: mean ratio of each background class over the non-speech frames
  // of the history, natural-log units (0 for all with too few such frames),
  // then the overall, speech and non-speech levels in dBFS (classifierLevelDbfs
  // of the engine's levels: NaN where the engine has none, its -900).
  std::vector<float> classRatios;
  float overallDbfs = 0.0f;
  float speechDbfs = std::numeric_limits<float>::quiet_NaN();
  float nonspeechDbfs = std::numeric_limits<float>::quiet_NaN();
  // Per frame of this block: the engine's speech decision (speech state 1, the
  // frames calculateBlock counts), and from getFrameVad and getFrameEnergy
  // after the block: 1 where the smoothed speech ratio is above 0, and the
  // level in dBFS.
  std::vector<int32_t> speech;
  std::vector<int32_t> vad;
  std::vector<float> levelDbfs;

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

// One engine fed a recording piece by piece, as the provider feeds it: every
// blockFrames whole frames make a block, reported as soon as it is complete.
// Memory stays the same however long the recording: one partial frame and
// one block's reads. One thread at a time.
class StreamClassifier {
 public:
  // engine: opened with blocks of blockFrames frames (openEngine), owned.
  StreamClassifier(Engine engine, int blockFrames);

  const std::vector<std::string>& classNames() const { return classNames_; }
  int blockFrames() const { return blockFrames_; }

  // Feeds n samples (8000 Hz mono); each block completed calls onBlock.
  template <typename OnBlock>
  void feed(const int16_t* pcm, std::size_t n, OnBlock&& onBlock) {
    for (std::size_t i = 0; i < n; ++i) {
      frame_[frameFill_++] = pcm[i];
      if (frameFill_ < kFrameSamples) continue;
      frameFill_ = 0;
      if (processFrame()) onBlock(static_cast<const BlockReport&>(block_));
    }
  }
  // Ends the recording: a last, shorter block with the frames that remain
  // goes to onBlock; samples after the last whole frame are not used.
  template <typename OnBlock>
  void finish(OnBlock&& onBlock) {
    if (block_.frames > 0 && !blockDone_) {
      readBlock();
      onBlock(static_cast<const BlockReport&>(block_));
    }
  }
  // Whole frames fed so far.
  int64_t frames() const { return framesDone_; }

 private:
  bool processFrame();  // true when the frame completed a block
  void readBlock();

  Engine engine_;
  int blockFrames_;
  std::vector<std::string> classNames_;
  std::vector<int16_t> frame_;
  int frameFill_ = 0;
  int64_t framesDone_ = 0;
  BlockReport block_;
  bool blockDone_ = false;
  std::vector<int32_t> meansQ10_;
};

// Joins per-frame voice activity into speech segments as it arrives, with the
// library's joiner (classifier/speech_segments.h), so the streaming API finds
// the same segments: runs of active frames, joined across gaps of fewer than
// mergeGapFrames inactive frames; runs shorter than minFrames after joining
// are dropped. A segment is handed out as soon as no later frame can join it.
class SegmentJoiner {
 public:
  SegmentJoiner(int mergeGapFrames, int minFrames) { classifierSegmentsInit(&joiner_, mergeGapFrames, minFrames); }
  // The next frame's activity; a segment made final by it goes to onSegment.
  template <typename OnSegment>
  void push(bool active, OnSegment&& onSegment) {
    ClassifierSegment s;
    if (classifierSegmentsPush(&joiner_, active ? 1 : 0, &s)) onSegment(static_cast<const Segment&>(toSegment(s)));
  }
  template <typename OnSegment>
  void finish(OnSegment&& onSegment) {
    ClassifierSegment s;
    if (classifierSegmentsFinish(&joiner_, &s)) onSegment(static_cast<const Segment&>(toSegment(s)));
  }

 private:
  static Segment toSegment(const ClassifierSegment& s) { return {s.firstFrame, s.endFrame}; }
  ClassifierSegmentJoiner joiner_;
};

// A whole recording's classification, for tests and for callers that hold
// the recording anyway.
struct Classification {
  std::vector<std::string> classNames;  // background classes, in the results' order
  int blockFrames = 0;
  int historyBlocks = 0;
  std::vector<BlockReport> blocks;
  // The blocks' per-frame series end to end, one value per frame of the recording.
  std::vector<int32_t> frameSpeech;
  std::vector<int32_t> frameVad;
  std::vector<float> frameLevelDbfs;
};

// Runs the engine of directory (already checked) over pcm (8000 Hz mono) in
// blocks of blockFrames frames with a history of historyBlocks blocks. The last
// block holds what remains; samples after the last whole frame are not used.
// Throws std::runtime_error with the engine's message when it refuses the set.
Classification classify(const std::string& directory, const std::vector<int16_t>& pcm,
                        int blockFrames, int historyBlocks);

// Speech segments of a whole recording's per-frame activity (SegmentJoiner).
std::vector<Segment> speechSegments(const std::vector<int32_t>& vad, int mergeGapFrames,
                                    int minFrames);

}  // namespace tarnel::tools

#endif
