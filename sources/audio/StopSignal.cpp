/*
 * Implements the stop pipe: Fire() writes a byte that is never read back, so the read end stays
 * readable and every later Fired() or Wait() sees the stop.
 */
#include "StopSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace audio_source {

using Clock = std::chrono::steady_clock;

StopSignal::StopSignal() {
  int ends[2];
  // On failure both ends stay -1, which Valid() reports and Wait() turns into Failed.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    m_read = ends[0];
    m_write = ends[1];
  }
}

StopSignal::~StopSignal() {
  if (m_read >= 0) close(m_read);
  if (m_write >= 0) close(m_write);
}

void StopSignal::Fire() {
  // One byte is enough: nobody drains the pipe, so it stays readable. A full
  // pipe (EAGAIN) is readable already.
  const char byte = 1;
  while (m_write >= 0 && write(m_write, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool StopSignal::Fired() const {
  pollfd self{m_read, POLLIN, 0};
  // A missing pipe counts as fired.
  return m_read < 0 || (poll(&self, 1, 0) > 0 && (self.revents & POLLIN) != 0);
}

StopSignal::Wake StopSignal::Wait(std::vector<pollfd>& fds, std::chrono::milliseconds timeout) const {
  if (m_read < 0) return Wake::Failed;
  // Polling a copy keeps the caller's array unchanged except for the revents copied back on Ready;
  // the stop descriptor goes last.
  std::vector<pollfd> all(fds);
  all.push_back(pollfd{m_read, POLLIN, 0});
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int wait = -1;
    if (timeout.count() >= 0) {
      // The deadline is fixed once, so a retry after EINTR waits only the time left; rounding up
      // makes 0.4 ms left wait 1 ms rather than spin with 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int n = poll(all.data(), all.size(), wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wake::Failed;
    }
    if (n == 0) return Wake::TimedOut;
    // A stop wins over data: the source is going away.
    if ((all.back().revents & POLLIN) != 0) return Wake::Stopped;
    for (std::size_t i = 0; i < fds.size(); ++i) fds[i].revents = all[i].revents;
    return Wake::Ready;
  }
}

bool StopSignal::WaitFor(std::chrono::milliseconds timeout) const {
  std::vector<pollfd> none;
  return Wait(none, timeout) == Wake::Stopped;
}

}  // namespace audio_source
