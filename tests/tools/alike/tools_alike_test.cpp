// tarnel-classify, tarnel-train and tarnel-evaluate behave alike where they
// can: --help and --version on standard output with status 0, and the same exit status and
// message form for the same kind of failure (tool_support/exit_status.h).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "classifier/version.h"
#include "temp_dir.h"
#include "tool_support/exit_status.h"

namespace tarnel::tools {
namespace {

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The program with args, its output and messages caught; a generous time
// limit turns a hang into status 124.
Outcome run(const TempDir& tmp, const std::string& exe, const std::string& args) {
  const std::string out = tmp.file("out.txt"), err = tmp.file("err.txt");
  const int r = std::system(("timeout 120 " + exe + " " + args + " >" + quote(out) + " 2>" + quote(err)).c_str());
  return {r != -1 && WIFEXITED(r) ? WEXITSTATUS(r) : -1, readFile(out), readFile(err)};
}

struct Tool {
  const char* name;
  std::string exe;
  std::string badAudio;  // arguments with an audio file that does not exist
  std::string badModels;  // arguments with a model directory that does not exist ("": no models read)
};

class ToolsAlike : public ::testing::Test {
 protected:
  std::vector<Tool> tools() const {
    const std::string missing = quote(tmp_.file("missing.wav"));
    const std::string noModels = quote(tmp_.file("nomodels"));
    return {
        {"tarnel-classify", TARNEL_CLASSIFY_EXE, missing, "--models " + noModels + " " + missing},
        {"tarnel-train", TARNEL_TRAIN_EXE,
         "--out " + quote(tmp_.file("out")) + " --speech " + missing + " --nonspeech " + missing, ""},
        {"tarnel-evaluate", TARNEL_EVALUATE_EXE,
         "--models " + quote(std::string(TARNEL_SOURCE_DIR) + "/models/demo") + " --speech " + missing +
             " --noise white noise " + missing,
         "--models " + noModels + " --speech " + missing + " --noise white noise " + missing},
    };
  }
  TempDir tmp_;
};

TEST_F(ToolsAlike, HelpGoesToStandardOutputWithStatusZero) {
  for (const Tool& t : tools()) {
    SCOPED_TRACE(t.name);
    for (const char* flag : {"--help", "-h"}) {
      const Outcome r = run(tmp_, t.exe, flag);
      EXPECT_EQ(r.status, kExitOk);
      EXPECT_NE(r.out.find(std::string("Usage: ") + t.name), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("exit status: 0 done"), std::string::npos) << "the statuses are documented";
      EXPECT_EQ(r.err, "");
    }
  }
}

// "--version": one line "<tool> (tarnel) <version>" on standard output and
// status 0; the version is the project's, as the library reports it.
TEST_F(ToolsAlike, VersionGoesToStandardOutputWithStatusZero) {
  EXPECT_STREQ(classifierVersion(), TARNEL_VERSION);
  std::vector<std::pair<std::string, std::string>> programs;  // name, executable
  for (const Tool& t : tools()) programs.emplace_back(t.name, t.exe);
#ifdef TARNEL_SAMPLE_DRIVER_EXE
  programs.emplace_back("sample_driver", TARNEL_SAMPLE_DRIVER_EXE);
#endif
  for (const auto& [name, exe] : programs) {
    SCOPED_TRACE(name);
    const Outcome r = run(tmp_, exe, "--version");
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out, name + " (tarnel) " + TARNEL_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ToolsAlike, SameFailureSameStatus) {
  for (const Tool& t : tools()) {
    SCOPED_TRACE(t.name);
    struct Case {
      std::string what, args;
      int status;
      std::string message;
    };
    std::vector<Case> cases = {
        {"unknown option", t.badAudio + " --no-such-option", kExitUsage, "not expected: --no-such-option"},
        {"no arguments", "", kExitUsage, "is required"},
        {"missing audio", t.badAudio, kExitBadAudio, "missing.wav"},
    };
    if (!t.badModels.empty()) cases.push_back({"missing models", t.badModels, kExitBadModels, "nomodels"});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Outcome r = run(tmp_, t.exe, c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(r.err.rfind(std::string(t.name) + ": ", 0), 0u) << "the message says who speaks: " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace tarnel::tools
