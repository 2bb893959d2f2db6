// Options, input checks and output of tarnel-classify.
#include "classify_cli.h"

#include <charconv>
#include <cmath>

#include "audio_io/audio_io.h"
#include "classify.h"
#include "picture.h"
#include "report.h"
#include "tool_support/cli.h"

namespace tarnel::tools {
namespace {

// Segments: pauses between words are joined, so a segment is a phrase; a
// lone active frame or two (a click, the filters' tail after a word) is none.
constexpr int kDefaultMergeGapMs = 300;
constexpr int kDefaultMinSpeechMs = 100;
// Ceilings that keep the engine's history count, 30 * blockLen * numBlocks,
// inside its 32-bit arithmetic (3000 * 3000 * 30 < 2^31).
constexpr int kMaxBlockFrames = 3000;    // 48 s
constexpr int kMaxHistoryBlocks = 3000;

struct Args {
  std::string file;
  std::string models = defaultModelDirectory();
  int blockFrames = kDefaultBlockFrames;
  int historyBlocks = kDefaultHistoryBlocks;
  int mergeGapMs = kDefaultMergeGapMs;
  int minSpeechMs = kDefaultMinSpeechMs;
  bool json = false;
  bool segmentsFromVad = false;
  std::string png;
  int width = kDefaultPictureWidth;
  int height = kDefaultPictureHeight;
};

// Milliseconds to whole frames, rounded to the nearest.
int msToFrames(int ms) { return static_cast<int>(std::lround(ms / (kFrameSeconds * 1000.0))); }

constexpr const char* kTool = "tarnel-classify";

// "WxH" within the picture's bounds, or a message saying what is wrong.
bool parseSize(const std::string& s, int& w, int& h) {
  const std::size_t x = s.find('x');
  if (x == std::string::npos) return false;
  const auto number = [](const std::string& t, int lo, int hi, int& out) {
    int v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || v < lo || v > hi) return false;
    out = v;
    return true;
  };
  return number(s.substr(0, x), kMinPictureWidth, kMaxPictureSide, w) &&
         number(s.substr(x + 1), kMinPictureHeight, kMaxPictureSide, h);
}

std::string description() {
  return "Classifies a recording with libClassifier the way the Java audio provider does:\n"
         "frames of 128 samples (16 ms at 8000 Hz), 12 cepstra, configModels_16s.txt and\n"
         "params.txt of the model directory, and after every block of frames the speech-frame\n"
         "count, the levels and background-class ratios, and the per-frame voice activity and\n"
         "levels. Any file libsndfile reads, at any rate and channel count, is averaged to mono\n"
         "and resampled to 8000 Hz (libsoxr) first.\n"
         "\n"
         "Prints one row per block: start and end (s), speech frames, the overall, speech and\n"
         "non-speech levels (dB; '-' where the engine has too few frames of the kind), the\n"
         "leading background class and each class's mean log-likelihood ratio (natural-log\n"
         "units; '-' where too few non-speech frames were seen). Levels and ratios cover the\n"
         "history of summarised blocks: a block is summarised when the next one starts, so a\n"
         "row's levels reach up to the block before it. Then the speech segments, joined from\n"
         "the per-frame voice activity. In the first half second the engine's filters start\n"
         "up from zero, and what it calls speech there is often their start, not speech.\n";
}

std::string footer() {
  return "exit status: 0 done; 1 internal error; 2 bad arguments; 3 the engine refused the\n"
         "model set; 4 unreadable, empty or too short audio; 5 model directory missing or\n"
         "incomplete; 6 output not written; 8 out of memory.\n";
}

void addOptions(CLI::App& app, Args& a) {
  configureApp(app, footer());
  app.add_option("AUDIO_FILE", a.file, "the recording")->type_name("FILE")->required();
  app.add_option("--models", a.models,
                 "model directory (default: the demo models,\n" + defaultModelDirectory() + ")")
      ->type_name("DIR");
  app.add_option("--block-frames", a.blockFrames,
                 "frames per block (default " + std::to_string(kDefaultBlockFrames) +
                     ": 1.008 s, the provider's one report per second of audio)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxBlockFrames));
  app.add_option("--history", a.historyBlocks,
                 "blocks in the engine's history (default " + std::to_string(kDefaultHistoryBlocks) +
                     ": about 10 s, long enough for a steady background to outweigh a passing sound, "
                     "short enough to follow a change of place)")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxHistoryBlocks));
  app.add_option("--merge-gap", a.mergeGapMs,
                 "join speech across pauses shorter than MS (default " + std::to_string(kDefaultMergeGapMs) + ")")
      ->type_name("MS")
      ->check(CLI::Range(0, 60000));
  app.add_option("--min-speech", a.minSpeechMs,
                 "drop segments shorter than MS (default " + std::to_string(kDefaultMinSpeechMs) + ")")
      ->type_name("MS")
      ->check(CLI::Range(0, 60000));
  app.add_option_function<std::string>(
         "--segments-from", [&a](const std::string& v) { a.segmentsFromVad = v == "vad"; },
         "the per-frame voice activity the segments are joined from: 'speech' (default), the "
         "engine's speech decision per frame (smoothed speech ratio above the model set's speech "
         "threshold: the frames the speech counts count), or 'vad', the provider's getFrameVad "
         "values (smoothed ratio above 0, whatever the threshold). The two are the same for a "
         "model set whose speech threshold is 0, as the demo models' is (tarnel-evaluate --fold); "
         "with any other threshold they differ on every frame whose ratio lies between 0 and it")
      ->type_name("S")
      ->check(CLI::IsMember({"speech", "vad"}));
  app.add_flag("--json", a.json,
               "JSON lines instead of the table: a \"run\" object, one \"block\" object per block "
               "(with its frames' speech decisions and getFrameVad values as strings of 0 and 1) "
               "and one \"segment\" object per segment; levels without a value are null");
  app.add_option("--png", a.png,
                 "also draw the waveform, voice activity, levels, segments and leading classes into FILE")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--png-size", [&a](const std::string& v) { parseSize(v, a.width, a.height); },
         "size of the picture in pixels (default " + std::to_string(kDefaultPictureWidth) + "x" +
             std::to_string(kDefaultPictureHeight) + ")")
      ->type_name("WxH")
      ->check(
          [](const std::string& v) {
            int w = 0, h = 0;
            if (parseSize(v, w, h)) return std::string();
            return "needs WIDTHxHEIGHT from " + std::to_string(kMinPictureWidth) + "x" +
                   std::to_string(kMinPictureHeight) + " to " + std::to_string(kMaxPictureSide) + "x" +
                   std::to_string(kMaxPictureSide) + ", not '" + v + "'";
          },
          "WxH");
}

}  // namespace

std::string classifyUsage() {
  Args a;
  CLI::App app(description(), kTool);
  addOptions(app, a);
  return helpText(app);
}

int runClassify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Args a;
  CLI::App app(description(), kTool);
  addOptions(app, a);
  if (const auto status = parseCommandLine(app, args, kTool, out, err)) return *status;
  std::string error;
  if (const auto problem = checkModelDirectory(a.models)) {
    err << "tarnel-classify: " << *problem << "\n";
    return kExitBadModels;
  }
  std::vector<int16_t> pcm;
  if (!loadAudio8k(a.file, pcm, error)) {
    err << "tarnel-classify: " << error << "\n";
    return kExitBadAudio;
  }
  if (pcm.size() < static_cast<std::size_t>(kFrameSamples)) {
    err << "tarnel-classify: " << a.file << " is shorter than one frame (128 samples, 16 ms at 8000 Hz)\n";
    return kExitBadAudio;
  }

  const Classification c = classify(a.models, pcm, a.blockFrames, a.historyBlocks);
  RunInfo info;
  info.file = a.file;
  info.models = withTrailingSlash(a.models);
  info.seconds = static_cast<double>(pcm.size()) / kClassifierRate;
  info.mergeGapFrames = msToFrames(a.mergeGapMs);
  info.minSpeechFrames = msToFrames(a.minSpeechMs);
  info.segmentsFrom = a.segmentsFromVad ? "vad" : "speech";
  const std::vector<Segment> segments = speechSegments(a.segmentsFromVad ? c.frameVad : c.frameSpeech,
                                                       info.mergeGapFrames, info.minSpeechFrames);

  if (a.json) writeJsonLines(out, info, c, segments);
  else writeTable(out, info, c, segments);
  out.flush();
  if (!a.png.empty()) {
    if (!writePicture(a.png, a.width, a.height, pcm, info, c, segments, error)) {
      err << "tarnel-classify: " << error << "\n";
      return kExitBadOutput;
    }
    // On the message stream, so JSON lines on the output stay only JSON.
    err << "picture: " << a.png << " (" << a.width << "x" << a.height << ")\n";
  }
  out.flush();
  return out ? kExitOk : kExitBadOutput;
}

}  // namespace tarnel::tools
