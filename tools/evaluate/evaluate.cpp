// Mixing, labelling, engine runs, threshold choice and the result table of
// tarnel-evaluate.
#include "evaluate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>

#include "audio_io/audio_io.h"
#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "modelio/model_writer.h"
#include "tool_support/cli.h"
#include "tool_support/exit_status.h"
#include "tool_support/model_directory.h"
#include "tool_support/progress.h"
#include "cue_tuning.h"
#include "webrtc_vad.h"

namespace tarnel::tools {
namespace {

// Samples per frame. At the 8 kHz that loadAll reads (loadAudio8k), 128 samples are the 16 ms
// frame the table reports. Frame f always spans samples f * kFrameLen up to (f + 1) * kFrameLen,
// and pcm.size() / kFrameLen drops a trailing partial frame, so 1000 samples give 7 frames.
constexpr int kFrameLen = 128;
constexpr int kNumCeps = 12;
// The model set's configuration inside the model directory. audioClassifierReadModels loads it,
// and foldSpeechThreshold scans its tokens for the speech classifier's file.
constexpr const char* kModelsConfig = "configModels_16s.txt";
// The tuning file of the model directory. readSettings reads it over defaults, and it is rewritten
// in turn by --tune, --fold, --tune-cue and --tune-sensitivity, each step reading what the one
// before wrote.
constexpr const char* kParams = "params.txt";


// Deleter for a unique_ptr that points at a ClassifierFileError on the stack. It never deletes the
// struct; it only calls classifierFileErrorClear, so the clear runs on every way out of the scope,
// early returns and exceptions included.
struct ErrorClear {
  void operator()(ClassifierFileError* e) const { classifierFileErrorClear(e); }
};

// One --noise occurrence once checkArgs has split it. type labels the table rows, className must
// name one of the models' background classes (evaluate checks it), and audio holds the arguments
// that loadAll expands and concatenates.
struct NoiseSpec {
  std::string type;       // label in the table (e.g. "pink")
  std::string className;  // background class the engine should name
  std::vector<std::string> audio;
};

struct Args {
  std::string modelDir;
  std::vector<std::string> speech;
  std::vector<NoiseSpec> noises;
  // Clean speech enters the list as kCleanSnr and is recognised everywhere by std::isinf. The
  // finite SNRs make the mixtures, and one clean condition is added when any entry is infinite.
  std::vector<double> snrs = {kCleanSnr, 20, 10, 5, 0};
  double speechDb = -26.0;
  bool tune = false;
  TuneFor tuneFor = TuneFor::kBalancedAccuracy;
  bool fold = false;
  bool tuneCue = false;
  bool tuneSensitivity = false;
  std::vector<double> levels;  // further speech levels for the level table
  // Zero keeps no pause frame at all: the first non-speech frame of a run already has pause 1,
  // which exceeds 0, so the dense track is the speech frames alone.
  int densePauseFrames = -1;   // pauses cut to this many frames for the dense table; -1: none
  std::string table;
};

constexpr const char* kTool = "tarnel-evaluate";

// strtod must consume the whole string and give a finite number. "10" passes. "10x" stops at 'x'
// and fails. "", "inf" and "nan" also fail, so no infinite SNR or level can enter except through
// the word "clean".
bool parseDouble(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size() && std::isfinite(out);
}


// Help text that CLI::App prints above the options.
std::string description() {
  return "Mixes the clean speech (with its pauses) with each background TYPE at every SNR,\n"
         "runs the classifier engine of DIR over the mixtures and reports frame-level\n"
         "speech accuracy, recall and false alarms against labels from the clean speech's\n"
         "energy, and which background CLASS the engine names for the non-speech frames.\n";
}

// Exit codes that the help shows below the options. evaluate and runEvaluate return them through
// the kExit* constants.
std::string footer() {
  return "exit status: 0 done; 1 internal error; 2 bad arguments (also a --noise CLASS the\n"
         "models do not have); 4 unreadable, too short or silent audio; 5 model directory\n"
         "missing, incomplete or not foldable; 6 params.txt or the table not written;\n"
         "8 out of memory.\n";
}

// Every option of tarnel-evaluate, in one place; checkArgs below holds the
// rules that span several options.
void addOptions(CLI::App& app, Args& a, std::vector<std::vector<std::string>>& noises) {
  // Registers the tool's common settings and this footer before any option, so that --help
  // includes it.
  configureApp(app, footer());
  app.add_option("--models", a.modelDir, "the model directory")->type_name("DIR")->required();
  addListOption(app, "--speech", a.speech, "clean speech, with its pauses");
  // expected(3, max) needs at least three values per occurrence, and TakeAll keeps every
  // occurrence as its own inner vector. "--noise pink pink a.wav --noise hum hum b.wav c.wav"
  // gives two vectors of three and four strings. checkArgs still checks the size before indexing.
  app.add_option("--noise", noises,
                 "a background: TYPE labels it in the table, CLASS is the background class the engine "
                 "should name for it; give it once per background")
      ->expected(3, CLI::detail::expected_max_vector_size)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("TYPE CLASS AUDIO...");
  // The list replaces the default rather than adding to it, so "--snr 10" gives one 10 dB
  // condition per background and no clean condition. Items split on commas, so "10,,5" yields an
  // empty item that parseDouble rejects with a validation error.
  app.add_option_function<std::string>(
         "--snr",
         [&a](const std::string& list) {
           a.snrs.clear();
           std::stringstream items(list);
           std::string item;
           while (std::getline(items, item, ',')) {
             double v = 0.0;
             if (item == "clean") a.snrs.push_back(kCleanSnr);
             else if (parseDouble(item, v)) a.snrs.push_back(v);
             else throw CLI::ValidationError("--snr", "'" + item + "' is not a number");
           }
         },
         "comma-separated SNRs in dB, 'clean' for none (default clean,20,10,5,0)")
      ->type_name("LIST");
  // Only levels from -200 to 0 dBFS are accepted, since gains are computed to bring the speech to
  // exactly this level.
  app.add_option("--speech-level", a.speechDb, "active speech level in dBFS (default -26)")
      ->type_name("DB")
      ->check(numberFrom(-200.0, 0.0));
  app.add_flag("--tune", a.tune,
               "choose the smoothing weight and thresholds from this data and write them to DIR/params.txt");
  // The transformer maps the word to the enum; any other word is rejected by CLI11 at parse time.
  app.add_option("--tune-for", a.tuneFor,
                 "what --tune maximises over all conditions: 'balanced' accuracy (mean of speech and "
                 "non-speech recall, the default) or 'accuracy' (share of frames decided right)")
      ->type_name("WHAT")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, TuneFor>{{"balanced", TuneFor::kBalancedAccuracy},
                                         {"accuracy", TuneFor::kAccuracy}}));
  app.add_flag("--fold", a.fold,
               "then move the speech threshold of DIR/params.txt into the speech model (its component "
               "constants lose it) and set the thresholds to 0 and (non-speech - speech): the same "
               "decisions, and the provider's getFrameVad (smoothed ratio above 0) agrees with them; alone "
               "(without --speech and --noise) it only folds");
  app.add_flag("--tune-cue", a.tuneCue,
               "choose the level cue (margins over the tracked floor and the typical level, floor rise, "
               "absolute floor, level weight, hangover and its hold, start margin) and the smoothing with it "
               "for the threshold of DIR/params.txt (after --tune and --fold), on the mixtures, each background "
               "alone and the --dense-pauses track, and switch the cue on in DIR/params.txt");
  app.add_flag("--tune-sensitivity", a.tuneSensitivity,
               "choose the model set's four operating points (sensitivity 0, fewest missed words, to 3, fewest "
               "false alarms: both thresholds of DIR/params.txt moved together, for misses weighed 3:1, 3:2, 2:3 "
               "and 1:3 against false alarms) on the mixtures, each background alone and the --dense-pauses "
               "track, with the level cue of DIR/params.txt (after --tune, --fold and --tune-cue); check on "
               "the engine that each level calls fewer frames speech and raises no more false alarms than the "
               "one before, and write them to DIR/params.txt");
  // Unlike --snr, this appends, so repeated --levels options and duplicate values add up. evaluate
  // later adds --speech-level when it is missing and sorts the list. Each value must lie in [-200,
  // 0].
  app.add_option_function<std::string>(
         "--levels",
         [&a](const std::string& list) {
           std::stringstream items(list);
           std::string item;
           while (std::getline(items, item, ',')) {
             double v = 0.0;
             if (!parseDouble(item, v) || v > 0.0 || v < -200.0)
               throw CLI::ValidationError("--levels", "'" + item + "' is not a level in dBFS");
             a.levels.push_back(v);
           }
         },
         "comma-separated speech levels in dBFS: a table of the mean accuracy at each (the full table "
         "stays at --speech-level)")
      ->type_name("LIST");
  // Pauses are counted in frames of the labels, so N = 3 keeps at most 48 ms of every pause. The
  // range check bounds N to 0..1000.
  app.add_option("--dense-pauses", a.densePauseFrames,
                 "also score a speech-dense track: the speech with every pause cut to at most N frames "
                 "of 16 ms, in each background at every SNR")
      ->type_name("N")
      ->check(CLI::Range(0, 1000));
  // Left empty, the table only goes to out.
  app.add_option("--table", a.table, "also write the result table (Markdown) to FILE")->type_name("FILE");
}

// The rules between options; a message when they are broken.
std::string checkArgs(Args& a, const std::vector<std::vector<std::string>>& noises) {
  // Every path is built as modelDir + file name, so the trailing slash is added once here.
  if (a.modelDir.back() != '/') a.modelDir += '/';
  for (const std::vector<std::string>& n : noises) {
    if (n.size() < 3) return "--noise needs TYPE CLASS AUDIO...";
    // TYPE and CLASS are the first two values; everything after them is audio, possibly several
    // files or arguments.
    a.noises.push_back({n[0], n[1], std::vector<std::string>(n.begin() + 2, n.end())});
  }
  // Fold only: with --fold and neither --tune nor any audio, the speech and noise checks are
  // skipped, and evaluate returns right after folding.
  if (a.fold && !a.tune && a.speech.empty() && a.noises.empty()) return "";  // fold only
  if (a.speech.empty()) return "--speech needs audio";
  if (a.noises.empty()) return "at least one --noise is required";
  if (a.snrs.empty()) return "--snr needs at least one value";
  return "";
}

// Appends every expanded file of args to pcm in order, so callers pass an empty vector. The
// one-frame minimum applies to the concatenation, and the message names only the first argument.
bool loadAll(const std::vector<std::string>& args, std::vector<int16_t>& pcm, std::string& error) {
  std::vector<std::string> files;
  if (!expandAudioArguments(args, files, error)) return false;
  for (const std::string& f : files) {
    std::vector<int16_t> one;
    if (!loadAudio8k(f, one, error)) return false;
    pcm.insert(pcm.end(), one.begin(), one.end());
  }
  if (pcm.size() < static_cast<std::size_t>(kFrameLen)) {
    error = "less than one frame of audio in " + args.front();
    return false;
  }
  return true;
}

// speech with every pause (a run of frames labelled non-speech) cut to its first
// maxPause frames; denseLabels receives the labels of the frames kept.
std::vector<int16_t> cutPauses(const std::vector<int16_t>& speech, const std::vector<bool>& labels, int maxPause,
                               std::vector<bool>& denseLabels) {
  // Walks the frames with a count of consecutive non-speech frames, which resets at each speech
  // frame. With labels S N N N S and maxPause 2 the counts are 0 1 2 3 0, so the third N is
  // dropped and S N N S is kept, with matching denseLabels. speech must hold at least
  // labels.size() whole frames.
  std::vector<int16_t> dense;
  denseLabels.clear();
  int pause = 0;
  for (std::size_t f = 0; f < labels.size(); ++f) {
    pause = labels[f] ? 0 : pause + 1;
    if (pause > maxPause) continue;
    dense.insert(dense.end(), speech.begin() + static_cast<long>(f * kFrameLen),
                 speech.begin() + static_cast<long>((f + 1) * kFrameLen));
    denseLabels.push_back(labels[f]);
  }
  return dense;
}

// The level cue's settings for the head of the table.
std::string cueText(const LevelCueSettings& cue) {
  // Each clause appears only when its On flag is set, the same flags that setCueValues uses to
  // decide which keys to write, so the text matches the file. A disabled cue prints one line.
  if (cue.enabled == 0) return "Level cue: off.\n";
  std::ostringstream t;
  t << "Level cue: a speech frame's level must exceed the tracked floor (rising at most " << cue.rise
    << " dB/s) by " << cue.margin << " dB";
  if (cue.typicalOn != 0)
    t << " and the typical level (" << cue.typicalTime << " s average) by " << cue.typicalMargin << " dB";
  t << ", and " << cue.floorDbfs << " dBFS in any case";
  if (cue.weightOn != 0)
    t << "; the ratio gains " << cue.weight << " nats per dB the level lies above the floor beyond "
      << cue.weightOffset << " dB (at most " << cue.weightCap << " dB counted)";
  t << "; hangover " << cue.hangover << " frames after " << cue.hangoverAfter << " such frames in a row";
  if (cue.holdOn != 0) {
    t << ", a hangover frame's level above " << cue.floorDbfs << " dBFS and the floor by " << cue.holdMargin << " dB";
    if (cue.holdTypicalOn != 0) t << " and the typical level by " << cue.holdTypicalMargin << " dB";
  }
  if (cue.startOn != 0)
    t << "; in the first " << cue.startTime << " s of a stream a frame must exceed the floor by " << cue.startMargin
      << " dB";
  t << ".\n";
  return t.str();
}

std::string snrText(double snr) {
  // Only an infinite SNR is the clean condition; every finite value is printed as given.
  if (std::isinf(snr)) return "clean";
  std::ostringstream s;
  s << snr;
  return s.str();
}

std::string pct(std::size_t part, std::size_t whole) {
  // An empty denominator prints a dash instead of dividing by zero, for example a background whose
  // alone stream is shorter than the settle frames. pct(1, 3) gives "33.3".
  if (whole == 0) return "–";
  std::ostringstream s;
  s << std::fixed << std::setprecision(1) << 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  return s.str();
}

// Whitespace-separated tokens of a text file, as the engine's readers see it.
bool readTokens(const std::string& path, std::vector<std::string>& tokens, std::string& error) {
  // The whole file is split on whitespace, so line structure is lost. foldSpeechThreshold indexes
  // the tokens by position.
  std::ifstream f(path);
  if (!f) {
    error = "cannot read " + path;
    return false;
  }
  tokens.assign(std::istream_iterator<std::string>(f), std::istream_iterator<std::string>());
  return true;
}

int32_t readLe32(const std::vector<char>& b, std::size_t at) {
  uint32_t v = 0;
  // Assembles from byte at+3 down to byte at, so the first byte ends up least significant: bytes
  // 01 00 00 00 read as 1, and FF FF FF FF read as -1. The caller must make sure at + 4 bytes
  // exist.
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<std::size_t>(k)]);
  return static_cast<int32_t>(v);
}

void putLe32(std::vector<char>& b, std::size_t at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  // The inverse of readLe32: the low byte goes first, so a value written and read back is
  // unchanged.
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Gain that brings sound's overall RMS to levelDb (dBFS); 0 for silence.
double gainToLevel(const std::vector<int16_t>& sound, double levelDb) {
  // Empty sound has no level to match, so it gets gain 0.
  if (sound.empty()) return 0.0;
  double s = 0.0;
  for (int16_t v : sound) s += static_cast<double>(v) * v;
  // The mean square is taken over all samples against full scale squared. A sine at full amplitude
  // is about -3 dBFS, and all-zero sound gives log10(0) = -inf.
  const double nowDb = 10.0 * std::log10(s / static_cast<double>(sound.size()) / (32768.0 * 32768.0));
  // Gain is 10^((target - now) / 20). A sound at -40 dBFS brought to -26 gets about 5.01. A
  // non-finite current level, as from silence, gives gain 0, so silent noise adds nothing instead
  // of an infinite gain.
  return std::isfinite(nowDb) ? std::pow(10.0, (levelDb - nowDb) / 20.0) : 0.0;
}

// Rounds v to the nearest sample value, saturating to int16 and counting
// saturated samples in clipped.
int16_t saturate(double v, std::size_t& clipped) {
  // nearbyint rounds in the current rounding mode, which is to nearest by default. Any value
  // beyond the int16 range counts once in clipped and is clamped before the cast, so 40000.4
  // becomes 32767 and the cast never overflows.
  v = std::nearbyint(v);
  if (v > 32767.0 || v < -32768.0) ++clipped;
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// What params.txt of modelDir holds (defaults where it is silent or missing).
struct Settings {
  AudioClassifierTuning tuning;
  LevelCueSettings cue;
  AudioClassifierSensitivity points;
};
Settings readSettings(const std::string& modelDir) {
  // Defaults are filled first, so every key the file lacks, or the whole file when it is missing,
  // keeps its default. The reader's status is not checked.
  Settings s;
  audioClassifierTuningDefaults(&s.tuning);
  levelCueSettingsDefaults(&s.cue);
  audioClassifierSensitivityNone(&s.points);
  ClassifierFileError fileError{};
  std::unique_ptr<ClassifierFileError, ErrorClear> clear(&fileError);
  audioClassifierReadSensitivity(&s.tuning, &s.cue, &s.points, modelDir.c_str(), kParams, &fileError);
  return s;
}

// The four tuning values of t, to be written with whatever else a step adds.
modelio::TuningValues tuningValues(const AudioClassifierTuning& t) {
  // Only the thresholds, smoothing weight and dB offset go in. The callers add the cue with
  // setCueValues, and the operating points are set only in --tune-sensitivity.
  modelio::TuningValues values;
  values.thresholdSpeech = t.thresholdSpeech;
  values.thresholdNonspeech = t.thresholdNonspeech;
  values.alpha = t.alpha;
  values.dBOffset = t.dB_offset;
  return values;
}

}  // namespace

double activeLevelDb(const std::vector<int16_t>& clean, const std::vector<bool>& labels) {
  // The level is the mean of frameMeanSquare over the speech-labelled frames only, so pauses do
  // not lower it. clean must hold at least labels.size() whole frames.
  double s = 0.0;
  std::size_t n = 0;
  for (std::size_t f = 0; f < labels.size(); ++f)
    if (labels[f]) {
      s += frameMeanSquare(clean.data() + f * kFrameLen);
      ++n;
    }
  // No speech frame, or only silent ones, gives -inf. The caller then sees an infinite gain, so
  // evaluate rejects silent speech before mixing.
  if (n == 0 || s <= 0.0) return -INFINITY;
  return 10.0 * std::log10(s / static_cast<double>(n) / (32768.0 * 32768.0));
}

std::vector<int16_t> mixAtSnr(const std::vector<int16_t>& speech, const std::vector<bool>& labels,
                              const std::vector<int16_t>& noise, double speechDb, double snrDb,
                              std::size_t& clipped) {
  // Speech is scaled by its active level, noise by its overall RMS. With speechDb -26 and snrDb
  // 10, the speech is brought to -26 dBFS active and the noise to -36 dBFS.
  const double speechGain = std::pow(10.0, (speechDb - activeLevelDb(speech, labels)) / 20.0);
  // Clean speech uses gain 0, which also lets callers pass an empty noise vector.
  const double noiseGain = std::isinf(snrDb) ? 0.0 : gainToLevel(noise, speechDb - snrDb);
  std::vector<int16_t> out(speech.size());
  clipped = 0;
  for (std::size_t i = 0; i < speech.size(); ++i) {
    double v = speechGain * speech[i];
    // A shorter noise repeats from its start. The gain test also keeps i % noise.size() from
    // running when noise is empty or silent.
    if (noiseGain > 0.0) v += noiseGain * noise[i % noise.size()];
    // The mixture keeps the speech's length, so frame f of the mixture lines up with label f of
    // the clean speech.
    out[i] = saturate(v, clipped);
  }
  return out;
}

// A whole sound brought to levelDb by its overall RMS, as the backgrounds alone are at the level
// they have under speech at each SNR.
std::vector<int16_t> atLevel(const std::vector<int16_t>& sound, double levelDb, std::size_t& clipped) {
  const double gain = gainToLevel(sound, levelDb);
  std::vector<int16_t> out(sound.size());
  clipped = 0;
  for (std::size_t i = 0; i < sound.size(); ++i) out[i] = saturate(gain * sound[i], clipped);
  return out;
}

// Checks the model directory by loading both models fully and keeps only the background class
// names, whose order gives the class indices used in every count below. Both models are freed on
// success.
bool checkModelDir(const std::string& modelDir, std::vector<std::string>& classNames,
                   std::string& error) {
  // Missing files, FIFOs and the like in a file's place, before any reading.
  if (const auto problem = checkModelDirectory(modelDir)) {
    error = *problem;
    return false;
  }
  GmmClassifier* speech = nullptr;
  GmmClassifier* background = nullptr;
  ClassifierFileError fileError{};
  std::unique_ptr<ClassifierFileError, ErrorClear> clear(&fileError);
  if (audioClassifierReadModels(&speech, &background, modelDir.c_str(), kModelsConfig, &fileError) !=
      CLASSIFIER_FILE_OK) {
    // The reader's message may be absent. Trailing newlines are trimmed, since the caller adds its
    // own.
    error = "cannot load the models in " + modelDir + ": " +
            (fileError.message ? fileError.message : "unknown failure");
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  classNames.clear();
  char name[64];
  for (int k = 0; k < gmmClassifierGetNumClasses(background); ++k) {
    gmmClassifierGetClassName(background, k, name);
    classNames.push_back(name);
  }
  gmmClassifierFree(speech);
  gmmClassifierFree(background);
  return true;
}

// Each call opens a fresh engine, so every stream starts from the engine's initial state and
// streams never share smoothing or filter history. paramsFile selects the tuning file. A
// sensitivity level the model set lacks throws EngineRefused, which runEvaluate turns into its
// exit code.
FrameDecisions runEngine(const std::string& modelDir, const std::vector<int16_t>& pcm,
                         const std::string& paramsFile, int32_t sensitivity) {
  FrameDecisions d;
  std::string error;
  const Engine engine = openEngine(modelDir, 64, 4, error, paramsFile);
  if (!engine) throw EngineRefused(error);
  audioclassifier* raw = engine.get();
  if (audioClassifierSetSensitivity(raw, sensitivity) != 0)
    throw EngineRefused("the model set in " + modelDir + " has no sensitivity level " + std::to_string(sensitivity));
  const std::size_t frames = pcm.size() / kFrameLen;
  for (std::size_t f = 0; f < frames; ++f) {
    // Only whole frames are fed. After each frame the engine's ring index frameIdx points at that
    // frame's smoothed ratio and background scores.
    audioClassifierCalcFrm(pcm.data() + f * kFrameLen, raw);
    const int32_t i = raw->frameIdx;
    const int32_t llr = raw->frameLlr[i];
    d.smoothedLlr.push_back(llr);
    d.speech.push_back(raw->speechState == 1);
    int best = -1;
    // A background class is named only when the smoothed ratio is below the non-speech threshold.
    // The argmax keeps the lowest index on ties, and -1 marks frames not judged non-speech. Every
    // frame's scores are stored anyway, numClasses per frame.
    if (llr < raw->thresholdNonspeech)
      for (int k = 0; k < raw->numBgClasses; ++k)
        if (best < 0 || raw->frameBgLlr[i][k] > raw->frameBgLlr[i][best]) best = k;
    d.backgroundClass.push_back(best);
    d.backgroundLlr.insert(d.backgroundLlr.end(), raw->frameBgLlr[i], raw->frameBgLlr[i] + raw->numBgClasses);
  }
  d.numClasses = raw->numBgClasses;
  return d;
}

// Sums the class scores over the block's frames that were judged non-speech and returns the class
// with the largest sum, the lowest index on a tie, or -1 when none was judged. Two judged frames
// with scores (3, 5) and (4, 1) sum to (7, 6), so class 0 leads although each class won one frame.
// A block running past the end is cut short.
int blockLeadingClass(const FrameDecisions& d, std::size_t first, std::size_t count) {
  std::vector<int64_t> sums(static_cast<std::size_t>(d.numClasses), 0);
  bool any = false;
  for (std::size_t f = first; f < first + count && f < d.backgroundClass.size(); ++f) {
    if (d.backgroundClass[f] < 0) continue;
    any = true;
    for (int k = 0; k < d.numClasses; ++k)
      sums[static_cast<std::size_t>(k)] += d.backgroundLlr[f * static_cast<std::size_t>(d.numClasses) +
                                                           static_cast<std::size_t>(k)];
  }
  if (!any) return -1;
  return static_cast<int>(std::max_element(sums.begin(), sums.end()) - sums.begin());
}

// Tries every distinct threshold on the pooled frames and keeps the first, and so lowest, with the
// best score, since only a strictly better score replaces it. If either class has no frames, t is
// returned as default-constructed.
Thresholds chooseThresholds(const std::vector<int32_t>& llr, const std::vector<bool>& labels,
                            TuneFor criterion) {
  // Sorted (value, label); a threshold t calls speech every value > t.
  std::vector<std::pair<int32_t, bool>> v;
  std::size_t speechTotal = 0;
  for (std::size_t i = 0; i < llr.size() && i < labels.size(); ++i) {
    v.emplace_back(llr[i], labels[i]);
    speechTotal += labels[i];
  }
  // Sorting pairs puts equal values together, non-speech before speech, and the walk scores only
  // at the first of each run of equal values, so equal ratios are never split between the two
  // decisions.
  std::sort(v.begin(), v.end());
  const std::size_t otherTotal = v.size() - speechTotal;
  Thresholds t;
  if (speechTotal == 0 || otherTotal == 0) return t;
  // Walk thresholds upward: at index i every value below v[i] is called non-speech.
  double best = -1.0;
  std::size_t speechBelow = 0, otherBelow = 0;
  // Example: values -5 N, 2 N, 2 S, 7 S. i = 0: recall 1, reject 0, score 0.5, threshold -6. i =
  // 1: recall 1, reject 0.5, score 0.75, threshold 1. i = 2 is skipped, because 2 equals the value
  // before. i = 3: recall 0.5, reject 1, score 0.75, no gain. Threshold 1 stays and calls both 2s
  // speech.
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i == v.size() || i == 0 || v[i].first != v[i - 1].first) {
      // Threshold just below v[i]: values >= v[i] are speech.
      const double recall = static_cast<double>(speechTotal - speechBelow) / speechTotal;
      const double reject = static_cast<double>(otherBelow) / otherTotal;
      const double balanced = 0.5 * (recall + reject);
      const double accuracy = static_cast<double>(speechTotal - speechBelow + otherBelow) / v.size();
      const double score = criterion == TuneFor::kAccuracy ? accuracy : balanced;
      if (score > best) {
        best = score;
        t.balancedAccuracy = balanced;
        t.accuracy = accuracy;
        // The threshold is set one below v[i], so v[i] and everything above it are speech. At the
        // end v.back() is used, so nothing is speech; at the start, one below the smallest value,
        // so everything is.
        t.speech = i == 0 ? v[0].first - 1 : (i == v.size() ? v.back().first : v[i].first - 1);
      }
    }
    if (i < v.size()) (v[i].second ? speechBelow : otherBelow) += 1;
  }
  // Every frame not called speech is non-speech and gets its background
  // classes scored: non-speech means smoothed LLR < threshold, so one above.
  t.nonspeech = t.speech == INT32_MAX ? t.speech : t.speech + 1;
  return t;
}

// A disabled cue leaves every cue field of values unset. Each group of fields is set only when its
// On flag is set, the same groups that cueText prints.
void setCueValues(modelio::TuningValues& values, const LevelCueSettings& cue) {
  if (cue.enabled == 0) return;
  values.levelMargin = cue.margin;
  values.levelFloor = cue.floorDbfs;
  values.levelRise = cue.rise;
  if (cue.typicalOn != 0) {
    values.levelTypicalMargin = cue.typicalMargin;
    values.levelTypicalTime = cue.typicalTime;
  }
  values.levelHangover = cue.hangover;
  values.levelHangoverAfter = cue.hangoverAfter;
  if (cue.weightOn != 0) {
    values.levelWeight = cue.weight;
    values.levelWeightOffset = cue.weightOffset;
    values.levelWeightCap = cue.weightCap;
  }
  if (cue.holdOn != 0) {
    values.levelHangoverMargin = cue.holdMargin;
    if (cue.holdTypicalOn != 0) values.levelHangoverTypicalMargin = cue.holdTypicalMargin;
  }
  if (cue.startOn != 0) {
    values.levelStartMargin = cue.startMargin;
    values.levelStartTime = cue.startTime;
  }
}

// Moves the speech threshold T into the speech model. T is subtracted from every mixture
// component's constant, so the model's log-likelihood, and the ratio, drop by T, and "ratio > T"
// becomes "ratio > 0". The non-speech threshold becomes N - T. Example: T 2048 and N 2049 (Q10)
// become 0 and 1.
bool foldSpeechThreshold(const std::string& modelDir, FoldResult& result, std::string& error) {
  AudioClassifierTuning tuning;
  audioClassifierTuningDefaults(&tuning);
  // The level cue's keys stay as they are.
  LevelCueSettings cue;
  levelCueSettingsDefaults(&cue);
  {
    ClassifierFileError fileError{};
    std::unique_ptr<ClassifierFileError, ErrorClear> clear(&fileError);
    // Tuning and cue are read together so that the rewritten params.txt keeps the cue keys it had
    // (setCueValues below).
    if (audioClassifierReadSettings(&tuning, &cue, modelDir.c_str(), kParams, &fileError) != CLASSIFIER_FILE_OK) {
      error = "cannot read " + modelDir + kParams;
      return false;
    }
  }
  // The speech classifier's parameter file, then its one class line:
  // "<label> <n>", "<label> <id> <name> <model file>", "<label> <background file>".
  std::vector<std::string> tokens;
  if (!readTokens(modelDir + kModelsConfig, tokens, error)) return false;
  // The token after "SpeechClassifier" names the speech classifier's file, relative to the model
  // directory.
  const auto key = std::find(tokens.begin(), tokens.end(), "SpeechClassifier");
  if (key == tokens.end() || key + 1 == tokens.end()) {
    error = modelDir + kModelsConfig + " names no speech classifier";
    return false;
  }
  const std::string classifierFile = modelDir + *(key + 1);
  if (!readTokens(classifierFile, tokens, error)) return false;
  // Tokens 0 and 1 are the label and class count, which must be "1". Tokens 2 to 5 are the class
  // line with its model file at index 5, and tokens 6 and 7 give the background file.
  if (tokens.size() < 8 || tokens[1] != "1") {
    error = classifierFile + " is not a classifier of one class with a background model";
    return false;
  }
  // When the class and the background are the same file, changing its constants would shift the
  // background score as well.
  if (tokens[5] == tokens[7]) {
    error = classifierFile + " scores the speech class with its own background model";
    return false;
  }
  const std::string path = modelDir + tokens[5];
  std::vector<char> bytes;
  {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      error = "cannot read " + path;
      return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Header: numMix, dim, reserved (int16, little-endian); then means and
  // precisions in rows of dim rounded up to 4 values; then numMix int32 constants.
  auto le16 = [&](std::size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                      (static_cast<uint8_t>(bytes[at + 1]) << 8)));
  };
  if (bytes.size() < 6 || le16(0) < 1 || le16(2) < 0) {
    error = path + " is not a GMM model file";
    return false;
  }
  const std::size_t numMix = static_cast<std::size_t>(le16(0));
  // The dimension is rounded up to a multiple of 4: 12 stays 12 and 13 becomes 16. The means and
  // the precisions each take numMix rows of that width, two bytes per value, so with 8 components
  // of dimension 12 the constants start at 6 + 4 * 8 * 12 = 390 and end at 422.
  const std::size_t padded = (static_cast<std::size_t>(le16(2)) + 3) & ~std::size_t{3};
  const std::size_t constsAt = 6 + 4 * numMix * padded;
  if (bytes.size() < constsAt + 4 * numMix) {
    error = path + " is shorter than its header says";
    return false;
  }
  const int64_t t = tuning.thresholdSpeech;
  // The smoothing's 32-bit products of Q14 weights hold ratios up to 2^17 Q10
  // (128 nats); the trainer's shared broad component keeps the trained ratios
  // well inside that, and the fold moves them all by T. A threshold beyond 64
  // nats is no tuning result anyway.
  constexpr int64_t kMaxFold = int64_t{1} << 16;
  // 2^16 in Q10 is 64 nats. Any threshold within it, positive or negative, is accepted.
  if (t > kMaxFold || t < -kMaxFold) {
    error = "speech threshold " + std::to_string(t) + " (Q10) is beyond 64 nats; folding it would crowd "
            "the smoothing's range";
    return false;
  }
  // A component score is bounded below at -2147483647; staying far from it
  // keeps the shift exact (half the range is more than any trained constant needs).
  constexpr int64_t kLimit = int64_t{1} << 30;
  for (std::size_t m = 0; m < numMix; ++m) {
    // The difference is taken in 64 bits, so it cannot overflow before the range check. A constant
    // of 5000 with T = 2048 is written back as 2952.
    const int64_t c = int64_t{readLe32(bytes, constsAt + 4 * m)} - t;
    if (c < -kLimit || c > kLimit) {
      error = path + ": component " + std::to_string(m) + " constant minus the speech threshold " +
              std::to_string(t) + " leaves the range the scoring shifts exactly";
      return false;
    }
    putLe32(bytes, constsAt + 4 * m, static_cast<int32_t>(c));
  }
  // The new non-speech threshold, N - T, is computed in 64 bits and must fit int32 before it is
  // written.
  const int64_t nonspeech = int64_t{tuning.thresholdNonspeech} - t;
  if (nonspeech < std::numeric_limits<int32_t>::min() || nonspeech > std::numeric_limits<int32_t>::max()) {
    error = "the non-speech threshold " + std::to_string(tuning.thresholdNonspeech) +
            " minus the speech threshold does not fit 32 bits";
    return false;
  }
  modelio::TuningValues values;
  // After the fold the speech threshold is 0, so the smoothed ratio's sign alone gives the speech
  // decision.
  values.thresholdSpeech = 0;
  values.thresholdNonspeech = static_cast<int32_t>(nonspeech);
  values.alpha = tuning.alpha;
  values.dBOffset = tuning.dB_offset;
  setCueValues(values, cue);
  try {
    // The model bytes are written back whole with only the constants changed, then params.txt is
    // written with the new thresholds and the cue it held.
    modelio::writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    modelio::writeParamFile(modelDir + kParams, values);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  result.folded = tuning.thresholdSpeech;
  result.thresholdNonspeech = *values.thresholdNonspeech;
  result.modelFile = tokens[5];
  return true;
}

namespace {

// The smoothing weights --tune and --tune-cue choose among.
constexpr float kAlphas[] = {0.0f, 0.5f, 0.7f, 0.8f, 0.9f, 0.95f};

// Runs the steps in a fixed order: the checks, --tune, --fold, --tune-cue, --tune-sensitivity,
// then the table. Each step reads params.txt as the step before left it, and the table is built
// from the settings the file finally holds.
int evaluate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Args a;
  std::vector<std::vector<std::string>> noises;
  CLI::App app(description(), kTool);
  addOptions(app, a, noises);
  // A status here means help was shown or parsing failed; it is returned as it is.
  if (const auto status = parseCommandLine(app, args, kTool, out, err)) return *status;
  if (const std::string bad = checkArgs(a, noises); !bad.empty()) return usageError(kTool, bad, err);
  std::string error;
  std::vector<std::string> classNames;
  if (!checkModelDir(a.modelDir, classNames, error)) {
    err << kTool << ": " << error << "\n";
    return kExitBadModels;
  }
  // Shared by the fold-only path and the fold after --tune, so both report the same way.
  auto fold = [&]() {
    FoldResult folded;
    if (!foldSpeechThreshold(a.modelDir, folded, error)) {
      err << kTool << ": " << error << "\n";
      return false;
    }
    err << kTool << ": speech threshold " << folded.folded << " moved into " << a.modelDir
        << folded.modelFile << "; thresholds speech 0, non-speech " << folded.thresholdNonspeech
        << " (Q10) written to " << a.modelDir << kParams << "\n";
    return true;
  };
  // With --fold and no speech, checkArgs has already made sure that --tune and --noise are absent
  // too.
  if (a.fold && a.speech.empty()) return fold() ? kExitOk : kExitBadModels;
  std::map<std::string, int> classIndex;
  for (std::size_t k = 0; k < classNames.size(); ++k) classIndex[classNames[k]] = static_cast<int>(k);
  // An unknown CLASS is a usage error, returned before any audio is loaded.
  for (const NoiseSpec& n : a.noises)
    if (!classIndex.count(n.className)) {
      return usageError(kTool, "the models have no background class '" + n.className + "'", err);
    }

  std::vector<int16_t> speech;
  if (!loadAll(a.speech, speech, error)) {
    err << kTool << ": " << error << "\n";
    return kExitBadAudio;
  }
  // The labels come from the clean speech once and serve every mixture. Mixing keeps the length
  // and frame positions, so frame f of any mixture is judged against label f.
  const std::vector<bool> labels = speechLabels(speech);
  std::size_t speechFrames = std::count(labels.begin(), labels.end(), true);
  if (speechFrames == 0) {
    err << kTool << ": the speech audio is silent\n";
    return kExitBadAudio;
  }
  std::vector<std::vector<int16_t>> noiseAudio;
  for (const NoiseSpec& n : a.noises) {
    noiseAudio.emplace_back();
    if (!loadAll(n.audio, noiseAudio.back(), error)) {
      err << kTool << ": " << error << "\n";
      return kExitBadAudio;
    }
  }

  // One mixture to score. noise equal to a.noises.size() stands for the clean condition.
  struct Condition {
    std::size_t noise;  // index into a.noises; a.noises.size() for clean speech
    double snr;
    std::vector<int16_t> mix;
    std::size_t clipped = 0;
  };
  std::vector<Condition> conditions;
  for (std::size_t n = 0; n < a.noises.size(); ++n)
    for (double snr : a.snrs) {
      // Finite SNRs only. The clean condition is added once below, however many backgrounds there
      // are, since it does not depend on one.
      if (std::isinf(snr)) continue;
      Condition c{n, snr, {}, 0};
      c.mix = mixAtSnr(speech, labels, noiseAudio[n], a.speechDb, snr, c.clipped);
      conditions.push_back(std::move(c));
    }
  if (std::any_of(a.snrs.begin(), a.snrs.end(), [](double s) { return std::isinf(s); })) {
    Condition c{a.noises.size(), kCleanSnr, {}, 0};
    c.mix = mixAtSnr(speech, labels, {}, a.speechDb, kCleanSnr, c.clipped);
    // The clean condition goes first, so the table starts with it.
    conditions.insert(conditions.begin(), std::move(c));
  }

  // For each weight in kAlphas, a trial parameter file that sets only the weight drives the engine
  // over all mixtures, the ratios of all of them are pooled with their labels, and
  // chooseThresholds picks the thresholds. The weight whose best score is strictly highest wins.
  if (a.tune) {
    // The smoothing weight and the thresholds together: for each weight the
    // best thresholds, then the weight whose best is best.
    AudioClassifierTuning tuning;
    audioClassifierTuningDefaults(&tuning);
    {
      ClassifierFileError fileError{};
      std::unique_ptr<ClassifierFileError, ErrorClear> clear(&fileError);
      audioClassifierReadParams(&tuning, a.modelDir.c_str(), kParams, &fileError);
    }
    const std::string trial = "params.tuning.txt";
    Thresholds best;
    float bestAlpha = tuning.alpha;
    double bestScore = -1.0;
    for (float alpha : kAlphas) {
      modelio::TuningValues values;
      values.alpha = alpha;
      std::vector<int32_t> llr;
      std::vector<bool> lab;
      try {
        modelio::writeParamFile(a.modelDir + trial, values);
      } catch (const std::exception& e) {
        err << kTool << ": " << e.what() << "\n";
        return kExitBadOutput;
      }
      Progress progress(err, "alpha " + std::to_string(alpha).substr(0, 4) + " conditions",
                        static_cast<long>(conditions.size()), isTerminal(err));
      for (const Condition& c : conditions) {
        progress.update(static_cast<long>(&c - conditions.data()));
        const FrameDecisions d = runEngine(a.modelDir, c.mix, trial);
        llr.insert(llr.end(), d.smoothedLlr.begin(), d.smoothedLlr.end());
        // Each run yields one ratio per whole frame, and the labels are cut to that count, so
        // ratio and label stay paired across the concatenation.
        lab.insert(lab.end(), labels.begin(), labels.begin() + static_cast<long>(d.smoothedLlr.size()));
      }
      progress.finish(static_cast<long>(conditions.size()), "");
      const Thresholds t = chooseThresholds(llr, lab, a.tuneFor);
      err << kTool << ": alpha " << alpha << ": speech threshold " << t.speech
          << ", balanced accuracy " << t.balancedAccuracy << ", accuracy " << t.accuracy << "\n";
      const double score = a.tuneFor == TuneFor::kAccuracy ? t.accuracy : t.balancedAccuracy;
      if (score > bestScore) {
        bestScore = score;
        best = t;
        bestAlpha = alpha;
      }
    }
    // The trial file is removed once all weights are run.
    std::remove((a.modelDir + trial).c_str());
    modelio::TuningValues values;
    values.thresholdSpeech = best.speech;
    values.thresholdNonspeech = best.nonspeech;
    values.alpha = bestAlpha;
    values.dBOffset = tuning.dB_offset;
    // Only the four tuning values are written, so params.txt afterwards holds no cue or operating
    // points until the later steps add them.
    try {
      modelio::writeParamFile(a.modelDir + kParams, values);
    } catch (const std::exception& e) {
      err << kTool << ": " << e.what() << "\n";
      return kExitBadOutput;
    }
    err << kTool << ": alpha " << bestAlpha << ", thresholds speech " << best.speech
        << ", non-speech " << best.nonspeech << " (Q10) written to " << a.modelDir << kParams << "\n";
  }
  // The fold runs after --tune, so it moves the threshold just chosen.
  if (a.fold && !fold()) return kExitBadModels;

  // The streams the level cue and the operating points are chosen on: the
  // engine's smoothed ratios with the thresholds and smoothing of values but
  // without the cue (which does not change them), and the frame levels, over
  // the mixtures, every background alone at the levels it has under speech
  // and, with --dense-pauses, the speech-dense track in every background.
  const auto cueStreams = [&](const modelio::TuningValues& values, std::vector<CueStream>& streams) {
    const std::string trial = "params.tuning.txt";
    try {
      modelio::writeParamFile(a.modelDir + trial, values);
    } catch (const std::exception& e) {
      err << kTool << ": " << e.what() << "\n";
      return kExitBadOutput;
    }
    auto addStream = [&](const std::vector<int16_t>& pcm, const std::vector<bool>& streamLabels) {
      streams.push_back({runEngine(a.modelDir, pcm, trial).smoothedLlr, frameLevels(pcm), streamLabels});
      // The labels are padded with false up to the frame count, so a background alone passed with
      // empty labels counts every frame as non-speech.
      streams.back().labels.resize(streams.back().llr.size(), false);
    };
    for (const Condition& c : conditions) addStream(c.mix, labels);
    for (std::size_t n = 0; n < a.noises.size(); ++n)
      for (double snr : a.snrs) {
        if (std::isinf(snr)) continue;
        std::size_t clipped = 0;
        addStream(atLevel(noiseAudio[n], a.speechDb - snr, clipped), {});
      }
    // Speech that fills most of the time too, so that a reference following
    // the typical level cannot win by cutting the speech of a busy talker.
    if (a.densePauseFrames >= 0) {
      std::vector<bool> denseLabels;
      const std::vector<int16_t> dense = cutPauses(speech, labels, a.densePauseFrames, denseLabels);
      for (const Condition& c : conditions) {
        std::size_t clipped = 0;
        // The dense track is mixed afresh for each condition: clean gets an empty noise, which
        // mixAtSnr ignores since its gain is 0.
        addStream(mixAtSnr(dense, denseLabels, c.noise < a.noises.size() ? noiseAudio[c.noise] : std::vector<int16_t>{},
                           a.speechDb, c.snr, clipped),
                  denseLabels);
      }
    }
    std::remove((a.modelDir + trial).c_str());
    return kExitOk;
  };

  if (a.tuneCue) {
    // The level cue on top of the smoothing and thresholds params.txt holds
    // (after --tune and --fold, when given): the engine's smoothed ratios
    // without the cue, replayed through the cue for each candidate setting
    // (cue_tuning.h), over the mixtures, every background alone at the levels
    // it has under speech and, with --dense-pauses, the speech-dense track in
    // every background. The threshold stays: the gate only takes frames away
    // and the hangover only adds them after speech. The smoothing is chosen
    // again with the cue, as --tune chooses it: the hangover and the level
    // weight hold what the smoothing held alone, and a ratio that follows the
    // speech more closely then scores better.
    const AudioClassifierTuning tuning = readSettings(a.modelDir).tuning;
    modelio::TuningValues values = tuningValues(tuning);
    CueChoice cue;
    double bestScore = -1.0;
    // For each weight a new set of streams is run through the engine and chooseCue searches the
    // cue on them. The cue choice and weight with the strictly highest score are kept.
    for (float alpha : kAlphas) {
      modelio::TuningValues trial = values;
      trial.alpha = alpha;
      std::vector<CueStream> streams;
      if (const int status = cueStreams(trial, streams)) return status;
      const CueChoice choice = chooseCue(streams, tuning.thresholdSpeech, a.tuneFor);
      const double score = a.tuneFor == TuneFor::kAccuracy ? choice.accuracy : choice.balancedAccuracy;
      err << kTool << ": alpha " << alpha << " with the level cue: balanced accuracy " << choice.balancedAccuracy
          << ", accuracy " << choice.accuracy << "\n";
      if (score > bestScore) {
        bestScore = score;
        cue = choice;
        values.alpha = alpha;
      }
    }
    // The chosen weight is already in values. The cue keys are added here, and the file is written
    // with tuning and cue only.
    setCueValues(values, cue.settings);
    try {
      modelio::writeParamFile(a.modelDir + kParams, values);
    } catch (const std::exception& e) {
      err << kTool << ": " << e.what() << "\n";
      return kExitBadOutput;
    }
    err << kTool << ": speech threshold " << cue.threshold << " (Q10), alpha " << *values.alpha
        << "; balanced accuracy " << cue.balancedAccuracy
        << ", accuracy " << cue.accuracy << " (mixtures, backgrounds alone"
        << (a.densePauseFrames >= 0 ? ", dense speech" : "") << "), written to " << a.modelDir << kParams << "\n"
        << kTool << ": " << cueText(cue.settings);
  }

  if (a.tuneSensitivity) {
    // The operating points on top of everything params.txt holds: replayed
    // through the cue for every shift of the thresholds (cue_tuning.h), then
    // each level checked on the engine itself.
    const Settings settings = readSettings(a.modelDir);
    const AudioClassifierTuning& tuning = settings.tuning;
    const LevelCueSettings& cue = settings.cue;
    modelio::TuningValues values = tuningValues(tuning);
    std::vector<CueStream> streams;
    if (const int status = cueStreams(values, streams)) return status;
    const std::vector<SensitivityPoint> points = chooseSensitivity(streams, tuning.thresholdSpeech, cue);
    setCueValues(values, cue);
    // The sum is taken in 64 bits and clamped, so 2147483000 shifted by 1000 becomes INT32_MAX
    // instead of wrapping.
    const auto shifted = [](int32_t threshold, int32_t shift) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{threshold} + shift, INT32_MIN, INT32_MAX));
    };
    for (std::size_t k = 0; k < points.size(); ++k)
      values.sensitivity[k] = modelio::TuningValues::OperatingPoint{shifted(tuning.thresholdSpeech, points[k].shift),
                                                                     shifted(tuning.thresholdNonspeech, points[k].shift)};
    try {
      // The points are written before the engine check, so the check below runs the engine on the
      // file it will keep.
      modelio::writeParamFile(a.modelDir + kParams, values);
    } catch (const std::exception& e) {
      err << kTool << ": " << e.what() << "\n";
      return kExitBadOutput;
    }
    // The engine at each level over the mixtures and the backgrounds alone:
    // speech frames and false alarms may only fall from one level to the next.
    std::vector<std::size_t> speechCalled(points.size(), 0), falseAlarms(points.size(), 0);
    for (std::size_t k = 0; k < points.size(); ++k) {
      const auto level = static_cast<int32_t>(k);
      for (const Condition& c : conditions) {
        // Every condition is run on the engine at this level. A false alarm is a frame called
        // speech that is labelled non-speech.
        const FrameDecisions d = runEngine(a.modelDir, c.mix, kParams, level);
        for (std::size_t f = 0; f < d.speech.size(); ++f) {
          speechCalled[k] += d.speech[f];
          falseAlarms[k] += d.speech[f] && !labels[f];
        }
      }
      for (std::size_t n = 0; n < a.noises.size(); ++n)
        for (double snr : a.snrs) {
          if (std::isinf(snr)) continue;
          std::size_t clipped = 0;
          const FrameDecisions d = runEngine(a.modelDir, atLevel(noiseAudio[n], a.speechDb - snr, clipped), kParams, level);
          // In a background alone every frame called speech is a false alarm, settle frames
          // included, the same way at every level.
          for (bool said : d.speech) {
            speechCalled[k] += said;
            falseAlarms[k] += said;
          }
        }
      err << kTool << ": sensitivity " << k << ": thresholds moved by " << points[k].shift
          << " (Q10); tuning streams: recall " << points[k].recall << ", false alarms " << points[k].falseAlarms
          << "; engine: " << speechCalled[k] << " frames called speech, " << falseAlarms[k] << " false alarms\n";
      // Each level must call no more frames speech and raise no more false alarms than the level
      // before. The first violation stops the tool, with params.txt left as written.
      if (k > 0 && (speechCalled[k] > speechCalled[k - 1] || falseAlarms[k] > falseAlarms[k - 1])) {
        err << kTool << ": sensitivity " << k << " calls more frames speech or raises more false alarms than "
            << k - 1 << " on the engine; " << a.modelDir << kParams << " keeps the points for inspection\n";
        return kExitInternal;
      }
    }
    err << kTool << ": sensitivity points written to " << a.modelDir << kParams << "\n";
  }

  // Read after every step, so the table describes the settings the model directory now holds.
  const Settings settings = readSettings(a.modelDir);
  const AudioClassifierTuning& tuning = settings.tuning;
  const LevelCueSettings& cue = settings.cue;
  const AudioClassifierSensitivity& points = settings.points;

  // Every condition is scored for the engine and, on the same audio, for the
  // WebRTC detector in modes 3 and 2 (its 10 ms decisions mapped onto our
  // 16 ms frames by mapDecisionsToFrames).
  const bool webrtc = webRtcVadAvailable();
  constexpr int kDetectors = 3;  // ours, WebRTC mode 3, WebRTC mode 2
  auto decide = [&](const std::vector<int16_t>& pcm, const FrameDecisions& d) {
    std::vector<std::vector<bool>> calls{d.speech};
    for (int mode : {3, 2})
      calls.push_back(webrtc ? mapDecisionsToFrames(webRtcVad10ms(pcm, mode), d.speech.size())
                             : std::vector<bool>{});
    return calls;
  };
  // "a / b / c" of the three detectors, "–" where one did not run.
  auto three = [&](const std::size_t (&part)[kDetectors], std::size_t whole) {
    std::string cell;
    for (int k = 0; k < kDetectors; ++k) {
      if (k) cell += " / ";
      cell += k == 0 || webrtc ? pct(part[k], whole) : std::string("–");
    }
    return cell;
  };

  std::ostringstream table;
  table << "Speech: " << speech.size() / kFrameLen << " frames of 16 ms, " << speechFrames
        << " labelled speech (clean frame energy within 40 dB of the loudest frame), active speech level "
        << a.speechDb << " dBFS; noise level set by its overall RMS.\n"
        << "Thresholds (Q10): speech " << tuning.thresholdSpeech << ", non-speech "
        << tuning.thresholdNonspeech << "; alpha " << tuning.alpha << ".\n"
        << cueText(cue)
        << "Each cell \"ours / WebRTC 3 / WebRTC 2\": the WebRTC voice activity detector in modes 3 and 2 "
           "on the same 8 kHz audio, a 16 ms frame taking the 10 ms decision that covers most of it"
        << (webrtc ? "" : " (not built into this tool: –)") << ".\n\n"
        << "| background | SNR dB | accuracy % | speech recall % | false alarms % | named right % |\n"
        << "|---|---|---|---|---|---|\n";
  // confusion[noise][class] over frames labelled and judged non-speech, all SNRs.
  std::vector<std::vector<std::size_t>> confusion(a.noises.size(), std::vector<std::size_t>(classNames.size(), 0));
  // Per background (a.noises.size(): clean speech): summed accuracy (frames
  // right, frames) of each detector over its conditions.
  struct Group {
    std::size_t right[kDetectors] = {};
    std::size_t frames = 0;
    int conditions = 0;
    std::size_t aloneCalled[kDetectors] = {};
    std::size_t aloneFrames = 0, aloneNamed = 0, aloneJudged = 0;
    std::size_t aloneBlocks = 0, aloneBlocksNamed = 0;
  };
  std::vector<Group> groups(a.noises.size() + 1);
  Group all;
  std::size_t totalClipped = 0;
  Progress progress(err, "evaluating conditions", static_cast<long>(conditions.size()), isTerminal(err));
  for (const Condition& c : conditions) {
    progress.update(static_cast<long>(&c - conditions.data()));
    // Runs on the table's params.txt at the default level.
    const FrameDecisions d = runEngine(a.modelDir, c.mix);
    const std::vector<std::vector<bool>> calls = decide(c.mix, d);
    std::size_t right[kDetectors] = {}, hits[kDetectors] = {}, falseAlarms[kDetectors] = {};
    std::size_t nonspeech = 0, judgedNonspeech = 0, named = 0;
    for (std::size_t f = 0; f < d.speech.size(); ++f) {
      const bool isSpeech = labels[f];
      nonspeech += !isSpeech;
      for (int k = 0; k < kDetectors; ++k) {
        if (calls[k].empty()) continue;
        const bool said = calls[k][f];
        (isSpeech ? hits[k] : falseAlarms[k]) += said;
        right[k] += said == isSpeech;
      }
      if (!isSpeech && d.backgroundClass[f] >= 0) {
        // The clean condition counts frames judged non-speech, but has no expected class, so its
        // named cell prints a dash.
        ++judgedNonspeech;
        if (c.noise < a.noises.size()) {
          ++confusion[c.noise][d.backgroundClass[f]];
          // classIndex holds every className, since evaluate checked each one against the models,
          // so this lookup adds no entry.
          named += d.backgroundClass[f] == classIndex[a.noises[c.noise].className];
        }
      }
    }
    Group& g = groups[c.noise];
    for (int k = 0; k < kDetectors; ++k) g.right[k] += right[k];
    g.frames += d.speech.size();
    ++g.conditions;
    totalClipped += c.clipped;
    const bool clean = c.noise == a.noises.size();
    // Recall is taken over speechFrames, the speech frames of the clean labels, the same in every
    // condition.
    table << "| " << (clean ? std::string("none") : a.noises[c.noise].type) << " | " << snrText(c.snr)
          << " | " << three(right, d.speech.size()) << " | " << three(hits, speechFrames) << " | "
          << three(falseAlarms, nonspeech) << " | "
          << (clean ? std::string("–") : pct(named, judgedNonspeech)) << " |\n";
  }
  progress.finish(static_cast<long>(conditions.size()), "");

  // Each background alone, at the level it has under speech at every SNR: the
  // frames called speech are false alarms. The first frames, while the
  // engine's filters and smoothing start from zero, are not counted.
  constexpr std::size_t kSettleFrames = 30;
  // The classifying tool's default block (63 frames, about a second).
  constexpr std::size_t kReportBlockFrames = 63;
  table << "\nEach background alone (its whole stretch, at the level it has below speech at "
           "each SNR; the first "
        << kSettleFrames << " frames not counted):\n\n"
        << "| background | level dBFS | frames called speech % | named right % (frames) | named right % (blocks) |\n"
        << "|---|---|---|---|---|\n";
  for (std::size_t n = 0; n < a.noises.size(); ++n)
    for (double snr : a.snrs) {
      if (std::isinf(snr)) continue;
      std::size_t clipped = 0;
      const std::vector<int16_t> alone = atLevel(noiseAudio[n], a.speechDb - snr, clipped);
      totalClipped += clipped;
      const FrameDecisions d = runEngine(a.modelDir, alone);
      const std::vector<std::vector<bool>> calls = decide(alone, d);
      std::size_t called[kDetectors] = {}, frames = 0, judged = 0, named = 0;
      // Frames before kSettleFrames are not counted. A stream of no more frames than that counts
      // none, and its cells print a dash.
      for (std::size_t f = kSettleFrames; f < d.speech.size(); ++f) {
        ++frames;
        for (int k = 0; k < kDetectors; ++k)
          if (!calls[k].empty()) called[k] += calls[k][f];
        if (d.backgroundClass[f] >= 0) {
          ++judged;
          named += d.backgroundClass[f] == classIndex[a.noises[n].className];
        }
      }
      // What a listener reads off the classifying tool: each whole block's
      // leading class (blocks with no frame judged non-speech name none and
      // count as wrong).
      std::size_t blocks = 0, blocksNamed = 0;
      // Only whole blocks after the settle frames count. With 200 frames, blocks start at 30 and
      // 93; the one at 156 would end at 219, so there are 2.
      for (std::size_t f = kSettleFrames; f + kReportBlockFrames <= d.speech.size(); f += kReportBlockFrames) {
        ++blocks;
        // A block that names no class returns -1, which matches no index, so it counts as wrong.
        blocksNamed += blockLeadingClass(d, f, kReportBlockFrames) == classIndex[a.noises[n].className];
      }
      Group& g = groups[n];
      for (int k = 0; k < kDetectors; ++k) g.aloneCalled[k] += called[k];
      g.aloneFrames += frames;
      g.aloneJudged += judged;
      g.aloneNamed += named;
      g.aloneBlocks += blocks;
      g.aloneBlocksNamed += blocksNamed;
      // The overall block counts are summed here, while the overall accuracy is summed per
      // background in the loop below.
      all.aloneBlocks += blocks;
      all.aloneBlocksNamed += blocksNamed;
      std::ostringstream level;
      level << a.speechDb - snr;
      table << "| " << a.noises[n].type << " | " << level.str() << " | " << three(called, frames) << " | "
            << pct(named, judged) << " | " << pct(blocksNamed, blocks) << " |\n";
    }

  // Per background over its SNRs, and over every condition.
  table << "\nPer background, all SNRs together:\n\n"
        << "| background | accuracy % (with speech) | frames called speech % (alone) | named right % (alone, "
           "frames) | named right % (alone, blocks) |\n"
        << "|---|---|---|---|---|\n";
  // The clean group is the last index and gets a dash in every alone column. A group with no
  // condition, such as clean when no clean SNR was given, is left out.
  for (std::size_t n = 0; n <= a.noises.size(); ++n) {
    const Group& g = groups[n];
    if (g.conditions == 0) continue;
    // all.right and all.frames are summed only here, so the level table below, which reuses all at
    // the default level, must come after this loop.
    for (int k = 0; k < kDetectors; ++k) all.right[k] += g.right[k];
    all.frames += g.frames;
    const bool clean = n == a.noises.size();
    table << "| " << (clean ? std::string("none") : a.noises[n].type) << " | " << three(g.right, g.frames)
          << " | " << (clean ? std::string("–") : three(g.aloneCalled, g.aloneFrames)) << " | "
          << (clean ? std::string("–") : pct(g.aloneNamed, g.aloneJudged)) << " | "
          << (clean ? std::string("–") : pct(g.aloneBlocksNamed, g.aloneBlocks)) << " |\n";
  }
  table << "| all conditions | " << three(all.right, all.frames) << " | | | " << pct(all.aloneBlocksNamed, all.aloneBlocks)
        << " |\n";

  // given has bit k set for each level k that params.txt defines. The rows are the default
  // thresholds first, then each given level in order.
  if (points.given != 0) {
    // Every operating point of the model set over the same conditions, and
    // beside them the WebRTC detector's modes on the same audio: frames called
    // speech, frames decided right, and false alarms (frames labelled
    // non-speech called speech) per background over its SNRs; "alone": the
    // frames of every background alone called speech.
    struct Row {
      std::string name;
      std::size_t called = 0, right = 0, frames = 0, aloneCalled = 0, aloneFrames = 0;
      std::vector<std::size_t> falseAlarms, nonspeech;
    };
    const std::size_t groupCount = a.noises.size() + 1;
    std::vector<Row> rows;
    const auto newRow = [&](const std::string& name) {
      Row r;
      r.name = name;
      r.falseAlarms.assign(groupCount, 0);
      r.nonspeech.assign(groupCount, 0);
      return r;
    };
    std::vector<Row> webrtcRows = {newRow("WebRTC mode 3"), newRow("WebRTC mode 2")};
    std::vector<int32_t> levels = {AUDIO_CLASSIFIER_SENSITIVITY_TUNED};
    for (int32_t k = 0; k < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS; ++k)
      if ((points.given >> k) & 1) levels.push_back(k);
    // A null frameLabels marks a background alone: its frames count only toward the alone share.
    // Otherwise frames count toward the mixture totals, with false alarms and non-speech frames
    // per background group.
    const auto count = [&](Row& r, const std::vector<bool>& said, const std::vector<bool>* frameLabels,
                           std::size_t group, std::size_t from) {
      for (std::size_t f = from; f < said.size(); ++f) {
        if (frameLabels == nullptr) {
          ++r.aloneFrames;
          r.aloneCalled += said[f];
          continue;
        }
        const bool isSpeech = (*frameLabels)[f];
        ++r.frames;
        r.called += said[f];
        r.right += said[f] == isSpeech;
        r.nonspeech[group] += !isSpeech;
        r.falseAlarms[group] += said[f] && !isSpeech;
      }
    };
    for (const int32_t level : levels) {
      Row r = newRow(level == AUDIO_CLASSIFIER_SENSITIVITY_TUNED ? std::string("default (params.txt thresholds)")
                                                                  : "sensitivity " + std::to_string(level));
      // WebRTC does not depend on the engine's level, so its two rows are counted only on the
      // first pass, with the frame count taken from that pass.
      const bool first = level == levels.front();
      for (const Condition& c : conditions) {
        const FrameDecisions d = runEngine(a.modelDir, c.mix, kParams, level);
        count(r, d.speech, &labels, c.noise, 0);
        if (first && webrtc)
          for (int m = 0; m < 2; ++m)
            count(webrtcRows[static_cast<std::size_t>(m)], mapDecisionsToFrames(webRtcVad10ms(c.mix, m == 0 ? 3 : 2), d.speech.size()),
                  &labels, c.noise, 0);
      }
      for (std::size_t n = 0; n < a.noises.size(); ++n)
        for (double snr : a.snrs) {
          if (std::isinf(snr)) continue;
          std::size_t clipped = 0;
          const std::vector<int16_t> alone = atLevel(noiseAudio[n], a.speechDb - snr, clipped);
          const FrameDecisions d = runEngine(a.modelDir, alone, kParams, level);
          // Background-alone streams skip the settle frames, as in the table above.
          count(r, d.speech, nullptr, n, kSettleFrames);
          if (first && webrtc)
            for (int m = 0; m < 2; ++m)
              count(webrtcRows[static_cast<std::size_t>(m)],
                    mapDecisionsToFrames(webRtcVad10ms(alone, m == 0 ? 3 : 2), d.speech.size()), nullptr, n,
                    kSettleFrames);
        }
      rows.push_back(std::move(r));
    }
    if (webrtc) rows.insert(rows.end(), webrtcRows.begin(), webrtcRows.end());
    table << "\nOperating points (sensitivity 0: fewest missed words ... 3: fewest false alarms) over every "
             "condition above: frames called speech and decided right (all mixtures), false alarms per "
             "background with speech (all SNRs) and frames called speech in the backgrounds alone:\n\n"
          << "| operating point | speech frames % | accuracy % |";
    // A false-alarm column appears only for groups whose default row has non-speech frames. The
    // header, the rule and every row apply the same test, so the columns line up.
    for (std::size_t g = 0; g < groupCount; ++g)
      if (rows.front().nonspeech[g] > 0)
        table << " false alarms " << (g == a.noises.size() ? std::string("none") : a.noises[g].type) << " % |";
    table << " alone % |\n|---|---|---|";
    for (std::size_t g = 0; g < groupCount; ++g)
      if (rows.front().nonspeech[g] > 0) table << "---|";
    table << "---|\n";
    for (const Row& r : rows) {
      table << "| " << r.name << " | " << pct(r.called, r.frames) << " | " << pct(r.right, r.frames) << " |";
      for (std::size_t g = 0; g < groupCount; ++g)
        if (rows.front().nonspeech[g] > 0) table << " " << pct(r.falseAlarms[g], r.nonspeech[g]) << " |";
      table << " " << pct(r.aloneCalled, r.aloneFrames) << " |\n";
    }
    table << "\nThresholds (Q10, speech / non-speech) of the points:";
    for (int32_t k = 0; k < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS; ++k)
      if ((points.given >> k) & 1)
        table << " " << k << ": " << points.thresholdSpeech[k] << " / " << points.thresholdNonspeech[k] << ";";
    table << " default: " << tuning.thresholdSpeech << " / " << tuning.thresholdNonspeech << ".\n";
  }

  // Frames decided right by each detector over every condition of a speech
  // track (its labels) at an active level of speechDb.
  auto allConditions = [&](const std::vector<int16_t>& track, const std::vector<bool>& trackLabels,
                           double speechDb, std::vector<Group>& byNoise) {
    byNoise.assign(a.noises.size() + 1, Group{});
    for (const Condition& c : conditions) {
      std::size_t clipped = 0;
      const std::vector<int16_t> mix = mixAtSnr(
          track, trackLabels, c.noise < a.noises.size() ? noiseAudio[c.noise] : std::vector<int16_t>{}, speechDb,
          c.snr, clipped);
      const FrameDecisions d = runEngine(a.modelDir, mix);
      const std::vector<std::vector<bool>> calls = decide(mix, d);
      Group& g = byNoise[c.noise];
      for (std::size_t f = 0; f < d.speech.size(); ++f)
        for (int k = 0; k < kDetectors; ++k)
          if (!calls[k].empty()) g.right[k] += calls[k][f] == trackLabels[f];
      g.frames += d.speech.size();
      ++g.conditions;
    }
    Group total;
    for (const Group& g : byNoise) {
      for (int k = 0; k < kDetectors; ++k) total.right[k] += g.right[k];
      total.frames += g.frames;
    }
    return total;
  };

  if (!a.levels.empty()) {
    // The same conditions with the speech louder or quieter: a detector that
    // judges by relative level keeps its accuracy, one with absolute
    // thresholds does not.
    table << "\nMean accuracy over every condition above (same SNRs) at other speech levels:\n\n"
          << "| speech level dBFS | accuracy % |\n|---|---|\n";
    std::vector<double> levels = a.levels;
    // The default level is always included, so each table shows its reference row. Sorting orders
    // the rows from quiet to loud.
    if (std::find(levels.begin(), levels.end(), a.speechDb) == levels.end()) levels.push_back(a.speechDb);
    std::sort(levels.begin(), levels.end());
    for (double level : levels) {
      std::vector<Group> byNoise;
      // At the default level, the totals from the per-background loop above are reused instead of
      // running everything again. Equality is exact, so only the value given to --speech-level
      // matches.
      const Group total = level == a.speechDb ? all : allConditions(speech, labels, level, byNoise);
      std::ostringstream l;
      l << level;
      table << "| " << l.str() << " | " << three(total.right, total.frames) << " |\n";
    }
  }

  if (a.densePauseFrames >= 0) {
    // Speech that fills most of the time: every pause cut to its first
    // frames, so a reference level that follows the typical level sits at the
    // speech itself.
    std::vector<bool> denseLabels;
    // The pauses are cut as in cueStreams, so the table scores the same dense track that
    // --tune-cue and --tune-sensitivity used.
    const std::vector<int16_t> dense = cutPauses(speech, labels, a.densePauseFrames, denseLabels);
    const auto denseSpeech = static_cast<std::size_t>(std::count(denseLabels.begin(), denseLabels.end(), true));
    std::vector<Group> byNoise;
    const Group total = allConditions(dense, denseLabels, a.speechDb, byNoise);
    table << "\nSpeech-dense track: every pause cut to at most " << a.densePauseFrames << " frames ("
          << pct(denseSpeech, denseLabels.size()) << " % of " << denseLabels.size()
          << " frames labelled speech), at " << a.speechDb << " dBFS, same backgrounds and SNRs:\n\n"
          << "| background | accuracy % |\n|---|---|\n";
    for (std::size_t n = 0; n <= a.noises.size(); ++n) {
      // As above, groups without a condition are left out.
      if (byNoise[n].conditions == 0) continue;
      table << "| " << (n == a.noises.size() ? std::string("none") : a.noises[n].type) << " | "
            << three(byNoise[n].right, byNoise[n].frames) << " |\n";
    }
    table << "| all conditions | " << three(total.right, total.frames) << " |\n";
  }

  // Each cell is a share of its row's total. A background with no frame judged non-speech prints
  // dashes across its row.
  table << "\nBackground class named for the frames labelled non-speech and judged non-speech, "
           "all SNRs together (% of each row):\n\n| background | expected |";
  for (const std::string& n : classNames) table << " " << n << " |";
  table << "\n|---|---|";
  for (std::size_t k = 0; k < classNames.size(); ++k) table << "---|";
  table << "\n";
  for (std::size_t n = 0; n < a.noises.size(); ++n) {
    std::size_t total = 0;
    for (std::size_t v : confusion[n]) total += v;
    table << "| " << a.noises[n].type << " | " << a.noises[n].className << " |";
    for (std::size_t v : confusion[n]) table << " " << pct(v, total) << " |";
    table << "\n";
  }
  // The total covers the mixtures and the backgrounds alone, not the remixes for the level or
  // dense tables.
  if (totalClipped > 0) table << "\n" << totalClipped << " mixed samples were clipped to the int16 range.\n";

  // The table is printed in full before the file is tried, so a failed --table write still leaves
  // the output on out.
  out << table.str();
  if (!a.table.empty()) {
    std::ofstream f(a.table);
    f << table.str();
    // The stream's state after writing covers both a file that would not open and a failed write.
    if (!f) {
      err << kTool << ": cannot write " << a.table << "\n";
      return kExitBadOutput;
    }
  }
  return kExitOk;
}

}  // namespace

// Only EngineRefused is caught; it is thrown by runEngine when the engine will not open with a
// parameter file or lacks a sensitivity level. Every other exception propagates to the caller.
int runEvaluate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return evaluate(args, out, err);
  } catch (const EngineRefused& e) {
    // The check before found nothing wrong, but the engine still refused
    // (a parameter file for tuning it could not take, memory).
    err << kTool << ": " << e.what() << "\n";
    return kExitModelsRefused;
  }
}

}  // namespace tarnel::tools
