// The committed demo model set, run through the classifier engine: clean
// synthetic speech (a voice and text the models never saw) must be called
// speech, and background sounds from the demo set's synthesis (stretches the
// models never saw) must be called non-speech and named by their class, for
// most frames. Both skip when the synthesis tools are not installed.
// The trainer's features must also be exactly the engine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_io/audio_io.h"
#include "classifier/audio_classifier.h"
#include "evaluate.h"
#include "frame_features.h"
#include "temp_dir.h"
#include "test_signals.h"

namespace tarnel::tools {
namespace {

const std::string kDemoDir = std::string(TARNEL_SOURCE_DIR) + "/models/demo/";
constexpr int kSettleFrames = 30;  // filters and smoothing start from zero

TEST(DemoModels, CleanSpeechIsCalledSpeech) {
  if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng not installed";
  TempDir tmp;
  struct Case {
    const char* voice;
    const char* text;
  };
  const Case cases[] = {
      {"en-gb-scotland+m4", "Many hands make light work, and the early bird catches the worm."},
      {"en-us+f5", "Bring your best compass to the third class and show us the way north."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice);
    const std::string wav = tmp.file("speech.wav");
    const std::string cmd = std::string("espeak-ng -v ") + c.voice + " -w '" + wav + "' '" + c.text + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<int16_t> raw;
    std::string error;
    ASSERT_TRUE(loadAudio8k(wav, raw, error)) << error;
    const std::vector<bool> labels = speechLabels(raw);
    std::size_t clipped = 0;
    const std::vector<int16_t> pcm = mixAtSnr(raw, labels, {}, -26.0, kCleanSnr, clipped);
    const FrameDecisions d = runEngine(kDemoDir, pcm);
    std::size_t speech = 0, called = 0;
    for (std::size_t f = kSettleFrames; f < labels.size(); ++f)
      if (labels[f]) {
        ++speech;
        called += d.speech[f];
      }
    ASSERT_GT(speech, 50u);
    EXPECT_GE(static_cast<double>(called), 0.8 * static_cast<double>(speech))
        << called << " of " << speech << " speech frames called speech";
  }
}

// The background sounds come from the demo set's own synthesis functions (sox),
// from a stretch of noise and a frequency shift (seed 3) that neither training
// (0), tuning (1) nor the evaluation table (2) used. Tonal sounds made another
// way (other harmonics, other chords) are not what these classes learnt.
TEST(DemoModels, BackgroundsAreNonSpeechAndNamedByTheirClass) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  std::vector<std::string> classes;
  std::string error;
  ASSERT_TRUE(checkModelDir(kDemoDir, classes, error)) << error;
  TempDir tmp;
  struct Case {
    const char* kind;
    const char* className;
    int dbfs;
  };
  const Case cases[] = {
      {"white", "noise", -30}, {"pink", "noise", -40},  {"brown", "noise", -25},
      {"hum", "hum", -35},     {"tones", "tones", -30}, {"beeps", "beeps", -30},
      {"siren", "siren", -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto want = std::find(classes.begin(), classes.end(), c.className);
    ASSERT_NE(want, classes.end());
    const std::string raw = tmp.file("raw.wav"), wav = tmp.file("level.wav");
    const std::string cmd = "bash -c 'source \"" + std::string(TARNEL_SOURCE_DIR) +
                            "/models/demo/synth.sh\" && synth_background " + c.kind + " 6 3 \"" + raw +
                            "\" && set_level \"" + raw + "\" " + std::to_string(c.dbfs) + " \"" + wav + "\"'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<int16_t> pcm;
    ASSERT_TRUE(loadAudio8k(wav, pcm, error)) << error;
    const FrameDecisions d = runEngine(kDemoDir, pcm);
    std::size_t frames = 0, nonspeech = 0, named = 0;
    for (std::size_t f = kSettleFrames; f < d.speech.size(); ++f) {
      ++frames;
      if (d.backgroundClass[f] >= 0) {
        ++nonspeech;
        named += d.backgroundClass[f] == static_cast<int>(want - classes.begin());
      }
    }
    // Beeps are the hardest: each onset looks like a syllable to the band-pass
    // filtered features (about a quarter of their frames are called speech).
    EXPECT_GE(static_cast<double>(nonspeech), 0.7 * static_cast<double>(frames))
        << nonspeech << " of " << frames << " frames judged non-speech";
    EXPECT_GE(static_cast<double>(named), 0.7 * static_cast<double>(nonspeech))
        << named << " of " << nonspeech << " non-speech frames named " << c.className;
  }
}

TEST(DemoModels, TrainerFeaturesAreTheEngines) {
  // Speech-like sound, then silence, then a loud clipped stretch: the
  // pre-processing's boost and overload guard both run.
  std::vector<int16_t> pcm = testsignals::speechLike(2.0, -30.0, 3);
  pcm.resize(pcm.size() + 4000, 0);
  const std::vector<int16_t> loud = testsignals::background("siren", 1.0, -3.0, 4);
  pcm.insert(pcm.end(), loud.begin(), loud.end());

  FeatureExtractor fe;
  int16_t mine[kFeatureDim];
  audioclassifier* engine = nullptr;
  audioClassifierInit(&engine, kFrameLen, 8, 2, kNumCeps, kDemoDir.c_str(), "configModels_16s.txt",
                      "params.txt");
  // No frame is speech, so the engine prints nothing on standard output.
  engine->thresholdSpeech = INT32_MAX;
  for (std::size_t f = 0; f + kFrameLen <= pcm.size(); f += kFrameLen) {
    const uint32_t energy = fe.calc(pcm.data() + f, mine);
    audioClassifierCalcFrm(pcm.data() + f, engine);
    ASSERT_EQ(energy, engine->frameEnergy[engine->frameIdx]) << "frame " << f / kFrameLen;
    for (int d = 0; d < kFeatureDim; ++d)
      ASSERT_EQ(mine[d], engine->features[d]) << "frame " << f / kFrameLen << " feature " << d;
  }
  audioClassifierFree(engine);
}

}  // namespace
}  // namespace tarnel::tools
