// The command line of tarnel-classify: options, input checks and output.
#ifndef TARNEL_TOOLS_CLASSIFY_CLASSIFY_CLI_H
#define TARNEL_TOOLS_CLASSIFY_CLASSIFY_CLI_H

#include <ostream>
#include <string>
#include <vector>

#include "tool_support/exit_status.h"

namespace tarnel::tools {

// The model directory used without --models.
std::string defaultModelDirectory();

// The help text, defaults included.
std::string classifyUsage();

// Runs tarnel-classify on args (without the program name): the report goes to
// out, messages to err. Returns the exit status.
int runClassify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tarnel::tools

#endif
