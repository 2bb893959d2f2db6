// The tools' way into a model directory: a check that names what is missing,
// broken or not a regular file before the engine reads anything, and the
// engine opened without ending the process and without its per-frame marks.
#ifndef TARNEL_TOOLS_SUPPORT_MODEL_DIRECTORY_H
#define TARNEL_TOOLS_SUPPORT_MODEL_DIRECTORY_H

#include <memory>
#include <optional>
#include <string>

#include "classifier/audio_classifier.h"

namespace tarnel::tools {

inline constexpr const char* kModelsConfigName = "configModels_16s.txt";
inline constexpr const char* kParamsName = "params.txt";
// The audio provider's cepstra: the engine scores 2 x 12 features.
constexpr int kEngineCeps = 12;
constexpr int kEngineFrameSamples = 128;

// The directory with exactly one trailing '/', as the engine joins file names to it.
std::string withTrailingSlash(const std::string& directory);

// Checks that directory (with or without a trailing '/') holds a model set the
// engine can load: the directory itself, configModels_16s.txt, params.txt and
// every classifier parameter file and model file they name, each a regular,
// readable and well formed file. Everything is checked with stat before it is
// opened, so a FIFO, a device or a directory in a file's place is refused
// instead of blocking the reader. Returns a message naming what is missing or
// broken, or nothing.
std::optional<std::string> checkModelDirectory(const std::string& directory);

struct EngineDeleter {
  void operator()(audioclassifier* a) const { audioClassifierFree(a); }
};
using Engine = std::unique_ptr<audioclassifier, EngineDeleter>;

// Opens the engine of directory (frames of 128 samples, 12 cepstra,
// configModels_16s.txt and paramsFile) with blocks of blockFrames frames and a
// history of historyBlocks blocks, its frame marks off. On failure returns
// null with the engine's message in error.
Engine openEngine(const std::string& directory, int blockFrames, int historyBlocks, std::string& error,
                  const std::string& paramsFile = kParamsName);

}  // namespace tarnel::tools

#endif
