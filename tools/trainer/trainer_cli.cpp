// Argument parsing, audio loading, training and writing for tarnel-train.
// All audio is read and turned into features before any training starts, so a
// bad file fails the run at once instead of after minutes of EM.
#include "trainer_cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>

#include "audio_io/audio_io.h"
#include "fixed_point_model.h"
#include "frame_features.h"
#include "modelio/model_writer.h"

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
  int iterations = 60;
  int skipFrames = 8;
  long maxFrames = 0;
  double outlierWeight = 0.01;
  modelio::TuningValues tuning;
};

bool parseInt(const std::string& s, long& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

bool parseFloat(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(out);
}

// Class names go into text files read token by token and into file names.
bool validClassName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

bool isOption(const std::string& s) { return s.size() > 2 && s.compare(0, 2, "--") == 0; }

// Parses args into cfg; on a usage error returns false with the reason.
bool parseArgs(const std::vector<std::string>& args, Config& cfg, std::string& error) {
  auto takeList = [&](std::size_t& i, std::vector<std::string>& into) {
    while (i + 1 < args.size() && !isOption(args[i + 1])) into.push_back(args[++i]);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto intValue = [&](long lo, long hi, long& out) {
      std::string v;
      if (!value(v)) return false;
      if (!parseInt(v, out) || out < lo || out > hi) {
        error = a + " needs an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                ", not '" + v + "'";
        return false;
      }
      return true;
    };
    long n = 0;
    if (a == "--out") {
      if (!value(cfg.outDir)) return false;
    } else if (a == "--speech") {
      takeList(i, cfg.speech);
    } else if (a == "--nonspeech") {
      takeList(i, cfg.nonspeech);
    } else if (a == "--nonspeech-pauses") {
      takeList(i, cfg.pauses);
    } else if (a == "--background") {
      takeList(i, cfg.background);
    } else if (a == "--class") {
      std::string name;
      if (!value(name)) return false;
      if (!validClassName(name)) {
        error = "class name '" + name + "' must be 1 to 32 letters, digits, '_' or '-'";
        return false;
      }
      for (const auto& c : cfg.classes)
        if (c.first == name) {
          error = "class '" + name + "' is given twice";
          return false;
        }
      cfg.classes.emplace_back(name, std::vector<std::string>{});
      takeList(i, cfg.classes.back().second);
    } else if (a == "--mixtures") {
      if (!intValue(1, 1024, n)) return false;
      cfg.mixtures = static_cast<int>(n);
    } else if (a == "--background-mixtures") {
      if (!intValue(1, 1024, n)) return false;
      cfg.backgroundMixtures = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!intValue(0, 1L << 62, n)) return false;
      cfg.seed = static_cast<std::uint64_t>(n);
    } else if (a == "--iterations") {
      if (!intValue(1, 10000, n)) return false;
      cfg.iterations = static_cast<int>(n);
    } else if (a == "--skip-frames") {
      if (!intValue(0, 100000, n)) return false;
      cfg.skipFrames = static_cast<int>(n);
    } else if (a == "--max-frames") {
      if (!intValue(0, 1L << 40, n)) return false;
      cfg.maxFrames = n;
    } else if (a == "--outlier-weight") {
      std::string v;
      double d = 0.0;
      if (!value(v)) return false;
      if (!parseFloat(v, d) || !(d > 0.0 && d < 0.5)) {
        error = a + " needs a number between 0 and 0.5, not '" + v + "'";
        return false;
      }
      cfg.outlierWeight = d;
    } else if (a == "--threshold-speech" || a == "--threshold-nonspeech") {
      if (!intValue(-(1L << 31) + 1, (1L << 31) - 1, n)) return false;
      (a == "--threshold-speech" ? cfg.tuning.thresholdSpeech : cfg.tuning.thresholdNonspeech) =
          static_cast<int32_t>(n);
    } else if (a == "--alpha" || a == "--db-offset") {
      std::string v;
      double d = 0.0;
      if (!value(v)) return false;
      if (!parseFloat(v, d) || (a == "--alpha" && (d < 0.0 || d > 1.0))) {
        error = a + " needs a number" + (a == "--alpha" ? std::string(" from 0 to 1") : "") +
                ", not '" + v + "'";
        return false;
      }
      (a == "--alpha" ? cfg.tuning.alpha : cfg.tuning.dBOffset) = static_cast<float>(d);
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  if (cfg.outDir.empty()) error = "--out is required";
  else if (cfg.speech.empty()) error = "--speech needs at least one audio file";
  else if (cfg.nonspeech.empty()) error = "--nonspeech needs at least one audio file";
  else if (cfg.classes.empty()) error = "at least one --class is required";
  else if (cfg.pauses.size() % 2 != 0) error = "--nonspeech-pauses needs pairs: CLEAN MIXED";
  else
    for (const auto& c : cfg.classes)
      if (c.second.empty()) error = "--class " + c.first + " needs at least one audio file";
  return error.empty();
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
  return "usage: tarnel-train --out DIR --speech AUDIO... --nonspeech AUDIO...\n"
         "                    --class NAME AUDIO... [--class NAME AUDIO...]... [options]\n"
         "Trains the speech classifier (speech against non-speech) and the background\n"
         "classifier (one model per --class against a background model) and writes\n"
         "every file audioClassifierInit(DIR/, \"configModels_16s.txt\", \"params.txt\") reads.\n"
         "AUDIO is any file libsndfile reads (any rate and channel count), or @LIST for\n"
         "the files named in LIST, one per line.\n"
         "  --nonspeech-pauses CLEAN MIXED [CLEAN MIXED]...\n"
         "                              speech with its pauses: the frames of MIXED that the\n"
         "                              energy of CLEAN (same length) labels non-speech (below\n"
         "                              40 dB under its loudest frame) also train the non-speech\n"
         "                              model, with the front-end run over the whole file so\n"
         "                              that they carry what the filters keep of the words\n"
         "  --background AUDIO...       background model of the background classifier\n"
         "                              (default: the audio of every --class)\n"
         "  --mixtures N                components per class model (default 8)\n"
         "  --background-mixtures N     components of the two background models (default 16)\n"
         "  --seed S                    random seed of the initialisation (default 1)\n"
         "  --iterations N              EM iterations at most (default 60)\n"
         "  --skip-frames N             frames dropped at the start of each file while the\n"
         "                              feature filters settle (default 8)\n"
         "  --max-frames N              feature vectors per model at most, evenly spread (0: all)\n"
         "  --outlier-weight W          weight of the broad component shared by all models,\n"
         "                              which bounds the log-likelihood ratios (default 0.01)\n"
         "  --threshold-speech Q10, --threshold-nonspeech Q10, --alpha A, --db-offset DB\n"
         "                              tuning values written to params.txt (absent: engine default)\n";
}

int runTrainer(const std::vector<std::string>& args, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    err << trainerUsage();
    return args.empty() ? 2 : 0;
  }
  Config cfg;
  std::string error;
  if (!parseArgs(args, cfg, error)) {
    err << "tarnel-train: " << error << "\n" << trainerUsage();
    return 2;
  }

  std::vector<ModelSpec> models;
  models.push_back({"speech", "speech.gmm", {}, cfg.mixtures});
  models.push_back({"nonspeech", "nonspeech.gmm", {}, cfg.backgroundMixtures});
  models.push_back({"background", "background_model.gmm", {}, cfg.backgroundMixtures});
  for (const auto& c : cfg.classes) models.push_back({c.first, "class_" + c.first + ".gmm", {}, cfg.mixtures});
  bool ok = expandAudioArguments(cfg.speech, models[0].audio, error) &&
            expandAudioArguments(cfg.nonspeech, models[1].audio, error);
  for (std::size_t k = 0; ok && k < cfg.classes.size(); ++k)
    ok = expandAudioArguments(cfg.classes[k].second, models[3 + k].audio, error);
  if (ok && !cfg.background.empty()) ok = expandAudioArguments(cfg.background, models[2].audio, error);
  if (!ok) {
    err << "tarnel-train: " << error << "\n";
    return 1;
  }
  if (cfg.background.empty())
    for (std::size_t k = 3; k < models.size(); ++k)
      models[2].audio.insert(models[2].audio.end(), models[k].audio.begin(), models[k].audio.end());

  // Features of every model's audio, read once per file.
  std::vector<FeatureMatrix> features;
  for (const ModelSpec& m : models) {
    FeatureMatrix f(kFeatureDim);
    if (m.audio.empty()) {
      err << "tarnel-train: no audio for model '" << m.name << "' (an @list without entries?)\n";
      return 1;
    }
    for (const std::string& path : m.audio) {
      std::vector<int16_t> pcm;
      if (!loadAudio8k(path, pcm, error)) {
        err << "tarnel-train: " << error << "\n";
        return 1;
      }
      appendFeatures(pcm, cfg.skipFrames, f);
    }
    if (m.file == "nonspeech.gmm")
      for (std::size_t p = 0; p + 1 < cfg.pauses.size(); p += 2) {
        std::vector<int16_t> clean, mixed;
        if (!loadAudio8k(cfg.pauses[p], clean, error) || !loadAudio8k(cfg.pauses[p + 1], mixed, error)) {
          err << "tarnel-train: " << error << "\n";
          return 1;
        }
        std::vector<bool> pause = speechLabels(clean);
        pause.flip();
        const std::size_t added = appendFeatures(mixed, cfg.skipFrames, f, &pause);
        if (added == 0) {
          err << "tarnel-train: no pause frames in " << cfg.pauses[p] << "\n";
          return 1;
        }
      }
    features.push_back(thin(f, cfg.maxFrames));
  }

  std::vector<DiagGmm> trained;
  for (std::size_t i = 0; i < models.size(); ++i) {
    const ModelSpec& m = models[i];
    EmOptions options;
    options.numMix = m.numMix;
    options.maxIterations = cfg.iterations;
    options.seed = cfg.seed + i;  // each model its own stream, all fixed by --seed
    options.progress = [&](int it, int limit, double ll) {
      err << "\r" << m.name << ": EM iteration " << it << "/" << limit
          << ", mean log-likelihood " << ll << "      " << std::flush;
    };
    EmResult result;
    if (!trainGmm(features[i], options, result, error)) {
      err << "\ntarnel-train: model '" << m.name << "' from " << m.audio.size()
          << " file(s): " << error << "\n";
      return 1;
    }
    err << "\r" << m.name << ": " << features[i].rows() << " frames, " << m.numMix
        << " components, " << result.iterations << " iterations, mean log-likelihood "
        << result.meanLogLikelihood << "          \n";
    trained.push_back(std::move(result.gmm));
  }

  // One broad component shared by all models bounds every ratio the engine
  // forms (class against its classifier's background model).
  FeatureMatrix pooled(kFeatureDim);
  for (const FeatureMatrix& f : features)
    for (std::size_t r = 0; r < f.rows(); ++r) pooled.append(f.row(r));
  const OutlierComponent outlier = makeOutlierComponent(pooled, trained, cfg.outlierWeight);
  std::vector<DiagGmm> plain = trained;
  std::vector<FixedPointGmm> fixed;
  for (DiagGmm& g : trained) {
    addOutlierComponent(g, outlier);
    fixed.push_back(toFixedPoint(g));
    if (fixed.back().saturatedPrecisions > 0)
      err << "tarnel-train: warning: " << fixed.back().saturatedPrecisions << " precisions saturated\n";
  }
  // Speech against non-speech, each class against the background model.
  // Each model also holds the broad component, which adds at most ln 2.
  double bound = std::max(llrBound(plain[0], outlier), llrBound(plain[1], outlier));
  for (std::size_t k = 2; k < plain.size(); ++k) bound = std::max(bound, llrBound(plain[k], outlier));
  bound += std::log(2.0);
  err << "tarnel-train: |log-likelihood ratio| at most " << bound << " nats";
  if (bound >= kMaxSmoothedLlrNats) err << " (warning: the engine's smoothing holds about " << kMaxSmoothedLlrNats << ")";
  err << "\n";

  try {
    std::error_code ec;
    fs::create_directories(cfg.outDir, ec);
    if (ec) {
      err << "tarnel-train: cannot create '" << cfg.outDir << "': " << ec.message() << "\n";
      return 1;
    }
    const fs::path dir = cfg.outDir;
    for (std::size_t i = 0; i < models.size(); ++i)
      modelio::writeGmmFile((dir / models[i].file).string(), toModelFile(fixed[i]));
    modelio::ClassifierSpec speech;
    speech.classes.push_back({"speech", models[0].file});
    speech.backgroundFile = models[1].file;
    modelio::writeClassifierParamFile((dir / kSpeechClassifierFile).string(), speech);
    modelio::ClassifierSpec background;
    for (std::size_t k = 3; k < models.size(); ++k)
      background.classes.push_back({models[k].name, models[k].file, "class", static_cast<int32_t>(k - 3)});
    background.backgroundFile = models[2].file;
    modelio::writeClassifierParamFile((dir / kBackgroundClassifierFile).string(), background);
    modelio::writeModelsConfig((dir / kModelsConfigFile).string(), kSpeechClassifierFile,
                               kBackgroundClassifierFile);
    modelio::writeParamFile((dir / kParamsFile).string(), cfg.tuning);
  } catch (const std::exception& e) {
    err << "tarnel-train: " << e.what() << "\n";
    return 1;
  }
  err << "tarnel-train: models written to " << cfg.outDir << "\n";
  return 0;
}

}  // namespace tarnel::tools
