// Feature vectors drawn from a known mixture, repeatable from a seed, for the
// tests of the trainer's mixture fitting.
#ifndef TARNEL_TESTS_TOOLS_TRAINER_MIXTURE_SAMPLES_H
#define TARNEL_TESTS_TOOLS_TRAINER_MIXTURE_SAMPLES_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "gmm_em.h"

namespace tarnel::tools::testsignals {

// Draws n vectors from g, component by component according to the weights.
inline FeatureMatrix sample(const DiagGmm& g, std::size_t n, std::uint64_t seed) {
  SeededRandom rng(seed);
  FeatureMatrix data(g.dim);
  data.reserve(n);
  std::vector<double> v(g.dim);
  for (std::size_t i = 0; i < n; ++i) {
    double u = rng.uniform();
    int m = 0;
    while (m + 1 < g.numMix() && u >= g.weights[m]) u -= g.weights[m++];
    for (int d = 0; d < g.dim; ++d) v[d] = g.mean(m)[d] + std::sqrt(g.variance(m)[d]) * rng.normal();
    data.append(v.data());
  }
  return data;
}

}  // namespace tarnel::tools::testsignals

#endif
