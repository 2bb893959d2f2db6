// Discriminative refinement of a speech / non-speech pair: on two overlapping
// classes that one Gaussian each cannot describe, the refined pair must
// separate fresh samples better than the EM pair it started from, the same
// way every run, within the variance limits and without touching a frozen
// component; bad input is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "discriminative.h"
#include "gmm_em.h"
#include "mixture_samples.h"

namespace tarnel::tools {
namespace {

using testsignals::sample;

DiagGmm mixture(std::vector<double> weights, std::vector<double> means, std::vector<double> variances) {
  DiagGmm g;
  g.dim = static_cast<int>(means.size() / weights.size());
  g.weights = std::move(weights);
  g.means = std::move(means);
  g.variances = std::move(variances);
  return g;
}

// Negative class: one cluster next to the positive class and a few frames
// far out. One Gaussian per class, fitted by EM, lets those few frames widen
// the negative model and pull it across the positive class, so the ratio of
// the two puts its boundary in the wrong places.
const DiagGmm kPositive = mixture({1.0}, {0.0, 0.0}, {1.0, 1.0});
const DiagGmm kNegative = mixture({0.9, 0.1}, {2.0, 0.0, -20.0, 0.0}, {1.0, 1.0, 1.0, 1.0});

DiagGmm emFit(const FeatureMatrix& data, int numMix) {
  EmOptions o;
  o.numMix = numMix;
  o.threads = 1;
  EmResult r;
  std::string error;
  EXPECT_TRUE(trainGmm(data, o, r, error)) << error;
  return r.gmm;
}

// Balanced accuracy (mean of both recalls) of ln p_a - ln p_b at its best threshold.
double bestBalancedAccuracy(const DiagGmm& a, const DiagGmm& b, const FeatureMatrix& pos,
                            const FeatureMatrix& neg) {
  std::vector<std::pair<double, int>> v;
  auto ratio = [&](const double* x) { return a.logLikelihood(x) - b.logLikelihood(x); };
  for (std::size_t r = 0; r < pos.rows(); ++r) v.emplace_back(ratio(pos.row(r)), 1);
  for (std::size_t r = 0; r < neg.rows(); ++r) v.emplace_back(ratio(neg.row(r)), 0);
  std::sort(v.begin(), v.end());
  // Threshold below v[i]: v[i...] called positive.
  double best = 0.0;
  std::size_t posBelow = 0, negBelow = 0;
  for (std::size_t i = 0; i <= v.size(); ++i) {
    best = std::max(best, 0.5 * (static_cast<double>(pos.rows() - posBelow) / pos.rows() +
                                 static_cast<double>(negBelow) / neg.rows()));
    if (i < v.size()) ++(v[i].second ? posBelow : negBelow);
  }
  return best;
}

// pos then neg, each as one run of frames.
LabelledFrames labelled(const FeatureMatrix& pos, const FeatureMatrix& neg) {
  LabelledFrames data(pos.dim());
  data.appendRun(pos, {}, true);
  data.appendRun(neg, {}, false);
  return data;
}

DiscriminativeOptions options(int dim) {
  DiscriminativeOptions o;
  o.iterations = 200;
  o.learningRate = 0.05;
  o.varianceFloor.assign(static_cast<std::size_t>(dim), 0.01);
  return o;
}

TEST(Discriminative, SeparatesOverlappingClassesBetterThanEm) {
  const FeatureMatrix pos = sample(kPositive, 3000, 1), neg = sample(kNegative, 2000, 2);
  const FeatureMatrix heldPos = sample(kPositive, 3000, 3), heldNeg = sample(kNegative, 2000, 4);
  DiagGmm a = emFit(pos, 1), b = emFit(neg, 1);
  const double emAccuracy = bestBalancedAccuracy(a, b, heldPos, heldNeg);
  DiscriminativeResult result;
  std::string error;
  ASSERT_TRUE(trainDiscriminative(a, b, labelled(pos, neg), options(2), result, error)) << error;
  const double refinedAccuracy = bestBalancedAccuracy(a, b, heldPos, heldNeg);
  // Measured: loss 0.456 -> 0.337 nats per frame, balanced accuracy on fresh
  // samples 79.9 % -> 85.3 %.
  EXPECT_LT(result.lossAfter, result.lossBefore - 0.08);
  EXPECT_GT(refinedAccuracy, emAccuracy + 0.04) << "EM " << emAccuracy << ", refined " << refinedAccuracy;
}

TEST(Discriminative, SameResultEveryRunWithinLimitsAndFrozenTailKept) {
  const FeatureMatrix pos = sample(kPositive, 1000, 5), neg = sample(kNegative, 800, 6);
  const DiagGmm emA = emFit(pos, 2), emB = emFit(neg, 3);
  DiscriminativeOptions o = options(2);
  o.iterations = 50;
  o.frozenTail = 1;
  o.varianceFloor = {0.2, 0.2};
  o.varianceCeiling = {0.6, 0.6};
  DiagGmm runs[2][2];
  for (auto& run : runs) {
    run[0] = emA;
    run[1] = emB;
    DiscriminativeResult result;
    std::string error;
    ASSERT_TRUE(trainDiscriminative(run[0], run[1], labelled(pos, neg), o, result, error)) << error;
  }
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "positive model" : "negative model");
    const DiagGmm& em = k == 0 ? emA : emB;
    const DiagGmm& got = runs[0][k];
    EXPECT_EQ(got.means, runs[1][k].means);
    EXPECT_EQ(got.variances, runs[1][k].variances);
    EXPECT_EQ(got.weights, runs[1][k].weights);
    const int last = em.numMix() - 1;
    EXPECT_EQ(got.weights[last], em.weights[last]);
    for (int d = 0; d < 2; ++d) {
      EXPECT_EQ(got.mean(last)[d], em.mean(last)[d]);
      EXPECT_EQ(got.variance(last)[d], em.variance(last)[d]);
    }
    for (int m = 0; m < last; ++m)
      for (int d = 0; d < 2; ++d) {
        EXPECT_GE(got.variance(m)[d], 0.2 * (1 - 1e-12));
        EXPECT_LE(got.variance(m)[d], 0.6 * (1 + 1e-12));
      }
  }
}

TEST(Discriminative, RefusesUnusableInput) {
  const FeatureMatrix pos = sample(kPositive, 100, 7), neg = sample(kNegative, 100, 8);
  const DiagGmm a = emFit(pos, 1), b = emFit(neg, 1);
  LabelledFrames onlyPositive(2), onlyNegative(2), oneDim(1);
  onlyPositive.appendRun(pos, {}, true);
  onlyNegative.appendRun(neg, {}, false);
  FeatureMatrix narrow(1);
  const double v = 0.5;
  narrow.append(&v);
  oneDim.appendRun(narrow, {}, true);
  oneDim.appendRun(narrow, {}, false);
  const LabelledFrames both = labelled(pos, neg);
  struct Case {
    const char* what;
    const LabelledFrames* data;
    int frozenTail;
    std::size_t floorSize;
    double rate;
    double alpha;
  };
  const Case cases[] = {
      {"no frame labelled 0", &onlyPositive, 0, 2, 0.01, 0.0},
      {"no frame labelled 1", &onlyNegative, 0, 2, 0.01, 0.0},
      {"frames of another dimension", &oneDim, 0, 2, 0.01, 0.0},
      {"every component frozen", &both, 2, 2, 0.01, 0.0},
      {"floor of another dimension", &both, 0, 1, 0.01, 0.0},
      {"no step size", &both, 0, 2, 0.0, 0.0},
      {"smoothing that never forgets", &both, 0, 2, 0.01, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagGmm ca = a, cb = b;
    DiscriminativeOptions o = options(2);
    o.frozenTail = c.frozenTail;
    o.varianceFloor.assign(c.floorSize, 0.01);
    o.learningRate = c.rate;
    o.alpha = c.alpha;
    DiscriminativeResult result;
    std::string error;
    EXPECT_FALSE(trainDiscriminative(ca, cb, *c.data, o, result, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ca.means, a.means);
  }
}

}  // namespace
}  // namespace tarnel::tools
