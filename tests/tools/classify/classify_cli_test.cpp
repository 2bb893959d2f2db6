// tarnel-classify's command line: JSON lines that parse and carry every field
// (run as a program, so the engine's marks on standard output would show),
// the picture's size, the help text, and each bad input's message and status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "classify_cli.h"
#include "test_audio.h"

namespace tarnel::tools {
namespace {

namespace ta = testaudio;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A short WAV: noise with a louder burst, enough for several blocks.
std::string writeClip(const TempDir& tmp, const std::string& name, double seconds) {
  std::vector<int16_t> pcm = ta::whiteNoise(static_cast<std::size_t>(seconds * 8000), -40.0, 11);
  pcm = ta::mix(pcm, ta::whiteNoise(8000, -20.0, 12), pcm.size() / 3);
  const std::string path = tmp.file(name);
  std::string error;
  EXPECT_TRUE(writeWav16(path, pcm.data(), pcm.size(), 8000, error)) << error;
  return path;
}

TEST(ClassifyCli, JsonLinesParseAndCarryEveryField) {
  TempDir tmp;
  // A name that JSON must escape: a quote, a backslash and a tab.
  const std::string clip = writeClip(tmp, "odd \"name\"\\\t.wav", 3.3);
  const std::string out = tmp.file("out.jsonl"), err = tmp.file("err.txt");
  ASSERT_EQ(ta::run(std::string(TARNEL_CLASSIFY_EXE) + " --json --block-frames 20 --history 3 " +
                    ta::quote(clip) + " >" + ta::quote(out) + " 2>" + ta::quote(err)),
            0)
      << readFile(err);

  using Json = nlohmann::ordered_json;
  using T = Json::value_t;
  std::istringstream lines(readFile(out));
  std::string line;
  std::vector<Json> runs, blocks, segments;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    Json j;
    // Duplicate keys: the parser keeps the last; a callback sees every one.
    std::set<std::string> seen;
    bool duplicate = false;
    const auto keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (depth == 1 && event == Json::parse_event_t::key) duplicate |= !seen.insert(parsed.get<std::string>()).second;
      return true;
    };
    ASSERT_NO_THROW(j = Json::parse(line, keys)) << "not one JSON value";
    ASSERT_FALSE(duplicate) << "a field given twice";
    ASSERT_TRUE(j.is_object());
    ASSERT_TRUE(j.contains("type"));
    const std::string type = j["type"].get<std::string>();
    if (type == "run") runs.push_back(j);
    else if (type == "block") blocks.push_back(j);
    else if (type == "segment") segments.push_back(j);
    else FAIL() << "unknown type " << type;
  }

  // Every field of a kind, with the JSON type it must have (numbers may come
  // as integers or not, as the value has it).
  const std::vector<T> number = {T::number_float, T::number_integer, T::number_unsigned};
  const auto expectFields = [](const Json& j, const std::vector<std::pair<std::string, std::vector<T>>>& want) {
    std::set<std::string> names;
    for (const auto& [name, types] : want) {
      names.insert(name);
      ASSERT_TRUE(j.contains(name)) << "missing " << name;
      EXPECT_NE(std::find(types.begin(), types.end(), j[name].type()), types.end()) << name << " has the wrong type";
    }
    for (const auto& [name, v] : j.items()) EXPECT_TRUE(names.count(name)) << "unexpected field " << name;
  };
  ASSERT_EQ(runs.size(), 1u);
  const Json& run = runs[0];
  expectFields(run, {{"type", {T::string}}, {"file", {T::string}}, {"models", {T::string}},
                     {"seconds", number}, {"sample_rate", number}, {"frame_seconds", number},
                     {"block_frames", number}, {"history_blocks", number},
                     {"segments_from", {T::string}}, {"merge_gap_frames", number},
                     {"min_speech_frames", number}, {"classes", {T::array}}});
  EXPECT_EQ(run["file"], clip);
  EXPECT_EQ(run["models"], ta::kDemoModels);
  EXPECT_NEAR(run["seconds"].get<double>(), 3.3, 0.001);
  EXPECT_EQ(run["block_frames"], 20);
  EXPECT_EQ(run["history_blocks"], 3);
  const std::vector<std::string> classes = run["classes"].get<std::vector<std::string>>();
  EXPECT_EQ(classes, (std::vector<std::string>{"noise", "hum", "tones", "beeps", "siren", "talk", "music"}));

  // 3.3 s = 206 whole frames: 10 blocks of 20 and one of 6.
  ASSERT_EQ(blocks.size(), 11u);
  double expectStart = 0.0;
  int named = 0, unnamed = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1));
    const Json& b = blocks[i];
    std::vector<T> level = number;
    level.push_back(T::null);
    expectFields(b, {{"type", {T::string}}, {"block", number}, {"start", number}, {"end", number},
                     {"frames", number}, {"speech_frames", number}, {"overall_dbfs", level},
                     {"speech_dbfs", level}, {"nonspeech_dbfs", level}, {"class_ratios", {T::object}},
                     {"leading", {T::string, T::null}}, {"speech", {T::string}}, {"vad", {T::string}}});
    if (HasFailure()) return;
    const int frames = b["frames"].get<int>();
    EXPECT_EQ(b["block"].get<std::size_t>(), i + 1);
    EXPECT_EQ(frames, i + 1 < blocks.size() ? 20 : 6);
    EXPECT_NEAR(b["start"].get<double>(), expectStart, 0.0005);
    EXPECT_NEAR(b["end"].get<double>(), expectStart + frames * 0.016, 0.0005);
    expectStart = b["end"].get<double>();
    for (const char* series : {"speech", "vad"}) {
      const std::string s = b[series].get<std::string>();
      EXPECT_EQ(s.size(), static_cast<std::size_t>(frames)) << series;
      EXPECT_EQ(s.find_first_not_of("01"), std::string::npos) << series;
    }
    const std::string speech = b["speech"].get<std::string>();
    EXPECT_EQ(b["speech_frames"].get<long>(), std::count(speech.begin(), speech.end(), '1'));
    // A ratio per class where the block names a leading class; null for every
    // class where it names none (too few non-speech frames: the table's "-"),
    // never a 0 that reads as a ratio.
    std::vector<std::string> keys;
    for (const auto& [name, v] : b["class_ratios"].items()) {
      keys.push_back(name);
      EXPECT_TRUE(b["leading"].is_string() ? v.is_number() : v.is_null()) << name << ": " << v;
    }
    EXPECT_EQ(keys, classes);
    if (b["leading"].is_string()) {
      ++named;
      EXPECT_NE(std::find(classes.begin(), classes.end(), b["leading"].get<std::string>()), classes.end());
    } else {
      ++unnamed;
    }
  }
  EXPECT_GT(named, 0) << "no block named a class: the field was never exercised";
  EXPECT_GT(unnamed, 0) << "every block named a class: ratios without a value were never exercised";
  for (const Json& s : segments) {
    expectFields(s, {{"type", {T::string}}, {"start", number}, {"end", number},
                     {"first_frame", number}, {"end_frame", number}});
    EXPECT_LT(s["start"].get<double>(), s["end"].get<double>());
    EXPECT_NEAR(s["start"].get<double>(), s["first_frame"].get<double>() * 0.016, 0.0005);
  }
  // The picture note and any other message stay off the JSON stream.
  EXPECT_EQ(readFile(err), "");
}

TEST(ClassifyCli, PictureHasTheStatedSize) {
  TempDir tmp;
  const std::string clip = writeClip(tmp, "clip.wav", 2.0);
  struct Case {
    std::vector<std::string> sizeArgs;
    uint32_t width, height;
  };
  const Case cases[] = {{{}, 1200, 720}, {{"--png-size", "640x400"}, 640, 400}, {{"--png-size", "2000x480"}, 2000, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string png = tmp.file("p" + std::to_string(c.width) + ".png");
    std::vector<std::string> args = {clip, "--png", png};
    args.insert(args.end(), c.sizeArgs.begin(), c.sizeArgs.end());
    std::ostringstream out, err;
    ASSERT_EQ(runClassify(args, out, err), kExitOk) << err.str();
    EXPECT_NE(err.str().find(png), std::string::npos) << "the tool says where the picture is";
    const std::string bytes = readFile(png);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    const auto be32 = [&](std::size_t at) {
      uint32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
      return v;
    };
    EXPECT_EQ(be32(16), c.width);
    EXPECT_EQ(be32(20), c.height);
  }
}

TEST(ClassifyCli, HelpStatesTheDefaults) {
  std::ostringstream out, err;
  ASSERT_EQ(runClassify({"--help"}, out, err), kExitOk);
  for (const std::string& want : {std::string("default 63"), std::string("default 10"), defaultModelDirectory(),
                                 std::string("1200x720"), std::string("configModels_16s.txt")})
    EXPECT_NE(out.str().find(want), std::string::npos) << want;
}

TEST(ClassifyCli, BadInputGetsItsMessageAndStatus) {
  TempDir tmp;
  const std::string clip = writeClip(tmp, "clip.wav", 1.0);
  std::ofstream(tmp.file("empty.wav")).flush();
  std::ofstream(tmp.file("text.wav")) << "this is not audio\n";
  std::string error;
  const std::vector<int16_t> none, short100(100, 1000);
  ASSERT_TRUE(writeWav16(tmp.file("noframes.wav"), none.data(), 0, 8000, error)) << error;
  ASSERT_TRUE(writeWav16(tmp.file("short.wav"), short100.data(), short100.size(), 8000, error)) << error;
  // A header at 999 Hz: 2000 samples would be 16,000 at 8000 Hz.
  const std::vector<int16_t> slow(2000, 1000);
  ASSERT_TRUE(writeWav16(tmp.file("slow.wav"), slow.data(), slow.size(), 999, error)) << error;
  std::filesystem::create_directories(tmp.file("emptymodels"));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // part of what goes to the message stream
  };
  const Case cases[] = {
      {"no file", {}, kExitUsage, "AUDIO is required"},
      {"standard input twice", {"-", clip, "-"}, kExitUsage, "can be read only once"},
      {"picture of two files", {"--png", tmp.file("p.png"), clip, clip}, kExitUsage, "one audio file with it"},
      {"rate without --raw", {"--rate", "8000", clip}, kExitUsage, "--rate requires --raw"},
      {"raw rate under 1000 Hz", {"--raw", "--rate", "999", clip}, kExitUsage, "range 1000 to 1000000"},
      {"unknown raw format", {"--raw", "--format", "s12le", clip}, kExitUsage, "s12le not in"},
      {"unknown report", {"--report", "xml", clip}, kExitUsage, "xml not in"},
      {"json and csv", {"--json", "--report", "csv", clip}, kExitUsage, "contradict"},
      {"unknown option", {"--fast", clip}, kExitUsage, "not expected: --fast"},
      {"option without value", {clip, "--models"}, kExitUsage, "--models: 1 required DIR missing"},
      {"block of 0 frames", {"--block-frames", "0", clip}, kExitUsage, "--block-frames: Value 0 not in range 1 to 3000"},
      {"history not a number", {"--history", "ten", clip}, kExitUsage, "--history: Value ten"},
      {"history too long", {"--history", "3001", clip}, kExitUsage, "range 1 to 3000"},
      {"bad picture size", {"--png-size", "100x50", clip}, kExitUsage, "--png-size: needs WIDTHxHEIGHT"},
      {"bad segment source", {"--segments-from", "x", clip}, kExitUsage, "x not in {speech,vad}"},
      {"sensitivity above 3", {"--sensitivity", "4", clip}, kExitUsage, "--sensitivity: Value 4 not in range 0 to 3"},
      {"sensitivity below 0", {"--sensitivity", "-1", clip}, kExitUsage, "--sensitivity: Value -1 not in range"},
      {"file at 999 Hz", {tmp.file("slow.wav")}, kExitBadAudio, "999 Hz; the tools take 1000 to"},
      {"missing file", {tmp.file("absent.wav")}, kExitBadAudio, "absent.wav"},
      {"empty file", {tmp.file("empty.wav")}, kExitBadAudio, "empty.wav"},
      {"not audio", {tmp.file("text.wav")}, kExitBadAudio, "text.wav"},
      {"no samples", {tmp.file("noframes.wav")}, kExitBadAudio, "noframes.wav"},
      {"under one frame", {tmp.file("short.wav")}, kExitBadAudio, "shorter than one frame"},
      {"missing model directory", {"--models", tmp.file("nomodels"), clip}, kExitBadModels, "does not exist"},
      {"empty model directory", {"--models", tmp.file("emptymodels"), clip}, kExitBadModels,
       "no readable configModels_16s.txt"},
      {"picture not writable", {"--png", tmp.file("no/such/dir/p.png"), clip}, kExitBadOutput,
       "cannot write the picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(runClassify(c.args, out, err), c.status);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(err.str().rfind("tarnel-classify: ", 0), 0u) << "messages say who speaks";
  }
}

// The report's levels are dBFS: white noise at about -30 dBFS reads its level, whatever
// the model set's dB_offset (the engine's own numbers would read about 55).
TEST(ClassifyCli, LevelsAreReportedInDbfs) {
  TempDir tmp;
  const std::vector<int16_t> pcm = ta::whiteNoise(4 * 8000, -30.0, 5);
  std::string error;
  const std::string clip = tmp.file("noise.wav");
  ASSERT_TRUE(writeWav16(clip, pcm.data(), pcm.size(), 8000, error)) << error;
  std::ostringstream out, err;
  ASSERT_EQ(runClassify({"--json", "--block-frames", "20", "--history", "2", clip}, out, err), kExitOk) << err.str();
  // The noise's own level, from its samples (its generator aims at -30).
  double sum = 0.0;
  for (int16_t v : pcm) sum += static_cast<double>(v) * v;
  const double want = 10.0 * std::log10(sum / static_cast<double>(pcm.size()) / (32768.0 * 32768.0));
  ASSERT_NEAR(want, -30.0, 0.5);
  std::istringstream lines(out.str());
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    // From the third block on the history holds two whole blocks of the noise.
    if (j["type"] != "block" || j["block"].get<int>() < 3) continue;
    SCOPED_TRACE(line);
    ASSERT_TRUE(j["overall_dbfs"].is_number());
    // Within 0.3 dB: the engine sums truncated integer energies (its design).
    EXPECT_NEAR(j["overall_dbfs"].get<double>(), want, 0.3);
    ++checked;
  }
  EXPECT_GT(checked, 5);
  std::ostringstream table, tableErr;
  ASSERT_EQ(runClassify({clip}, table, tableErr), kExitOk) << tableErr.str();
  EXPECT_NE(table.str().find("dBFS    dBFS    dBFS"), std::string::npos) << table.str();
}

// --sensitivity takes the model set's operating point: a higher level never
// calls more frames speech, the default is the set's own thresholds, and a
// level the set lacks is refused before any audio is read.
TEST(ClassifyCli, SensitivityPicksTheModelSetsOperatingPoint) {
  TempDir tmp;
  const std::string clip = writeClip(tmp, "clip.wav", 4.0);
  const std::filesystem::path models = tmp.file("models");
  std::filesystem::create_directories(models);
  for (const auto& e : std::filesystem::directory_iterator(ta::kDemoModels))
    if (e.path().extension() == ".gmm" || e.path().extension() == ".txt")
      std::filesystem::copy_file(e.path(), models / e.path().filename());
  // The demo's tuning with points from everything (the level cue alone
  // decides) to nothing; level 2 is the tuning itself.
  std::string tuning;
  for (const std::string& line : {std::string("thresholdSpeech 0"), std::string("thresholdNonspeech 1")}) tuning += line + "\n";
  std::ifstream demo(ta::kDemoModels + "params.txt");
  for (std::string line; std::getline(demo, line);)
    if (line.rfind("threshold", 0) != 0 && line.rfind("sensitivity", 0) != 0) tuning += line + "\n";
  std::ofstream((models / "params.txt").string())
      << tuning << "sensitivity0 -1000000 -999999\nsensitivity1 -2000 -1999\nsensitivity2 0 1\n"
      << "sensitivity3 1000000 1000001\n";
  const auto speechFrames = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--json", "--models", models.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(clip);
    std::ostringstream out, err;
    EXPECT_EQ(runClassify(args, out, err), kExitOk) << err.str();
    std::istringstream lines(out.str());
    int total = 0;
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      if (j["type"] == "block") total += j["speech_frames"].get<int>();
    }
    return total;
  };
  std::vector<int> byLevel;
  for (const char* level : {"0", "1", "2", "3"}) byLevel.push_back(speechFrames({"--sensitivity", level}));
  EXPECT_GT(byLevel[0], 0);
  for (std::size_t k = 1; k < byLevel.size(); ++k) EXPECT_LE(byLevel[k], byLevel[k - 1]) << "level " << k;
  EXPECT_EQ(byLevel[3], 0);
  EXPECT_EQ(speechFrames({}), byLevel[2]);

  std::ofstream((models / "params.txt").string()) << tuning << "sensitivity0 -2000 -1999\n";
  std::ostringstream out, err;
  EXPECT_EQ(runClassify({"--sensitivity", "2", "--models", models.string(), clip}, out, err), kExitUsage);
  EXPECT_NE(err.str().find("has no operating point for --sensitivity 2"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
}

// The program itself: the status reaches the shell and the message goes to
// standard error, standard output stays empty.
TEST(ClassifyCli, ProgramExitsWithTheStatusAndMessage) {
  TempDir tmp;
  const std::string clip = writeClip(tmp, "clip.wav", 1.0);
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  // Copies of the demo models with a FIFO or a directory in a model file's
  // place: opening a FIFO for reading would wait for a writer for ever.
  const auto demoWith = [&](const std::string& name, const std::string& file, bool fifo) {
    const std::filesystem::path d = tmp.file(name);
    std::filesystem::create_directories(d);
    for (const auto& e : std::filesystem::directory_iterator(ta::kDemoModels))
      if (e.path().extension() == ".gmm" || e.path().extension() == ".txt")
        std::filesystem::copy_file(e.path(), d / e.path().filename());
    std::filesystem::remove(d / file);
    if (fifo) EXPECT_EQ(mkfifo((d / file).c_str(), 0600), 0);
    else std::filesystem::create_directory(d / file);
    return ta::quote(d.string());
  };
  const Case cases[] = {
      {"--models " + ta::quote(tmp.file("gone")) + " " + ta::quote(clip), kExitBadModels, "does not exist"},
      {ta::quote(tmp.file("absent.wav")), kExitBadAudio, "absent.wav"},
      {"--models " + demoWith("fifo", "class_hum.gmm", true) + " " + ta::quote(clip), kExitBadModels,
       "class_hum.gmm is a FIFO"},
      {"--models " + demoWith("fifoparams", "background_classifier.txt", true) + " " + ta::quote(clip),
       kExitBadModels, "background_classifier.txt is a FIFO"},
      {"--models " + demoWith("dir", "speech.gmm", false) + " " + ta::quote(clip), kExitBadModels,
       "speech.gmm is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = tmp.file("out.txt"), err = tmp.file("err.txt");
    // timeout turns a hang into a failure (status 124) instead of a stuck test.
    EXPECT_EQ(ta::run("timeout 60 " + std::string(TARNEL_CLASSIFY_EXE) + " " + c.args + " >" + ta::quote(out) +
                      " 2>" + ta::quote(err)),
              c.status);
    EXPECT_EQ(readFile(out), "");
    EXPECT_NE(readFile(err).find(c.message), std::string::npos) << readFile(err);
  }
}

// The raw sample bytes of pcm in one of the --raw formats, channels copies of
// each sample (identical channels average to the sample itself).
std::string rawBytes(const std::vector<int16_t>& pcm, const std::string& format, int channels) {
  std::string out;
  const auto put = [&](uint64_t v, int bytes, bool big) {
    for (int k = 0; k < bytes; ++k) {
      const int shift = 8 * (big ? bytes - 1 - k : k);
      out += static_cast<char>((v >> shift) & 0xFF);
    }
  };
  for (int16_t v : pcm)
    for (int c = 0; c < channels; ++c) {
      if (format == "s16le" || format == "s16be") {
        put(static_cast<uint16_t>(v), 2, format == "s16be");
      } else if (format == "s32le") {
        put(static_cast<uint32_t>(static_cast<int32_t>(v) * 65536), 4, false);
      } else if (format == "f32le") {
        const float f = static_cast<float>(v) / 32768.0f;
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        put(bits, 4, false);
      }
    }
  return out;
}

// Headerless PCM in every layout that holds 16-bit samples exactly reads as
// the WAV file of the same samples does: the same report, block for block.
TEST(ClassifyCli, RawPcmReadsAsTheSameSamplesInAWav) {
  TempDir tmp;
  const std::string clip = writeClip(tmp, "clip.wav", 3.0);
  std::vector<int16_t> pcm;
  std::string error;
  ASSERT_TRUE(loadAudio8k(clip, pcm, error)) << error;
  // The report without its heading line, which names the file.
  const auto report = [&](const std::vector<std::string>& args) {
    std::ostringstream out, err;
    EXPECT_EQ(runClassify(args, out, err), kExitOk) << err.str();
    const std::string s = out.str();
    return s.substr(std::min(s.size(), s.find('\n')));
  };
  const std::string want = report({clip});
  ASSERT_NE(want.find("    3 "), std::string::npos) << "the clip has three blocks";
  struct Case {
    std::string format;
    int channels;
  };
  for (const Case& c : {Case{"s16le", 1}, Case{"s16be", 1}, Case{"s32le", 1}, Case{"f32le", 1}, Case{"s16le", 2}}) {
    SCOPED_TRACE(c.format + " x" + std::to_string(c.channels));
    const std::string raw = tmp.file("clip." + c.format);
    std::ofstream(raw, std::ios::binary) << rawBytes(pcm, c.format, c.channels);
    EXPECT_EQ(report({"--raw", "--format", c.format, "--rate", "8000", "--channels", std::to_string(c.channels), raw}),
              want);
  }
}

// NaN in a float file is silence and infinities are full scale: the report
// equals that of the same file with those values written out, and nothing
// (the resampler's filter at 16 kHz in particular) spreads a NaN.
TEST(ClassifyCli, NonFiniteFloatSamplesHaveADefinedValue) {
  TempDir tmp;
  std::vector<float> samples(3 * 16000);
  uint32_t seed = 5;
  for (float& v : samples) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f * 0.2f - 0.1f;
  }
  std::vector<float> bad = samples, good = samples;
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::size_t at;
    float bad, good;
  } swaps[] = {{100, std::nanf(""), 0.0f}, {9000, inf, 1.0f}, {20000, -inf, -1.0f}, {30000, 7.5f, 1.0f}};
  for (const auto& s : swaps) {
    bad[s.at] = s.bad;
    good[s.at] = s.good;
  }
  const auto write = [&](const std::string& name, const std::vector<float>& v) {
    std::ofstream(tmp.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    return tmp.file(name);
  };
  const auto report = [&](const std::string& file) {
    std::ostringstream out, err;
    EXPECT_EQ(runClassify({"--raw", "--format", "f32le", "--rate", "16000", "--report", "json", file}, out, err),
              kExitOk)
        << err.str();
    std::string s = out.str();
    return s.substr(std::min(s.size(), s.find('\n')));  // without the run line, which names the file
  };
  const std::string got = report(write("bad.f32", bad));
  EXPECT_EQ(got, report(write("good.f32", good)));
  EXPECT_EQ(got.find("nan"), std::string::npos);
}

// Several inputs in one run, standard input among them: each is reported in
// turn under its own name, and '-' reads the bytes a file holds as that file.
TEST(ClassifyCli, SeveralInputsAndStandardInputAreReportedInTurn) {
  TempDir tmp;
  const std::string clip = ta::kDemoModels + "clip.wav";  // the demo clip: three phrases
  const std::string out = tmp.file("out.txt"), err = tmp.file("err.txt");
  ASSERT_EQ(ta::run("timeout 60 " + std::string(TARNEL_CLASSIFY_EXE) + " --report csv - " + ta::quote(clip) + " <" +
                    ta::quote(clip) + " >" + ta::quote(out) + " 2>" + ta::quote(err)),
            0)
      << readFile(err);
  std::istringstream lines(readFile(out));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "file,start,end,duration");
  std::vector<std::string> fromStdin, fromFile;
  while (std::getline(lines, line)) {
    const std::string file = line.substr(0, line.find(','));
    (file == "-" ? fromStdin : fromFile).push_back(line.substr(line.find(',')));
    EXPECT_TRUE(file == "-" || file == clip) << line;
  }
  EXPECT_EQ(fromStdin.size(), 3u);
  EXPECT_EQ(fromStdin, fromFile);

  // The table: one heading per input, naming it, and a bad input in the
  // middle named with its status while the others are still reported.
  std::ostringstream table, messages;
  EXPECT_EQ(runClassify({clip, tmp.file("absent.wav"), clip}, table, messages), kExitBadAudio);
  EXPECT_NE(messages.str().find("absent.wav"), std::string::npos) << messages.str();
  std::size_t headings = 0;
  for (std::size_t at = table.str().find(clip + ": 11.00 s"); at != std::string::npos;
       at = table.str().find(clip + ": 11.00 s", at + 1))
    ++headings;
  EXPECT_EQ(headings, 2u) << table.str();
}

// Through a pipe every format reads as from the file itself: WAV and Ogg as
// they arrive, FLAC and AIFF (whose decoders seek) after the whole input is
// in memory. The segments (CSV, without the file column) are the file's.
TEST(ClassifyCli, StandardInputPipeReadsEveryFormat) {
  TempDir tmp;
  const std::string clip = ta::kDemoModels + "clip.wav";
  const auto segments = [&](const std::string& command) {
    const std::string out = tmp.file("out.csv"), err = tmp.file("err.txt");
    EXPECT_EQ(ta::run("timeout 60 sh -c " + ta::quote(command + " >" + ta::quote(out) + " 2>" + ta::quote(err))), 0)
        << command << ": " << readFile(err);
    std::string rows;
    std::istringstream lines(readFile(out));
    for (std::string line; std::getline(lines, line);) rows += line.substr(line.find(',')) + "\n";
    return rows;
  };
  const std::string tool = ta::quote(TARNEL_CLASSIFY_EXE) + " --report csv ";
  for (const std::string format : {"wav", "flac", "ogg", "aiff"}) {
    SCOPED_TRACE(format);
    const std::string file = tmp.file("clip." + format);
    ASSERT_EQ(ta::run("sox " + ta::quote(clip) + " " + ta::quote(file)), 0);
    const std::string want = segments(tool + ta::quote(file));
    // Vorbis is lossy: the hum's onset it changes may make a segment of its own.
    if (format != "ogg") {
      EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 4) << want << "a header and the clip's three phrases";
    }
    EXPECT_EQ(segments("cat " + ta::quote(file) + " | " + tool + "-"), want);
  }
  // A pipe that closes before the start of a header is refused, not waited on.
  for (const std::string bytes : {"", "fLa", "RIFF"}) {
    SCOPED_TRACE("'" + bytes + "'");
    EXPECT_EQ(ta::run("timeout 60 sh -c " + ta::quote("printf '" + bytes + "' | " + tool + "- >/dev/null 2>&1")),
              kExitBadAudio);
  }
}

// --png is checked before any audio is read: it never replaces a recording,
// whether one of this run under any name or a file it was not asked to read.
TEST(ClassifyCli, PictureNeverOverwritesARecording) {
  TempDir tmp;
  const std::string clip = writeClip(tmp, "clip.wav", 1.0);
  const std::string other = writeClip(tmp, "other.wav", 1.0);
  ASSERT_EQ(link(clip.c_str(), tmp.file("linked.wav").c_str()), 0);
  std::filesystem::copy_file(ta::kDemoModels + "../../README.md", tmp.file("notes.txt"));
  const std::string before = readFile(clip), otherBefore = readFile(other);
  struct Case {
    const char* what;
    std::string command;  // the arguments, or a shell command line for standard input
    int status;
    std::string message;
  };
  const std::string tool = ta::quote(TARNEL_CLASSIFY_EXE);
  const Case cases[] = {
      {"the input itself", tool + " --png " + ta::quote(clip) + " " + ta::quote(clip), kExitUsage,
       "is the recording " + clip},
      {"the input under another name", tool + " --png " + ta::quote(tmp.file("linked.wav")) + " " + ta::quote(clip),
       kExitUsage, "is the recording " + clip},
      {"standard input's file", tool + " --png " + ta::quote(clip) + " - <" + ta::quote(clip), kExitUsage,
       "is the recording on standard input"},
      {"a recording that is not an input", tool + " --png " + ta::quote(other) + " " + ta::quote(clip), kExitUsage,
       "exists and is not a PNG picture"},
      {"a text file", tool + " --png " + ta::quote(tmp.file("notes.txt")) + " " + ta::quote(clip), kExitUsage,
       "exists and is not a PNG picture"},
      {"a folder", tool + " --png " + ta::quote(tmp.path()) + " " + ta::quote(clip), kExitUsage,
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = tmp.file("out.txt"), err = tmp.file("err.txt");
    EXPECT_EQ(ta::run("timeout 60 sh -c " + ta::quote(c.command + " >" + ta::quote(out) + " 2>" + ta::quote(err))),
              c.status);
    EXPECT_EQ(readFile(out), "") << "refused before any block was classified";
    EXPECT_NE(readFile(err).find(c.message), std::string::npos) << readFile(err);
    EXPECT_EQ(readFile(clip), before);
    EXPECT_EQ(readFile(other), otherBefore);
  }
  // An earlier picture is replaced, as a rerun wants.
  const std::string png = tmp.file("p.png");
  std::ostringstream out, err;
  ASSERT_EQ(runClassify({"--png", png, clip}, out, err), kExitOk) << err.str();
  ASSERT_EQ(runClassify({"--png", png, "--png-size", "640x400", clip}, out, err), kExitOk) << err.str();
}

// CSV and RTTM carry the same segments as the JSON report, in seconds.
TEST(ClassifyCli, CsvAndRttmCarryTheSegmentsOfTheReport) {
  const std::string clip = ta::kDemoModels + "clip.wav";
  const auto run = [&](const std::string& report) {
    std::ostringstream out, err;
    EXPECT_EQ(runClassify({"--report", report, clip}, out, err), kExitOk) << err.str();
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  std::vector<std::pair<std::string, std::string>> want;  // start, duration as printed (3 decimals)
  for (const std::string& line : run("json")) {
    const nlohmann::json j = nlohmann::json::parse(line);
    if (j["type"] != "segment") continue;
    char start[32], length[32];
    std::snprintf(start, sizeof start, "%.3f", j["start"].get<double>());
    std::snprintf(length, sizeof length, "%.3f", j["end"].get<double>() - j["start"].get<double>());
    want.emplace_back(start, length);
  }
  ASSERT_EQ(want.size(), 3u);

  const std::vector<std::string> csv = run("csv");
  ASSERT_EQ(csv.size(), want.size() + 1);
  EXPECT_EQ(csv[0], "file,start,end,duration");
  const std::vector<std::string> rttm = run("rttm");
  ASSERT_EQ(rttm.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i + 1));
    const std::string& row = csv[i + 1];
    EXPECT_EQ(row.rfind(clip + "," + want[i].first + ",", 0), 0u) << row;
    EXPECT_EQ(row.substr(row.rfind(',') + 1), want[i].second) << row;
    EXPECT_EQ(rttm[i], "SPEAKER clip.wav 1 " + want[i].first + " " + want[i].second + " <NA> <NA> speech <NA> <NA>");
  }
}

// An RTTM file id names one recording of the run: the extension tells a.wav
// from a.flac, and a name met again (another folder, or the same file twice)
// gets a number.
TEST(ClassifyCli, RttmFileIdsNameEachRecordingOnce) {
  TempDir tmp;
  const std::string clip = ta::kDemoModels + "clip.wav";
  std::filesystem::create_directories(tmp.file("other"));
  std::filesystem::copy_file(clip, tmp.file("a.wav"));
  std::filesystem::copy_file(clip, tmp.file("other/a.wav"));
  std::filesystem::copy_file(clip, tmp.file("a b.au"));
  ASSERT_EQ(ta::run("sox " + ta::quote(clip) + " " + ta::quote(tmp.file("a.flac"))), 0);
  std::ostringstream out, err;
  ASSERT_EQ(runClassify({"--report", "rttm", tmp.file("a.wav"), tmp.file("a.flac"), tmp.file("other/a.wav"),
                         tmp.file("a b.au"), tmp.file("a.wav")},
                        out, err),
            kExitOk)
      << err.str();
  std::vector<std::string> ids;  // in order of first appearance
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string speaker, id;
    fields >> speaker >> id;
    EXPECT_EQ(speaker, "SPEAKER") << line;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a.wav", "a.flac", "a.wav-2", "a_b.au", "a.wav-3"}));
}

}  // namespace
}  // namespace tarnel::tools
