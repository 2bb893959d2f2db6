// k-means++ seeding, Lloyd iterations and EM for diagonal Gaussian mixtures.
// The passes over the data run on several threads, each over whole blocks of a
// fixed size; every sum is formed per block and the blocks are added in order,
// so a seed fixes the result whatever the number of threads.
#include "gmm_em.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace tarnel::tools {
namespace {

constexpr double kLog2Pi = 1.8378770664093454836;  // ln(2*pi)

double squaredDistance(const double* a, const double* b, int dim) {
  double s = 0.0;
  for (int d = 0; d < dim; ++d) {
    const double t = a[d] - b[d];
    s += t * t;
  }
  return s;
}

// Rows per block of a pass over the data. Fixed, never derived from the thread
// count: the blocks decide the order of every floating-point sum.
constexpr std::size_t kBlockRows = 4096;

std::size_t blockCount(std::size_t rows) { return (rows + kBlockRows - 1) / kBlockRows; }

// Calls work(block, firstRow, endRow) once for every block of rows, spread over
// up to `threads` threads (0: one per hardware thread). work must only write to
// what belongs to its block.
template <typename Work>
void forEachBlock(std::size_t rows, int threads, Work&& work) {
  const std::size_t blocks = blockCount(rows);
  std::size_t workers = threads > 0 ? static_cast<std::size_t>(threads)
                                    : std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, blocks);
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t b; (b = next.fetch_add(1)) < blocks;)
      work(b, b * kBlockRows, std::min(rows, (b + 1) * kBlockRows));
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

struct DataStats {
  std::vector<double> mean;
  std::vector<double> variance;
};

DataStats statsOf(const FeatureMatrix& data) {
  const int dim = data.dim();
  const std::size_t n = data.rows();
  DataStats s{std::vector<double>(dim, 0.0), std::vector<double>(dim, 0.0)};
  for (std::size_t r = 0; r < n; ++r)
    for (int d = 0; d < dim; ++d) s.mean[d] += data.row(r)[d];
  for (int d = 0; d < dim; ++d) s.mean[d] /= static_cast<double>(n);
  for (std::size_t r = 0; r < n; ++r)
    for (int d = 0; d < dim; ++d) {
      const double t = data.row(r)[d] - s.mean[d];
      s.variance[d] += t * t;
    }
  for (int d = 0; d < dim; ++d) s.variance[d] /= static_cast<double>(n);
  return s;
}

// k-means++: the first centre uniformly, each further one with probability
// proportional to the squared distance to the nearest centre chosen so far.
std::vector<double> seedCentres(const FeatureMatrix& data, int k, SeededRandom& rng) {
  const int dim = data.dim();
  const std::size_t n = data.rows();
  std::vector<double> centres;
  centres.reserve(static_cast<std::size_t>(k) * dim);
  std::size_t first = std::min(n - 1, static_cast<std::size_t>(rng.uniform() * static_cast<double>(n)));
  centres.insert(centres.end(), data.row(first), data.row(first) + dim);
  std::vector<double> nearest(n);
  for (std::size_t r = 0; r < n; ++r) nearest[r] = squaredDistance(data.row(r), data.row(first), dim);
  for (int c = 1; c < k; ++c) {
    double total = 0.0;
    for (double v : nearest) total += v;
    std::size_t pick = 0;
    if (total > 0.0) {
      double target = rng.uniform() * total;
      for (pick = 0; pick + 1 < n; ++pick) {
        target -= nearest[pick];
        if (target < 0.0) break;
      }
    } else {
      // Every vector coincides with a centre: any row will do.
      pick = std::min(n - 1, static_cast<std::size_t>(rng.uniform() * static_cast<double>(n)));
    }
    centres.insert(centres.end(), data.row(pick), data.row(pick) + dim);
    const double* centre = centres.data() + static_cast<std::size_t>(c) * dim;
    for (std::size_t r = 0; r < n; ++r)
      nearest[r] = std::min(nearest[r], squaredDistance(data.row(r), centre, dim));
  }
  return centres;
}

struct Clustering {
  std::vector<double> centres;
  std::vector<int> owner;
  double cost = 0.0;  // sum of squared distances to the owning centre
};

// Lloyd iterations from one k-means++ seeding.
Clustering lloyd(const FeatureMatrix& data, const EmOptions& options, SeededRandom& rng) {
  const int dim = data.dim();
  const int k = options.numMix;
  const std::size_t n = data.rows();
  std::vector<double> centres = seedCentres(data, k, rng);
  std::vector<int> owner(n, -1);
  double cost = 0.0;
  const std::size_t blocks = blockCount(n);
  std::vector<double> blockCost(blocks);
  std::vector<char> blockChanged(blocks);
  for (int it = 0; it < std::max(1, options.kmeansIterations); ++it) {
    forEachBlock(n, options.threads, [&](std::size_t b, std::size_t begin, std::size_t end) {
      double c = 0.0;
      bool moved = false;
      for (std::size_t r = begin; r < end; ++r) {
        int best = 0;
        double bestD = std::numeric_limits<double>::infinity();
        for (int m = 0; m < k; ++m) {
          const double dist = squaredDistance(data.row(r), centres.data() + static_cast<std::size_t>(m) * dim, dim);
          if (dist < bestD) {
            bestD = dist;
            best = m;
          }
        }
        c += bestD;
        if (owner[r] != best) {
          owner[r] = best;
          moved = true;
        }
      }
      blockCost[b] = c;
      blockChanged[b] = moved;
    });
    cost = 0.0;
    bool changed = false;
    for (std::size_t b = 0; b < blocks; ++b) {
      cost += blockCost[b];
      changed = changed || blockChanged[b];
    }
    std::vector<double> sums(static_cast<std::size_t>(k) * dim, 0.0);
    std::vector<std::size_t> counts(k, 0);
    for (std::size_t r = 0; r < n; ++r) {
      ++counts[owner[r]];
      for (int d = 0; d < dim; ++d) sums[static_cast<std::size_t>(owner[r]) * dim + d] += data.row(r)[d];
    }
    for (int c = 0; c < k; ++c)
      if (counts[c] > 0)
        for (int d = 0; d < dim; ++d)
          centres[static_cast<std::size_t>(c) * dim + d] = sums[static_cast<std::size_t>(c) * dim + d] / counts[c];
    if (!changed) break;
  }
  return Clustering{std::move(centres), std::move(owner), cost};
}

// Several seedings, each refined by Lloyd iterations; the clustering with the
// lowest cost becomes the starting mixture (sizes, centres, floored spreads).
// One seeding can leave two centres in one cluster and none in another; the
// restarts make that unlikely to survive.
DiagGmm kmeansStart(const FeatureMatrix& data, const EmOptions& options,
                    const std::vector<double>& floor, SeededRandom& rng) {
  const int dim = data.dim();
  const int k = options.numMix;
  const std::size_t n = data.rows();
  Clustering best = lloyd(data, options, rng);
  for (int restart = 1; restart < options.kmeansRestarts; ++restart) {
    Clustering next = lloyd(data, options, rng);
    if (next.cost < best.cost) best = std::move(next);
  }
  const std::vector<double>& centres = best.centres;
  const std::vector<int>& owner = best.owner;

  DiagGmm g;
  g.dim = dim;
  g.weights.assign(k, 0.0);
  g.means = centres;
  g.variances.assign(static_cast<std::size_t>(k) * dim, 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    const int c = owner[r];
    g.weights[c] += 1.0;
    for (int d = 0; d < dim; ++d) {
      const double t = data.row(r)[d] - centres[static_cast<std::size_t>(c) * dim + d];
      g.variances[static_cast<std::size_t>(c) * dim + d] += t * t;
    }
  }
  for (int c = 0; c < k; ++c) {
    for (int d = 0; d < dim; ++d) {
      double& v = g.variances[static_cast<std::size_t>(c) * dim + d];
      v = g.weights[c] > 0.0 ? v / g.weights[c] : 0.0;
      v = std::max(v, floor[d]);
    }
    // An empty cluster starts with a tiny weight; EM re-seeds it if it stays empty.
    g.weights[c] = std::max(g.weights[c], 1.0) / static_cast<double>(n);
  }
  double total = 0.0;
  for (double w : g.weights) total += w;
  for (double& w : g.weights) w /= total;
  return g;
}

// Replaces component `dead` by half of the heaviest component, pulled apart
// along that component's widest dimension by one standard deviation.
void splitInto(DiagGmm& g, int dead) {
  const int dim = g.dim;
  int heavy = 0;
  for (int m = 1; m < g.numMix(); ++m)
    if (g.weights[m] > g.weights[heavy]) heavy = m;
  int wide = 0;
  for (int d = 1; d < dim; ++d)
    if (g.variance(heavy)[d] > g.variance(heavy)[wide]) wide = d;
  const double step = std::sqrt(g.variance(heavy)[wide]);
  for (int d = 0; d < dim; ++d) {
    g.means[static_cast<std::size_t>(dead) * dim + d] = g.mean(heavy)[d];
    g.variances[static_cast<std::size_t>(dead) * dim + d] = g.variance(heavy)[d];
  }
  g.means[static_cast<std::size_t>(dead) * dim + wide] += step;
  g.means[static_cast<std::size_t>(heavy) * dim + wide] -= step;
  g.weights[heavy] *= 0.5;
  g.weights[dead] = g.weights[heavy];
}

}  // namespace

double logSumExp(const double* v, int n) {
  double hi = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) hi = std::max(hi, v[i]);
  if (!std::isfinite(hi)) return hi;
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += std::exp(v[i] - hi);
  return hi + std::log(s);
}

void diagonalLogDensities(const double* x, const double* constant, const double* mean, const double* invVar,
                          int numMix, int dim, double* out) {
  for (int m = 0; m < numMix; ++m) {
    const double* mu = mean + static_cast<std::size_t>(m) * dim;
    const double* inv = invVar + static_cast<std::size_t>(m) * dim;
    double quad = 0.0;
    for (int d = 0; d < dim; ++d) {
      const double u = x[d] - mu[d];
      quad += u * u * inv[d];
    }
    out[m] = constant[m] - 0.5 * quad;
  }
}

double DiagGmm::componentLogLikelihood(int m, const double* x) const {
  const double* mu = mean(m);
  const double* var = variance(m);
  double quad = 0.0;
  double logDet = 0.0;
  for (int d = 0; d < dim; ++d) {
    const double t = x[d] - mu[d];
    quad += t * t / var[d];
    logDet += std::log(var[d]);
  }
  return std::log(weights[m]) - 0.5 * (dim * kLog2Pi + logDet + quad);
}

double DiagGmm::logLikelihood(const double* x) const {
  std::vector<double> parts(static_cast<std::size_t>(numMix()));
  for (int m = 0; m < numMix(); ++m) parts[m] = componentLogLikelihood(m, x);
  return logSumExp(parts.data(), numMix());
}

SeededRandom::SeededRandom(std::uint64_t seed) : state_(seed) {}

// splitmix64: fully specified, so every platform draws the same sequence.
std::uint64_t SeededRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SeededRandom::uniform() {
  return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);  // 53 bits / 2^53
}

double SeededRandom::normal() {
  const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
  const double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

bool trainGmm(const FeatureMatrix& data, const EmOptions& options, EmResult& result,
              std::string& error) {
  const int dim = data.dim();
  const std::size_t n = data.rows();
  const int k = options.numMix;
  if (dim < 1) {
    error = "feature dimension must be at least 1";
    return false;
  }
  if (k < 1) {
    error = "a mixture needs at least one component";
    return false;
  }
  if (!(options.floorAbsolute > 0.0) || options.floorRelative < 0.0) {
    error = "the variance floor must be positive";
    return false;
  }
  if (n < static_cast<std::size_t>(k)) {
    error = "only " + std::to_string(n) + " feature vectors for " + std::to_string(k) +
            " components";
    return false;
  }

  const DataStats stats = statsOf(data);
  std::vector<double> floor(dim);
  for (int d = 0; d < dim; ++d)
    floor[d] = std::max(options.floorAbsolute, options.floorRelative * stats.variance[d]);

  SeededRandom rng(options.seed);
  DiagGmm g = kmeansStart(data, options, floor, rng);

  // A component needs about as many vectors as it has parameters per dimension
  // to keep a meaningful variance; fewer and it is re-seeded.
  const double minCount = std::max(2.0, 0.1 * dim);
  // Per block: the summed log-likelihood, then sumR (k), sumX and sumXX (k * dim).
  const std::size_t kd = static_cast<std::size_t>(k) * dim;
  const std::size_t stride = 1 + k + 2 * kd;
  const std::size_t blocks = blockCount(n);
  std::vector<double> partial(blocks * stride);
  std::vector<double> sumR(k), sumX(kd), sumXX(kd);
  // Per component, fixed for one E-step: ln w - (dim ln 2 pi + ln det) / 2 and
  // the inverse variances, so a vector costs only products and one exp per component.
  std::vector<double> constant(k), inverse(kd);
  double previous = -std::numeric_limits<double>::infinity();
  double meanLl = previous;
  int it = 0;
  for (it = 1; it <= options.maxIterations; ++it) {
    for (int m = 0; m < k; ++m) {
      double logDet = 0.0;
      for (int d = 0; d < dim; ++d) {
        logDet += std::log(g.variance(m)[d]);
        inverse[static_cast<std::size_t>(m) * dim + d] = 1.0 / g.variance(m)[d];
      }
      constant[m] = std::log(g.weights[m]) - 0.5 * (dim * kLog2Pi + logDet);
    }
    forEachBlock(n, options.threads, [&](std::size_t b, std::size_t begin, std::size_t end) {
      double* out = partial.data() + b * stride;
      std::fill(out, out + stride, 0.0);
      double* bR = out + 1;
      double* bX = bR + k;
      double* bXX = bX + kd;
      std::vector<double> logp(k), t(dim);
      for (std::size_t r = begin; r < end; ++r) {
        const double* x = data.row(r);
        for (int d = 0; d < dim; ++d) t[d] = x[d] - stats.mean[d];
        diagonalLogDensities(x, constant.data(), g.means.data(), inverse.data(), k, dim, logp.data());
        const double ll = logSumExp(logp.data(), k);
        out[0] += ll;
        for (int m = 0; m < k; ++m) {
          const double p = std::exp(logp[m] - ll);
          bR[m] += p;
          // Centred on the data mean so that the second moment keeps its precision.
          double* sx = bX + static_cast<std::size_t>(m) * dim;
          double* sxx = bXX + static_cast<std::size_t>(m) * dim;
          for (int d = 0; d < dim; ++d) {
            const double pt = p * t[d];
            sx[d] += pt;
            sxx[d] += pt * t[d];
          }
        }
      }
    });
    std::fill(sumR.begin(), sumR.end(), 0.0);
    std::fill(sumX.begin(), sumX.end(), 0.0);
    std::fill(sumXX.begin(), sumXX.end(), 0.0);
    double total = 0.0;
    for (std::size_t b = 0; b < blocks; ++b) {
      const double* in = partial.data() + b * stride;
      total += in[0];
      for (int m = 0; m < k; ++m) sumR[m] += in[1 + m];
      for (std::size_t i = 0; i < kd; ++i) {
        sumX[i] += in[1 + k + i];
        sumXX[i] += in[1 + k + kd + i];
      }
    }
    meanLl = total / static_cast<double>(n);

    bool reseeded = false;
    for (int m = 0; m < k; ++m) {
      g.weights[m] = sumR[m] / static_cast<double>(n);
      if (sumR[m] < minCount) continue;
      for (int d = 0; d < dim; ++d) {
        const double mu = sumX[static_cast<std::size_t>(m) * dim + d] / sumR[m];
        const double var = sumXX[static_cast<std::size_t>(m) * dim + d] / sumR[m] - mu * mu;
        g.means[static_cast<std::size_t>(m) * dim + d] = mu + stats.mean[d];
        g.variances[static_cast<std::size_t>(m) * dim + d] = std::max(var, floor[d]);
      }
    }
    for (int m = 0; m < k; ++m)
      if (sumR[m] < minCount) {
        splitInto(g, m);
        reseeded = true;
      }
    if (options.progress) options.progress(it, options.maxIterations, meanLl);
    if (!reseeded && meanLl - previous < options.tolerance) break;
    previous = meanLl;
  }

  result.gmm = std::move(g);
  result.iterations = std::min(it, options.maxIterations);
  result.meanLogLikelihood = meanLl;
  return true;
}

OutlierComponent makeOutlierComponent(const FeatureMatrix& data, const std::vector<DiagGmm>& models,
                                      double weight, double spread) {
  const DataStats stats = statsOf(data);
  OutlierComponent o;
  o.weight = weight;
  o.mean = stats.mean;
  o.variance.resize(stats.variance.size());
  for (std::size_t d = 0; d < o.variance.size(); ++d) {
    double widest = 0.0;
    for (const DiagGmm& g : models)
      for (int m = 0; m < g.numMix(); ++m) widest = std::max(widest, g.variance(m)[d]);
    o.variance[d] = std::max(spread * spread * stats.variance[d], 2.0 * widest);
  }
  return o;
}

void addOutlierComponent(DiagGmm& g, const OutlierComponent& o) {
  for (double& w : g.weights) w *= 1.0 - o.weight;
  g.weights.push_back(o.weight);
  g.means.insert(g.means.end(), o.mean.begin(), o.mean.end());
  g.variances.insert(g.variances.end(), o.variance.begin(), o.variance.end());
}

double llrBound(const DiagGmm& a, const OutlierComponent& o) {
  double bound = -std::numeric_limits<double>::infinity();
  for (int m = 0; m < a.numMix(); ++m) {
    double b = std::log(a.weights[m]) - std::log(o.weight);
    for (int d = 0; d < a.dim; ++d) {
      const double v = a.variance(m)[d];
      const double s = o.variance[d];
      if (!(s > v)) return std::numeric_limits<double>::infinity();
      const double t = a.mean(m)[d] - o.mean[d];
      b += 0.5 * std::log(s / v) + t * t / (2.0 * (s - v));
    }
    bound = std::max(bound, b);
  }
  return bound;
}

}  // namespace tarnel::tools
