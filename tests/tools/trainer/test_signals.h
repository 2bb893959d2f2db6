// Signals generated in the tests: the background kinds of the demo model set,
// made here in C++ rather than with the tools that made the training audio,
// and a speech-like signal (voiced syllables with moving formants) for the
// trainer's own tests. All at 8000 Hz, int16, repeatable from a seed.
#ifndef TARNEL_TESTS_TOOLS_TRAINER_TEST_SIGNALS_H
#define TARNEL_TESTS_TOOLS_TRAINER_TEST_SIGNALS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "gmm_em.h"

namespace tarnel::tools::testsignals {

constexpr double kRate = 8000.0;

// Scales x to an RMS of dbfs (relative to 32768) and rounds to int16.
inline std::vector<int16_t> toPcm(const std::vector<double>& x, double dbfs) {
  double s = 0.0;
  for (double v : x) s += v * v;
  const double rms = std::sqrt(s / static_cast<double>(x.size()));
  const double gain = rms > 0.0 ? 32768.0 * std::pow(10.0, dbfs / 20.0) / rms : 0.0;
  std::vector<int16_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    out[i] = static_cast<int16_t>(std::clamp(std::nearbyint(gain * x[i]), -32768.0, 32767.0));
  return out;
}

inline double sine(double freq, std::size_t i) { return std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / kRate); }

// kind: white, pink, brown, hum, tones, beeps, siren.
inline std::vector<int16_t> background(const std::string& kind, double seconds, double dbfs, std::uint64_t seed) {
  const std::size_t n = static_cast<std::size_t>(seconds * kRate);
  std::vector<double> x(n);
  SeededRandom rng(seed);
  double b0 = 0, b1 = 0, b2 = 0, brown = 0, sirenPhase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double w = rng.normal();
    if (kind == "white") {
      x[i] = w;
    } else if (kind == "pink") {  // three-pole approximation of 1/f
      b0 = 0.99765 * b0 + w * 0.0990460;
      b1 = 0.96300 * b1 + w * 0.2965164;
      b2 = 0.57000 * b2 + w * 1.0526913;
      x[i] = b0 + b1 + b2 + w * 0.1848;
    } else if (kind == "brown") {  // leaky integral of white noise
      brown = 0.995 * brown + w;
      x[i] = brown;
    } else if (kind == "hum") {
      for (int h = 1; h <= 8; ++h) x[i] += sine(50.0 * h, i) / h;
    } else if (kind == "tones") {
      x[i] = sine(440.0, i) + sine(554.4, i) + sine(659.3, i) + 0.5 * sine(1318.5, i);
    } else if (kind == "beeps") {
      const bool on = std::fmod(t, 0.3) < 0.12;
      x[i] = (on ? sine(1000.0, i) + sine(1500.0, i) : 0.0) + 0.03 * w;
    } else if (kind == "siren") {
      // Triangle sweep 600 -> 1400 -> 600 Hz every 0.9 s; phase is the integral.
      const double c = std::fmod(t, 0.9) / 0.45;
      const double f = 600.0 + 800.0 * (c < 1.0 ? c : 2.0 - c);
      sirenPhase += 2.0 * std::numbers::pi * f / kRate;
      x[i] = std::sin(sirenPhase) + 0.03 * w;
    }
  }
  return toPcm(x, dbfs);
}

// A speech-like signal: syllables of 120-250 ms, a glottal pulse train with a
// falling pitch shaped by two moving resonances, separated by short gaps of
// faint noise.
inline std::vector<int16_t> speechLike(double seconds, double dbfs, std::uint64_t seed) {
  const std::size_t n = static_cast<std::size_t>(seconds * kRate);
  std::vector<double> x(n, 0.0);
  SeededRandom rng(seed);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = static_cast<std::size_t>((0.12 + 0.13 * rng.uniform()) * kRate);
    const double f0 = 100.0 + 120.0 * rng.uniform();
    const double f1a = 300 + 500 * rng.uniform(), f1b = 300 + 500 * rng.uniform();
    const double f2a = 900 + 1500 * rng.uniform(), f2b = 900 + 1500 * rng.uniform();
    double phase = 0.0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (std::size_t k = 0; k < len && i < n; ++k, ++i) {
      const double u = static_cast<double>(k) / static_cast<double>(len);
      phase += (f0 * (1.0 - 0.2 * u)) / kRate;
      const double pulse = phase >= 1.0 ? (phase -= 1.0, 1.0) : 0.0;
      const double env = std::sin(std::numbers::pi * u);
      // Two resonators (bandwidth ~ 100 Hz) with moving centre frequencies.
      auto resonate = [](double in, double f, double& a, double& b) {
        const double r = 0.96, c = 2.0 * r * std::cos(2.0 * std::numbers::pi * f / kRate);
        const double out = in + c * a - r * r * b;
        b = a;
        a = out;
        return out;
      };
      const double v1 = resonate(pulse, f1a + (f1b - f1a) * u, y1, y2);
      const double v2 = resonate(pulse, f2a + (f2b - f2a) * u, z1, z2);
      x[i] = env * (v1 + 0.5 * v2);
    }
    const std::size_t gap = static_cast<std::size_t>((0.03 + 0.08 * rng.uniform()) * kRate);
    for (std::size_t k = 0; k < gap && i < n; ++k, ++i) x[i] = 0.002 * rng.normal();
  }
  return toPcm(x, dbfs);
}

}  // namespace tarnel::tools::testsignals

#endif
