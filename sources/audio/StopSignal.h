// A stop request that a thread blocked on a file descriptor can see: a pipe of
// our own whose read end becomes readable once Fire() is called. A reader polls
// its input's descriptor together with this one, so a read that would wait
// forever (a pipe nobody writes into, a capture device that delivers nothing)
// still ends as soon as the source is deactivated.
#ifndef AUDIO_SOURCE_STOPSIGNAL_H
#define AUDIO_SOURCE_STOPSIGNAL_H

#include <poll.h>

#include <chrono>
#include <vector>

namespace audio_source {

class StopSignal {
 public:
  // Check Valid(): creating the pipe can fail (out of descriptors).
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool Valid() const { return m_read >= 0; }

  // Wakes every wait, now and later. Any thread, any number of times.
  void Fire();
  // Whether Fire() was called. Any thread; does not wait.
  bool Fired() const;

  // What a wait ended with.
  enum class Wake { Ready, Stopped, TimedOut, Failed };

  // Waits until one of fds has an event of its own, Fire() is called or timeout
  // passes (negative: no limit). fds[i].revents are filled on Ready. Interrupted
  // system calls are resumed with the time left.
  Wake Wait(std::vector<pollfd>& fds, std::chrono::milliseconds timeout) const;
  // Waits for Fire() alone, at most timeout (negative: no limit); true when fired.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  int m_read = -1;
  int m_write = -1;
};

}  // namespace audio_source

#endif
