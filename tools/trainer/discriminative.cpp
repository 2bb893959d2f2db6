// Full-batch gradient descent (Adam) on the class-balanced logistic loss of a
// pair of mixtures' log-likelihood ratio. Parameters per component: log-weight,
// mean and log-variance per dimension; working on the logarithms keeps weights
// and variances positive without constraints.
#include "discriminative.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnel::tools {
namespace {

constexpr double kLog2Pi = 1.8378770664093454836;  // ln(2*pi)
// Components whose posterior within their mixture is below this add nothing
// measurable to a gradient; skipping them keeps a pass cheap.
constexpr double kMinPosterior = 1e-9;
// Means stay where the model file's Q10 int16 can hold them.
constexpr double kMaxAbsMean = 31.0;
// Log-weights stay where the file's Q10 int32 constants can hold them.
constexpr double kMinLogWeight = -60.0;
constexpr double kMaxLogWeight = 10.0;

// Adam moments of one parameter vector.
struct Adam {
  std::vector<double> m, v;
  explicit Adam(std::size_t n = 0) : m(n, 0.0), v(n, 0.0) {}
  // One step on p from gradient g at step t (from 1).
  void step(std::vector<double>& p, const std::vector<double>& g, double rate, int t) {
    constexpr double kB1 = 0.9, kB2 = 0.999, kEps = 1e-8;
    const double c1 = 1.0 - std::pow(kB1, t), c2 = 1.0 - std::pow(kB2, t);
    for (std::size_t i = 0; i < p.size(); ++i) {
      m[i] = kB1 * m[i] + (1.0 - kB1) * g[i];
      v[i] = kB2 * v[i] + (1.0 - kB2) * g[i] * g[i];
      p[i] -= rate * (m[i] / c1) / (std::sqrt(v[i] / c2) + kEps);
    }
  }
};

// One mixture in the free parameters, with what a pass precomputes from them.
struct Params {
  int numMix = 0, dim = 0;
  std::vector<double> logWeight, mean, logVar;
  // Per pass: ln w - D/2 ln 2pi - 1/2 sum ln v, and 1/v.
  std::vector<double> constant, invVar;

  explicit Params(const DiagGmm& g) : numMix(g.numMix()), dim(g.dim), mean(g.means) {
    for (double w : g.weights) logWeight.push_back(std::log(w));
    for (double v : g.variances) logVar.push_back(std::log(v));
  }
  void prepare() {
    constant.assign(static_cast<std::size_t>(numMix), 0.0);
    invVar.resize(logVar.size());
    for (int m = 0; m < numMix; ++m) {
      double s = 0.0;
      for (int d = 0; d < dim; ++d) {
        const std::size_t i = static_cast<std::size_t>(m) * dim + d;
        s += logVar[i];
        invVar[i] = std::exp(-logVar[i]);
      }
      constant[m] = logWeight[m] - 0.5 * dim * kLog2Pi - 0.5 * s;
    }
  }
  // Component log-likelihoods of x into l (numMix values); returns their log-sum.
  double score(const double* x, double* l) const {
    diagonalLogDensities(x, constant.data(), mean.data(), invVar.data(), numMix, dim, l);
    return logSumExp(l, numMix);
  }
  DiagGmm toGmm() const {
    DiagGmm g;
    g.dim = dim;
    g.means = mean;
    for (double lw : logWeight) g.weights.push_back(std::exp(lw));
    for (double lv : logVar) g.variances.push_back(std::exp(lv));
    return g;
  }
};

struct Gradient {
  std::vector<double> logWeight, mean, logVar;
  explicit Gradient(const Params& p)
      : logWeight(p.logWeight.size(), 0.0), mean(p.mean.size(), 0.0), logVar(p.logVar.size(), 0.0) {}
  void clear() {
    std::fill(logWeight.begin(), logWeight.end(), 0.0);
    std::fill(mean.begin(), mean.end(), 0.0);
    std::fill(logVar.begin(), logVar.end(), 0.0);
  }
};

// Adds scale * d ln p(x) / d(parameters) to grad, with l the component
// log-likelihoods of x and total their log-sum.
void accumulate(const Params& p, const double* x, const double* l, double total, double scale,
                Gradient& grad) {
  for (int m = 0; m < p.numMix; ++m) {
    const double posterior = std::exp(l[m] - total);
    if (posterior < kMinPosterior) continue;
    const double s = scale * posterior;
    grad.logWeight[m] += s;
    for (int d = 0; d < p.dim; ++d) {
      const std::size_t i = static_cast<std::size_t>(m) * p.dim + d;
      const double t = (x[d] - p.mean[i]) * p.invVar[i];  // (x - mu) / v
      grad.mean[i] += s * t;
      grad.logVar[i] += s * 0.5 * (t * (x[d] - p.mean[i]) - 1.0);
    }
  }
}

// ln(1 + e^z) without overflow.
double softplus(double z) { return z > 0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); }

double sigmoid(double z) {
  if (z >= 0) return 1.0 / (1.0 + std::exp(-z));
  const double e = std::exp(z);
  return e / (1.0 + e);
}

// The offset b that minimises the class-balanced logistic loss of ratios s + b
// with labels y and per-label weights: where the loss's slope, which rises
// with b, crosses 0. Bisection, so the start of the descent needs no steps on it.
double bestBias(const std::vector<double>& s, const std::vector<std::uint8_t>& y, const double weightOf[2]) {
  double lo = -1000.0, hi = 1000.0;
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    double slope = 0.0;
    for (std::size_t t = 0; t < s.size(); ++t) slope += weightOf[y[t]] * (sigmoid(s[t] + mid) - y[t]);
    (slope > 0.0 ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

// Keeps every trainable parameter of p within what the model file holds and
// the variance limits allow.
void clampParams(Params& p, int trainable, const DiscriminativeOptions& o) {
  for (int m = 0; m < trainable; ++m) {
    p.logWeight[m] = std::clamp(p.logWeight[m], kMinLogWeight, kMaxLogWeight);
    for (int d = 0; d < p.dim; ++d) {
      const std::size_t i = static_cast<std::size_t>(m) * p.dim + d;
      p.mean[i] = std::clamp(p.mean[i], -kMaxAbsMean, kMaxAbsMean);
      double lo = std::log(o.varianceFloor[d]);
      double hi = o.varianceCeiling.empty() ? std::numeric_limits<double>::infinity()
                                            : std::log(o.varianceCeiling[d]);
      p.logVar[i] = std::clamp(p.logVar[i], lo, std::max(lo, hi));
    }
  }
}

// Gradient step on the trainable components only (the frozen tail keeps its
// values because its gradient entries are zeroed first).
void zeroTail(Gradient& g, int trainable, int dim) {
  std::fill(g.logWeight.begin() + trainable, g.logWeight.end(), 0.0);
  const auto from = static_cast<std::ptrdiff_t>(trainable) * dim;
  std::fill(g.mean.begin() + from, g.mean.end(), 0.0);
  std::fill(g.logVar.begin() + from, g.logVar.end(), 0.0);
}

}  // namespace

void LabelledFrames::appendRun(const FeatureMatrix& run, const std::vector<bool>& labels, bool label) {
  if (run.rows() == 0) return;
  starts_.push_back(frames_.rows());
  for (std::size_t r = 0; r < run.rows(); ++r) {
    frames_.append(run.row(r));
    labels_.push_back(labels.empty() ? label : labels[r]);
  }
}

bool trainDiscriminative(DiagGmm& a, DiagGmm& b, const LabelledFrames& data,
                         const DiscriminativeOptions& options, DiscriminativeResult& result,
                         std::string& error) {
  const int dim = a.dim;
  const FeatureMatrix& x = data.frames();
  const std::vector<std::uint8_t>& y = data.labels();
  if (b.dim != dim || x.dim() != dim || dim < 1) {
    error = "the two models and the frames need the same dimension";
    return false;
  }
  const std::size_t n = x.rows();
  const std::size_t positives = static_cast<std::size_t>(std::count(y.begin(), y.end(), 1));
  if (positives == 0 || positives == n) {
    error = "each label needs at least one frame";
    return false;
  }
  if (options.iterations < 0 || !(options.learningRate > 0.0) || !(options.alpha >= 0.0 && options.alpha < 1.0) ||
      options.frozenTail < 0 || options.frozenTail >= a.numMix() || options.frozenTail >= b.numMix() ||
      options.varianceFloor.size() != static_cast<std::size_t>(dim) ||
      (!options.varianceCeiling.empty() && options.varianceCeiling.size() != static_cast<std::size_t>(dim))) {
    error = "discriminative training options out of range";
    return false;
  }

  Params pa(a), pb(b);
  const int trainA = pa.numMix - options.frozenTail, trainB = pb.numMix - options.frozenTail;
  clampParams(pa, trainA, options);
  clampParams(pb, trainB, options);
  std::vector<double> bias(1, 0.0);
  Gradient ga(pa), gb(pb);
  std::vector<double> gBias(1, 0.0);
  Adam adamA[3] = {Adam(pa.logWeight.size()), Adam(pa.mean.size()), Adam(pa.logVar.size())};
  Adam adamB[3] = {Adam(pb.logWeight.size()), Adam(pb.mean.size()), Adam(pb.logVar.size())};
  Adam adamBias(1);
  const std::size_t ma = static_cast<std::size_t>(pa.numMix), mb = static_cast<std::size_t>(pb.numMix);
  // Per frame: component log-likelihoods and totals of both models, the
  // smoothed ratio and the loss's gradient with respect to the frame ratio.
  std::vector<double> la(n * ma), lb(n * mb), ta(n), tb(n), smoothed(n), gradRatio(n);
  // Each label carries half the loss whatever its number of frames.
  const double weightOf[2] = {0.5 / static_cast<double>(n - positives), 0.5 / static_cast<double>(positives)};
  const double alpha = options.alpha;
  std::vector<std::size_t> ends(data.starts().begin() + 1, data.starts().end());
  ends.push_back(n);

  auto scoreAll = [&] {
    pa.prepare();
    pb.prepare();
    for (std::size_t t = 0; t < n; ++t) {
      ta[t] = pa.score(x.row(t), la.data() + t * ma);
      tb[t] = pb.score(x.row(t), lb.data() + t * mb);
    }
    for (std::size_t k = 0; k < ends.size(); ++k) {
      double s = 0.0;
      for (std::size_t t = data.starts()[k]; t < ends[k]; ++t)
        smoothed[t] = s = (1.0 - alpha) * (ta[t] - tb[t]) + alpha * s;
    }
  };

  scoreAll();
  bias[0] = bestBias(smoothed, y, weightOf);
  double bestLoss = std::numeric_limits<double>::infinity();
  Params bestA = pa, bestB = pb;
  double bestOffset = bias[0];
  // Pass k scores the parameters after k steps; the last pass only scores.
  for (int k = 0; k <= options.iterations; ++k) {
    if (k > 0) scoreAll();
    double loss = 0.0;
    gBias[0] = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const double s = smoothed[t] + bias[0];
      loss += weightOf[y[t]] * softplus(y[t] ? -s : s);
      gradRatio[t] = weightOf[y[t]] * (sigmoid(s) - y[t]);  // d loss / d s_t
      gBias[0] += gradRatio[t];
    }
    if (k == 0) result.lossBefore = loss;
    if (loss < bestLoss) {
      bestLoss = loss;
      bestA = pa;
      bestB = pb;
      bestOffset = bias[0];
    }
    if (options.progress && k > 0) options.progress(k, options.iterations, loss);
    if (k == options.iterations) break;
    // d loss / d r_t = (1 - alpha) sum_(j >= t) alpha^(j - t) d loss / d s_j, run by run.
    for (std::size_t r = ends.size(); r-- > 0;) {
      double acc = 0.0;
      for (std::size_t t = ends[r]; t-- > data.starts()[r];) {
        acc = gradRatio[t] + alpha * acc;
        gradRatio[t] = (1.0 - alpha) * acc;
      }
    }
    ga.clear();
    gb.clear();
    for (std::size_t t = 0; t < n; ++t) {
      accumulate(pa, x.row(t), la.data() + t * ma, ta[t], gradRatio[t], ga);
      accumulate(pb, x.row(t), lb.data() + t * mb, tb[t], -gradRatio[t], gb);
    }
    zeroTail(ga, trainA, dim);
    zeroTail(gb, trainB, dim);
    adamA[0].step(pa.logWeight, ga.logWeight, options.learningRate, k + 1);
    adamA[1].step(pa.mean, ga.mean, options.learningRate, k + 1);
    adamA[2].step(pa.logVar, ga.logVar, options.learningRate, k + 1);
    adamB[0].step(pb.logWeight, gb.logWeight, options.learningRate, k + 1);
    adamB[1].step(pb.mean, gb.mean, options.learningRate, k + 1);
    adamB[2].step(pb.logVar, gb.logVar, options.learningRate, k + 1);
    adamBias.step(bias, gBias, options.learningRate, k + 1);
    clampParams(pa, trainA, options);
    clampParams(pb, trainB, options);
  }
  result.lossAfter = bestLoss;
  result.bias = bestOffset;
  // The frozen tail as given, bit for bit (not through its logarithms).
  auto keepTail = [&](DiagGmm& refined, const DiagGmm& given, int trainable) {
    const auto from = static_cast<std::ptrdiff_t>(trainable) * dim;
    std::copy(given.weights.begin() + trainable, given.weights.end(), refined.weights.begin() + trainable);
    std::copy(given.means.begin() + from, given.means.end(), refined.means.begin() + from);
    std::copy(given.variances.begin() + from, given.variances.end(), refined.variances.begin() + from);
  };
  DiagGmm refinedA = bestA.toGmm(), refinedB = bestB.toGmm();
  keepTail(refinedA, a, trainA);
  keepTail(refinedB, b, trainB);
  a = std::move(refinedA);
  b = std::move(refinedB);
  return true;
}

}  // namespace tarnel::tools
