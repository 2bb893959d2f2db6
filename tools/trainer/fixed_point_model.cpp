#include "fixed_point_model.h"

#include <algorithm>
#include <cmath>

namespace tarnel::tools {
namespace {

constexpr double kQ10 = 1024.0;
constexpr double kLog2Pi = 1.8378770664093454836;  // ln(2*pi)

int16_t saturate16(double v) {
  return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

// What the scoring's truncations take off the quadratic term on average, in
// Q10: each squared half-difference loses its low 9 bits (on average half a
// unit of 2^9, worth prec_d / 2 before the final shift by 10) and the sum loses
// half a unit of 2^10 to that shift. Taking it off the constant as well centres
// the integer score on the log-likelihood instead of leaving it high; with
// precisions near 32767 the uncorrected offset reaches 1/64 nat per dimension.
double truncationBiasQ10(const FixedPointGmm& g, int m) {
  double precisionSum = 0.0;
  for (int d = 0; d < g.dim; ++d) precisionSum += g.precisions[static_cast<std::size_t>(m) * g.dim + d];
  return precisionSum / 2048.0 + 0.5;
}

}  // namespace

FixedPointGmm toFixedPoint(const DiagGmm& gmm) {
  FixedPointGmm out;
  out.numMix = gmm.numMix();
  out.dim = gmm.dim;
  out.means.reserve(gmm.means.size());
  out.precisions.reserve(gmm.variances.size());
  for (int m = 0; m < gmm.numMix(); ++m) {
    double logPrecisionSum = 0.0;
    for (int d = 0; d < gmm.dim; ++d) {
      out.means.push_back(saturate16(gmm.mean(m)[d] * kQ10));  // real -> Q10
      const double want = kQ10 / gmm.variance(m)[d];              // 1/var in Q10
      const double rounded = std::nearbyint(want);
      if (rounded > 32767.0) ++out.saturatedPrecisions;
      const int16_t prec = static_cast<int16_t>(std::clamp(rounded, 1.0, 32767.0));
      out.precisions.push_back(prec);
      logPrecisionSum += std::log(prec / kQ10);
    }
    const double c = std::log(gmm.weights[m]) - 0.5 * gmm.dim * kLog2Pi + 0.5 * logPrecisionSum;
    const double q10 = std::clamp(std::nearbyint(c * kQ10 - truncationBiasQ10(out, m)),
                                  -2147483647.0, 2147483647.0);
    out.consts.push_back(static_cast<int32_t>(q10));
  }
  return out;
}

modelio::GmmModel toModelFile(const FixedPointGmm& g) {
  modelio::GmmModel m;
  m.numMix = g.numMix;
  m.dim = g.dim;
  m.means = g.means;
  m.precisions = g.precisions;
  m.consts = g.consts;
  return m;
}

}  // namespace tarnel::tools
