// Conversion of a trained mixture to the integers of the model file, in the
// scale the classifier's scoring expects. The scoring of one component is
//   score = const - (sum_d (((x_d >> 1) - (mean_d >> 1))^2 >> 9) * prec_d) >> 10
// with features x in Q10, so for x = 1024 f and mean = 1024 mu the quadratic
// term is sum_d (f_d - mu_d)^2 * prec_d / 2, in Q10. Matching 1024 * 0.5 * (f - mu)^2 / var
// gives prec = 1024 / var (precision in Q10), and the constant is
// 1024 * (ln w - D/2 ln(2 pi) + 1/2 sum_d ln(prec_d / 1024)), which makes the
// integer score the Q10 log-likelihood of the real-valued features. The
// constant also gives back what the scoring's truncating shifts take off the
// quadratic term on average (sum_d prec_d / 2048 + 1/2, Q10), so the integer
// score is centred on the log-likelihood rather than biased upward.
#ifndef TARNEL_TOOLS_TRAINER_FIXED_POINT_MODEL_H
#define TARNEL_TOOLS_TRAINER_FIXED_POINT_MODEL_H

#include <cstdint>
#include <vector>

#include "gmm_em.h"
#include "modelio/model_writer.h"

namespace tarnel::tools {

// One mixture in the model file's integers; rows are dim values, unpadded.
struct FixedPointGmm {
  int numMix = 0;
  int dim = 0;
  std::vector<int16_t> means;       // Q10 feature units
  std::vector<int16_t> precisions;  // Q10 inverse variances, 1 ... 32767
  std::vector<int32_t> consts;      // Q10 natural-log units
  int saturatedPrecisions = 0;      // precisions clipped to 32767 (variance below kMinRepresentableVariance)
};

// Rounds means to Q10 and precisions to Q10 inverse variances, saturating both
// to int16 (a precision also stays at least 1), and computes each constant from
// the rounded precisions, less the truncation bias, so that it matches what the
// file will score.
FixedPointGmm toFixedPoint(const DiagGmm& gmm);

// The same integers in the model writer's record.
modelio::GmmModel toModelFile(const FixedPointGmm& g);

}  // namespace tarnel::tools

#endif
