// Options, input checks and output of tarnel-classify.
#include "classify_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio_io/audio_io.h"
#include "classify.h"
#include "picture.h"
#include "report.h"
#include "tool_support/model_directory.h"
#include "tool_support/cli.h"

namespace tarnel::tools {
namespace {

// Segments: pauses between words are joined, so a segment is a phrase; a
// lone active frame or two (a click, the filters' tail after a word) is none.
constexpr int kDefaultMergeGapMs = 300;
// Through msToFrames these defaults become 6 frames of minimum speech (100 / 16 = 6.25, rounded)
// and a join gap of 19 frames (300 / 16 = 18.75, rounded).
constexpr int kDefaultMinSpeechMs = 100;
// Ceilings that keep the engine's history count, 30 * blockLen * numBlocks,
// inside its 32-bit arithmetic (3000 * 3000 * 30 < 2^31).
constexpr int kMaxBlockFrames = 3000;    // 48 s
// Both ceilings are enforced only by the CLI::Range checks of --block-frames and --history below.
constexpr int kMaxHistoryBlocks = 3000;

// Option values as parsed, starting from the defaults that the help text shows; runClassify
// replaces report with "json" when --json is given.
struct Args {
  std::vector<std::string> files;
  bool raw = false;
  RawPcm rawPcm;
  std::string report = "table";
  std::string models = defaultModelDirectory();
  int blockFrames = kDefaultBlockFrames;
  int historyBlocks = kDefaultHistoryBlocks;
  int mergeGapMs = kDefaultMergeGapMs;
  int minSpeechMs = kDefaultMinSpeechMs;
  bool json = false;
  bool segmentsFromVad = false;
  // With this default, runClassify opens no engine to probe the level before reading audio; any
  // other level is probed first.
  int sensitivity = AUDIO_CLASSIFIER_SENSITIVITY_TUNED;
  std::string png;
  int width = kDefaultPictureWidth;
  int height = kDefaultPictureHeight;
};

// Milliseconds to whole frames, rounded to the nearest.
int msToFrames(int ms) { return static_cast<int>(std::lround(ms / (kFrameSeconds * 1000.0))); }

// Both the application's name in the help and the prefix of every message on err.
constexpr const char* kTool = "tarnel-classify";

// "WxH" within the picture's bounds, or a message saying what is wrong.
bool parseSize(const std::string& s, int& w, int& h) {
  // Only the first 'x' splits the text: "640x480" gives "640" and "480", while "1x2x3" gives "2x3"
  // for the height, which fails the whole-string check of number.
  const std::size_t x = s.find('x');
  if (x == std::string::npos) return false;
  const auto number = [](const std::string& t, int lo, int hi, int& out) {
    int v = 0;
    // from_chars takes no leading '+' or whitespace; a leading '-' parses but then fails the lower
    // bound.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // out is written only after every check passes, but w is set before h is parsed, so a failed
    // height can leave w already changed.
    if (ec != std::errc() || end != t.data() + t.size() || v < lo || v > hi) return false;
    out = v;
    return true;
  };
  return number(s.substr(0, x), kMinPictureWidth, kMaxPictureSide, w) &&
         number(s.substr(x + 1), kMinPictureHeight, kMaxPictureSide, h);
}

// The help text body; the same wording serves classifyUsage and runClassify because both build
// their App from it.
std::string description() {
  return "Classifies a recording with libClassifier the way the Java audio provider does:\n"
         "frames of 128 samples (16 ms at 8000 Hz), 12 cepstra, configModels_16s.txt and\n"
         "params.txt of the model directory, and after every block of frames the speech-frame\n"
         "count, the levels and background-class ratios, and the per-frame voice activity and\n"
         "levels. Any file libsndfile reads, at any rate and channel count, is averaged to mono\n"
         "and resampled to 8000 Hz (libsoxr) first.\n"
         "\n"
         "Prints one row per block: start and end (s), speech frames, the overall, speech and\n"
         "non-speech levels (dBFS, 0 for a full-scale square wave; '-' where the engine has too\n"
         "few frames of the kind), the\n"
         "leading background class and each class's mean log-likelihood ratio (natural-log\n"
         "units; '-' where too few non-speech frames were seen). Levels and ratios cover the\n"
         "history of summarised blocks: a block is summarised when the next one starts, so a\n"
         "row's levels reach up to the block before it. Then the speech segments, joined from\n"
         "the per-frame voice activity. In the first half second the engine's filters start\n"
         "up from zero, and what it calls speech there is often their start, not speech.\n";
}

// Passed to configureApp as the help footer; the numbers are the kExit* statuses returned by
// classifyOne, checkPicturePath and runClassify.
std::string footer() {
  return "exit status: 0 done; 1 internal error; 2 bad arguments; 3 the engine refused the\n"
         "model set; 4 unreadable, empty or too short audio; 5 model directory missing or\n"
         "incomplete; 6 output not written; 8 out of memory.\n";
}

// Shared by classifyUsage and runClassify, so the help shows exactly the options and defaults that
// parsing uses.
void addOptions(CLI::App& app, Args& a) {
  configureApp(app, footer());
  app.add_option("AUDIO", a.files,
                 "the recordings, each reported in turn; '-' reads standard input")
      ->type_name("FILE...")
      ->required();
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
  // The IsMember check admits only "speech" and "vad", so any value that is not "vad" means the
  // engine's speech decision.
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
  app.add_option("--sensitivity", a.sensitivity,
                 "the model set's operating point: 0 misses the fewest words, 3 raises the fewest false "
                 "alarms, each level calling speech at most the frames the level below it calls (chosen on "
                 "tuning audio by tarnel-evaluate --tune-sensitivity and stored in params.txt); default: the "
                 "model set's own thresholds")
      ->type_name("LEVEL")
      ->check(CLI::Range(0, AUDIO_CLASSIFIER_SENSITIVITY_LEVELS - 1));
  // Both names are one option, so app.count("--report") in runClassify also counts
  // --segments-format.
  app.add_option("--report,--segments-format", a.report,
                 "what to print: 'table' (default) and 'json' report every block and then the "
                 "speech segments; 'csv' prints only the segments, a header line \"file,start,end,"
                 "duration\" and one line per segment (seconds); 'rttm' prints only the segments "
                 "as RTTM lines \"SPEAKER <file> 1 <start> <duration> <NA> <NA> speech <NA> <NA>\" (<file>: "
                 "the base name, numbered from -2 when an earlier recording had it)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember(reportFormats()));
  // The flag's Option is kept so that --format, --rate and --channels can need it: giving any of
  // them without --raw is a parse error.
  CLI::Option* raw = app.add_flag("--raw", a.raw,
                                  "the input is headerless PCM as --format, --rate and --channels describe it");
  app.add_option("--format", a.rawPcm.format,
                 "sample format of --raw input: " + CLI::detail::join(rawPcmFormats(), ", ") +
                     " (default s16le)")
      ->type_name("FMT")
      ->check(CLI::IsMember(rawPcmFormats()))
      ->needs(raw);
  app.add_option("--rate", a.rawPcm.rate,
                 "sampling rate of --raw input, Hz (default 8000; " + std::to_string(kMinInputRate) + " to " +
                     std::to_string(kMaxInputRate) + ")")
      ->type_name("HZ")
      ->check(CLI::Range(kMinInputRate, kMaxInputRate))
      ->needs(raw);
  app.add_option("--channels", a.rawPcm.channels, "channels of --raw input (default 1), averaged")
      ->type_name("N")
      ->check(CLI::Range(1, 1024))
      ->needs(raw);
  app.add_flag("--json", a.json,
               "the same as --report json: JSON lines, a \"run\" object per recording, one \"block\" "
               "object per block (with its frames' speech decisions and getFrameVad values as "
               "strings of 0 and 1) and one \"segment\" object per segment; levels and class "
               "ratios without a value are null, and so is the run's length when the input does "
               "not state it");
  app.add_option("--png", a.png,
                 "also draw the waveform, voice activity, levels, segments and leading classes into "
                 "FILE (one recording only; keeps about 16 bytes per 16 ms frame for it)")
      ->type_name("FILE");
  // The callback ignores parseSize's result because the check below has already refused any size
  // it would reject.
  app.add_option_function<std::string>(
         "--png-size", [&a](const std::string& v) { parseSize(v, a.width, a.height); },
         "size of the picture in pixels (default " + std::to_string(kDefaultPictureWidth) + "x" +
             std::to_string(kDefaultPictureHeight) + ")")
      ->type_name("WxH")
      ->check(
          [](const std::string& v) {
            // The check gets its own w and h, so a refused value never touches Args.
            int w = 0, h = 0;
            // An empty string is CLI11's signal that the value is accepted.
            if (parseSize(v, w, h)) return std::string();
            return "needs WIDTHxHEIGHT from " + std::to_string(kMinPictureWidth) + "x" +
                   std::to_string(kMinPictureHeight) + " to " + std::to_string(kMaxPictureSide) + "x" +
                   std::to_string(kMaxPictureSide) + ", not '" + v + "'";
          },
          "WxH");
}

}  // namespace

// A throwaway Args and App exist only to render the help; nothing is parsed.
std::string classifyUsage() {
  Args a;
  CLI::App app(description(), kTool);
  addOptions(app, a);
  return helpText(app);
}

namespace {

// Shared by the early probe in runClassify and by classifyOne, so both refusals read alike.
std::string sensitivityMissing(const Args& a) {
  return "the model set in " + withTrailingSlash(a.models) + " has no operating point for --sensitivity " +
         std::to_string(a.sensitivity) + " (tarnel-evaluate --tune-sensitivity chooses them)";
}

// Classifies one recording onto writer (and into the picture when one is
// asked for). Returns the exit status; messages go to err.
int classifyOne(const Args& a, const std::string& file, ReportWriter& writer, std::ostream& out,
                std::ostream& err) {
  std::string error;
  AudioReader reader;
  // The reader delivers mono at kClassifierRate; the raw description is passed only with --raw, so
  // other input is described by its own header.
  if (!reader.open(file, kClassifierRate, a.raw ? &a.rawPcm : nullptr, error)) {
    err << kTool << ": " << error << "\n";
    return kExitBadAudio;
  }
  // Each recording gets its own engine; none is shared between files.
  Engine engine = openEngine(a.models, a.blockFrames, a.historyBlocks, error);
  if (!engine) {
    err << kTool << ": " << error << "\n";
    return kExitModelsRefused;
  }
  // Also applied for the default level, so every engine runs at the level the options chose; a
  // nonzero result is a refusal.
  if (audioClassifierSetSensitivity(engine.get(), a.sensitivity) != 0) {
    // Checked before the first recording; the model set changed since.
    err << kTool << ": " << sensitivityMissing(a) << "\n";
    return kExitModelsRefused;
  }
  // The engine is moved in; from here only stream uses it.
  StreamClassifier stream(std::move(engine), a.blockFrames);
  RunInfo info;
  info.file = file;
  info.models = withTrailingSlash(a.models);
  info.seconds = reader.seconds();
  info.mergeGapFrames = msToFrames(a.mergeGapMs);
  info.minSpeechFrames = msToFrames(a.minSpeechMs);
  info.segmentsFrom = a.segmentsFromVad ? "vad" : "speech";
  info.classNames = stream.classNames();
  info.blockFrames = a.blockFrames;
  info.historyBlocks = a.historyBlocks;

  std::unique_ptr<PictureData> picture;
  if (!a.png.empty()) {
    picture = std::make_unique<PictureData>();
    picture->begin(info);
  }
  SegmentJoiner joiner(info.mergeGapFrames, info.minSpeechFrames);
  const auto onSegment = [&](const Segment& s) {
    writer.segment(s);
    if (picture) picture->addSegment(s);
  };
  // The report starts with the first block, so that input too short for one
  // frame leaves no half report behind.
  bool started = false;
  // A 1-based count of the blocks handed to writer.block.
  std::size_t blocks = 0;
  // The writer's run begins with the first block; each frame of the chosen series then goes to the
  // joiner in recording order, so segments come out while the audio is still being read.
  const auto onBlock = [&](const BlockReport& b) {
    if (!started) writer.begin(info);
    started = true;
    writer.block(b, ++blocks);
    for (int32_t v : a.segmentsFromVad ? b.vad : b.speech) joiner.push(v != 0, onSegment);
    if (picture) picture->addBlock(b);
  };

  // The recording is read 8192 samples at a time, so memory does not grow with its length except
  // for the picture's per-frame data.
  std::vector<int16_t> chunk(8192);
  for (;;) {
    const std::size_t got = reader.read(chunk.data(), chunk.size(), error);
    // Read failures arrive through error, not through got; a report already begun is flushed first
    // so that it precedes the message.
    if (!error.empty()) {
      if (started) out << std::flush;
      err << kTool << ": " << error << "\n";
      return kExitBadAudio;
    }
    if (got == 0) break;
    // The picture gets the same samples before the stream does, so its 128-sample frames line up
    // with the engine's.
    if (picture) picture->addSamples(chunk.data(), got);
    stream.feed(chunk.data(), got, onBlock);
    // A failed output stream stops the reading; the failure is reported after the flush below.
    if (!out) break;  // nobody reads the report any more
  }
  // No whole frame means no block, so writer.begin was never called and no partial report exists.
  if (stream.frames() == 0) {
    err << kTool << ": " << (file == "-" ? std::string("standard input") : file)
        << " is shorter than one frame (128 samples, 16 ms at 8000 Hz)\n";
    return kExitBadAudio;
  }
  // The last block must reach the joiner through onBlock before joiner.finish closes the final
  // segment, or that block's frames would be lost from it.
  stream.finish(onBlock);
  joiner.finish(onSegment);
  // The length written counts whole frames only: 1000 frames give 16.0 s, and the leftover samples
  // are ignored.
  writer.end(static_cast<double>(stream.frames()) * kFrameSeconds);
  out.flush();
  // Checked after the flush, so buffered writes that failed are caught too.
  if (!out) {
    err << kTool << ": cannot write the report\n";
    return kExitBadOutput;
  }
  if (picture) {
    // The picture is written only after the report succeeded, so a failed report leaves any
    // existing picture untouched.
    if (!writePicture(a.png, a.width, a.height, *picture, info, error)) {
      err << kTool << ": " << error << "\n";
      return kExitBadOutput;
    }
    // On the message stream, so JSON lines on the output stay only JSON.
    err << "picture: " << a.png << " (" << a.width << "x" << a.height << ")\n";
  }
  return kExitOk;
}

// The picture path checked before any audio is read, so that a mistake costs
// no classification and destroys nothing. Refused: a path that is an input of
// this run under any name (the same device and inode; standard input too), an
// existing file that is not a PNG picture ("--png rec1.wav rec2.wav" names
// rec1.wav as the picture), and a folder that does not exist. Returns the exit
// status after a message, or nothing when the path is fine.
std::optional<int> checkPicturePath(const Args& a, std::ostream& err) {
  // A failed stat is taken to mean that the picture does not exist yet; then only its folder must
  // exist.
  struct stat target {};
  if (stat(a.png.c_str(), &target) != 0) {
    std::filesystem::path folder = std::filesystem::path(a.png).parent_path();
    // A bare name such as "pic.png" has an empty parent and is checked against the current folder.
    if (folder.empty()) folder = ".";
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
      err << kTool << ": cannot write the picture " << a.png << ": no folder " << folder.string() << "\n";
      return kExitBadOutput;
    }
    return std::nullopt;
  }
  // Only an existing path can be an input; device and inode catch the same file under another
  // name, and '-' is compared through fstat of standard input.
  for (const std::string& file : a.files) {
    struct stat input {};
    const bool known = file == "-" ? fstat(STDIN_FILENO, &input) == 0 : stat(file.c_str(), &input) == 0;
    if (known && input.st_dev == target.st_dev && input.st_ino == target.st_ino)
      return usageError(kTool,
                        "--png " + a.png + " is the recording " + (file == "-" ? "on standard input" : file) +
                            "; the picture would overwrite it",
                        err);
  }
  // Directories and devices are refused here, before their content is read.
  if (!S_ISREG(target.st_mode))
    return usageError(kTool, "--png " + a.png + " is not a regular file", err);
  // The literal carries a terminating NUL, so the compared prefix is sizeof minus one, the 8
  // signature bytes.
  static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  char start[sizeof kPngSignature - 1] = {};
  std::ifstream existing(a.png, std::ios::binary);
  existing.read(start, sizeof start);
  // An empty existing file is accepted; a shorter or different start is refused, since overwriting
  // it would destroy something that is not a picture.
  if (target.st_size > 0 && (existing.gcount() != sizeof start || std::memcmp(start, kPngSignature, sizeof start) != 0))
    return usageError(kTool,
                      "--png " + a.png + " exists and is not a PNG picture; the picture would overwrite it "
                      "(give a new name, or remove the file first)",
                      err);
  return std::nullopt;
}

}  // namespace

// Checks run cheapest first: parsing, option conflicts, standard input, the picture path, the
// model directory, then the sensitivity probe, all before any audio is read.
int runClassify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Args a;
  CLI::App app(description(), kTool);
  addOptions(app, a);
  // A status here means parsing ended the run, for help or for an error, and has already printed
  // what it needed.
  if (const auto status = parseCommandLine(app, args, kTool, out, err)) return *status;
  if (a.json) {
    // "--json --report json" is accepted; only an explicit different format conflicts.
    if (app.count("--report") > 0 && a.report != "json")
      return usageError(kTool, "--json and --report " + a.report + " contradict each other", err);
    a.report = "json";
  }
  // Standard input can be consumed only once, so naming '-' twice is refused before any reading.
  if (std::count(a.files.begin(), a.files.end(), "-") > 1)
    return usageError(kTool, "standard input ('-') can be read only once", err);
  if (!a.png.empty() && a.files.size() > 1)
    return usageError(kTool, "--png draws one recording; give one audio file with it", err);
  if (!a.png.empty()) {
    if (const auto status = checkPicturePath(a, err)) return *status;
  }
  if (const auto problem = checkModelDirectory(a.models)) {
    err << kTool << ": " << *problem << "\n";
    return kExitBadModels;
  }
  // The probe engine lives only within this block and is closed before the first recording opens
  // its own.
  if (a.sensitivity != AUDIO_CLASSIFIER_SENSITIVITY_TUNED) {
    // A level the model set lacks is refused before any audio is read.
    std::string error;
    const Engine engine = openEngine(a.models, a.blockFrames, a.historyBlocks, error);
    if (!engine) {
      err << kTool << ": " << error << "\n";
      return kExitModelsRefused;
    }
    if (audioClassifierHasSensitivity(engine.get(), a.sensitivity) == 0)
      return usageError(kTool, sensitivityMissing(a), err);
  }
  // One writer serves every recording; each classifyOne begins its own run on it.
  const std::unique_ptr<ReportWriter> writer = makeReportWriter(a.report, out);
  // Every file is reported in turn; one that fails is named and the others
  // still run. The status is the first failure's.
  int status = kExitOk;
  for (const std::string& file : a.files) {
    const int one = classifyOne(a, file, *writer, out, err);
    // Later outcomes never overwrite the first failure, nor a success once a failure is recorded.
    if (status == kExitOk) status = one;
    // With the output stream failed, every later file would fail the same way, so the loop stops.
    if (one == kExitBadOutput && !out) break;
  }
  return status;
}

}  // namespace tarnel::tools
