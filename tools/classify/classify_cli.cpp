// Options, input checks and output of tarnel-classify.
#include "classify_cli.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "audio_io/audio_io.h"
#include "classify.h"
#include "picture.h"
#include "report.h"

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
  bool help = false;
  std::string png;
  int width = kDefaultPictureWidth;
  int height = kDefaultPictureHeight;
};

bool parseInt(const std::string& s, int lo, int hi, int& out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool parseSize(const std::string& s, int& w, int& h) {
  const std::size_t x = s.find('x');
  return x != std::string::npos && parseInt(s.substr(0, x), kMinPictureWidth, kMaxPictureSide, w) &&
         parseInt(s.substr(x + 1), kMinPictureHeight, kMaxPictureSide, h);
}

bool parseArgs(const std::vector<std::string>& args, Args& a, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& o = args[i];
    const auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = o + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    const auto number = [&](int lo, int hi, int& into) {
      std::string v;
      if (!value(v)) return false;
      if (!parseInt(v, lo, hi, into)) {
        error = o + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                ", not '" + v + "'";
        return false;
      }
      return true;
    };
    if (o == "-h" || o == "--help") {
      a.help = true;
    } else if (o == "--models") {
      if (!value(a.models)) return false;
    } else if (o == "--block-frames") {
      if (!number(1, kMaxBlockFrames, a.blockFrames)) return false;
    } else if (o == "--history") {
      if (!number(1, kMaxHistoryBlocks, a.historyBlocks)) return false;
    } else if (o == "--merge-gap") {
      if (!number(0, 60000, a.mergeGapMs)) return false;
    } else if (o == "--min-speech") {
      if (!number(0, 60000, a.minSpeechMs)) return false;
    } else if (o == "--segments-from") {
      std::string v;
      if (!value(v)) return false;
      if (v != "speech" && v != "vad") {
        error = "--segments-from needs 'speech' or 'vad', not '" + v + "'";
        return false;
      }
      a.segmentsFromVad = v == "vad";
    } else if (o == "--json") {
      a.json = true;
    } else if (o == "--png") {
      if (!value(a.png)) return false;
    } else if (o == "--png-size") {
      std::string v;
      if (!value(v)) return false;
      if (!parseSize(v, a.width, a.height)) {
        error = "--png-size needs WIDTHxHEIGHT from " + std::to_string(kMinPictureWidth) + "x" +
                std::to_string(kMinPictureHeight) + " to " + std::to_string(kMaxPictureSide) + "x" +
                std::to_string(kMaxPictureSide) + ", not '" + v + "'";
        return false;
      }
    } else if (o.size() > 1 && o[0] == '-') {
      error = "unknown option '" + o + "'";
      return false;
    } else if (a.file.empty()) {
      a.file = o;
    } else {
      error = "one audio file at a time ('" + a.file + "' and '" + o + "' given)";
      return false;
    }
  }
  if (!a.help && a.file.empty()) error = "no audio file given";
  return error.empty();
}

// Milliseconds to whole frames, rounded to the nearest.
int msToFrames(int ms) { return static_cast<int>(std::lround(ms / (kFrameSeconds * 1000.0))); }

}  // namespace

std::string classifyUsage() {
  std::ostringstream s;
  s << "usage: tarnel-classify [options] AUDIO_FILE\n"
       "Classifies a recording with libClassifier the way the Java audio provider does:\n"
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
       "up from zero, and what it calls speech there is often their start, not speech.\n"
       "\n"
       "options:\n"
       "  --models DIR        model directory (default: the demo models,\n"
       "                      "
    << defaultModelDirectory()
    << ")\n"
       "  --block-frames N    frames per block (default "
    << kDefaultBlockFrames
    << ": 1.008 s, the provider's one\n"
       "                      report per second of audio)\n"
       "  --history N         blocks in the engine's history (default "
    << kDefaultHistoryBlocks
    << ": about 10 s, long\n"
       "                      enough for a steady background to outweigh a passing sound,\n"
       "                      short enough to follow a change of place)\n"
       "  --merge-gap MS      join speech across pauses shorter than MS (default "
    << kDefaultMergeGapMs
    << ")\n"
       "  --min-speech MS     drop segments shorter than MS (default "
    << kDefaultMinSpeechMs
    << ")\n"
       "  --segments-from S   the per-frame voice activity the segments are joined from:\n"
       "                      'speech' (default), the engine's speech decision per frame\n"
       "                      (smoothed speech ratio above the model set's speech\n"
       "                      threshold: the frames the speech counts count), or 'vad',\n"
       "                      the provider's getFrameVad values (smoothed ratio above 0,\n"
       "                      whatever the threshold). The two are the same for a model\n"
       "                      set whose speech threshold is 0, as the demo models' is\n"
       "                      (tarnel-evaluate --fold); with any other threshold they\n"
       "                      differ on every frame whose ratio lies between 0 and it\n"
       "  --json              JSON lines instead of the table: a \"run\" object, one\n"
       "                      \"block\" object per block (with its frames' speech\n"
       "                      decisions and getFrameVad values as strings of 0 and 1)\n"
       "                      and one \"segment\" object per segment; levels without a\n"
       "                      value are null\n"
       "  --png FILE          also draw the waveform, voice activity, levels, segments and\n"
       "                      leading classes into FILE\n"
       "  --png-size WxH      size of the picture in pixels (default "
    << kDefaultPictureWidth << "x" << kDefaultPictureHeight
    << ")\n"
       "  -h, --help          this text\n"
       "\n"
       "exit status: 0 done; "
    << kExitUsage << " bad arguments; 3 the engine refused a model file;\n"
    << kExitBadAudio << " unreadable, empty or too short audio; " << kExitBadModels
    << " model directory missing or incomplete;\n"
    << kExitBadOutput << " picture not written.\n";
  return s.str();
}

int runClassify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Args a;
  std::string error;
  if (!parseArgs(args, a, error)) {
    err << "tarnel-classify: " << error << "\n(tarnel-classify --help shows the options)\n";
    return kExitUsage;
  }
  if (a.help) {
    out << classifyUsage();
    return kExitOk;
  }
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
