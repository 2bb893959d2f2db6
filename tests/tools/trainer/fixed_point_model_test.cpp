// A trained mixture written as a model file must load with the classifier's own
// reader and score, in the classifier's integer arithmetic, what the trained
// double-precision mixture computes.
//
// Tolerance: |integer score / 1024 - ln p(x)| <= 0.06 nats + 1.5 % of the
// quadratic term of the nearest component, and the mean difference over all
// vectors within 0.03 nats. The integer path rounds the means to 1/1024 and the
// precisions to integers in Q10 (relative error up to 0.5 / precision, 1.5 % for
// the widest components here), drops the low bit of x and mean, truncates each
// squared difference to 2^-9 and the sum to 2^-10 (the constants give that back
// on average), and adds components through a table in steps of 1/16 nat (up to
// 0.03 nat high per addition).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "classifier/classifier_files.h"
#include "classifier/gmm.h"
#include "fixed_point_model.h"
#include "gmm_em.h"
#include "modelio/model_writer.h"
#include "temp_dir.h"

namespace tarnel::tools {
namespace {

// A mixture shaped like cepstral features: means of a few units, standard
// deviations from the representable floor up to several units.
DiagGmm featureLikeMixture(int dim, int numMix, double minVar, double maxVar, std::uint64_t seed) {
  SeededRandom rng(seed);
  DiagGmm g;
  g.dim = dim;
  double total = 0.0;
  for (int m = 0; m < numMix; ++m) {
    const double w = 0.2 + rng.uniform();
    g.weights.push_back(w);
    total += w;
    for (int d = 0; d < dim; ++d) {
      g.means.push_back(4.0 * (rng.uniform() - 0.5));
      g.variances.push_back(minVar * std::pow(maxVar / minVar, rng.uniform()));
    }
  }
  for (double& w : g.weights) w /= total;
  return g;
}

// Draws a vector from component m, spread by `spread` standard deviations, as
// the int16 Q10 features the engine would score.
std::vector<int16_t> drawQ10(const DiagGmm& g, int m, double spread, SeededRandom& rng) {
  std::vector<int16_t> x(g.dim);
  for (int d = 0; d < g.dim; ++d) {
    const double f = g.mean(m)[d] + spread * std::sqrt(g.variance(m)[d]) * rng.normal();
    x[d] = static_cast<int16_t>(std::clamp(std::nearbyint(f * 1024.0), -32768.0, 32767.0));
  }
  return x;
}

// Half the Mahalanobis distance to the nearest component, in nats: the
// quadratic term that dominates the mixture's score.
double bestQuadratic(const DiagGmm& g, const double* x) {
  double best = INFINITY;
  for (int m = 0; m < g.numMix(); ++m) {
    double q = 0.0;
    for (int d = 0; d < g.dim; ++d) q += std::pow(x[d] - g.mean(m)[d], 2) / g.variance(m)[d];
    best = std::min(best, 0.5 * q);
  }
  return best;
}

TEST(FixedPointModel, WrittenModelScoresAsTheTrainedMixture) {
  struct Case {
    const char* name;
    int dim;
    int numMix;
    double minVar;
    double maxVar;
  };
  const Case cases[] = {
      {"feature width, 8 components", 24, 8, 0.05, 10.0},
      {"13 dimensions: padded rows", 13, 4, 0.1, 4.0},
      {"variances at the representable floor", 24, 6, kMinRepresentableVariance, 0.2},
      {"one wide component", 24, 1, 1.0, 30.0},
      {"16 close components", 24, 16, 0.3, 3.0},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Train on draws from a known mixture so that the model is a trained one.
    const DiagGmm source = featureLikeMixture(c.dim, c.numMix, c.minVar, c.maxVar, 21);
    FeatureMatrix data(c.dim);
    SeededRandom rng(22);
    for (int i = 0; i < 400 * c.numMix; ++i) {
      const std::vector<int16_t> x = drawQ10(source, i % c.numMix, 1.0, rng);
      std::vector<double> f(x.begin(), x.end());
      for (double& v : f) v /= 1024.0;
      data.append(f.data());
    }
    EmOptions options;
    options.numMix = c.numMix;
    EmResult trained;
    std::string error;
    ASSERT_TRUE(trainGmm(data, options, trained, error)) << error;
    const DiagGmm& g = trained.gmm;

    const FixedPointGmm fixed = toFixedPoint(g);
    EXPECT_EQ(fixed.saturatedPrecisions, 0);
    modelio::GmmModel file = toModelFile(fixed);
    file.padValue = 12345;  // padding must not take part in the score
    const std::string path = tmp.file("model.gmm");
    modelio::writeGmmFile(path, file);
    Gmm_16s* loaded = nullptr;
    ClassifierFileError err{};
    ASSERT_EQ(gmmLoad(&loaded, "trained", path.c_str(), &err), CLASSIFIER_FILE_OK)
        << (err.message ? err.message : "");

    double sumError = 0.0;
    double worst = 0.0;
    const int n = 4000;
    std::vector<int16_t> padded(24, 0);
    for (int i = 0; i < n; ++i) {
      // Mostly typical vectors, some far out in the tails.
      const std::vector<int16_t> x = drawQ10(g, i % c.numMix, i % 5 == 0 ? 3.0 : 1.0, rng);
      std::copy(x.begin(), x.end(), padded.begin());
      std::vector<double> f(c.dim);
      for (int d = 0; d < c.dim; ++d) f[d] = x[d] / 1024.0;
      const double want = g.logLikelihood(f.data());
      const double got = gmmCalcFrame(loaded, padded.data(), 10) / 1024.0;
      const double tolerance = 0.06 + 0.015 * bestQuadratic(g, f.data());
      const double diff = got - want;
      ASSERT_LE(std::fabs(diff), tolerance) << "vector " << i << ": integer " << got << ", double " << want;
      sumError += diff;
      worst = std::max(worst, std::fabs(diff));
    }
    EXPECT_LT(std::fabs(sumError / n), 0.03) << "a systematic offset; worst " << worst;
    gmmFree(loaded);
  }
}

TEST(FixedPointModel, ConversionRoundsAndSaturatesAsDocumented) {
  DiagGmm g;
  g.dim = 4;
  g.weights = {1.0};
  //               in range, rounds up,  saturates high, saturates low
  g.means = {0.5, 1.0 / 2048.0 + 1e-9, 40.0, -40.0};
  //               precision 1024,  exactly 32767,        above: saturates,  tiny: held at 1
  g.variances = {1.0, kMinRepresentableVariance, 0.01, 5000.0};
  const FixedPointGmm f = toFixedPoint(g);
  EXPECT_EQ(f.means, (std::vector<int16_t>{512, 1, 32767, -32768}));
  EXPECT_EQ(f.precisions, (std::vector<int16_t>{1024, 32767, 32767, 1}));
  EXPECT_EQ(f.saturatedPrecisions, 1);
  // ln 1 - 2 ln(2 pi) + (ln 1 + ln(32767/1024) + ln(32767/1024) + ln(1/1024)) / 2
  // less the truncation bias (1024 + 32767 + 32767 + 1) / 2048 + 1/2.
  const double want = -2.0 * std::log(2.0 * M_PI) +
                      0.5 * (2.0 * std::log(32767.0 / 1024.0) + std::log(1.0 / 1024.0));
  const double bias = (1024.0 + 32767.0 + 32767.0 + 1.0) / 2048.0 + 0.5;
  EXPECT_EQ(f.consts[0], static_cast<int32_t>(std::nearbyint(want * 1024.0 - bias)));
}

}  // namespace
}  // namespace tarnel::tools
