// Threshold choice of the tuning: the speech threshold maximises the chosen
// criterion over the smoothed ratios, the non-speech threshold sits one above.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cue_tuning.h"
#include "evaluate.h"

namespace tarnel::tools {
namespace {

TEST(ChooseThresholds, EachCriterionPicksItsBest) {
  // Ratios 10 ... 60 with labels N S N S S S (4 speech, 2 non-speech). Calling
  // speech from 20 up: recall 1, rejection 1/2 (balanced 0.75, accuracy 5/6);
  // from 40 up: recall 3/4, rejection 1 (balanced 0.875, accuracy 5/6). The
  // accuracy tie goes to the lower threshold.
  const std::vector<int32_t> llr{40, 10, 60, 30, 20, 50};
  const std::vector<bool> labels{true, false, true, false, true, true};
  struct Case {
    const char* what;
    TuneFor criterion;
    int32_t speech;
    double balanced;
    double accuracy;
  };
  const Case cases[] = {
      {"balanced accuracy", TuneFor::kBalancedAccuracy, 39, 0.875, 5.0 / 6.0},
      {"accuracy", TuneFor::kAccuracy, 19, 0.75, 5.0 / 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Thresholds t = chooseThresholds(llr, labels, c.criterion);
    EXPECT_EQ(t.speech, c.speech);
    EXPECT_EQ(t.nonspeech, c.speech + 1);
    EXPECT_DOUBLE_EQ(t.balancedAccuracy, c.balanced);
    EXPECT_DOUBLE_EQ(t.accuracy, c.accuracy);
  }
}

TEST(ChooseThresholds, OneClassOnlyLeavesTheDefaults) {
  const Thresholds t = chooseThresholds({1, 2, 3}, {true, true, true}, TuneFor::kAccuracy);
  EXPECT_EQ(t.speech, Thresholds{}.speech);
  EXPECT_EQ(t.nonspeech, Thresholds{}.nonspeech);
}

}  // namespace
}  // namespace tarnel::tools

namespace tarnel::tools {
namespace {

// Speech ratios spread over +-2 nats above 0 and noise below, overlapping: the
// four weightings of misses against false alarms each find their own point,
// and the points move the thresholds up level by level.
TEST(ChooseSensitivity, LevelsRaiseTheThresholdAndLowerBothRates) {
  CueStream stream;
  std::mt19937 rng(9);
  std::normal_distribution<double> speech(700.0, 900.0), noise(-700.0, 900.0);
  for (int f = 0; f < 20000; ++f) {
    const bool isSpeech = f % 3 != 0;
    stream.llr.push_back(static_cast<int32_t>(std::lround(isSpeech ? speech(rng) : noise(rng))));
    stream.level.push_back(-30 * 256);
    stream.labels.push_back(isSpeech);
  }
  LevelCueSettings off;
  levelCueSettingsDefaults(&off);
  for (const int32_t base : {0, -500, 800}) {
    SCOPED_TRACE("base threshold " + std::to_string(base));
    const std::vector<SensitivityPoint> points = chooseSensitivity({stream}, base, off);
    ASSERT_EQ(points.size(), 4u);
    for (std::size_t k = 1; k < points.size(); ++k) {
      SCOPED_TRACE("level " + std::to_string(k));
      EXPECT_GT(points[k].shift, points[k - 1].shift);
      EXPECT_LT(points[k].recall, points[k - 1].recall);
      EXPECT_LT(points[k].falseAlarms, points[k - 1].falseAlarms);
    }
    // Equal spreads: the even weighting would sit at 0 absolute, between the
    // two means; level 0 (misses weigh 3:1) lies below it, level 3 above.
    EXPECT_LT(base + points[0].shift, 0);
    EXPECT_GT(base + points[3].shift, 0);
    // The rates are those of the thresholds the points stand for.
    for (const SensitivityPoint& p : points) {
      const std::vector<bool> said = cueDecisions(stream, base + p.shift, off);
      std::size_t hits = 0, alarms = 0, speechFrames = 0;
      for (std::size_t f = 0; f < said.size(); ++f) {
        speechFrames += stream.labels[f];
        (stream.labels[f] ? hits : alarms) += said[f];
      }
      EXPECT_NEAR(p.recall, static_cast<double>(hits) / static_cast<double>(speechFrames), 1e-12);
      EXPECT_NEAR(p.falseAlarms, static_cast<double>(alarms) / static_cast<double>(said.size() - speechFrames), 1e-12);
    }
  }
}

// Loud words whose ratio falls just short of the threshold, in a steady noise
// whose ratio lies far below it: only the level weight can call the words
// speech, and the cue the tuner chooses does, nearly without a miss, and
// writes what it chose into settings the engine reads alike.
TEST(ChooseCue, TakesTheLevelWeightWhereTheLevelAloneTellsSpeech) {
  CueStream stream;
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> spread(-128, 128);  // +-0.5 dB
  for (int f = 0; f < 6000; ++f) {
    const bool isSpeech = (f / 40) % 3 == 2;  // 40-frame words after 80 frames of noise
    stream.llr.push_back(isSpeech ? -200 : -3000);
    stream.level.push_back((isSpeech ? -30 * 256 : -50 * 256) + spread(rng));
    stream.labels.push_back(isSpeech);
  }
  const CueChoice choice = chooseCue({stream}, 0, TuneFor::kAccuracy);
  EXPECT_EQ(choice.threshold, 0);
  EXPECT_EQ(choice.settings.enabled, 1);
  EXPECT_EQ(choice.settings.weightOn, 1);
  EXPECT_GT(choice.settings.weight, 0.0f);
  EXPECT_GT(choice.accuracy, 0.97);
  const std::vector<bool> said = cueDecisions(stream, 0, choice.settings);
  std::size_t right = 0;
  for (std::size_t f = 0; f < said.size(); ++f) right += said[f] == stream.labels[f];
  EXPECT_NEAR(choice.accuracy, static_cast<double>(right) / static_cast<double>(said.size()), 1e-12);
}

}  // namespace
}  // namespace tarnel::tools
