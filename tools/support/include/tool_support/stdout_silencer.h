// Standard output sent to /dev/null for the lifetime of a scope object. The
// classifier engine marks every speech frame with a character on standard
// output; the tools that run it print tables and JSON there, which the marks
// would break up.
#ifndef TARNEL_TOOLS_SUPPORT_STDOUT_SILENCER_H
#define TARNEL_TOOLS_SUPPORT_STDOUT_SILENCER_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tarnel::tools {

// Flushes what is pending, then points file descriptor 1 at /dev/null until
// destruction, when the original descriptor comes back. One thread at a time.
class StdoutSilencer {
 public:
  StdoutSilencer() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
    if (null >= 0) close(null);
  }
  ~StdoutSilencer() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  StdoutSilencer(const StdoutSilencer&) = delete;
  StdoutSilencer& operator=(const StdoutSilencer&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace tarnel::tools

#endif
