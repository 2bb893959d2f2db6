// The command line of tarnel-classify: options, input checks and output.
#ifndef TARNEL_TOOLS_CLASSIFY_CLASSIFY_CLI_H
#define TARNEL_TOOLS_CLASSIFY_CLASSIFY_CLI_H

#include <ostream>
#include <string>
#include <vector>

namespace tarnel::tools {

// Exit statuses. The engine's own ending on a model file it cannot use is 3.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;      // bad or missing arguments
constexpr int kExitBadAudio = 4;   // unreadable, empty or too short audio file
constexpr int kExitBadModels = 5;  // model directory missing or incomplete
constexpr int kExitBadOutput = 6;  // the picture could not be written

// The model directory used without --models.
std::string defaultModelDirectory();

// The help text, defaults included.
std::string classifyUsage();

// Runs tarnel-classify on args (without the program name): the report goes to
// out, messages to err. Returns the exit status.
int runClassify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tarnel::tools

#endif
