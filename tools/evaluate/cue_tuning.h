// Tuning of the engine's level cue on labelled audio: the engine's decisions
// with the cue are replayed from the smoothed ratios (which the cue does not
// change) and the frame levels, through the library's own cue step, for every
// candidate setting, so a grid of settings costs one engine run per smoothing
// weight.
#ifndef TARNEL_TOOLS_EVALUATE_CUE_TUNING_H
#define TARNEL_TOOLS_EVALUATE_CUE_TUNING_H

#include <cstdint>
#include <vector>

#include "classifier/level_cue.h"
#include "evaluate.h"

namespace tarnel::tools {

// One stream as a fresh engine sees it: per frame its smoothed ratio without
// the cue (Q10), its level (Q8 dBFS, levelCueFrameLevelQ8) and its label.
struct CueStream {
  std::vector<int32_t> llr;
  std::vector<int32_t> level;
  std::vector<bool> labels;
};

// Levels of the whole frames of pcm (frames of 128 samples).
std::vector<int32_t> frameLevels(const std::vector<int16_t>& pcm);

// The engine's speech decisions for a stream with speech threshold threshold
// and cue settings s (s.enabled 0: the ratio alone).
std::vector<bool> cueDecisions(const CueStream& stream, int32_t threshold, const LevelCueSettings& s);

struct CueChoice {
  int32_t threshold = 0;
  LevelCueSettings settings{};
  double accuracy = 0.0;          // share of all frames decided right
  double balancedAccuracy = 0.0;  // mean of speech and non-speech recall
};

// The cue settings that score best by criterion over all streams pooled, for
// the speech threshold baseThreshold (kept; CueChoice::threshold is it), by
// coordinate ascent over lists of values; on a tie the milder value stays.
CueChoice chooseCue(const std::vector<CueStream>& streams, int32_t baseThreshold, TuneFor criterion);

}  // namespace tarnel::tools

#endif
