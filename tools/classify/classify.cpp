// The engine run of tarnel-classify: model directory check, block-by-block
// processing with the provider's reads, and speech segments.
#include "classify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "tool_support/stdout_silencer.h"

namespace tarnel::tools {
namespace {

constexpr int kNumCeps = 12;
constexpr const char* kModelsConfig = "configModels_16s.txt";
constexpr const char* kParams = "params.txt";

struct EngineDeleter {
  void operator()(audioclassifier* a) const { audioClassifierFree(a); }
};
struct GmmClassifierDeleter {
  void operator()(GmmClassifier* c) const { gmmClassifierFree(c); }
};
struct ErrorClear {
  void operator()(ClassifierFileError* e) const { classifierFileErrorClear(e); }
};

// The reader's message without its line end.
std::string readerMessage(const ClassifierFileError& e) {
  std::string m = e.message != nullptr ? e.message : "unknown failure";
  while (!m.empty() && (m.back() == '\n' || m.front() == '\n' || m.front() == ' ')) {
    if (m.back() == '\n') m.pop_back();
    else m.erase(0, 1);
  }
  return m;
}

// A regular file that this process can read.
bool readableFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

}  // namespace

int BlockReport::leadingClass() const {
  // All zero is the engine's "too few non-speech frames"; otherwise a ratio of
  // exactly 0 is a real mean and competes like any other.
  if (std::all_of(classRatios.begin(), classRatios.end(), [](float v) { return v == 0.0f; })) return -1;
  return static_cast<int>(std::max_element(classRatios.begin(), classRatios.end()) - classRatios.begin());
}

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
  for (const char* name : {kModelsConfig, kParams})
    if (!readableFile(dir + name))
      return std::string("model directory ") + directory + " has no readable " + name;

  GmmClassifier* speech = nullptr;
  GmmClassifier* background = nullptr;
  ClassifierFileError fileError{};
  const std::unique_ptr<ClassifierFileError, ErrorClear> clear(&fileError);
  if (audioClassifierReadModels(&speech, &background, dir.c_str(), kModelsConfig, &fileError) !=
      CLASSIFIER_FILE_OK) {
    return "model set in " + directory + " is not usable: " + readerMessage(fileError);
  }
  const std::unique_ptr<GmmClassifier, GmmClassifierDeleter> s(speech), b(background);
  // The engine scores 2 x 12 features; a wider model would end the process.
  const auto tooWide = [](const GmmClassifier* c) {
    if (c->background->dim > 2 * kNumCeps) return true;
    for (int32_t k = 0; k < c->numClasses; ++k)
      if (c->classes[k]->dim > 2 * kNumCeps) return true;
    return false;
  };
  if (tooWide(speech) || tooWide(background))
    return "model set in " + directory + " is not usable: a model has more than " +
           std::to_string(2 * kNumCeps) + " dimensions";

  AudioClassifierTuning tuning{};
  audioClassifierTuningDefaults(&tuning);
  if (audioClassifierReadParams(&tuning, dir.c_str(), kParams, &fileError) != CLASSIFIER_FILE_OK)
    return "model set in " + directory + " is not usable: " + readerMessage(fileError);
  return std::nullopt;
}

Classification classify(const std::string& directory, const std::vector<int16_t>& pcm,
                        int blockFrames, int historyBlocks) {
  Classification out;
  out.blockFrames = blockFrames;
  out.historyBlocks = historyBlocks;
  const std::string dir = withTrailingSlash(directory);
  audioclassifier* raw = nullptr;
  // Not silenced: a model file the check could not foresee makes the engine
  // print its message and end the process, and that message must be seen.
  audioClassifierInit(&raw, kFrameSamples, blockFrames, historyBlocks, kNumCeps, dir.c_str(),
                      kModelsConfig, kParams);
  const std::unique_ptr<audioclassifier, EngineDeleter> engine(raw);

  const int32_t numClasses = audioClassifierGetNumClasses(raw);
  std::vector<char> name(256);
  for (int32_t k = 0; k < numClasses; ++k) {
    // Names are tokens of at most 51 characters (the reader refuses longer ones).
    audioClassifierGetClassName(k, name.data(), raw);
    out.classNames.emplace_back(name.data());
  }

  const int64_t totalFrames = static_cast<int64_t>(pcm.size() / kFrameSamples);
  std::vector<int32_t> blockVad(static_cast<std::size_t>(blockFrames));
  std::vector<float> blockLevels(static_cast<std::size_t>(blockFrames));
  std::vector<int32_t> meansQ10(static_cast<std::size_t>(numClasses));
  out.frameSpeech.reserve(static_cast<std::size_t>(totalFrames));
  out.frameVad.reserve(static_cast<std::size_t>(totalFrames));
  out.frameLevelDb.reserve(static_cast<std::size_t>(totalFrames));

  const StdoutSilencer quiet;
  for (int64_t first = 0; first < totalFrames; first += blockFrames) {
    BlockReport r;
    r.firstFrame = first;
    r.frames = static_cast<int>(std::min<int64_t>(blockFrames, totalFrames - first));
    // calculateBlock: one engine frame per 128 samples, counting speech states.
    for (int f = 0; f < r.frames; ++f) {
      audioClassifierCalcFrm(pcm.data() + static_cast<std::size_t>(first + f) * kFrameSamples, raw);
      const bool speech = audioClassifierGetSpeechState(raw) == 1;
      r.speechFrames += speech;
      out.frameSpeech.push_back(speech);
    }
    // getResults: the ratios arrive in natural-log units (Q10 / 1024).
    audioClassifierGetBackgroundLlr(meansQ10.data(), raw);
    for (int32_t v : meansQ10)
      r.classRatios.push_back(static_cast<float>(static_cast<double>(v) / 1024.0));
    r.overallDb = audioClassifierGetOverallLevel(raw);
    r.speechDb = audioClassifierGetSpeechLevel(raw);
    r.nonspeechDb = audioClassifierGetNonspeechLevel(raw);
    // getFrameVad and getFrameEnergy: every block starts at frame position 0,
    // so positions 0 .. frames-1 are exactly this block's frames.
    audioClassifierGetFrameVad(raw, blockVad.data());
    audioClassifierGetFrameLevel(raw, blockLevels.data());
    out.frameVad.insert(out.frameVad.end(), blockVad.begin(), blockVad.begin() + r.frames);
    out.frameLevelDb.insert(out.frameLevelDb.end(), blockLevels.begin(), blockLevels.begin() + r.frames);
    out.blocks.push_back(std::move(r));
  }
  return out;
}

std::vector<Segment> speechSegments(const std::vector<int32_t>& vad, int mergeGapFrames, int minFrames) {
  std::vector<Segment> runs;
  const int64_t n = static_cast<int64_t>(vad.size());
  for (int64_t f = 0; f < n;) {
    if (vad[static_cast<std::size_t>(f)] == 0) {
      ++f;
      continue;
    }
    Segment s{f, f};
    while (s.endFrame < n && vad[static_cast<std::size_t>(s.endFrame)] != 0) ++s.endFrame;
    if (!runs.empty() && s.firstFrame - runs.back().endFrame < mergeGapFrames)
      runs.back().endFrame = s.endFrame;
    else
      runs.push_back(s);
    f = s.endFrame;
  }
  std::erase_if(runs, [&](const Segment& s) { return s.endFrame - s.firstFrame < minFrames; });
  return runs;
}

}  // namespace tarnel::tools
