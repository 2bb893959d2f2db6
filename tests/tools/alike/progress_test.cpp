// The tools' progress report: a bar redrawn in place on a terminal, whole
// lines now and then anywhere else, so a log never holds a carriage return.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tool_support/progress.h"

namespace tarnel::tools {
namespace {

TEST(Progress, LogGetsOccasionalWholeLinesAndTerminalABar) {
  struct Case {
    const char* name;
    bool terminal;
    std::chrono::milliseconds interval;
    bool wantCarriageReturn;
    std::size_t wantLines;  // line ends written
  };
  // 1000 updates in far less than the interval: a log gets the first and the
  // last line only; a terminal gets one line end, when the bar is finished.
  const Case cases[] = {
      {"log", false, std::chrono::hours(1), false, 2},
      {"terminal", true, std::chrono::hours(1), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    {
      Progress p(out, "speech EM", 1000, c.terminal, c.interval);
      for (long i = 1; i <= 1000; ++i) p.update(i, "note");
      p.finish(640, "converged");
    }
    const std::string s = out.str();
    EXPECT_EQ(s.find('\r') != std::string::npos, c.wantCarriageReturn) << s;
    EXPECT_EQ(static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')), c.wantLines) << s;
    EXPECT_NE(s.find("640/1000 converged\n"), std::string::npos) << "the last line says where it ended: " << s;
  }
}

TEST(Progress, AbandonedBarEndsItsLineBeforeAnErrorMessage) {
  std::ostringstream out;
  {
    Progress p(out, "hum EM", 60, true);
    p.update(3, "");
  }
  EXPECT_EQ(out.str().back(), '\n');
  std::ostringstream log;
  {
    Progress p(log, "hum EM", 60, false);
    p.update(3, "");
    p.abandon();
  }
  EXPECT_EQ(log.str(), "hum EM: 3/60\n");
}

TEST(Progress, OnlyRealTerminalsCountAsTerminals) {
  std::ostringstream s;
  EXPECT_FALSE(isTerminal(s));
}

}  // namespace
}  // namespace tarnel::tools
