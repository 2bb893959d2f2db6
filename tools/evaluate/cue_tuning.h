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

// Operating points: the model set's speech and non-speech thresholds moved
// together by one shift per sensitivity level.
struct SensitivityPoint {
  int32_t shift = 0;  // Q10, added to both thresholds
  double recall = 0.0;       // speech frames called speech
  double falseAlarms = 0.0;  // other frames called speech
};

// Weights of a missed speech frame against a false alarm, one per level from
// 0 (a miss costs most) to 3 (a false alarm costs most).
extern const double kSensitivityMissWeights[4];

// Chooses the shift of each level over all streams pooled, for the speech
// threshold baseThreshold and cue settings cue: level k takes the shift that
// maximises w_k * recall + (1 - w_k) * (1 - false alarms), the smallest such
// shift on a tie. Since w_k falls with k, the shifts never fall (a smaller
// weight on recall cannot prefer a lower threshold); each is also taken as at
// least the one before, so the levels call speech on nested sets of frames by
// construction.
std::vector<SensitivityPoint> chooseSensitivity(const std::vector<CueStream>& streams, int32_t baseThreshold,
                                                const LevelCueSettings& cue);

}  // namespace tarnel::tools

#endif
