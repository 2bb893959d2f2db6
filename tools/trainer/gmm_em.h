// Diagonal-covariance Gaussian mixtures trained by expectation-maximisation in
// double precision. Features are in real units (the int16 Q10 features divided
// by 1024), so log-likelihoods come out in natural-log units, the same scale the
// integer scoring reports in Q10.
#ifndef TARNEL_TOOLS_TRAINER_GMM_EM_H
#define TARNEL_TOOLS_TRAINER_GMM_EM_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnel::tools {

// Row-major matrix of feature vectors: rows() vectors of dim() values.
class FeatureMatrix {
 public:
  explicit FeatureMatrix(int dim = 0) : dim_(dim) {}
  int dim() const { return dim_; }
  std::size_t rows() const { return dim_ > 0 ? values_.size() / static_cast<std::size_t>(dim_) : 0; }
  const double* row(std::size_t r) const { return values_.data() + r * static_cast<std::size_t>(dim_); }
  // Appends one vector of dim() values. Grown and then copied into, rather than
  // a range insert: with dim() known to be 1, GCC 12 at -O3 finds in the insert's
  // reallocation path a copy past the new storage that can never run
  // (-Wstringop-overflow).
  void append(const double* v) {
    const std::size_t at = values_.size();
    values_.resize(at + static_cast<std::size_t>(dim_));
    std::copy_n(v, dim_, values_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void reserve(std::size_t rows) { values_.reserve(rows * static_cast<std::size_t>(dim_)); }

 private:
  int dim_;
  std::vector<double> values_;
};

// One mixture: weights sum to 1; means and variances are numMix rows of dim.
struct DiagGmm {
  int dim = 0;
  std::vector<double> weights;
  std::vector<double> means;
  std::vector<double> variances;

  int numMix() const { return static_cast<int>(weights.size()); }
  const double* mean(int m) const { return means.data() + static_cast<std::size_t>(m) * dim; }
  const double* variance(int m) const { return variances.data() + static_cast<std::size_t>(m) * dim; }
  // ln w_m + ln N(x | mean_m, diag(variance_m)) for one component, in nats.
  double componentLogLikelihood(int m, const double* x) const;
  // ln p(x) under the whole mixture, in nats.
  double logLikelihood(const double* x) const;
};

// Smallest variance the integer model can hold without saturating its
// precision: a variance v becomes the Q10 precision round(1024 / v), which
// stays at most 32767 (int16) for every v >= 1024 / 32767 (just above 1/32).
constexpr double kMinRepresentableVariance = 1024.0 / 32767.0;

struct EmOptions {
  int numMix = 8;
  int maxIterations = 60;
  int kmeansIterations = 15;
  // k-means++ seedings tried; the one with the lowest k-means cost starts EM.
  int kmeansRestarts = 4;
  // Stop when the mean log-likelihood per vector improves by less than this (nats).
  double tolerance = 1e-4;
  std::uint64_t seed = 1;
  // Variance floor per dimension: the larger of floorAbsolute and
  // floorRelative times the data's own variance in that dimension.
  double floorAbsolute = kMinRepresentableVariance;
  double floorRelative = 0.01;
  // Threads for the passes over the data (0: one per hardware thread). The data
  // is cut into fixed blocks whose sums are added in block order, so the result
  // is the same bit for bit whatever the number of threads.
  int threads = 0;
  // Called after every EM iteration with its number (from 1), the limit and the
  // mean log-likelihood per vector. May be empty.
  std::function<void(int iteration, int limit, double meanLogLikelihood)> progress;
};

struct EmResult {
  DiagGmm gmm;
  int iterations = 0;
  double meanLogLikelihood = 0.0;
};

// Trains a mixture of options.numMix components on data: k-means++ seeding and
// Lloyd iterations from options.seed, then EM with the variance floor.
// options.progress is called on the calling thread. A
// component left with (almost) no data is re-seeded by splitting the heaviest
// one, so the result always has numMix components. Deterministic: the same data,
// options and seed give the same mixture bit for bit.
// Returns false with a message in error when data has fewer rows than
// components or a dimension below 1.
bool trainGmm(const FeatureMatrix& data, const EmOptions& options, EmResult& result,
              std::string& error);

// A broad Gaussian shared by every model of a model set, added to each mixture
// with a small weight. Every model's likelihood then stays at least weight times
// this Gaussian's, which bounds the log-likelihood ratio between any two models
// of the set (llrBound); without it a frame far from one model's data can give
// ratios of hundreds of nats, beyond what the engine's 32-bit smoothing of Q10
// ratios can hold (about 128 nats).
struct OutlierComponent {
  double weight = 0.01;
  std::vector<double> mean;
  std::vector<double> variance;
};

// Mean of data and, per dimension, the larger of spread^2 times the data's
// variance and twice the largest component variance of any of models, so that
// it is wider than every component in every dimension.
OutlierComponent makeOutlierComponent(const FeatureMatrix& data, const std::vector<DiagGmm>& models,
                                      double weight = 0.01, double spread = 2.0);

// Scales g's weights by (1 - o.weight) and appends o as its last component.
void addOutlierComponent(DiagGmm& g, const OutlierComponent& o);

// Upper bound on ln p_a(x) - ln p_b(x) over every x, when b holds o (added
// with addOutlierComponent) and o is wider than each component of a in every
// dimension: max over components m of a of
//   ln w_m - ln o.weight + sum_d [ ln(s_d / v_md) / 2 + (mu_md - mean_d)^2 / (2 (s_d - v_md)) ]
// with v the component variances and s the outlier's. Infinite when o is not
// wider than some component.
double llrBound(const DiagGmm& a, const OutlierComponent& o);

// ln(sum exp(v[i])) of n values without overflow; -infinity when none is finite
// from above (n = 0 or every value -infinity).
double logSumExp(const double* v, int n);

// The log-densities of x under numMix diagonal Gaussians into out:
// constant[m] - 1/2 sum_d (x[d] - mean[m][d])^2 invVar[m][d], with mean and
// invVar rows of dim values and constant[m] the component's ln w - D/2 ln 2pi -
// 1/2 sum ln v. The dimensions are summed in order, so the trainers that share
// it get the same sums.
void diagonalLogDensities(const double* x, const double* constant, const double* mean, const double* invVar,
                          int numMix, int dim, double* out);

// Deterministic source of uniform numbers from a 64-bit seed, the same on every
// platform (no library distribution, whose mapping is implementation-defined).
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed);
  // Uniform in [0, 1).
  double uniform();
  // Standard normal (Box-Muller).
  double normal();

 private:
  std::uint64_t state_;
  std::uint64_t next();
};

}  // namespace tarnel::tools

#endif
