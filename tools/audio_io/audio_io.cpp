// Loading goes file -> float frames (libsndfile, normalised so that int16 data
// becomes value / 32768) -> channel mean -> libsoxr -> int16. Work is done in
// chunks so that long recordings never need more than one copy in memory.
#include "audio_io/audio_io.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tarnel::tools {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SoxrDeleter {
  void operator()(soxr* s) const { soxr_delete(s); }
};
using SoxrHandle = std::unique_ptr<soxr, SoxrDeleter>;

// Float in [-1, 1) back to int16: libsndfile maps int16 v to v / 32768, so the
// inverse is a multiplication by 32768, rounded to nearest and saturated.
int16_t toPcm16(float v) {
  const double scaled = std::nearbyint(static_cast<double>(v) * 32768.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

void appendPcm(const float* in, std::size_t n, std::vector<int16_t>& out) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(toPcm16(in[i]));
}

}  // namespace

bool loadAudioMono(const std::string& path, int rate, std::vector<int16_t>& out,
                   std::string& error) {
  out.clear();
  if (rate <= 0) {
    error = "invalid target rate " + std::to_string(rate);
    return false;
  }
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    error = "cannot read audio file '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    error = "audio file '" + path + "' has no channels or no sampling rate";
    return false;
  }
  if (info.frames <= 0) {
    error = "audio file '" + path + "' holds no audio";
    return false;
  }

  SoxrHandle resampler;
  if (info.samplerate != rate) {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the result must not depend on scheduling.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    resampler.reset(soxr_create(info.samplerate, rate, 1, &err, &io, &quality, &runtime));
    if (!resampler || err) {
      error = "cannot resample '" + path + "': " + (err ? err : "unknown error");
      return false;
    }
  }

  constexpr sf_count_t kChunkFrames = 4096;
  const std::size_t channels = static_cast<std::size_t>(info.channels);
  std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames) * channels);
  std::vector<float> mono(static_cast<std::size_t>(kChunkFrames));
  // Output room for one chunk at the highest ratio, plus the filter's tail.
  const double ratio = static_cast<double>(rate) / info.samplerate;
  std::vector<float> resampled(static_cast<std::size_t>(std::ceil(kChunkFrames * ratio)) + 1024);
  out.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(info.frames) * ratio)) + 16);

  auto drain = [&](const float* in, std::size_t n) -> bool {
    if (!resampler) {
      appendPcm(in, n, out);
      return true;
    }
    // in == nullptr flushes the resampler's tail; keep calling until it is empty.
    for (;;) {
      std::size_t used = 0;
      std::size_t produced = 0;
      soxr_error_t err = soxr_process(resampler.get(), in, n, &used, resampled.data(),
                                      resampled.size(), &produced);
      if (err) {
        error = "cannot resample '" + path + "': " + err;
        return false;
      }
      appendPcm(resampled.data(), produced, out);
      if (in) {
        in += used;
        n -= used;
        if (n == 0) return true;
      } else if (produced == 0) {
        return true;
      }
    }
  };

  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), kChunkFrames);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      // Mean of the channels; for one channel the value passes through exactly.
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += interleaved[static_cast<std::size_t>(i) * channels + c];
      mono[static_cast<std::size_t>(i)] = channels == 1 ? sum : sum / static_cast<float>(channels);
    }
    if (!drain(mono.data(), static_cast<std::size_t>(got))) {
      out.clear();
      return false;
    }
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    error = "error while reading '" + path + "': " + sf_strerror(file.get());
    out.clear();
    return false;
  }
  if (resampler && !drain(nullptr, 0)) {
    out.clear();
    return false;
  }
  if (out.empty()) {
    error = "audio file '" + path + "' holds no audio";
    return false;
  }
  return true;
}

bool writeWav16(const std::string& path, const int16_t* samples, std::size_t n, int rate,
                std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    error = "cannot write audio file '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t written = sf_write_short(file.get(), samples, static_cast<sf_count_t>(n));
  if (written != static_cast<sf_count_t>(n)) {
    error = "short write to '" + path + "': " + sf_strerror(file.get());
    return false;
  }
  return true;
}

bool expandAudioArguments(const std::vector<std::string>& args, std::vector<std::string>& files,
                          std::string& error) {
  for (const std::string& a : args) {
    if (a.empty() || a[0] != '@') {
      files.push_back(a);
      continue;
    }
    const std::filesystem::path list = a.substr(1);
    std::ifstream in(list);
    if (!in) {
      error = "cannot read audio list '" + list.string() + "'";
      return false;
    }
    std::string line;
    while (std::getline(in, line)) {
      const auto first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      const auto last = line.find_last_not_of(" \t\r");
      std::filesystem::path p = line.substr(first, last - first + 1);
      if (p.is_relative()) p = list.parent_path() / p;
      files.push_back(p.string());
    }
  }
  return true;
}

double frameMeanSquare(const int16_t* frame) {
  double s = 0.0;
  for (int i = 0; i < kLabelFrameLen; ++i) s += static_cast<double>(frame[i]) * frame[i];
  return s / kLabelFrameLen;
}

std::vector<bool> speechLabels(const std::vector<int16_t>& clean, double floorDb) {
  const std::size_t frames = clean.size() / kLabelFrameLen;
  std::vector<double> ms(frames);
  double peak = 0.0;
  for (std::size_t f = 0; f < frames; ++f) {
    ms[f] = frameMeanSquare(clean.data() + f * kLabelFrameLen);
    peak = std::max(peak, ms[f]);
  }
  const double floor = peak * std::pow(10.0, -floorDb / 10.0);
  std::vector<bool> labels(frames);
  for (std::size_t f = 0; f < frames; ++f) labels[f] = peak > 0.0 && ms[f] > floor;
  return labels;
}

}  // namespace tarnel::tools
