// Model directory checks and the engine's opening for the tools.
#include "tool_support/model_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "classifier/classifier_files.h"

namespace tarnel::tools {
namespace {

struct GmmClassifierDeleter {
  void operator()(GmmClassifier* c) const { gmmClassifierFree(c); }
};
struct ErrorClear {
  void operator()(ClassifierFileError* e) const { classifierFileErrorClear(e); }
};

// The reader's message without its line ends.
std::string readerMessage(const ClassifierFileError& e) {
  std::string m = e.message != nullptr ? e.message : "unknown failure";
  while (!m.empty() && (m.back() == '\n' || m.front() == '\n' || m.front() == ' ')) {
    if (m.back() == '\n') m.pop_back();
    else m.erase(0, 1);
  }
  return m;
}

// Empty when path is missing (the readers say so in their words) or a regular
// readable file; otherwise what it is instead.
std::string notAFile(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), R_OK) != 0) return "not readable";
  return "";
}

std::vector<std::string> tokens(const std::string& path) {
  std::ifstream f(path);
  return {std::istream_iterator<std::string>(f), std::istream_iterator<std::string>()};
}

// The files the models configuration names, and the model files each
// classifier parameter file names ("label n", n lines "label id name file",
// "label file"), in reading order; each text file is checked before it is read.
std::optional<std::string> nonRegularNamedFile(const std::string& dir, const std::string& shown) {
  const auto refuse = [&](const std::string& name, const std::string& what) {
    return "model directory " + shown + ": " + name + " is " + what + ", not a regular readable file";
  };
  const std::vector<std::string> config = tokens(dir + kModelsConfigName);
  for (const char* key : {"SpeechClassifier", "BackgroundClassifier"}) {
    for (std::size_t i = 0; i + 1 < config.size(); ++i) {
      if (config[i] != key) continue;
      const std::string& paramFile = config[i + 1];
      if (const std::string what = notAFile(dir + paramFile); !what.empty()) return refuse(paramFile, what);
      const std::vector<std::string> t = tokens(dir + paramFile);
      std::vector<std::string> models;
      long n = -1;
      if (t.size() >= 2) n = std::strtol(t[1].c_str(), nullptr, 10);
      for (long k = 0; n >= 0 && k < n && 2 + 4 * static_cast<std::size_t>(k) + 3 < t.size(); ++k)
        models.push_back(t[2 + 4 * static_cast<std::size_t>(k) + 3]);
      if (n >= 0 && 2 + 4 * static_cast<std::size_t>(n) + 1 < t.size())
        models.push_back(t[2 + 4 * static_cast<std::size_t>(n) + 1]);
      for (const std::string& m : models)
        if (const std::string what = notAFile(dir + m); !what.empty()) return refuse(m, what);
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string withTrailingSlash(const std::string& directory) {
  std::string d = directory;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d != "/") d += '/';
  return d;
}

std::optional<std::string> checkModelDirectory(const std::string& directory) {
  if (directory.empty()) return "no model directory given";
  const std::string dir = withTrailingSlash(directory);
  struct stat st{};
  // Without the slash: "file/" would fail as if nothing were there.
  const std::string bare = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  if (stat(bare.c_str(), &st) != 0) return "model directory " + directory + " does not exist";
  if (!S_ISDIR(st.st_mode)) return "model directory " + directory + " is not a directory";
  // The engine treats a missing params.txt as "use the defaults", but the
  // defaults (thresholds 0 and -1) belong to no trained model set: a model
  // directory without its thresholds would classify nonsense without a word.
  for (const char* name : {kModelsConfigName, kParamsName}) {
    const std::string what = notAFile(dir + name);
    if (access((dir + name).c_str(), F_OK) != 0 || !what.empty())
      return std::string("model directory ") + directory + " has no readable " + name +
             (what.empty() ? "" : " (it is " + what + ")");
  }
  if (auto problem = nonRegularNamedFile(dir, directory)) return problem;

  GmmClassifier* speech = nullptr;
  GmmClassifier* background = nullptr;
  ClassifierFileError fileError{};
  const std::unique_ptr<ClassifierFileError, ErrorClear> clear(&fileError);
  if (audioClassifierReadModels(&speech, &background, dir.c_str(), kModelsConfigName, &fileError) !=
      CLASSIFIER_FILE_OK) {
    return "model set in " + directory + " is not usable: " + readerMessage(fileError);
  }
  const std::unique_ptr<GmmClassifier, GmmClassifierDeleter> s(speech), b(background);
  // The engine scores 2 x 12 features; a wider model cannot be scored.
  const auto tooWide = [](const GmmClassifier* c) {
    if (c->background->dim > 2 * kEngineCeps) return true;
    for (int32_t k = 0; k < c->numClasses; ++k)
      if (c->classes[k]->dim > 2 * kEngineCeps) return true;
    return false;
  };
  if (tooWide(speech) || tooWide(background))
    return "model set in " + directory + " is not usable: a model has more than " +
           std::to_string(2 * kEngineCeps) + " dimensions";

  AudioClassifierTuning tuning{};
  audioClassifierTuningDefaults(&tuning);
  if (audioClassifierReadParams(&tuning, dir.c_str(), kParamsName, &fileError) != CLASSIFIER_FILE_OK)
    return "model set in " + directory + " is not usable: " + readerMessage(fileError);
  return std::nullopt;
}

Engine openEngine(const std::string& directory, int blockFrames, int historyBlocks, std::string& error,
                  const std::string& paramsFile) {
  audioclassifier* raw = nullptr;
  char message[512] = "";
  const int32_t status = audioClassifierOpen(&raw, kEngineFrameSamples, blockFrames, historyBlocks, kEngineCeps,
                                             withTrailingSlash(directory).c_str(), kModelsConfigName,
                                             paramsFile.c_str(), message, sizeof message);
  if (status != 0 || raw == nullptr) {
    error = "the engine refused the model set in " + directory + ": " + message;
    return nullptr;
  }
  // The marks ('*' or '.' per speech frame on standard output) would break up
  // the tools' own output there.
  audioClassifierSetFrameMarks(raw, 0);
  return Engine(raw);
}

}  // namespace tarnel::tools
