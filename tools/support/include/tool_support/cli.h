// Option parsing of the command-line tools on top of CLI11, with the same
// conventions in every tool: --help prints on the output stream and ends with
// status 0, a usage error prints "<tool>: <reason>" and a pointer to --help on
// the message stream and ends with kExitUsage.
#ifndef TARNEL_TOOLS_SUPPORT_CLI_H
#define TARNEL_TOOLS_SUPPORT_CLI_H

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnel::tools {

// A CLI11 application with the tools' help layout: a description above the
// options, an epilogue (exit statuses, examples) below them, and option
// columns wide enough for the longest names.
void configureApp(CLI::App& app, const std::string& footer);

// Parses args (without the program name) into app. Returns nothing when the
// tool should go on; otherwise the exit status, with the help text written to
// out (--help) or the reason to err (a usage error).
std::optional<int> parseCommandLine(CLI::App& app, const std::vector<std::string>& args,
                                    const std::string& tool, std::ostream& out, std::ostream& err);

// The help text of app, as --help prints it.
std::string helpText(const CLI::App& app);

// Prints "<tool>: --help shows the options" after a usage message of the tool's own.
int usageError(const std::string& tool, const std::string& reason, std::ostream& err);

// For options that take a list of values until the next option, given once
// or several times: every value of every occurrence, in order.
CLI::Option* addListOption(CLI::App& app, const std::string& name, std::vector<std::string>& into,
                           const std::string& description);

// A check that a value is a finite number from lo to hi, with a message in
// the numbers' plain form ("needs a number from 0 to 1").
CLI::Validator numberFrom(double lo, double hi);

}  // namespace tarnel::tools

#endif
