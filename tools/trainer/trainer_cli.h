// The trainer's command line: audio per class in, a complete model directory
// out (GMM model files, both classifier parameter files, the models
// configuration and the parameter file), ready for audioClassifierInit.
#ifndef TARNEL_TOOLS_TRAINER_TRAINER_CLI_H
#define TARNEL_TOOLS_TRAINER_TRAINER_CLI_H

#include <ostream>
#include <string>
#include <vector>

#include "tool_support/exit_status.h"

namespace tarnel::tools {

// File names the trainer writes into the output directory.
inline constexpr const char* kModelsConfigFile = "configModels_16s.txt";
inline constexpr const char* kParamsFile = "params.txt";
inline constexpr const char* kSpeechClassifierFile = "speech_classifier.txt";
inline constexpr const char* kBackgroundClassifierFile = "background_classifier.txt";

// Usage text of the trainer.
std::string trainerUsage();

// Runs the trainer on args (without the program name). --help goes to out;
// messages and the progress go to err (a bar when err is a terminal, plain
// lines otherwise). Returns one of the tools' exit statuses
// (tool_support/exit_status.h).
int runTrainer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tarnel::tools

#endif
