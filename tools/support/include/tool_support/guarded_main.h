// The last line of defence of a tool's main(): every exception ends in a
// documented exit status with a message, never in std::terminate (status 134
// and a core dump). Memory exhaustion gets its own status; anything else is an
// internal error that names what was thrown.
#ifndef TARNEL_TOOLS_SUPPORT_GUARDED_MAIN_H
#define TARNEL_TOOLS_SUPPORT_GUARDED_MAIN_H

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "tool_support/exit_status.h"

namespace tarnel::tools {

// Runs run(args) with args the command line without the program name.
template <typename Run>
int guardedMain(const char* tool, int argc, char** argv, Run run) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = run(args);
    // A full disk or a closed pipe on the report is a failed run, not success.
    std::cout.flush();
    if (!std::cout && status == kExitOk) {
      std::cerr << tool << ": cannot write to standard output\n";
      return kExitBadOutput;
    }
    return status;
  } catch (const std::bad_alloc&) {
    std::cerr << tool << ": out of memory\n";
    return kExitNoMemory;
  } catch (const std::exception& e) {
    std::cerr << tool << ": internal error: " << e.what() << "\n";
    return kExitInternal;
  } catch (...) {
    std::cerr << tool << ": internal error: unknown exception\n";
    return kExitInternal;
  }
}

}  // namespace tarnel::tools

#endif
