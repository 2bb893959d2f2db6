// Progress of a long step for people watching: a bar redrawn in place on a
// terminal, or plain lines now and then when the messages go to a file or a
// pipe, so that a log holds a few readable lines instead of thousands of
// carriage returns.
#ifndef TARNEL_TOOLS_SUPPORT_PROGRESS_H
#define TARNEL_TOOLS_SUPPORT_PROGRESS_H

#include <chrono>
#include <ostream>
#include <string>

namespace tarnel::tools {

// True when s is std::cout, std::cerr or std::clog and its file descriptor is
// a terminal. Any other stream (a string stream in a test, a file) is not.
bool isTerminal(const std::ostream& s);

// One step's progress on out. On a terminal: "label [=====>    ] 12/60 note",
// redrawn at most ten times a second and finished with a line end. Otherwise:
// a line at the start, one every interval and the last one, never a '\r'.
// One thread at a time.
class Progress {
 public:
  Progress(std::ostream& out, std::string label, long total, bool terminal,
           std::chrono::milliseconds interval = std::chrono::seconds(10));
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // done of total steps finished; note is shown after the count.
  void update(long done, const std::string& note = "");
  // Ends the report with a last line at done steps (a step may end early, as
  // EM does when it converges): note says how it came out.
  void finish(long done, const std::string& note);
  // Ends the report without a last line, before an error message.
  void abandon();

 private:
  void draw(long done, const std::string& note, bool last);

  std::ostream& out_;
  std::string label_;
  long total_;
  bool terminal_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point lastDraw_{};
  bool drawn_ = false;
  bool finished_ = false;
  std::size_t lastWidth_ = 0;
};

}  // namespace tarnel::tools

#endif
