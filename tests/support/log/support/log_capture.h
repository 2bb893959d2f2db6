// RAII capture of the process's Android log lines for tests: while a LogCapture
// lives, every line any library logs is recorded here instead of printed.
#ifndef TARNEL_TEST_LOG_CAPTURE_H
#define TARNEL_TEST_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

namespace tarnel::test {

struct LogLine {
  int priority;
  std::string tag;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

class LogCapture {
 public:
  LogCapture();   // installs itself as the process's log sink
  ~LogCapture();  // restores standard-error output
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;  // a snapshot, in logging order
  void clear();
  // How many captured lines have exactly this priority, tag and text.
  int count(int priority, const std::string& tag, const std::string& text) const;
  bool contains(int priority, const std::string& tag, const std::string& text) const {
    return count(priority, tag, text) > 0;
  }
  // How many captured lines carry this tag (any priority and text).
  int countTag(const std::string& tag) const;

 private:
  static void sink(void* ctx, int prio, const char* tag, const char* text);

  mutable std::mutex m_lock;
  std::vector<LogLine> m_lines;
};

}  // namespace tarnel::test

#endif
