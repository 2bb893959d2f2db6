// tarnel-classify's command line: JSON lines that parse and carry every field
// (run as a program, so the engine's marks on standard output would show),
// the picture's size, the help text, and each bad input's message and status.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "classify_cli.h"
#include "test_audio.h"

namespace tarnel::tools {
namespace {

namespace ta = testaudio;

// Just enough JSON to check the tool's lines: a parse fails (returns false) on
// anything that is not one complete JSON value.
struct Json {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  std::vector<std::string> order;  // field names as they came, duplicates included

  const Json* at(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}
  bool parseAll(Json& out) {
    if (!value(out)) return false;
    space();
    return i_ == s_.size();
  }

 private:
  void space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (s_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }
  bool string(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control characters are not allowed
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      switch (s_[i_]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (i_ + 4 >= s_.size()) return false;
          out += static_cast<char>(std::stoi(s_.substr(i_ + 1, 4), nullptr, 16));  // ASCII is enough here
          i_ += 4;
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(Json& out) {
    space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      out.type = Json::kObject;
      ++i_;
      space();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        space();
        std::string key;
        if (!string(key)) return false;
        space();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        Json v;
        if (!value(v)) return false;
        out.order.push_back(key);
        out.fields[key] = std::move(v);
        space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        return i_ < s_.size() && s_[i_++] == '}';
      }
    }
    if (c == '[') {
      out.type = Json::kArray;
      ++i_;
      space();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        Json v;
        if (!value(v)) return false;
        out.items.push_back(std::move(v));
        space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        return i_ < s_.size() && s_[i_++] == ']';
      }
    }
    if (c == '"') {
      out.type = Json::kString;
      return string(out.text);
    }
    if (literal("null")) return out.type = Json::kNull, true;
    if (literal("true")) return out.type = Json::kBool, out.number = 1, true;
    if (literal("false")) return out.type = Json::kBool, true;
    // Numbers: JSON's grammar (no leading '+', no "inf", no "nan").
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) return false;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || std::strchr(".eE+-", s_[i_])))
      ++i_;
    out.type = Json::kNumber;
    std::size_t used = 0;
    out.number = std::stod(s_.substr(start, i_ - start), &used);
    return used == i_ - start;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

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

  std::istringstream lines(readFile(out));
  std::string line;
  std::vector<Json> runs, blocks, segments;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    Json j;
    ASSERT_TRUE(JsonParser(line).parseAll(j)) << "not one JSON value";
    ASSERT_EQ(j.type, Json::kObject);
    ASSERT_EQ(j.fields.size(), j.order.size()) << "a field given twice";
    ASSERT_NE(j.at("type"), nullptr);
    const std::string type = j.at("type")->text;
    if (type == "run") runs.push_back(j);
    else if (type == "block") blocks.push_back(j);
    else if (type == "segment") segments.push_back(j);
    else FAIL() << "unknown type " << type;
  }

  // Every field of a kind, with the JSON type it must have.
  const auto expectFields = [](const Json& j, const std::vector<std::pair<std::string, std::vector<Json::Type>>>& want) {
    std::set<std::string> names;
    for (const auto& [name, types] : want) {
      names.insert(name);
      const Json* v = j.at(name);
      ASSERT_NE(v, nullptr) << "missing " << name;
      EXPECT_NE(std::find(types.begin(), types.end(), v->type), types.end()) << name << " has the wrong type";
    }
    for (const auto& [name, v] : j.fields) EXPECT_TRUE(names.count(name)) << "unexpected field " << name;
  };
  using T = Json::Type;
  ASSERT_EQ(runs.size(), 1u);
  const Json& run = runs[0];
  expectFields(run, {{"type", {T::kString}}, {"file", {T::kString}}, {"models", {T::kString}},
                     {"seconds", {T::kNumber}}, {"sample_rate", {T::kNumber}}, {"frame_seconds", {T::kNumber}},
                     {"block_frames", {T::kNumber}}, {"history_blocks", {T::kNumber}},
                     {"segments_from", {T::kString}}, {"merge_gap_frames", {T::kNumber}},
                     {"min_speech_frames", {T::kNumber}}, {"classes", {T::kArray}}});
  EXPECT_EQ(run.at("file")->text, clip);
  EXPECT_EQ(run.at("models")->text, ta::kDemoModels);
  EXPECT_NEAR(run.at("seconds")->number, 3.3, 0.001);
  EXPECT_EQ(run.at("block_frames")->number, 20);
  EXPECT_EQ(run.at("history_blocks")->number, 3);
  std::vector<std::string> classes;
  for (const Json& c : run.at("classes")->items) classes.push_back(c.text);
  EXPECT_EQ(classes, (std::vector<std::string>{"noise", "hum", "tones", "beeps", "siren"}));

  // 3.3 s = 206 whole frames: 10 blocks of 20 and one of 6.
  ASSERT_EQ(blocks.size(), 11u);
  double expectStart = 0.0;
  int named = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1));
    const Json& b = blocks[i];
    const std::vector<T> level = {T::kNumber, T::kNull};
    expectFields(b, {{"type", {T::kString}}, {"block", {T::kNumber}}, {"start", {T::kNumber}}, {"end", {T::kNumber}},
                     {"frames", {T::kNumber}}, {"speech_frames", {T::kNumber}}, {"overall_db", level},
                     {"speech_db", level}, {"nonspeech_db", level}, {"class_ratios", {T::kObject}},
                     {"leading", {T::kString, T::kNull}}, {"speech", {T::kString}}, {"vad", {T::kString}}});
    if (HasFailure()) return;
    const int frames = static_cast<int>(b.at("frames")->number);
    EXPECT_EQ(b.at("block")->number, static_cast<double>(i + 1));
    EXPECT_EQ(frames, i + 1 < blocks.size() ? 20 : 6);
    EXPECT_NEAR(b.at("start")->number, expectStart, 0.0005);
    EXPECT_NEAR(b.at("end")->number, expectStart + frames * 0.016, 0.0005);
    expectStart = b.at("end")->number;
    for (const char* series : {"speech", "vad"}) {
      const std::string& s = b.at(series)->text;
      EXPECT_EQ(s.size(), static_cast<std::size_t>(frames)) << series;
      EXPECT_EQ(s.find_first_not_of("01"), std::string::npos) << series;
    }
    EXPECT_EQ(b.at("speech_frames")->number,
              static_cast<double>(std::count(b.at("speech")->text.begin(), b.at("speech")->text.end(), '1')));
    std::vector<std::string> keys = b.at("class_ratios")->order;
    EXPECT_EQ(keys, classes);
    for (const auto& [name, v] : b.at("class_ratios")->fields) EXPECT_EQ(v.type, T::kNumber) << name;
    if (b.at("leading")->type == T::kString) {
      ++named;
      EXPECT_NE(std::find(classes.begin(), classes.end(), b.at("leading")->text), classes.end());
    }
  }
  EXPECT_GT(named, 0) << "no block named a class: the field was never exercised";
  for (const Json& s : segments) {
    expectFields(s, {{"type", {T::kString}}, {"start", {T::kNumber}}, {"end", {T::kNumber}},
                     {"first_frame", {T::kNumber}}, {"end_frame", {T::kNumber}}});
    EXPECT_LT(s.at("start")->number, s.at("end")->number);
    EXPECT_NEAR(s.at("start")->number, s.at("first_frame")->number * 0.016, 0.0005);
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
  std::filesystem::create_directories(tmp.file("emptymodels"));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // part of what goes to the message stream
  };
  const Case cases[] = {
      {"no file", {}, kExitUsage, "no audio file given"},
      {"two files", {clip, clip}, kExitUsage, "one audio file at a time"},
      {"unknown option", {"--fast", clip}, kExitUsage, "unknown option '--fast'"},
      {"option without value", {clip, "--models"}, kExitUsage, "--models needs a value"},
      {"block of 0 frames", {"--block-frames", "0", clip}, kExitUsage, "--block-frames needs a whole number"},
      {"history not a number", {"--history", "ten", clip}, kExitUsage, "not 'ten'"},
      {"history too long", {"--history", "3001", clip}, kExitUsage, "from 1 to 3000"},
      {"bad picture size", {"--png-size", "100x50", clip}, kExitUsage, "--png-size needs WIDTHxHEIGHT"},
      {"bad segment source", {"--segments-from", "x", clip}, kExitUsage, "'speech' or 'vad'"},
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
  const Case cases[] = {
      {"--models " + ta::quote(tmp.file("gone")) + " " + ta::quote(clip), kExitBadModels, "does not exist"},
      {ta::quote(tmp.file("absent.wav")), kExitBadAudio, "absent.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = tmp.file("out.txt"), err = tmp.file("err.txt");
    EXPECT_EQ(ta::run(std::string(TARNEL_CLASSIFY_EXE) + " " + c.args + " >" + ta::quote(out) + " 2>" + ta::quote(err)),
              c.status);
    EXPECT_EQ(readFile(out), "");
    EXPECT_NE(readFile(err).find(c.message), std::string::npos) << readFile(err);
  }
}

}  // namespace
}  // namespace tarnel::tools
