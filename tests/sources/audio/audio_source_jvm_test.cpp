// The audio source as the Java service runs it: the host loads the plug-in by
// path inside a Java VM (-Xcheck:jni), items arrive at a Java publish target.
// On the demo clip it publishes the speech segments tarnel-classify reports
// for the same file, in order, then an end item; deactivation in the middle of
// a long file and during a read of a pipe that never gets data returns and
// unloads the plug-in; activations that cannot open their input, models or
// parameters fail through the host's exception container.
#include <host_test/HostTest.h>

#include <audio_io/audio_io.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace host_test {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace jvm = tarnel::test::jvm;

constexpr long kDeadlineMs = 60000;  // for a busy machine; a pass takes far less

struct Segment {
  double start;
  double end;
};

class AudioSourceJvmTest : public HostTest {
 protected:
  std::vector<json> items(jobject target) {
    std::vector<json> parsed;
    for (const std::string& value : values(target)) parsed.push_back(json::parse(value));
    return parsed;
  }
  // Waits until the last item received is of type; false at the deadline.
  bool awaitLast(jobject target, const char* type) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
    for (;;) {
      const std::vector<json> got = items(target);
      if (!got.empty() && got.back()["type"] == type) return true;
      const long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !awaitCalls(target, static_cast<int>(got.size()) + 1, left)) return false;
    }
  }
  bool deactivateOk(jobject ident) {
    Local<> errors = container();
    const bool ok = deactivate(ident, errors.get());
    EXPECT_FALSE(storedError(errors.get()).present) << storedError(errors.get()).message;
    return ok;
  }
};

#ifdef TARNEL_CLASSIFY
// tarnel-classify's segments of path, from its CSV report (seconds, 3 decimals).
std::vector<Segment> classifySegments(const std::string& path) {
  std::vector<Segment> segments;
  const std::string command = std::string(TARNEL_CLASSIFY) + " --report csv '" + path + "'";
  FILE* out = popen(command.c_str(), "r");
  EXPECT_NE(out, nullptr);
  if (!out) return segments;
  std::string text;
  char chunk[4096];
  while (const std::size_t n = fread(chunk, 1, sizeof chunk, out)) text.append(chunk, n);
  EXPECT_EQ(pclose(out), 0) << text;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "file,start,end,duration");
  while (std::getline(lines, line)) {
    // The file name may hold commas: the numbers are the last three fields.
    const std::size_t d = line.rfind(',');
    const std::size_t e = line.rfind(',', d - 1);
    const std::size_t s = line.rfind(',', e - 1);
    segments.push_back({std::stod(line.substr(s + 1, e - s - 1)), std::stod(line.substr(e + 1, d - e - 1))});
  }
  return segments;
}

TEST_F(AudioSourceJvmTest, PublishesTheSegmentsTarnelClassifyReportsThenAnEndItem) {
  const std::vector<Segment> want = classifySegments(AUDIO_SOURCE_CLIP);
  ASSERT_EQ(want.size(), 3u) << "the demo clip has three stretches of speech";

  Local<> received = target();
  Local<> ident = activateOk(AUDIO_SOURCE_LIBRARY, "input=file:" AUDIO_SOURCE_CLIP, received.get());
  ASSERT_TRUE(ident);
  ASSERT_TRUE(awaitLast(received.get(), "end"));
  EXPECT_TRUE(deactivateOk(ident.get()));
  EXPECT_FALSE(isMapped(AUDIO_SOURCE_LIBRARY));

  std::vector<Segment> got;
  int blocks = 0;
  for (const json& item : items(received.get())) {
    if (item["type"] == "speech_started") got.push_back({item["time"].get<double>(), -1.0});
    if (item["type"] == "speech_ended") {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(item["start"], got.back().start);
      got.back().end = item["time"].get<double>();
    }
    if (item["type"] == "block") ++blocks;
    EXPECT_NE(item["type"], "error") << item.dump();
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(got[k].start, want[k].start, 0.0005);
    EXPECT_NEAR(got[k].end, want[k].end, 0.0005);
  }
  EXPECT_EQ(blocks, 11) << "11 s of audio: ten blocks of 1.008 s and the rest";
  EXPECT_EQ(intOf(received.get(), "mismatchedDataSet"), 0);
}
#endif

// Deactivation while the source is in the middle of a long file played at its
// own pace, and while it waits on a pipe nobody writes into: both return, the
// plug-in is unloaded, and nothing arrives afterwards.
TEST_F(AudioSourceJvmTest, DeactivationReturnsInTheMiddleOfAFileAndDuringAWaitingRead) {
  tarnel::tools::TempDir dir;
  std::vector<int16_t> clip;
  std::vector<int16_t> all;
  std::string error;
  ASSERT_TRUE(tarnel::tools::loadAudio8k(AUDIO_SOURCE_CLIP, clip, error)) << error;
  for (int i = 0; i < 30; ++i) all.insert(all.end(), clip.begin(), clip.end());  // five minutes
  const std::string longFile = dir.file("long.wav");
  ASSERT_TRUE(tarnel::tools::writeWav16(longFile, all.data(), all.size(), 8000, error)) << error;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);

  struct Case {
    std::string options;
    int itemsFirst;  // wait for these before deactivating
  };
  const Case cases[] = {
      {"input=file:" + longFile + ";realtime=1", 2},
      {"input=fd:" + std::to_string(ends[0]), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Local<> received = target();
    Local<> ident = activateOk(AUDIO_SOURCE_LIBRARY, c.options.c_str(), received.get());
    ASSERT_TRUE(ident);
    ASSERT_TRUE(awaitCalls(received.get(), c.itemsFirst, kDeadlineMs));
    EXPECT_TRUE(deactivateOk(ident.get()));
    jvm::callVoid(env(), received.get(), "close", "()V");
    EXPECT_FALSE(isMapped(AUDIO_SOURCE_LIBRARY));
    EXPECT_EQ(intOf(received.get(), "callsAfterClose"), 0);
    for (const json& item : items(received.get())) EXPECT_NE(item["type"], "end") << item.dump();
  }
  close(ends[0]);
  close(ends[1]);
}

TEST_F(AudioSourceJvmTest, ActivationThatCannotOpenItsInputFailsThroughTheContainer) {
  struct Case {
    std::string options;
    int code;
    std::string inMessage;
  };
  const std::string clip = AUDIO_SOURCE_CLIP;
  const Case cases[] = {
      {"input=file:/nonexistent/speech.wav", 2, "/nonexistent/speech.wav"},
      {"input=file:" + clip + ";models=/nonexistent/models/", 3, "/nonexistent/models/"},
      {"input=file:" + clip + ";speed=2", 1, "unknown parameter 'speed'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Local<> received = target();
    Local<> errors = container();
    Local<> tup = tuplet(c.options.c_str());
    Local<> ident = activate(AUDIO_SOURCE_LIBRARY, tup.get(), received.get(), errors.get());
    EXPECT_FALSE(ident);
    const StoredError stored = storedError(errors.get());
    EXPECT_TRUE(stored.present);
    EXPECT_EQ(stored.source, 2);
    EXPECT_EQ(stored.code, c.code);
    EXPECT_NE(stored.message.find(c.inMessage), std::string::npos) << stored.message;
    EXPECT_EQ(calls(received.get()), 0);
  }
}

}  // namespace
}  // namespace host_test
