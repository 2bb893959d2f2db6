// Discriminative refinement of a pair of mixtures that the engine compares
// frame by frame (speech against non-speech). EM fits each mixture to its own
// data alone, so where the two classes overlap the ratio of the two
// likelihoods is only as good as each model's fit there; this step instead
// moves both mixtures to lower the logistic loss of the ratio the engine
// thresholds (the log-likelihood ratio smoothed over time) against the frame
// labels.
#ifndef TARNEL_TOOLS_TRAINER_DISCRIMINATIVE_H
#define TARNEL_TOOLS_TRAINER_DISCRIMINATIVE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gmm_em.h"

namespace tarnel::tools {

// Feature vectors in runs of consecutive frames, each frame labelled speech
// (1) or not (0). The smoothing restarts at the first frame of every run, as
// the engine's does at the start of a stream.
class LabelledFrames {
 public:
  explicit LabelledFrames(int dim) : frames_(dim) {}
  const FeatureMatrix& frames() const { return frames_; }
  const std::vector<std::uint8_t>& labels() const { return labels_; }
  const std::vector<std::size_t>& starts() const { return starts_; }
  // Appends rows of `run` (consecutive frames) as one run; labels one per
  // row, or all `label` when labels is empty.
  void appendRun(const FeatureMatrix& run, const std::vector<bool>& labels, bool label);

 private:
  FeatureMatrix frames_;
  std::vector<std::uint8_t> labels_;
  std::vector<std::size_t> starts_;
};

struct DiscriminativeOptions {
  // Full passes over the data (one gradient step each).
  int iterations = 100;
  // Step size of the Adam updates, in the units of the parameters: feature
  // units for the means, natural-log units for log-variances and log-weights.
  double learningRate = 0.01;
  // The engine's smoothing weight: the loss is taken on
  //   s_t = (1 - alpha) r_t + alpha s_(t-1),   s_(-1) = 0
  // of the frame ratios r_t within each run. 0: frame by frame.
  double alpha = 0.0;
  // Trailing components of each mixture left as they are (the broad
  // component shared by the set, which bounds the ratios).
  int frozenTail = 0;
  // Variances stay within [floor, ceiling] per dimension (dim values each;
  // an empty ceiling: no upper limit).
  std::vector<double> varianceFloor;
  std::vector<double> varianceCeiling;
  // Called after every iteration with its number (from 1), the limit and the
  // loss. May be empty.
  std::function<void(int iteration, int limit, double loss)> progress;
};

struct DiscriminativeResult {
  double lossBefore = 0.0;  // class-balanced logistic loss per frame, nats, of the models given (best offset)
  double lossAfter = 0.0;   // the same for the models returned
  double bias = 0.0;        // offset added to the smoothed ratio at the best loss (a threshold, not stored)
};

// Refines a (the speech model) and b so that the smoothed ratio of
//   r(x) = ln p_a(x) - ln p_b(x),   plus an offset (a threshold),
// separates the frames labelled 1 from those labelled 0: full-batch Adam on
// the logistic loss, each label weighted to half the total so that the larger
// class does not decide alone. Means, log-variances and log-weights of every
// component but the frozen tail are free; weights then no longer sum to 1,
// which the model file does not need (its constants carry them). The
// log-likelihoods are exact log-sums, which the engine's log-add table follows
// to its rounding. The models with the lowest loss seen are returned.
// Single-threaded and deterministic.
// Returns false with a message in error when the dimensions disagree, a label
// has no frames or the options are unusable.
bool trainDiscriminative(DiagGmm& a, DiagGmm& b, const LabelledFrames& data,
                         const DiscriminativeOptions& options, DiscriminativeResult& result,
                         std::string& error);

}  // namespace tarnel::tools

#endif
