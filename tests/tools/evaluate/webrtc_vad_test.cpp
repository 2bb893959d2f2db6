// The WebRTC detector beside the classifier: its 10 ms decisions must land on
// the 16 ms frames they cover most, and the detector must tell a loud voiced
// sound from silence on our 8 kHz audio.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "webrtc_vad.h"

namespace tarnel::tools {
namespace {

std::vector<bool> bits(const char* s) {
  std::vector<bool> out;
  for (; *s; ++s) out.push_back(*s == '1');
  return out;
}

TEST(WebRtcVadMapping, EachFrameTakesTheDecisionCoveringMostOfIt) {
  // A 16 ms frame (128 samples) spans two or three 10 ms decisions (80):
  // frame 0 = samples 0-127 (decision 0 covers 80, decision 1 covers 48);
  // frame 1 = 128-255 (d1 32, d2 80, d3 16); frame 2 = 256-383 (d3 64, d4 64:
  // a tie, the earlier wins); frame 3 = 384-511 (d4 16, d5 80, d6 32).
  struct Case {
    const char* name;
    const char* decisions;
    std::size_t frames;
    const char* want;
  };
  const Case cases[] = {
      {"all speech", "1111111", 4, "1111"},
      {"none", "0000000", 4, "0000"},
      {"majority decides frame 0", "0100000", 4, "0000"},
      {"the decision wholly inside frame 1", "0010000", 4, "0100"},
      {"a tie goes to the earlier decision", "0001000", 4, "0010"},
      {"the later half of a tie loses", "0000100", 4, "0000"},
      {"frames past the decisions are non-speech", "11", 3, "100"},
      {"no decisions", "", 2, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapDecisionsToFrames(bits(c.decisions), c.frames), bits(c.want));
  }
}

TEST(WebRtcVad, SpeechLikeSoundIsSpeechAndSilenceIsNot) {
  if (!webRtcVadAvailable()) GTEST_SKIP() << "built without libwebrtc-audio-processing";
  // One second of silence, then one second of a 150 Hz buzz with formant-like
  // partials, gated at a syllable rate.
  std::vector<int16_t> pcm(8000, 0);
  for (int i = 0; i < 8000; ++i) {
    const double t = i / 8000.0;
    double v = 0.0;
    for (int h = 1; h <= 20; ++h) v += std::sin(2 * std::numbers::pi * 150 * h * t) / h;
    const double gate = std::sin(std::numbers::pi * std::fmod(t * 4, 1.0));
    pcm.push_back(static_cast<int16_t>(4000 * v * gate));
  }
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    const std::vector<bool> d = webRtcVad10ms(pcm, mode);
    ASSERT_EQ(d.size(), 200u);
    int silent = 0, voiced = 0;
    for (int j = 0; j < 100; ++j) silent += d[j];
    for (int j = 100; j < 200; ++j) voiced += d[j];
    EXPECT_EQ(silent, 0);
    EXPECT_GT(voiced, 50);
  }
  EXPECT_TRUE(webRtcVad10ms(pcm, 7).empty()) << "an unknown mode is refused";
  EXPECT_EQ(webRtcVad10ms(std::vector<int16_t>(79, 0), 3).size(), 0u) << "less than 10 ms: no decision";
}

}  // namespace
}  // namespace tarnel::tools
