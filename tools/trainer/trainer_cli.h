// The trainer's command line: audio per class in, a complete model directory
// out (GMM model files, both classifier parameter files, the models
// configuration and the parameter file), ready for audioClassifierInit.
#ifndef TARNEL_TOOLS_TRAINER_TRAINER_CLI_H
#define TARNEL_TOOLS_TRAINER_TRAINER_CLI_H

#include <ostream>
#include <string>
#include <vector>

namespace tarnel::tools {

// File names the trainer writes into the output directory.
inline constexpr const char* kModelsConfigFile = "configModels_16s.txt";
inline constexpr const char* kParamsFile = "params.txt";
inline constexpr const char* kSpeechClassifierFile = "speech_classifier.txt";
inline constexpr const char* kBackgroundClassifierFile = "background_classifier.txt";

// Usage text of the trainer.
std::string trainerUsage();

// Runs the trainer on args (without the program name). Messages and the
// progress line go to err. Returns the exit status: 0 on success, 2 for a usage
// error, 1 when input cannot be read, a model cannot be trained or a file
// cannot be written.
int runTrainer(const std::vector<std::string>& args, std::ostream& err);

}  // namespace tarnel::tools

#endif
