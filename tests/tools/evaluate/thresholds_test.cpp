// Threshold choice of the tuning: the speech threshold maximises the chosen
// criterion over the smoothed ratios, the non-speech threshold sits one above.
#include <gtest/gtest.h>

#include <vector>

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
