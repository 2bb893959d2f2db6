// Audio made in the classifier tool's tests: speech from espeak-ng, background
// sounds from the demo models' own synthesis functions (sox), white noise in
// C++, and the helpers to run commands. Tests that need espeak-ng or sox skip
// when it is missing (scripts/deps.sh installs both).
#ifndef TARNEL_TESTS_TOOLS_CLASSIFY_TEST_AUDIO_H
#define TARNEL_TESTS_TOOLS_CLASSIFY_TEST_AUDIO_H

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_io/audio_io.h"
#include "classify.h"
#include "temp_dir.h"

namespace tarnel::tools::testaudio {

inline const std::string kDemoModels = std::string(TARNEL_SOURCE_DIR) + "/models/demo/";

// s in single quotes for the shell.
inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Exit status of a shell command (-1 when it did not exit normally).
inline int run(const std::string& command) {
  const int r = std::system(command.c_str());
  return r != -1 && WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

inline bool have(const char* program) {
  return run(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

// Frame mean squares of pcm (frames of 128 samples).
inline std::vector<double> frameEnergies(const std::vector<int16_t>& pcm) {
  std::vector<double> e(pcm.size() / kFrameSamples, 0.0);
  for (std::size_t f = 0; f < e.size(); ++f) {
    for (int i = 0; i < kFrameSamples; ++i) {
      const double v = pcm[f * kFrameSamples + static_cast<std::size_t>(i)];
      e[f] += v * v;
    }
    e[f] /= kFrameSamples;
  }
  return e;
}

// TEXT spoken by espeak-ng in VOICE, at 8000 Hz, cut to whole frames from the
// first to the last frame within 40 dB of the loudest. Empty on failure.
inline std::vector<int16_t> speech(const TempDir& tmp, const std::string& voice, const std::string& text) {
  const std::string wav = tmp.file("espeak.wav");
  if (run("espeak-ng -v " + quote(voice) + " -w " + quote(wav) + " " + quote(text)) != 0) return {};
  std::vector<int16_t> pcm;
  std::string error;
  if (!loadAudio8k(wav, pcm, error)) return {};
  const std::vector<double> e = frameEnergies(pcm);
  const double floor = *std::max_element(e.begin(), e.end()) * 1e-4;  // -40 dB
  const auto loud = [&](double v) { return v > floor; };
  const std::size_t first = static_cast<std::size_t>(std::find_if(e.begin(), e.end(), loud) - e.begin());
  const std::size_t last = e.size() - static_cast<std::size_t>(std::find_if(e.rbegin(), e.rend(), loud) - e.rbegin());
  return {pcm.begin() + static_cast<std::ptrdiff_t>(first * kFrameSamples),
          pcm.begin() + static_cast<std::ptrdiff_t>(last * kFrameSamples)};
}

// White noise at an RMS of dbfs, repeatable from seed (a small linear
// congruential generator; the sum of 4 uniforms is near enough Gaussian).
inline std::vector<int16_t> whiteNoise(std::size_t n, double dbfs, uint32_t seed) {
  std::vector<int16_t> out(n);
  const double sigma = 32768.0 * std::pow(10.0, dbfs / 20.0);
  uint32_t s = seed;
  for (int16_t& v : out) {
    double u = 0.0;
    for (int k = 0; k < 4; ++k) {
      s = s * 1664525u + 1013904223u;
      u += static_cast<double>(s >> 8) / 16777216.0 - 0.5;
    }
    v = static_cast<int16_t>(std::clamp(std::lround(sigma * u * std::sqrt(3.0)), -32768L, 32767L));
  }
  return out;
}

// Background KIND of the demo synthesis (white, pink, brown, hum, tones,
// beeps, siren), SECONDS long at 8000 Hz and an RMS of dbfs, from noise
// stretch seed. Empty on failure.
inline std::vector<int16_t> background(const TempDir& tmp, const std::string& kind, int seconds, int seed,
                                       int dbfs) {
  const std::string raw = tmp.file(kind + ".raw.wav"), out = tmp.file(kind + ".wav");
  const std::string script = "set -e; SYNTH_RATE=8000; source " + quote(std::string(TARNEL_SOURCE_DIR) +
                             "/models/demo/synth.sh") + "; synth_background " + kind + " " +
                             std::to_string(seconds) + " " + std::to_string(seed) + " " + quote(raw) +
                             "; set_level " + quote(raw) + " " + std::to_string(dbfs) + " " + quote(out);
  if (run("bash -c " + quote(script)) != 0) return {};
  std::vector<int16_t> pcm;
  std::string error;
  return loadAudio8k(out, pcm, error) ? pcm : std::vector<int16_t>{};
}

// a + b sample by sample, saturating; the result has a's length.
inline std::vector<int16_t> mix(std::vector<int16_t> a, const std::vector<int16_t>& b, std::size_t at = 0) {
  for (std::size_t i = 0; i < b.size() && at + i < a.size(); ++i)
    a[at + i] = static_cast<int16_t>(std::clamp(a[at + i] + b[i], -32768, 32767));
  return a;
}

}  // namespace tarnel::tools::testaudio

#endif
