// The engine run of tarnel-classify: block-by-block processing with the
// provider's reads, and speech segments.
#include "classify.h"

#include <algorithm>
#include <stdexcept>

#include "classifier/audio_classifier.h"
#include "classifier/level_dbfs.h"

namespace tarnel::tools {

int BlockReport::leadingClass() const {
  // All zero is the engine's "too few non-speech frames"; otherwise a ratio of
  // exactly 0 is a real mean and competes like any other.
  if (std::all_of(classRatios.begin(), classRatios.end(), [](float v) { return v == 0.0f; })) return -1;
  return static_cast<int>(std::max_element(classRatios.begin(), classRatios.end()) - classRatios.begin());
}

StreamClassifier::StreamClassifier(Engine engine, int blockFrames)
    : engine_(std::move(engine)), blockFrames_(blockFrames), frame_(kFrameSamples) {
  const int32_t numClasses = audioClassifierGetNumClasses(engine_.get());
  std::vector<char> name(256);
  for (int32_t k = 0; k < numClasses; ++k) {
    // Names are tokens of at most 51 characters (the reader refuses longer ones).
    audioClassifierGetClassName(k, name.data(), engine_.get());
    classNames_.emplace_back(name.data());
  }
  meansQ10_.resize(static_cast<std::size_t>(numClasses));
  block_.speech.reserve(static_cast<std::size_t>(blockFrames));
}

bool StreamClassifier::processFrame() {
  if (blockDone_) {
    block_.firstFrame += block_.frames;
    block_.frames = 0;
    block_.speechFrames = 0;
    block_.speech.clear();
    blockDone_ = false;
  }
  // calculateBlock: one engine frame per 128 samples, counting speech states.
  audioClassifierCalcFrm(frame_.data(), engine_.get());
  const bool speech = audioClassifierGetSpeechState(engine_.get()) == 1;
  block_.speechFrames += speech;
  block_.speech.push_back(speech);
  ++block_.frames;
  ++framesDone_;
  if (block_.frames < blockFrames_) return false;
  readBlock();
  return true;
}

void StreamClassifier::readBlock() {
  audioclassifier* raw = engine_.get();
  // getResults: the ratios arrive in natural-log units (Q10 / 1024).
  audioClassifierGetBackgroundLlr(meansQ10_.data(), raw);
  block_.classRatios.clear();
  for (int32_t v : meansQ10_) block_.classRatios.push_back(static_cast<float>(static_cast<double>(v) / 1024.0));
  // The provider's levels carry the model set's dB_offset; a person reads dBFS.
  const float offset = raw->dB_offset;
  block_.overallDbfs = classifierLevelDbfs(audioClassifierGetOverallLevel(raw), offset);
  block_.speechDbfs = classifierLevelDbfs(audioClassifierGetSpeechLevel(raw), offset);
  block_.nonspeechDbfs = classifierLevelDbfs(audioClassifierGetNonspeechLevel(raw), offset);
  // getFrameVad and getFrameEnergy: every block starts at frame position 0,
  // so positions 0 .. frames-1 are exactly this block's frames.
  block_.vad.resize(static_cast<std::size_t>(blockFrames_));
  block_.levelDbfs.resize(static_cast<std::size_t>(blockFrames_));
  audioClassifierGetFrameVad(raw, block_.vad.data());
  audioClassifierGetFrameLevel(raw, block_.levelDbfs.data());
  block_.vad.resize(static_cast<std::size_t>(block_.frames));
  block_.levelDbfs.resize(static_cast<std::size_t>(block_.frames));
  for (float& level : block_.levelDbfs) level = classifierLevelDbfs(level, offset);
  blockDone_ = true;
}

Classification classify(const std::string& directory, const std::vector<int16_t>& pcm, int blockFrames,
                        int historyBlocks) {
  std::string error;
  Engine engine = openEngine(directory, blockFrames, historyBlocks, error);
  if (!engine) throw std::runtime_error(error);
  StreamClassifier stream(std::move(engine), blockFrames);
  Classification out;
  out.classNames = stream.classNames();
  out.blockFrames = blockFrames;
  out.historyBlocks = historyBlocks;
  const auto keep = [&](const BlockReport& b) {
    out.blocks.push_back(b);
    out.frameSpeech.insert(out.frameSpeech.end(), b.speech.begin(), b.speech.end());
    out.frameVad.insert(out.frameVad.end(), b.vad.begin(), b.vad.end());
    out.frameLevelDbfs.insert(out.frameLevelDbfs.end(), b.levelDbfs.begin(), b.levelDbfs.end());
  };
  stream.feed(pcm.data(), pcm.size(), keep);
  stream.finish(keep);
  return out;
}

std::vector<Segment> speechSegments(const std::vector<int32_t>& vad, int mergeGapFrames, int minFrames) {
  std::vector<Segment> out;
  SegmentJoiner joiner(mergeGapFrames, minFrames);
  const auto keep = [&](const Segment& s) { out.push_back(s); };
  for (int32_t v : vad) joiner.push(v != 0, keep);
  joiner.finish(keep);
  return out;
}

}  // namespace tarnel::tools
