// Argument parsing, audio loading, training and writing for tarnel-train.
// All audio is read and turned into features before any training starts, so a
// bad file fails the run at once instead of after minutes of EM.
#include "trainer_cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "audio_io/audio_io.h"
#include "discriminative.h"
#include "fixed_point_model.h"
#include "frame_features.h"
#include "modelio/model_writer.h"
#include "tool_support/cli.h"
#include "tool_support/exit_status.h"
#include "tool_support/progress.h"

namespace tarnel::tools {
namespace {

namespace fs = std::filesystem;

// The engine smooths Q10 ratios with 32-bit products of Q14 weights: a
// smoothed ratio above 2^31 / 16384 Q10 units (128 nats) wraps.
constexpr double kMaxSmoothedLlrNats = 128.0;

struct ModelSpec {
  std::string name;  // class name, or "speech", "nonspeech", "background"
  std::string file;  // GMM model file written
  std::vector<std::string> audio;
  int numMix = 0;
};

struct Config {
  std::string outDir;
  std::vector<std::string> speech;
  std::vector<std::string> nonspeech;
  std::vector<std::string> pauses;  // pairs: clean speech, the same speech as recorded
  std::vector<std::pair<std::string, std::vector<std::string>>> classes;
  std::vector<std::string> background;
  int mixtures = 8;
  int backgroundMixtures = 16;
  std::uint64_t seed = 1;
  int threads = 0;  // 0: one per hardware thread
  int iterations = 60;
  int skipFrames = 8;
  long maxFrames = 0;
  double outlierWeight = 0.01;
  int discriminativeIterations = 0;
  double discriminativeRate = 0.01;
  double discriminativeAlpha = 0.7;
  modelio::TuningValues tuning;
};

// Class names go into text files read token by token and into file names.
bool validClassName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

constexpr const char* kTool = "tarnel-train";

std::string description() {
  return "Trains the speech classifier (speech against non-speech) and the background\n"
         "classifier (one model per --class against a background model) and writes every\n"
         "file audioClassifierInit(DIR/, \"configModels_16s.txt\", \"params.txt\") reads.\n"
         "Without --class the set has no background classes: it tells speech from\n"
         "non-speech and reports levels, and names no background.\n"
         "AUDIO is any file libsndfile reads (any rate and channel count), or @LIST for\n"
         "the files named in LIST, one per line.\n";
}

std::string footer() {
  return "params.txt gets the thresholds given here, or none (the engine's defaults,\n"
         "which fit no trained set); tarnel-evaluate --models DIR --speech AUDIO...\n"
         "--noise TYPE CLASS AUDIO... --tune chooses them from held-out audio and writes them.\n"
         "\n"
         "exit status: 0 done; 1 internal error; 2 bad arguments; 4 unreadable or unusable\n"
         "audio; 6 output directory or a file in it not written; 7 a model could not be\n"
         "trained from the audio given; 8 out of memory.\n";
}

// Reads "--class NAME AUDIO..." occurrences into cfg; a message on a bad one.
std::string takeClasses(const std::vector<std::vector<std::string>>& given, Config& cfg) {
  for (const std::vector<std::string>& c : given) {
    const std::string& name = c.front();
    if (!validClassName(name)) return "class name '" + name + "' must be 1 to 32 letters, digits, '_' or '-'";
    for (const auto& known : cfg.classes)
      if (known.first == name) return "class '" + name + "' is given twice";
    if (c.size() < 2) return "--class " + name + " needs at least one audio file";
    cfg.classes.emplace_back(name, std::vector<std::string>(c.begin() + 1, c.end()));
  }
  return "";
}

void addOptions(CLI::App& app, Config& cfg, std::vector<std::vector<std::string>>& classes) {
  configureApp(app, footer());
  app.add_option("--out", cfg.outDir, "the model directory to write (made if missing)")
      ->type_name("DIR")
      ->required();
  addListOption(app, "--speech", cfg.speech, "speech recordings")->required();
  addListOption(app, "--nonspeech", cfg.nonspeech, "recordings without speech")->required();
  app.add_option("--class", classes,
                 "a background class and its recordings; give it once per class (none: a speech-only set)")
      ->expected(2, CLI::detail::expected_max_vector_size)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("NAME AUDIO...");
  addListOption(app, "--nonspeech-pauses", cfg.pauses,
                "speech with its pauses, in pairs CLEAN MIXED: the frames of MIXED that the energy of "
                "CLEAN (same length) labels non-speech (below 40 dB under its loudest frame) also train "
                "the non-speech model, with the front-end run over the whole file so that they carry "
                "what the filters keep of the words")
      ->type_name("CLEAN MIXED...");
  addListOption(app, "--background", cfg.background,
                "background model of the background classifier (default: the audio of every --class)");
  app.add_option("--mixtures", cfg.mixtures, "components per class model (default 8)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  app.add_option("--background-mixtures", cfg.backgroundMixtures,
                 "components of the two background models (default 16)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  app.add_option("--seed", cfg.seed, "random seed of the initialisation (default 1)")
      ->type_name("S")
      ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{1} << 62));
  app.add_option("--threads", cfg.threads,
                 "threads of EM's passes over the data (default 0: one per hardware thread); the "
                 "models are the same whatever the number")
      ->type_name("N")
      ->check(CLI::Range(0, 1024));
  app.add_option("--iterations", cfg.iterations, "EM iterations at most (default 60)")
      ->type_name("N")
      ->check(CLI::Range(1, 10000));
  app.add_option("--skip-frames", cfg.skipFrames,
                 "frames dropped at the start of each file while the feature filters settle (default 8)")
      ->type_name("N")
      ->check(CLI::Range(0, 100000));
  app.add_option("--max-frames", cfg.maxFrames, "feature vectors per model at most, evenly spread (0: all)")
      ->type_name("N")
      ->check(CLI::Range(0L, 1L << 40));
  app.add_option("--outlier-weight", cfg.outlierWeight,
                 "weight of the broad component shared by all models, which bounds the log-likelihood "
                 "ratios (default 0.01)")
      ->type_name("W")
      ->check(CLI::Validator(
          [](const std::string& v) {
            const double d = std::strtod(v.c_str(), nullptr);
            return d > 0.0 && d < 0.5 ? std::string() : "needs a number between 0 and 0.5 (both excluded)";
          },
          "", "open"));
  app.add_option("--discriminative", cfg.discriminativeIterations,
                 "then refine speech and non-speech together for N gradient steps on the logistic loss "
                 "of their smoothed log-likelihood ratio against the frame labels (the frames of --speech "
                 "and --nonspeech, and every frame of the MIXED recordings of --nonspeech-pauses), each "
                 "label weighted equally (default 0: the EM models as they are)")
      ->type_name("N")
      ->check(CLI::Range(0, 100000));
  app.add_option("--discriminative-rate", cfg.discriminativeRate,
                 "step size of that refinement (default 0.01)")
      ->type_name("R")
      ->check(numberFrom(1e-6, 1.0));
  app.add_option("--discriminative-alpha", cfg.discriminativeAlpha,
                 "smoothing weight of the ratio in that refinement, as the engine's alpha (default 0.7)")
      ->type_name("A")
      ->check(numberFrom(0.0, 0.99));
  constexpr int32_t kMaxQ10 = std::numeric_limits<int32_t>::max();
  app.add_option_function<int32_t>(
         "--threshold-speech", [&cfg](int32_t v) { cfg.tuning.thresholdSpeech = v; },
         "speech threshold written to params.txt, Q10 (absent: the engine's default)")
      ->type_name("Q10")
      ->check(CLI::Range(-kMaxQ10, kMaxQ10));
  app.add_option_function<int32_t>(
         "--threshold-nonspeech", [&cfg](int32_t v) { cfg.tuning.thresholdNonspeech = v; },
         "non-speech threshold written to params.txt, Q10 (absent: the engine's default)")
      ->type_name("Q10")
      ->check(CLI::Range(-kMaxQ10, kMaxQ10));
  app.add_option_function<float>(
         "--alpha", [&cfg](float v) { cfg.tuning.alpha = v; }, "smoothing weight written to params.txt, 0 to 1")
      ->type_name("A")
      ->check(numberFrom(0.0, 1.0));
  app.add_option_function<double>(
         "--db-offset", [&cfg](double v) { cfg.tuning.dBOffset = static_cast<float>(v); },
         "level offset written to params.txt, dB")
      ->type_name("DB")
      ->check(numberFrom(-1000.0, 1000.0));
}

// appendFeatures over the audio file at path, read a piece at a time: only
// the features are kept, never the file's samples. False with a message when
// the file cannot be read or holds no audio.
bool appendFileFeatures(const std::string& path, int skipFrames, FeatureMatrix& out, std::string& error) {
  AudioReader reader;
  if (!reader.open(path, kClassifierRate, nullptr, error)) return false;
  FeatureExtractor fe;
  std::vector<int16_t> frame(kFrameLen);
  int16_t features[kFeatureDim];
  double real[kFeatureDim];
  std::size_t fill = 0, samples = 0;
  long index = 0;
  for (;;) {
    const std::size_t got = reader.read(frame.data() + fill, frame.size() - fill, error);
    if (!error.empty()) return false;
    if (got == 0) break;
    samples += got;
    fill += got;
    if (fill < frame.size()) continue;
    fill = 0;
    fe.calc(frame.data(), features);
    if (index++ < skipFrames) continue;
    for (int d = 0; d < kFeatureDim; ++d) real[d] = features[d] / 1024.0;  // Q10 -> real
    out.append(real);
  }
  if (samples == 0) {
    error = "audio file '" + path + "' holds no audio";
    return false;
  }
  return true;
}

// Keeps at most maxFrames rows, evenly spread over the input (deterministic).
FeatureMatrix thin(const FeatureMatrix& in, long maxFrames) {
  if (maxFrames <= 0 || in.rows() <= static_cast<std::size_t>(maxFrames)) return in;
  FeatureMatrix out(in.dim());
  out.reserve(static_cast<std::size_t>(maxFrames));
  for (long k = 0; k < maxFrames; ++k)
    out.append(in.row(static_cast<std::size_t>(k) * in.rows() / static_cast<std::size_t>(maxFrames)));
  return out;
}

}  // namespace

std::string trainerUsage() {
  Config cfg;
  std::vector<std::vector<std::string>> classes;
  CLI::App app(description(), kTool);
  addOptions(app, cfg, classes);
  return helpText(app);
}

namespace {

// The output directory, checked before any audio is read or model trained:
// a file in its place, a directory that cannot be made or written to, fail
// the run at once instead of after minutes of EM. A directory this run made
// is removed again when the run fails, so a failed run leaves nothing behind.
class OutputDirectory {
 public:
  explicit OutputDirectory(std::string path) : path_(std::move(path)) {}
  ~OutputDirectory() {
    if (created_ && !kept_) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // Empty when the directory exists (or was made) and can be written to.
  std::string prepare() {
    std::error_code ec;
    const fs::file_status st = fs::status(path_, ec);
    if (fs::exists(st)) {
      if (!fs::is_directory(st)) return "--out " + path_ + " exists and is not a directory";
    } else {
      created_ = fs::create_directories(path_, ec);
      if (ec) return "cannot make the output directory " + path_ + ": " + ec.message();
    }
    if (access(path_.c_str(), W_OK | X_OK) != 0)
      return "cannot write into the output directory " + path_ + ": " + std::strerror(errno);
    return "";
  }
  void keep() { kept_ = true; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool created_ = false;
  bool kept_ = false;
};

// Model files an earlier run into the same directory may have left: class
// models of classes this run does not have, and a background model it does
// not use. The engine would never read them, but a reader of the directory
// would take them for part of the set.
std::vector<std::string> staleModelFiles(const fs::path& dir, const std::vector<std::string>& written) {
  std::vector<std::string> stale;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    const bool ours = name == "background_model.gmm" ||
                      (name.rfind("class_", 0) == 0 && name.size() > 10 && name.ends_with(".gmm"));
    if (ours && e.is_regular_file() && std::find(written.begin(), written.end(), name) == written.end())
      stale.push_back(name);
  }
  std::sort(stale.begin(), stale.end());
  return stale;
}

// g less its last component, weights as they are.
DiagGmm withoutLastComponent(const DiagGmm& g) {
  DiagGmm out = g;
  out.weights.pop_back();
  out.means.resize(out.means.size() - static_cast<std::size_t>(g.dim));
  out.variances.resize(out.variances.size() - static_cast<std::size_t>(g.dim));
  return out;
}

// Discriminative refinement of the speech and non-speech models (each with the
// broad component last, which stays as it is). Variances stay at least half
// the narrowest EM found in each dimension (and representable), and at most
// half the broad component's, which keeps it the widest and the ratio bound.
bool refinePair(const Config& cfg, const LabelledFrames& data, const OutlierComponent& outlier,
                DiagGmm& speechModel, DiagGmm& nonspeechModel,
                std::ostream& err) {
  DiscriminativeOptions options;
  options.iterations = cfg.discriminativeIterations;
  options.learningRate = cfg.discriminativeRate;
  options.alpha = cfg.discriminativeAlpha;
  options.frozenTail = 1;
  const int dim = speechModel.dim;
  options.varianceFloor.assign(static_cast<std::size_t>(dim), std::numeric_limits<double>::infinity());
  for (const DiagGmm* g : {&speechModel, &nonspeechModel})
    for (int m = 0; m + 1 < g->numMix(); ++m)
      for (int d = 0; d < dim; ++d)
        options.varianceFloor[d] = std::min(options.varianceFloor[d], 0.5 * g->variance(m)[d]);
  for (int d = 0; d < dim; ++d) {
    options.varianceFloor[d] = std::max(options.varianceFloor[d], kMinRepresentableVariance);
    options.varianceCeiling.push_back(0.5 * outlier.variance[d]);
  }
  Progress progress(err, "speech/non-speech refinement", options.iterations, isTerminal(err));
  std::ostringstream note;
  options.progress = [&](int it, int, double loss) {
    note.str("");
    note << "steps, loss " << loss;
    progress.update(it, note.str());
  };
  DiscriminativeResult result;
  std::string error;
  if (!trainDiscriminative(speechModel, nonspeechModel, data, options, result, error)) {
    progress.abandon();
    err << kTool << ": speech/non-speech refinement: " << error << "\n";
    return false;
  }
  progress.finish(options.iterations, note.str());
  err << "speech/non-speech refinement: logistic loss " << result.lossBefore << " -> " << result.lossAfter
      << " nats per frame (offset " << result.bias << ")\n";
  return true;
}

}  // namespace

int runTrainer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Config cfg;
  std::vector<std::vector<std::string>> givenClasses;
  CLI::App app(description(), kTool);
  addOptions(app, cfg, givenClasses);
  if (const auto status = parseCommandLine(app, args, kTool, out, err)) return *status;
  if (const std::string bad = takeClasses(givenClasses, cfg); !bad.empty()) return usageError(kTool, bad, err);
  if (cfg.pauses.size() % 2 != 0) return usageError(kTool, "--nonspeech-pauses needs pairs: CLEAN MIXED", err);

  OutputDirectory outDir(cfg.outDir);
  if (const std::string bad = outDir.prepare(); !bad.empty()) {
    err << kTool << ": " << bad << "\n";
    return kExitBadOutput;
  }

  // speech, nonspeech, the background classifier's background model (unless
  // the set has no classes and no --background: the non-speech model serves),
  // then one model per class.
  std::vector<ModelSpec> models;
  models.push_back({"speech", "speech.gmm", {}, cfg.mixtures});
  models.push_back({"nonspeech", "nonspeech.gmm", {}, cfg.backgroundMixtures});
  const bool ownBackground = !cfg.classes.empty() || !cfg.background.empty();
  if (ownBackground) models.push_back({"background", "background_model.gmm", {}, cfg.backgroundMixtures});
  const std::size_t firstClass = models.size();
  for (const auto& c : cfg.classes) models.push_back({c.first, "class_" + c.first + ".gmm", {}, cfg.mixtures});
  std::string error;
  bool ok = expandAudioArguments(cfg.speech, models[0].audio, error) &&
            expandAudioArguments(cfg.nonspeech, models[1].audio, error);
  for (std::size_t k = 0; ok && k < cfg.classes.size(); ++k)
    ok = expandAudioArguments(cfg.classes[k].second, models[firstClass + k].audio, error);
  if (ok && !cfg.background.empty()) ok = expandAudioArguments(cfg.background, models[2].audio, error);
  if (!ok) {
    err << kTool << ": " << error << "\n";
    return kExitBadAudio;
  }
  if (ownBackground && cfg.background.empty())
    for (std::size_t k = firstClass; k < models.size(); ++k)
      models[2].audio.insert(models[2].audio.end(), models[k].audio.begin(), models[k].audio.end());

  // Features of every model's audio, read once per file. With --discriminative
  // the files of the speech and non-speech models and the recordings of
  // --nonspeech-pauses (every frame, labelled by the clean signal's energy as
  // an evaluation labels them) are also kept file by file, in time order, for
  // the refinement, which follows the engine's smoothing through each file.
  const bool refine = cfg.discriminativeIterations > 0;
  std::vector<FeatureMatrix> features;
  LabelledFrames refineData(kFeatureDim);
  for (std::size_t i = 0; i < models.size(); ++i) {
    const ModelSpec& m = models[i];
    FeatureMatrix f(kFeatureDim);
    if (m.audio.empty()) {
      err << kTool << ": no audio for model '" << m.name << "' (an @list without entries?)\n";
      return kExitBadAudio;
    }
    for (const std::string& path : m.audio) {
      FeatureMatrix file(kFeatureDim);
      if (!appendFileFeatures(path, cfg.skipFrames, file, error)) {
        err << kTool << ": " << error << "\n";
        return kExitBadAudio;
      }
      for (std::size_t r = 0; r < file.rows(); ++r) f.append(file.row(r));
      if (refine && i < 2) refineData.appendRun(file, {}, i == 0);
    }
    if (m.file == "nonspeech.gmm")
      for (std::size_t p = 0; p + 1 < cfg.pauses.size(); p += 2) {
        std::vector<int16_t> clean, mixed;
        if (!loadAudio8k(cfg.pauses[p], clean, error) || !loadAudio8k(cfg.pauses[p + 1], mixed, error)) {
          err << kTool << ": " << error << "\n";
          return kExitBadAudio;
        }
        std::vector<bool> pause = speechLabels(clean);
        if (refine) {
          FeatureMatrix run(kFeatureDim);
          appendFeatures(mixed, cfg.skipFrames, run);
          std::vector<bool> labels;
          for (std::size_t r = 0; r < run.rows(); ++r) {
            const std::size_t frame = r + static_cast<std::size_t>(cfg.skipFrames);
            labels.push_back(frame < pause.size() && pause[frame]);
          }
          refineData.appendRun(run, labels, false);
        }
        pause.flip();
        const std::size_t added = appendFeatures(mixed, cfg.skipFrames, f, &pause);
        if (added == 0) {
          err << kTool << ": no pause frames in " << cfg.pauses[p] << "\n";
          return kExitBadAudio;
        }
      }
    features.push_back(thin(f, cfg.maxFrames));
  }

  const bool terminal = isTerminal(err);
  std::vector<DiagGmm> trained;
  for (std::size_t i = 0; i < models.size(); ++i) {
    const ModelSpec& m = models[i];
    Progress progress(err, m.name + " EM", cfg.iterations, terminal);
    EmOptions options;
    options.numMix = m.numMix;
    options.maxIterations = cfg.iterations;
    options.seed = cfg.seed + i;  // each model its own stream, all fixed by --seed
    options.threads = cfg.threads;
    std::ostringstream note;
    options.progress = [&](int it, int, double ll) {
      note.str("");
      note << "iterations, mean log-likelihood " << ll;
      progress.update(it, note.str());
    };
    EmResult result;
    if (!trainGmm(features[i], options, result, error)) {
      progress.abandon();
      err << kTool << ": model '" << m.name << "' from " << m.audio.size() << " file(s): " << error << "\n";
      return kExitTrainingFailed;
    }
    progress.finish(result.iterations, note.str());
    err << m.name << ": " << features[i].rows() << " frames, " << m.numMix << " components, "
        << result.iterations << " iterations, mean log-likelihood " << result.meanLogLikelihood << "\n";
    trained.push_back(std::move(result.gmm));
  }

  // One broad component shared by all models bounds every ratio the engine
  // forms (class against its classifier's background model).
  FeatureMatrix pooled(kFeatureDim);
  for (const FeatureMatrix& f : features)
    for (std::size_t r = 0; r < f.rows(); ++r) pooled.append(f.row(r));
  const OutlierComponent outlier = makeOutlierComponent(pooled, trained, cfg.outlierWeight);
  std::vector<DiagGmm> plain = trained;
  for (DiagGmm& g : trained) addOutlierComponent(g, outlier);
  if (cfg.discriminativeIterations > 0) {
    if (!refinePair(cfg, refineData, outlier, trained[0], trained[1], err)) return kExitTrainingFailed;
    for (int i = 0; i < 2; ++i) plain[i] = withoutLastComponent(trained[i]);
  }
  std::vector<FixedPointGmm> fixed;
  for (DiagGmm& g : trained) {
    fixed.push_back(toFixedPoint(g));
    if (fixed.back().saturatedPrecisions > 0)
      err << kTool << ": warning: " << fixed.back().saturatedPrecisions << " precisions saturated\n";
  }
  // Speech against non-speech, each class against the background model.
  // Each model also holds the broad component, which adds at most ln 2.
  double bound = 0.0;
  for (const DiagGmm& g : plain) bound = std::max(bound, llrBound(g, outlier));
  bound += std::log(2.0);
  err << kTool << ": |log-likelihood ratio| at most " << bound << " nats";
  if (bound >= kMaxSmoothedLlrNats) err << " (warning: the engine's smoothing holds about " << kMaxSmoothedLlrNats << ")";
  err << "\n";

  const fs::path dir = cfg.outDir;
  std::vector<std::string> written;
  try {
    for (std::size_t i = 0; i < models.size(); ++i) {
      modelio::writeGmmFile((dir / models[i].file).string(), toModelFile(fixed[i]));
      written.push_back(models[i].file);
    }
    modelio::ClassifierSpec speech;
    speech.classes.push_back({"speech", models[0].file});
    speech.backgroundFile = models[1].file;
    modelio::writeClassifierParamFile((dir / kSpeechClassifierFile).string(), speech);
    modelio::ClassifierSpec background;
    for (std::size_t k = firstClass; k < models.size(); ++k)
      background.classes.push_back(
          {models[k].name, models[k].file, "class", static_cast<int32_t>(k - firstClass)});
    background.backgroundFile = ownBackground ? models[2].file : models[1].file;
    modelio::writeClassifierParamFile((dir / kBackgroundClassifierFile).string(), background);
    modelio::writeModelsConfig((dir / kModelsConfigFile).string(), kSpeechClassifierFile,
                               kBackgroundClassifierFile);
    modelio::writeParamFile((dir / kParamsFile).string(), cfg.tuning);
    for (const std::string& name : staleModelFiles(dir, written)) {
      fs::remove(dir / name);
      err << kTool << ": removed " << (dir / name).string() << ", left by an earlier run\n";
    }
  } catch (const std::exception& e) {
    err << kTool << ": " << e.what() << "\n";
    return kExitBadOutput;
  }
  outDir.keep();
  err << kTool << ": models written to " << cfg.outDir << "\n";
  if (!cfg.tuning.thresholdSpeech && !cfg.tuning.thresholdNonspeech)
    err << kTool << ": " << (dir / kParamsFile).string()
        << " holds no thresholds yet (the engine's defaults fit no trained set); choose them from "
           "held-out audio with\n  tarnel-evaluate --models "
        << cfg.outDir << " --speech AUDIO... --noise TYPE CLASS AUDIO... --tune\n";
  return kExitOk;
}

}  // namespace tarnel::tools
