// Audio loading: the classifier's own format passes untouched, other rates and
// channel counts are downmixed and resampled with a real anti-aliasing filter,
// and unreadable or empty files are refused with a message naming them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio_io/audio_io.h"
#include "temp_dir.h"

namespace tarnel::tools {
namespace {

// Each test gets its own TempDir; dir_ is declared after tmp_ so that it is set from an already
// constructed TempDir, and swapping the two declarations would break that order.
class AudioIoTest : public ::testing::Test {
 protected:
  // Writes interleaved float frames with libsndfile in the given format.
  std::string writeFloat(const std::string& name, const std::vector<float>& interleaved,
                         int channels, int rate, int format) {
    const std::string path = tmp_.file(name);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // The expectation is non-fatal, so a failed open still returns the path; the later load then
    // fails and the test reports both.
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f) {
      // The frame count is the interleaved length divided by channels; an empty vector writes a
      // file with zero frames.
      sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
      sf_close(f);
    }
    return path;
  }

  TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

// Amplitude of the sinusoid at freq in x (sampled at rate), by projection on a
// sine and a cosine over the whole signal; the edges are skipped.
double amplitudeAt(const std::vector<int16_t>& x, double freq, int rate) {
  double s = 0.0, c = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 200; i + 200 < x.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    s += x[i] * std::sin(phase);
    c += x[i] * std::cos(phase);
    ++count;
  }
  // For a sine of amplitude A over count samples, each projection sums to about A·count/2, so the
  // factor 2/count recovers A: with A = 1000, hypot(s, c) ≈ 500·count and the result is 1000.
  return 2.0 * std::hypot(s, c) / static_cast<double>(count);
}

TEST_F(AudioIoTest, ClassifierFormatLoadsSampleForSample) {
  std::vector<int16_t> pcm = {0, 1, -1, 32767, -32768, 12345, -23456, 7};
  // A deterministic spread over the whole int16 range, added to the edge values above, so any
  // scaling or rounding in the loader would change some sample.
  for (int i = 0; i < 1000; ++i) pcm.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
  const std::string path = dir_ + "/exact.wav";
  std::string error;
  // 16-bit mono at 8000 Hz is the format that must come back sample for sample.
  ASSERT_TRUE(writeWav16(path, pcm.data(), pcm.size(), 8000, error)) << error;
  std::vector<int16_t> loaded;
  ASSERT_TRUE(loadAudio8k(path, loaded, error)) << error;
  EXPECT_EQ(loaded, pcm);
}

TEST_F(AudioIoTest, OtherRatesAndChannelsAreMixedAndResampled) {
  struct Case {
    const char* name;
    int rate;
    int channels;
    int format;
    std::vector<double> channelGain;  // per channel, of a 440 Hz sine
  };
  const Case cases[] = {
      {"16 kHz stereo, 16-bit", 16000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {0.5, 0.1}},
      {"44.1 kHz mono, float", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {0.25}},
      {"22.05 kHz three channels, FLAC", 22050, 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {0.3, 0.3, -0.3}},
      {"11.025 kHz mono, upsampled", 11025, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {0.4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int seconds = 2;
    std::vector<float> frames;
    double expected = 0.0;
    for (double g : c.channelGain) expected += g;
    // The loader's downmix averages the channels, so the expected amplitude is the mean gain in
    // int16 units: {0.5, 0.1} gives 0.3·32768 ≈ 9830, and {0.3, 0.3, -0.3} gives 0.1·32768 ≈ 3277
    // because the negative channel cancels one positive one.
    expected = expected / c.channels * 32768.0;
    for (int i = 0; i < c.rate * seconds; ++i) {
      const double v = std::sin(2.0 * std::numbers::pi * 440.0 * i / c.rate);
      for (double g : c.channelGain) frames.push_back(static_cast<float>(g * v));
    }
    const std::string path = writeFloat("in.audio", frames, c.channels, c.rate, c.format);
    std::vector<int16_t> loaded;
    std::string error;
    ASSERT_TRUE(loadAudio8k(path, loaded, error)) << error;
    // Two seconds at any input rate should become 16000 samples, within a couple of samples of
    // resampler edge effects.
    EXPECT_NEAR(static_cast<double>(loaded.size()), 8000.0 * seconds, 2.0);
    // The tolerance is 1 % of the expected amplitude plus 2 LSB for quantisation.
    EXPECT_NEAR(amplitudeAt(loaded, 440.0, 8000), expected, 0.01 * expected + 2.0);
  }
}

TEST_F(AudioIoTest, ContentAboveTheNewNyquistIsFilteredNotFolded) {
  // 1 kHz stays; 5 kHz would fold onto 3 kHz if samples were merely dropped.
  const int rate = 48000;
  std::vector<float> frames;
  for (int i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    frames.push_back(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 1000 * t) +
                                        0.3 * std::sin(2 * std::numbers::pi * 5000 * t)));
  }
  const std::string path = writeFloat("alias.wav", frames, 1, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::vector<int16_t> loaded;
  std::string error;
  ASSERT_TRUE(loadAudio8k(path, loaded, error)) << error;
  const double kept = amplitudeAt(loaded, 1000.0, 8000);
  // At an 8000 Hz output, a 5 kHz tone that was not filtered would fold to 8000 − 5000 = 3000 Hz.
  const double folded = amplitudeAt(loaded, 3000.0, 8000);
  EXPECT_NEAR(kept, 0.3 * 32768.0, 0.01 * 0.3 * 32768.0);
  // A ratio of 1e-3 is −60 dB below the kept 1 kHz tone.
  EXPECT_LT(folded, kept * 1e-3) << "more than -60 dB of the 5 kHz tone folded to 3 kHz";
}

TEST_F(AudioIoTest, RefusesWhatIsNotAudioWithTheFileInTheMessage) {
  const std::string missing = dir_ + "/missing.wav";
  const std::string text = dir_ + "/notes.wav";
  std::ofstream(text) << "this is not a sound file\n";
  // Zero frames makes a valid header with no audio, the case kept apart from unreadable files.
  const std::string empty = writeFloat("empty.wav", {}, 1, 16000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct Case {
    const char* name;
    std::string path;
    const char* wantInError;
  };
  const Case cases[] = {
      {"missing file", missing, "cannot read"},
      {"text file", text, "cannot read"},
      {"no frames", empty, "holds no audio"},
      {"a directory", dir_, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting non-empty checks that a refused load clears the output instead of leaving old
    // samples.
    std::vector<int16_t> loaded = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(loadAudio8k(c.path, loaded, error));
    EXPECT_TRUE(loaded.empty());
    EXPECT_NE(error.find(c.wantInError), std::string::npos) << error;
    // Every message must name the file, whatever the cause.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

TEST_F(AudioIoTest, WritingToAMissingDirectoryFails) {
  const int16_t pcm[4] = {1, 2, 3, 4};
  std::string error;
  // The nested directories do not exist, and the expected failure shows that writeWav16 does not
  // create them.
  EXPECT_FALSE(writeWav16(dir_ + "/no/such/dir/out.wav", pcm, 4, 8000, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarnel::tools
