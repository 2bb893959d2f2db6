// EM on features drawn from known mixtures: the trainer must find the
// components again, give the same result for the same seed, keep variances
// above the floor and refuse data it cannot fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fixed_point_model.h"
#include "gmm_em.h"
#include "mixture_samples.h"

namespace tarnel::tools {
namespace {

using testsignals::sample;

// A mixture with well separated means: component m sits at spacing * (m + 1) in
// dimension m % dim and alternates sign, variances differ per component and dimension.
DiagGmm knownMixture(int dim, int numMix, double spacing) {
  DiagGmm g;
  g.dim = dim;
  double total = 0.0;
  for (int m = 0; m < numMix; ++m) {
    // Weights run 1, 2, ..., numMix before normalising: for four components they become 0.1, 0.2,
    // 0.3, 0.4.
    g.weights.push_back(1.0 + m);
    total += 1.0 + m;
    for (int d = 0; d < dim; ++d) {
      const double sign = (m + d) % 2 ? -1.0 : 1.0;
      // Only dimension m % dim carries the large offset. For spacing 3, m = 1 and dim = 4,
      // dimension 1 gets sign (1 + 1) % 2 = 0, so +1, and a mean of 6. The other dimensions sit at
      // ±0.3 m.
      g.means.push_back(d == m % dim ? sign * spacing * (m + 1) : sign * 0.3 * m);
      // (m * 7 + d * 3) % 5 lies in 0..4, so variances range from 0.25 to 1.05. For m = 1, d = 0
      // it gives 2, a variance of 0.65.
      g.variances.push_back(0.25 + 0.2 * ((m * 7 + d * 3) % 5));
    }
  }
  for (double& w : g.weights) w /= total;
  return g;
}

// Index of the trained component nearest to the true mean of component m.
int nearestComponent(const DiagGmm& trained, const double* mean) {
  int best = 0;
  // Starting at infinity means the first component is always taken. The strict < keeps the lower
  // index on ties.
  double bestD = INFINITY;
  for (int k = 0; k < trained.numMix(); ++k) {
    double s = 0.0;
    // Squared Euclidean distance over all dimensions; the square root is not needed to compare.
    for (int d = 0; d < trained.dim; ++d) s += std::pow(trained.mean(k)[d] - mean[d], 2);
    if (s < bestD) {
      bestD = s;
      best = k;
    }
  }
  return best;
}

// Every case must train exactly c.numMix components; each true component is then matched to its
// nearest trained one and its weight, means and variances are checked against statistical
// tolerances.
TEST(GmmEm, RecoversKnownMixtures) {
  struct Case {
    const char* name;
    int dim;
    int numMix;
    double spacing;
    std::size_t n;
  };
  const Case cases[] = {
      {"one component", 3, 1, 2.0, 4000},
      {"two in one dimension", 1, 2, 3.0, 6000},
      {"four in four dimensions", 4, 4, 3.0, 20000},
      {"six in the feature width", 24, 6, 4.0, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiagGmm truth = knownMixture(c.dim, c.numMix, c.spacing);
    // The sampling seed (17) is independent of the EM seed set below.
    const FeatureMatrix data = sample(truth, c.n, 17);
    EmOptions options;
    options.numMix = c.numMix;
    // With no relative floor and an absolute floor of 1e-3, far below the smallest true variance
    // of 0.25, the floor cannot bias the variance estimates being checked.
    options.floorRelative = 0.0;
    options.floorAbsolute = 1e-3;
    options.seed = 5;
    EmResult result;
    std::string error;
    ASSERT_TRUE(trainGmm(data, options, result, error)) << error;
    ASSERT_EQ(result.gmm.numMix(), c.numMix);

    // used[k] counts the true components whose nearest trained component is k. The check at the
    // end requires exactly one each, so the matching is one to one.
    std::vector<int> used(c.numMix, 0);
    for (int m = 0; m < c.numMix; ++m) {
      const int k = nearestComponent(result.gmm, truth.mean(m));
      ++used[k];
      // Expected number of vectors from component m. For four in four dimensions, 0.1 * 20000 =
      // 2000 with variance 0.25 gives a mean tolerance of 5 * sqrt(0.25 / 2000) ≈ 0.056.
      const double count = truth.weights[m] * static_cast<double>(c.n);
      EXPECT_NEAR(result.gmm.weights[k], truth.weights[m], 0.02) << "component " << m;
      for (int d = 0; d < c.dim; ++d) {
        const double var = truth.variance(m)[d];
        // Five standard errors of the sample mean and of the sample variance.
        EXPECT_NEAR(result.gmm.mean(k)[d], truth.mean(m)[d], 5.0 * std::sqrt(var / count))
            << "component " << m << " dimension " << d;
        // var * sqrt(2 / count) is the standard error of a Gaussian sample variance.
        EXPECT_NEAR(result.gmm.variance(k)[d], var, 5.0 * var * std::sqrt(2.0 / count))
            << "component " << m << " dimension " << d;
      }
    }
    for (int k = 0; k < c.numMix; ++k) EXPECT_EQ(used[k], 1) << "trained component " << k;
  }
}

TEST(GmmEm, SameSeedGivesSameMixtureBitForBit) {
  const DiagGmm truth = knownMixture(6, 4, 1.0);  // overlapping: the start matters
  const FeatureMatrix data = sample(truth, 5000, 3);
  auto train = [&](std::uint64_t seed) {
    EmOptions options;
    // One more component than the truth has, so where the extra one starts depends on the seed.
    options.numMix = 5;
    options.seed = seed;
    EmResult result;
    std::string error;
    EXPECT_TRUE(trainGmm(data, options, result, error)) << error;
    return result.gmm;
  };
  const DiagGmm a = train(11);
  const DiagGmm b = train(11);
  ASSERT_EQ(a.means.size(), b.means.size());
  // memcmp compares bit patterns, which is stricter than comparing the doubles with ==.
  EXPECT_EQ(0, std::memcmp(a.weights.data(), b.weights.data(), a.weights.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(a.means.data(), b.means.data(), a.means.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(a.variances.data(), b.variances.data(), a.variances.size() * sizeof(double)));
  // A different seed must move the means; otherwise the seed is ignored.
  const DiagGmm c = train(12);
  EXPECT_NE(0, std::memcmp(a.means.data(), c.means.data(), a.means.size() * sizeof(double)))
      << "the seed does not reach the initialisation";
}

// The passes over the data are split over threads; the sums must not depend on
// how many there are. Enough rows for several blocks, and a ragged last block.
TEST(GmmEm, ThreadCountDoesNotChangeTheMixture) {
  const DiagGmm truth = knownMixture(5, 4, 1.0);
  const FeatureMatrix data = sample(truth, 19000, 4);
  auto train = [&](int threads) {
    EmOptions options;
    options.numMix = 6;
    options.seed = 2;
    options.threads = threads;
    EmResult result;
    std::string error;
    EXPECT_TRUE(trainGmm(data, options, result, error)) << error;
    return result;
  };
  const EmResult one = train(1);
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    const EmResult many = train(threads);
    // Iteration counts and the mean log-likelihood are compared exactly as well, not within a
    // tolerance.
    EXPECT_EQ(one.iterations, many.iterations);
    EXPECT_EQ(one.meanLogLikelihood, many.meanLogLikelihood);
    ASSERT_EQ(one.gmm.means.size(), many.gmm.means.size());
    EXPECT_EQ(0, std::memcmp(one.gmm.weights.data(), many.gmm.weights.data(), one.gmm.weights.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(one.gmm.means.data(), many.gmm.means.data(), one.gmm.means.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(one.gmm.variances.data(), many.gmm.variances.data(),
                             one.gmm.variances.size() * sizeof(double)));
  }
}

TEST(GmmEm, ProgressReportsEveryIterationAndLikelihoodNeverFalls) {
  const DiagGmm truth = knownMixture(3, 3, 1.5);
  const FeatureMatrix data = sample(truth, 3000, 8);
  EmOptions options;
  options.numMix = 3;
  // A tolerance of zero keeps convergence from ending the run early. The count is still checked
  // against result.iterations, not assumed to be 25.
  options.tolerance = 0.0;
  options.maxIterations = 25;
  std::vector<double> seen;
  // The callback must be called with iterations numbered 1, 2, ... in order and with the
  // configured limit.
  options.progress = [&](int iteration, int limit, double ll) {
    EXPECT_EQ(iteration, static_cast<int>(seen.size()) + 1);
    EXPECT_EQ(limit, 25);
    seen.push_back(ll);
  };
  EmResult result;
  std::string error;
  ASSERT_TRUE(trainGmm(data, options, result, error)) << error;
  ASSERT_EQ(static_cast<int>(seen.size()), result.iterations);
  // A slack of 1e-9 allows for rounding. Otherwise each EM step must not lower the likelihood.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1] - 1e-9) << "iteration " << i + 1;
}

TEST(GmmEm, VarianceFloorHoldsAndKeepsPrecisionsInRange) {
  // Dimension 0 is constant (a steady tone after the band-pass filter looks like
  // this); dimension 1 is spread. Without the floor the variance would be 0.
  FeatureMatrix data(2);
  SeededRandom rng(4);
  for (int i = 0; i < 2000; ++i) {
    // Dimension 1 has standard deviation 3, so its variance is about 9. That is the 9.0 in the
    // relative-floor check below, with 10% slack for the sample variance.
    const double v[2] = {0.5, 3.0 * rng.normal()};
    data.append(v);
  }
  struct Case {
    const char* name;
    double floorAbsolute;
    double floorRelative;
    double wantMinVariance0;
  };
  const Case cases[] = {
      {"representable floor", kMinRepresentableVariance, 0.0, kMinRepresentableVariance},
      {"relative floor above it", kMinRepresentableVariance, 0.01, kMinRepresentableVariance},
      {"larger absolute floor", 0.5, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmOptions options;
    options.numMix = 3;
    options.floorAbsolute = c.floorAbsolute;
    options.floorRelative = c.floorRelative;
    EmResult result;
    std::string error;
    ASSERT_TRUE(trainGmm(data, options, result, error)) << error;
    for (int m = 0; m < result.gmm.numMix(); ++m) {
      // The factor 1 - 1e-12 tolerates rounding when a variance sits exactly on the floor.
      EXPECT_GE(result.gmm.variance(m)[0], c.wantMinVariance0 * (1 - 1e-12));
      // With floorRelative 0 this bound is 0 and always holds; with 0.01 it requires at least
      // 0.081.
      EXPECT_GE(result.gmm.variance(m)[1], c.floorRelative * 9.0 * 0.9);
    }
    // Even variances at the floor must convert to fixed point without any precision saturating.
    const FixedPointGmm fixed = toFixedPoint(result.gmm);
    EXPECT_EQ(fixed.saturatedPrecisions, 0);
  }
}

TEST(GmmEm, MoreComponentsThanDistinctPointsStillGivesAFullMixture) {
  FeatureMatrix data(2);
  for (int i = 0; i < 300; ++i) {
    // Only three distinct points, (0,0), (1,2) and (2,4), each repeated 100 times, against six
    // requested components.
    const double v[2] = {static_cast<double>(i % 3), static_cast<double>(i % 3) * 2.0};
    data.append(v);
  }
  EmOptions options;
  options.numMix = 6;
  EmResult result;
  std::string error;
  ASSERT_TRUE(trainGmm(data, options, result, error)) << error;
  ASSERT_EQ(result.gmm.numMix(), 6);
  double total = 0.0;
  for (int m = 0; m < 6; ++m) {
    // No component may be dropped or left with zero weight, even with more components than
    // distinct points.
    EXPECT_GT(result.gmm.weights[m], 0.0);
    total += result.gmm.weights[m];
    for (int d = 0; d < 2; ++d) {
      EXPECT_TRUE(std::isfinite(result.gmm.mean(m)[d]));
      EXPECT_GE(result.gmm.variance(m)[d], kMinRepresentableVariance * (1 - 1e-12));
    }
  }
  EXPECT_NEAR(total, 1.0, 1e-9);
  EXPECT_TRUE(std::isfinite(result.meanLogLikelihood));
}

TEST(GmmEm, RejectsDataItCannotFit) {
  struct Case {
    const char* name;
    int dim;
    int rows;
    int numMix;
    double floor;
    const char* wantInError;
  };
  // Every row is all ones, so with rows present the data have zero variance. The error is matched
  // by substring, so each entry is just a fragment of the message.
  const Case cases[] = {
      {"no vectors", 4, 0, 1, kMinRepresentableVariance, "only 0 feature vectors"},
      {"fewer vectors than components", 4, 3, 4, kMinRepresentableVariance, "only 3 feature vectors for 4"},
      {"no dimensions", 0, 0, 1, kMinRepresentableVariance, "dimension"},
      {"no components", 2, 10, 0, kMinRepresentableVariance, "at least one component"},
      {"zero floor", 2, 10, 1, 0.0, "floor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureMatrix data(c.dim);
    std::vector<double> v(c.dim, 1.0);
    for (int r = 0; r < c.rows; ++r) data.append(v.data());
    EmOptions options;
    options.numMix = c.numMix;
    options.floorAbsolute = c.floor;
    EmResult result;
    std::string error;
    EXPECT_FALSE(trainGmm(data, options, result, error));
    EXPECT_NE(error.find(c.wantInError), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tarnel::tools

namespace tarnel::tools {
namespace {

TEST(GmmEm, SharedBroadComponentBoundsTheLikelihoodRatio) {
  // Two unrelated mixtures, one narrow; vectors near either and far from both.
  const DiagGmm a = knownMixture(24, 4, 3.0);
  // Negative spacing flips the large offsets relative to a. All variances are then set to twice
  // the representable minimum, which makes the mixture very narrow.
  DiagGmm narrow = knownMixture(24, 3, -2.0);
  for (double& v : narrow.variances) v = kMinRepresentableVariance * 2.0;
  const FeatureMatrix data = sample(a, 2000, 1);
  // One broad component is built from the data and both mixtures and appended to each model. After
  // this a has five components whose weights still sum to 1.
  const OutlierComponent o = makeOutlierComponent(data, {a, narrow});
  DiagGmm withA = a, withNarrow = narrow;
  addOutlierComponent(withA, o);
  addOutlierComponent(withNarrow, o);
  ASSERT_EQ(withA.numMix(), 5);
  double total = 0.0;
  for (double w : withA.weights) total += w;
  EXPECT_NEAR(total, 1.0, 1e-12);

  // The limit checked is the bound from llrBound widened by log 2, in each direction.
  const double up = llrBound(a, o) + std::log(2.0);
  const double down = llrBound(narrow, o) + std::log(2.0);
  ASSERT_TRUE(std::isfinite(up) && std::isfinite(down));
  SeededRandom rng(2);
  double worstUp = -INFINITY, worstDown = -INFINITY;
  for (int i = 0; i < 3000; ++i) {
    // Draw from a, from narrow, or anywhere within +-40 units.
    std::vector<double> x(24);
    for (int d = 0; d < 24; ++d) {
      // i % 3 chooses the source: 0 draws from a component of a, 1 from narrow, 2 uniformly.
      const int m = i % 3;
      const double* mean = m == 0 ? a.mean(i % 4) : narrow.mean(i % 3);
      // Uniform draws span [-40, 40). Draws from a get unit noise, those from narrow get standard
      // deviation 0.2.
      x[d] = m == 2 ? 80.0 * (rng.uniform() - 0.5) : mean[d] + rng.normal() * (m == 0 ? 1.0 : 0.2);
    }
    // worstUp keeps the largest ratio in favour of a, worstDown the largest in favour of narrow.
    const double llr = withA.logLikelihood(x.data()) - withNarrow.logLikelihood(x.data());
    worstUp = std::max(worstUp, llr);
    worstDown = std::max(worstDown, -llr);
  }
  EXPECT_LE(worstUp, up);
  EXPECT_LE(worstDown, down);
  // Without the broad component the far vectors give ratios far beyond the bound.
  std::vector<double> far(24, 30.0);
  // The same ratio from the mixtures without the broad component must exceed ten times the bound
  // at a point 30 units out in every dimension.
  EXPECT_GT(std::fabs(a.logLikelihood(far.data()) - narrow.logLikelihood(far.data())), 10.0 * up);
}

}  // namespace
}  // namespace tarnel::tools
