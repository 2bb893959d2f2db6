// Progress bar on a terminal, plain lines elsewhere.
#include "tool_support/progress.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace tarnel::tools {
namespace {

constexpr int kBarWidth = 30;
constexpr std::chrono::milliseconds kTerminalRedraw{100};

}  // namespace

bool isTerminal(const std::ostream& s) {
  if (&s == &std::cout) return isatty(STDOUT_FILENO) == 1;
  if (&s == &std::cerr || &s == &std::clog) return isatty(STDERR_FILENO) == 1;
  return false;
}

Progress::Progress(std::ostream& out, std::string label, long total, bool terminal,
                   std::chrono::milliseconds interval)
    : out_(out), label_(std::move(label)), total_(std::max(1L, total)), terminal_(terminal),
      interval_(interval) {}

Progress::~Progress() {
  // A bar left half drawn (an error ended the step) still gets its line end,
  // so the error message starts on a line of its own.
  abandon();
}

void Progress::update(long done, const std::string& note) {
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < (terminal_ ? kTerminalRedraw : interval_)) return;
  lastDraw_ = now;
  draw(done, note, false);
}

void Progress::finish(long done, const std::string& note) {
  if (finished_) return;
  draw(done, note, true);
  finished_ = true;
}

void Progress::abandon() {
  if (terminal_ && drawn_ && !finished_) out_ << "\n" << std::flush;
  finished_ = true;
}

void Progress::draw(long done, const std::string& note, bool last) {
  done = std::clamp(done, 0L, total_);
  std::string line = label_;
  if (terminal_) {
    const int filled = static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * kBarWidth);
    line += " [";
    line.append(static_cast<std::size_t>(filled), '=');
    if (filled < kBarWidth) {
      line += '>';
      line.append(static_cast<std::size_t>(kBarWidth - filled - 1), ' ');
    }
    line += ']';
  } else {
    line += ":";
  }
  // The line is appended to piece by piece, never built from a chain of
  // temporaries such as " " + std::to_string(n): at -O3 GCC 12 takes the
  // copies of such a chain for overlapping ones and warns (-Wrestrict).
  line += ' ';
  line += std::to_string(done);
  line += '/';
  line += std::to_string(total_);
  if (!note.empty()) {
    line += ' ';
    line += note;
  }
  if (terminal_) {
    // Blank out what a longer previous line left behind.
    const std::size_t width = line.size();
    if (lastWidth_ > width) line += std::string(lastWidth_ - width, ' ');
    lastWidth_ = width;
    out_ << '\r' << line;
    if (last) out_ << '\n';
  } else {
    out_ << line << '\n';
  }
  out_ << std::flush;
  drawn_ = true;
}

}  // namespace tarnel::tools
