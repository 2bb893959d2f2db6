// The audio source's parts as the plug-in runs them, without a host: the
// options it reads, what it publishes for a file compared with the streaming
// API run directly on the same file, stops that come in the middle of a block,
// during the real-time pacing and during a read of a pipe that never gets data,
// activations that must fail with a clear error, and capture: through ALSA's
// null device where ALSA is built in, and a device that goes away.
#include "AudioSource.h"
#include "AudioSourceThread.h"
#include "Options.h"

#include <audio_io/audio_io.h>
#include <classifier/classifier_stream.hpp>
#include <vossel/Types.h>

#include <support/process.h>
#include <support/recording_publisher.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "temp_dir.h"

using namespace ContextFramework;
using namespace std::chrono_literals;
using audio_source::AudioSourceThread;
using json = nlohmann::json;
using tarnel::test::RecordingPublisher;
using tarnel::test::waitFor;

namespace {

constexpr auto kDeadline = 60000ms;  // for a busy machine; a pass takes far less

// The published values, parsed.
std::vector<json> itemsOf(const RecordingPublisher& publisher) {
  std::vector<json> items;
  for (const auto& p : publisher.Publications()) items.push_back(json::parse(p.item.value.c_str()));
  return items;
}

std::vector<json> ofType(const std::vector<json>& items, const char* type) {
  std::vector<json> kept;
  for (const json& item : items) {
    if (item["type"] == type) kept.push_back(item);
  }
  return kept;
}

// Whether the last item is of type (the source publishes nothing after an end
// or an error).
bool lastIs(const RecordingPublisher& publisher, const char* type) {
  const std::vector<json> items = itemsOf(publisher);
  return !items.empty() && items.back()["type"] == type;
}

struct Segment {
  double start;
  double end;
  bool operator==(const Segment&) const = default;
};
void PrintTo(const Segment& s, std::ostream* out) { *out << "[" << s.start << ", " << s.end << ")"; }

// The segments told by speech_started / speech_ended pairs, which must come
// in that order, each end naming its start.
std::vector<Segment> segmentsOf(const std::vector<json>& items) {
  std::vector<Segment> segments;
  std::optional<double> open;
  for (const json& item : items) {
    if (item["type"] == "speech_started") {
      EXPECT_FALSE(open) << "a start inside a segment";
      open = item["time"].get<double>();
    } else if (item["type"] == "speech_ended") {
      EXPECT_TRUE(open) << "an end without a start";
      if (!open) continue;
      EXPECT_EQ(item["start"].get<double>(), *open);
      segments.push_back({*open, item["time"].get<double>()});
      open.reset();
    }
  }
  EXPECT_FALSE(open) << "a segment that never ended";
  return segments;
}

// The streaming API run directly on the file as tarnel-classify reads it.
struct Direct {
  std::vector<Segment> segments;
  std::vector<ClassifierStreamBlock> blocks;
  double seconds = 0;
};
Direct runDirectly(const std::string& path, const ClassifierStreamConfig& config) {
  Direct direct;
  std::vector<int16_t> pcm;
  std::string error;
  EXPECT_TRUE(tarnel::tools::loadAudio8k(path, pcm, error)) << error;
  classifier::Stream stream(AUDIO_SOURCE_DEMO_MODELS, 8000, config);
  stream.push(std::span<const int16_t>(pcm));
  stream.flush();
  while (const auto s = stream.nextSegment()) direct.segments.push_back({s->startSeconds, s->endSeconds});
  while (const auto b = stream.nextBlock()) direct.blocks.push_back(*b);
  direct.seconds = static_cast<double>(pcm.size()) / 8000.0;
  return direct;
}

// The demo clip n times over, as a 16-bit WAV file at 8000 Hz.
std::string longFile(const tarnel::tools::TempDir& dir, int times) {
  std::vector<int16_t> clip;
  std::vector<int16_t> all;
  std::string error;
  EXPECT_TRUE(tarnel::tools::loadAudio8k(AUDIO_SOURCE_CLIP, clip, error)) << error;
  for (int i = 0; i < times; ++i) all.insert(all.end(), clip.begin(), clip.end());
  const std::string path = dir.file("long.wav");
  EXPECT_TRUE(tarnel::tools::writeWav16(path, all.data(), all.size(), 8000, error)) << error;
  return path;
}

// A publisher that runs a hook inside each publish, on the source's thread.
class HookPublisher : public RecordingPublisher {
 public:
  void PublishContextUpdate(const DataSetIdent& ident, const Item& item) override {
    RecordingPublisher::PublishContextUpdate(ident, item);
    if (hook) hook(json::parse(item.value.c_str()));
  }
  std::function<void(const json&)> hook;  // set before the thread starts
};

class AudioSourceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    m_source->DeactivateContext(m_ident, nullptr);
    EXPECT_EQ(m_source->DropRef(), 0);
  }

  // Activation with options; the error record's source, code and message, or
  // nothing when activation succeeded.
  struct Outcome {
    bool ok = false;
    int source = 0;
    int code = 0;
    std::string message;
  };
  Outcome Activate(const std::string& options) {
    SubscriptionTuplet tuplet;
    tuplet.options = options.c_str();
    CFError* error = nullptr;
    Outcome outcome;
    outcome.ok = m_source->ActivateContext(tuplet, m_ident, &m_publisher, &error);
    if (error) {
      outcome.source = error->source;
      outcome.code = error->errCode;
      outcome.message = error->message;
      FreeError(error);
    }
    return outcome;
  }
  bool Deactivate() {
    CFError* error = nullptr;
    const bool ok = m_source->DeactivateContext(m_ident, &error);
    EXPECT_EQ(error, nullptr);
    if (error) FreeError(error);
    return ok;
  }

  ISourceAccess* m_source = new audio_source::AudioSource;
  HookPublisher m_publisher;
  DataSetIdent m_ident;
};

TEST(AudioSourceOptions, ReadsEveryParameterAndNamesTheOneItCannotRead) {
  struct Case {
    const char* text;
    bool ok;
    const char* inMessage;  // part of the error, or a check on the result
  };
  const Case cases[] = {
      {"input=file:/a b/c.wav", true, ""},
      {" input = stdin ; every=2;", true, ""},
      {"input=fd:7;rate=16000", true, ""},
      {"input=capture", true, ""},
      {"input=capture:hw:1,0;rate=48000", true, ""},
      {"input=file:x;models=/m/;block_frames=10;history=3;merge_gap_ms=0;min_speech_ms=60000;realtime=1", true,
       ""},
      {"", false, "input is missing"},
      {"every=2", false, "input is missing"},
      {"input=somewhere", false, "input='somewhere'"},
      {"input=file:", false, "input='file:'"},
      {"input=fd:-1", false, "input='-1'"},
      {"input=fd:x", false, "input='x'"},
      {"input=stdin;rate=999", false, "rate='999'"},
      {"input=stdin;rate=16k", false, "rate='16k'"},
      {"input=stdin;block_frames=0", false, "block_frames='0'"},
      {"input=stdin;history=3001", false, "history='3001'"},
      {"input=stdin;every=0", false, "every='0'"},
      {"input=stdin;realtime=yes", false, "realtime='yes'"},
      {"input=stdin;volume=3", false, "unknown parameter 'volume'"},
      {"input=stdin;realtime", false, "'realtime' has no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    audio_source::Options options;
    std::string error;
    EXPECT_EQ(audio_source::ParseOptions(c.text, options, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
    }
  }
  // What the accepted ones set.
  audio_source::Options options;
  std::string error;
  ASSERT_TRUE(audio_source::ParseOptions("input=capture:hw:1,0;rate=48000;every=4", options, error));
  EXPECT_EQ(options.input, audio_source::Options::Input::Capture);
  EXPECT_EQ(options.capture.device, "hw:1,0");
  EXPECT_EQ(options.capture.rate, 48000);
  EXPECT_EQ(options.every, 4);
  options = {};
  ASSERT_TRUE(audio_source::ParseOptions("input=capture", options, error));
  EXPECT_EQ(options.capture.device, "default");
  EXPECT_EQ(options.capture.rate, 16000);
  options = {};
  ASSERT_TRUE(audio_source::ParseOptions("input=file:/a b/c.wav;block_frames=10;history=3", options, error));
  EXPECT_EQ(options.path, "/a b/c.wav");
  EXPECT_EQ(options.stream.blockFrames, 10);
  EXPECT_EQ(options.stream.historyBlocks, 3);
  EXPECT_EQ(options.stream.mergeGapMs, classifierStreamDefaults().mergeGapMs);
  options = {};
  ASSERT_TRUE(audio_source::ParseOptions("input=stdin", options, error));
  EXPECT_EQ(options.fd, 0);
  EXPECT_EQ(options.rate, 8000);
}

// The file's segments are those of the streaming API on the same samples, in
// order, every Nth block is published with its level and leading class, and
// the end item comes last; the source then stays quiet until deactivated.
TEST_F(AudioSourceTest, FilePublishesWhatTheStreamingApiDecidesThenAnEndItem) {
  struct Case {
    const char* options;
    int blockFrames;
    int historyBlocks;
    int every;
  };
  const std::string clip = AUDIO_SOURCE_CLIP;
  const Case cases[] = {
      {"", 63, 10, 1},
      {";block_frames=20;history=2;every=3", 20, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(Activate("input=file:" + clip + c.options).ok);
    ASSERT_TRUE(waitFor([&] { return lastIs(m_publisher, "end"); }, kDeadline));
    EXPECT_TRUE(Deactivate());
    const std::vector<json> items = itemsOf(m_publisher);

    ClassifierStreamConfig config = classifierStreamDefaults();
    config.blockFrames = c.blockFrames;
    config.historyBlocks = c.historyBlocks;
    const Direct direct = runDirectly(clip, config);
    ASSERT_FALSE(direct.segments.empty());
    EXPECT_EQ(segmentsOf(items), direct.segments);
    // Speech started goes out while the speech lasts: before the item of
    // the block in which its segment ends, when that block is published.
    if (c.every == 1) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]["type"] != "speech_started") continue;
        const double start = items[i]["time"].get<double>();
        const auto ended = std::find_if(items.begin(), items.end(), [&](const json& item) {
          return item["type"] == "speech_ended" && item["start"].get<double>() == start;
        });
        ASSERT_NE(ended, items.end());
        const double end = (*ended)["time"].get<double>();
        for (std::size_t k = i; k-- > 0;) {
          if (items[k]["type"] == "block") {
            EXPECT_LT(items[k]["end"].get<double>(), end) << "speech started at " << start << " after its end";
            break;
          }
        }
      }
    }

    const std::vector<json> blocks = ofType(items, "block");
    ASSERT_EQ(blocks.size(), (direct.blocks.size() + c.every - 1) / c.every);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const ClassifierStreamBlock& want = direct.blocks[k * c.every];
      const json& got = blocks[k];
      SCOPED_TRACE(got.dump());
      EXPECT_DOUBLE_EQ(got["start"].get<double>(), want.startSeconds);
      EXPECT_DOUBLE_EQ(got["end"].get<double>(), want.endSeconds);
      EXPECT_EQ(got["frames"], want.frames);
      EXPECT_EQ(got["speech_frames"], want.speechFrames);
      EXPECT_NEAR(got["level_dbfs"].get<double>(), want.levelDbfs, 0.005);
      if (want.leadingClass < 0) {
        EXPECT_TRUE(got["background"].is_null());
        EXPECT_TRUE(got["ratio"].is_null());
      } else {
        EXPECT_TRUE(got["background"].is_string());
        EXPECT_NEAR(got["ratio"].get<double>(), want.leadingRatio, 0.005);
      }
    }
    EXPECT_EQ(items.back(), (json{{"type", "end"}, {"time", direct.seconds}}));
    EXPECT_EQ(ofType(items, "end").size(), 1u);
    EXPECT_TRUE(ofType(items, "error").empty());
    for (const auto& p : m_publisher.Publications()) EXPECT_EQ(p.ident, m_ident);
    // Deactivated: a second run starts from an empty record.
    m_publisher.Clear();
  }
}

// A stop asked for inside a block (here: from the publish of its item, on the
// source's own thread) ends the thread before the next block, whether the
// thread would read on at once or first wait for the real-time pace.
TEST(AudioSourceThreadTest, AStopInsideABlockEndsTheThreadBeforeTheNextBlock) {
  tarnel::tools::TempDir dir;
  const std::string path = longFile(dir, 20);  // over three minutes
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "at the file's pace" : "at once");
    HookPublisher publisher;
    std::string error;
    std::unique_ptr<audio_source::AudioInput> input = audio_source::OpenFileInput(path, error);
    ASSERT_TRUE(input) << error;
    AudioSourceThread::Settings settings;
    settings.realtime = realtime;
    AudioSourceThread thread(&publisher, DataSetIdent(), std::move(input),
                             classifier::Stream(AUDIO_SOURCE_DEMO_MODELS, 8000), settings);
    constexpr int kStopAt = 3;
    int blocks = 0;
    publisher.hook = [&](const json& item) {
      if (item["type"] == "block" && ++blocks == kStopAt) thread.RequestStop();
    };
    ASSERT_TRUE(thread.Start(error)) << error;
    ASSERT_TRUE(waitFor([&] { return ofType(itemsOf(publisher), "block").size() >= kStopAt; }, kDeadline));
    thread.Stop();
    const std::vector<json> items = itemsOf(publisher);
    EXPECT_EQ(ofType(items, "block").size(), static_cast<std::size_t>(kStopAt));
    EXPECT_TRUE(ofType(items, "end").empty());
  }
}

// Reading a pipe: what a writer closes ends with an end item (a half sample
// at the end is dropped); a pipe that never gets data, or not a block's
// worth, keeps the thread waiting, and deactivation still returns at once.
TEST_F(AudioSourceTest, APipeIsReadUntilItsEndAndAWaitingReadEndsWithDeactivation) {
  struct Case {
    const char* name;
    std::size_t bytes;  // written before anything else
    bool closeWriter;
  };
  const Case cases[] = {
      {"never written", 0, false},
      {"less than a block", 1001, false},
      {"closed after two seconds", 2 * 16000 + 1, true},
      {"closed empty", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_TRUE(Activate("input=fd:" + std::to_string(ends[0])).ok);
    std::vector<char> bytes(c.bytes, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37);  // not silence
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = write(ends[1], bytes.data() + written, bytes.size() - written);
      ASSERT_GT(n, 0);
      written += static_cast<std::size_t>(n);
    }
    if (c.closeWriter) {
      close(ends[1]);
      ASSERT_TRUE(waitFor([&] { return lastIs(m_publisher, "end"); }, kDeadline));
      EXPECT_EQ(itemsOf(m_publisher).back()["time"], static_cast<double>(c.bytes / 2) / 8000.0);
    }
    auto stopped = std::async(std::launch::async, [&] { return Deactivate(); });
    ASSERT_EQ(stopped.wait_for(kDeadline), std::future_status::ready) << "deactivation hangs";
    EXPECT_TRUE(stopped.get());
    if (!c.closeWriter) {
      // Nothing complete arrived: not a block, no end.
      EXPECT_EQ(m_publisher.Count(), 0u);
      close(ends[1]);
    }
    close(ends[0]);
    m_publisher.Clear();
  }
}

// Every way activation can fail says what failed, through the error record,
// and leaves nothing running.
TEST_F(AudioSourceTest, ActivationFailsWithAClearErrorForWhatItCannotOpen) {
  tarnel::tools::TempDir dir;
  std::ofstream(dir.file("notes.txt")) << "not audio\n";
  std::ofstream(dir.file("configModels_16s.txt")) << "garbage\n";
  constexpr int kClosedFd = 1000000;  // far above any descriptor a test process opens
  ASSERT_EQ(fcntl(kClosedFd, F_GETFD), -1);
  int writeOnly[2];
  ASSERT_EQ(pipe(writeOnly), 0);
  const std::string clip = AUDIO_SOURCE_CLIP;
  struct Case {
    std::string options;
    int code;
    std::string inMessage;
  };
  const std::vector<Case> cases = {
      {"input=file:" + dir.file("missing.wav"), audio_source::kNoInput, "missing.wav"},
      {"input=file:" + dir.path(), audio_source::kNoInput, "not a regular file"},
      {"input=file:" + dir.file("notes.txt"), audio_source::kNoInput, "notes.txt"},
      {"input=fd:" + std::to_string(kClosedFd), audio_source::kNoInput, "is not open"},
      {"input=fd:" + std::to_string(writeOnly[1]), audio_source::kNoInput, "not open for reading"},
      {"input=file:" + clip + ";models=" + dir.file("nowhere/"), audio_source::kNoModels, "nowhere"},
      {"input=file:" + clip + ";models=" + dir.path(), audio_source::kNoModels, dir.path()},
      {"input=capture:no_such_device_here", audio_source::kNoInput,
       AUDIO_SOURCE_ALSA_CAPTURE ? "no_such_device_here" : "not available"},
      {"input=file:" + clip + ";colour=red", audio_source::kBadParameters, "colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome outcome = Activate(c.options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.source, audio_source::kErrorSource);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_NE(outcome.message.find(c.inMessage), std::string::npos) << outcome.message;
  }
  EXPECT_EQ(m_publisher.Count(), 0u);
  close(writeOnly[0]);
  close(writeOnly[1]);
}

// A capture that fails while running (a device unplugged) publishes one error
// item; the source then stays quiet until deactivated.
TEST(AudioSourceThreadTest, ACaptureThatGoesAwayPublishesAnErrorItemAndGoesQuiet) {
  class VanishingCapture : public audio_source::Capture {
   public:
    Status Read(int16_t* out, std::size_t n, std::size_t& count, const audio_source::StopSignal&,
                std::string& error) override {
      if (m_reads++ < 3) {
        std::fill(out, out + n, int16_t{1000});
        count = n;
        return Status::Samples;
      }
      error = "capture failed on 'usb': No such device";
      return Status::Failed;
    }
    int Rate() const override { return 16000; }

   private:
    int m_reads = 0;
  };
  HookPublisher publisher;
  AudioSourceThread thread(&publisher, DataSetIdent(),
                           audio_source::CaptureInputOf(std::make_unique<VanishingCapture>()),
                           classifier::Stream(AUDIO_SOURCE_DEMO_MODELS, 16000), {});
  std::string error;
  ASSERT_TRUE(thread.Start(error)) << error;
  ASSERT_TRUE(waitFor([&] { return lastIs(publisher, "error"); }, kDeadline));
  thread.Stop();
  const std::vector<json> items = itemsOf(publisher);
  EXPECT_EQ(items.back(), (json{{"type", "error"}, {"message", "capture failed on 'usb': No such device"}}));
  EXPECT_EQ(ofType(items, "error").size(), 1u);
  EXPECT_EQ(ofType(items, "block").size(), 2u) << "three reads of 63 frames' worth make two whole blocks";
}

#if AUDIO_SOURCE_ALSA_CAPTURE
// Live capture through ALSA without hardware: the system's "null" device and
// one defined by the alsa_config parameter both deliver silence, published as
// blocks without a level, until deactivation stops the capture.
TEST_F(AudioSourceTest, CapturesThroughAlsaUntilDeactivated) {
  for (const char* options : {"input=capture:null;rate=8000",
                              "input=capture:ci_silence;alsa_config=pcm.ci_silence { type null }"}) {
    SCOPED_TRACE(options);
    const Outcome outcome = Activate(options);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    ASSERT_TRUE(waitFor([&] { return ofType(itemsOf(m_publisher), "block").size() >= 2; }, kDeadline));
    EXPECT_TRUE(Deactivate());
    const std::size_t count = m_publisher.Count();
    for (const json& block : ofType(itemsOf(m_publisher), "block")) {
      EXPECT_TRUE(block["level_dbfs"].is_null()) << "digital silence has no level: " << block.dump();
      EXPECT_EQ(block["speech_frames"], 0);
    }
    EXPECT_TRUE(ofType(itemsOf(m_publisher), "error").empty());
    EXPECT_EQ(m_publisher.Count(), count) << "published after deactivation";
    m_publisher.Clear();
  }
}

// Speech through the capture path: ALSA's file plug-in reads the demo clip's
// samples as the captured audio (over the null device, no hardware), and the
// source finds the clip's three stretches of speech in it.
TEST_F(AudioSourceTest, CapturesTheClipsSpeechThroughAlsasFilePlugin) {
  tarnel::tools::TempDir dir;
  std::vector<int16_t> clip;
  std::string error;
  ASSERT_TRUE(tarnel::tools::loadAudio8k(AUDIO_SOURCE_CLIP, clip, error)) << error;
  const std::string raw = dir.file("clip.raw");
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(clip.data()), static_cast<std::streamsize>(clip.size() * 2));
  const std::string config = "pcm.clip { type file slave.pcm { type null } file \"/dev/null\" infile \"" + raw +
                             "\" format raw }";
  const Outcome outcome = Activate("input=capture:clip;rate=8000;alsa_config=" + config);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  // After the file, the null device goes on with silence, which closes the
  // last segment.
  ASSERT_TRUE(waitFor([&] { return ofType(itemsOf(m_publisher), "speech_ended").size() >= 3; }, kDeadline));
  EXPECT_TRUE(Deactivate());
  const std::vector<Segment> got = segmentsOf(itemsOf(m_publisher));
  const Direct direct = runDirectly(AUDIO_SOURCE_CLIP, classifierStreamDefaults());
  ASSERT_GE(got.size(), direct.segments.size());
  EXPECT_EQ(std::vector<Segment>(got.begin(), got.begin() + direct.segments.size()), direct.segments);
}
#endif

}  // namespace
