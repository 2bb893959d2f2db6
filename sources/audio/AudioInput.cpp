/*
 * Implements the three AudioInput kinds behind the factory functions: a decoded regular file, raw
 * little-endian 16-bit samples read from a descriptor, and an adapter over a Capture. Each factory
 * checks what it can up front and returns null with a message in error, so a bad input fails at
 * activation rather than later on the source's thread. Every Read fills out with up to n samples
 * and reports Samples, End, Stopped or Failed. Only the descriptor input keeps state between
 * calls: a byte split across two reads.
 */
#include "AudioInput.h"

#include <audio_io/audio_io.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace audio_source {
namespace {

class FileInput : public AudioInput {
 public:
  Status Read(int16_t* out, std::size_t n, std::size_t& count, const StopSignal& /*stop*/,
              std::string& error) override {
    // A regular file never keeps a read waiting: the source's thread looks at
    // the stop signal between reads.
    count = m_reader.read(out, n, error);
    // Failure shows only as a non-empty error, so this relies on error being empty when Read is
    // called, as the source thread's fresh string is.
    if (!error.empty()) return Status::Failed;
    return count > 0 ? Status::Samples : Status::End;
  }
  // The reader is opened at this rate and converts to it, so this never reports the file's own
  // rate.
  int Rate() const override { return tarnel::tools::kClassifierRate; }
  bool Stored() const override { return true; }

  tarnel::tools::AudioReader m_reader;
};

class DescriptorInput : public AudioInput {
 public:
  DescriptorInput(int fd, int rate) : m_fd(fd), m_rate(rate) {}

  Status Read(int16_t* out, std::size_t n, std::size_t& count, const StopSignal& stop,
              std::string& error) override {
    count = 0;
    // Room for n samples as bytes; when a byte is carried, the read below asks for one byte fewer,
    // so the total never exceeds n samples.
    m_bytes.resize(n * 2);
    for (;;) {
      // A byte left over from the last read starts this one.
      std::size_t have = m_carry ? 1 : 0;
      if (m_carry) m_bytes[0] = static_cast<unsigned char>(*m_carry);
      std::vector<pollfd> fds{pollfd{m_fd, POLLIN, 0}};
      // Waits on the descriptor and the stop signal together, so a writer that stays silent cannot
      // hold up a stop; any result other than Stopped or Ready is treated as failure.
      switch (stop.Wait(fds, std::chrono::milliseconds(-1))) {
        case StopSignal::Wake::Stopped:
          return Status::Stopped;
        case StopSignal::Wake::Ready:
          break;
        default:
          error = std::string("cannot wait for input on descriptor ") + std::to_string(m_fd);
          return Status::Failed;
      }
      // poll() said the read will not wait (data, the writer's end, or an error).
      const ssize_t got = ::read(m_fd, m_bytes.data() + have, m_bytes.size() - have);
      if (got < 0) {
        // Retrying goes back to the top, which puts the carried byte in again (m_carry is still
        // set) and waits again rather than spinning.
        if (errno == EINTR || errno == EAGAIN) continue;
        error = "cannot read descriptor " + std::to_string(m_fd) + ": " + std::strerror(errno);
        return Status::Failed;
      }
      if (got == 0) return Status::End;  // an odd last byte is not a sample
      have += static_cast<std::size_t>(got);
      // With a carried byte and got 4, have is 5: two samples, and the fifth byte is carried to
      // the next call.
      count = have / 2;
      m_carry.reset();
      if (have % 2 != 0) m_carry = static_cast<char>(m_bytes[have - 1]);
      for (std::size_t i = 0; i < count; ++i) {
        // Little-endian whatever the machine.
        const unsigned v = m_bytes[2 * i] | (static_cast<unsigned>(m_bytes[2 * i + 1]) << 8);
        out[i] = static_cast<int16_t>(v);
      }
      // count is 0 only when a single byte arrived with nothing carried; that byte is now carried
      // and the loop waits for more instead of returning Samples with no samples.
      if (count > 0) return Status::Samples;
    }
  }
  int Rate() const override { return m_rate; }
  bool Stored() const override { return false; }

 private:
  int m_fd;
  int m_rate;
  std::vector<unsigned char> m_bytes;
  std::optional<char> m_carry;
};

class CaptureInput : public AudioInput {
 public:
  explicit CaptureInput(std::unique_ptr<Capture> capture) : m_capture(std::move(capture)) {}

  Status Read(int16_t* out, std::size_t n, std::size_t& count, const StopSignal& stop,
              std::string& error) override {
    // Capture has no End status: a live device only stops or fails, so this input never reports
    // End.
    switch (m_capture->Read(out, n, count, stop, error)) {
      case Capture::Status::Samples:
        return Status::Samples;
      case Capture::Status::Stopped:
        return Status::Stopped;
      case Capture::Status::Failed:
        break;
    }
    // Failed, and any value outside the named ones, both end up here.
    return Status::Failed;
  }
  int Rate() const override { return m_capture->Rate(); }
  bool Stored() const override { return false; }

 private:
  std::unique_ptr<Capture> m_capture;
};

}  // namespace

std::unique_ptr<AudioInput> OpenFileInput(const std::string& path, std::string& error) {
  // Only regular files: opening a FIFO would wait for a writer on the
  // activating thread, and a device is not a recording.
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot read audio file '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "'" + path + "' is not a regular file (read pipes and devices with input=fd:N)";
    return nullptr;
  }
  auto input = std::make_unique<FileInput>();
  // A file the reader cannot decode leaves the reader's own message in error.
  if (!input->m_reader.open(path, tarnel::tools::kClassifierRate, nullptr, error)) return nullptr;
  return input;
}

std::unique_ptr<AudioInput> OpenDescriptorInput(int fd, int rate, std::string& error) {
  // A negative fd skips fcntl; fcntl failing means the descriptor is closed, and both are reported
  // as not open.
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0) {
    error = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  // Only write-only is refused; read-write descriptors are accepted.
  if ((flags & O_ACCMODE) == O_WRONLY) {
    error = "descriptor " + std::to_string(fd) + " is not open for reading";
    return nullptr;
  }
  return std::make_unique<DescriptorInput>(fd, rate);
}

std::unique_ptr<AudioInput> OpenCaptureInput(const CaptureRequest& request, std::string& error) {
  std::unique_ptr<Capture> capture = OpenCapture(request, error);
  if (!capture) return nullptr;
  return CaptureInputOf(std::move(capture));
}

std::unique_ptr<AudioInput> CaptureInputOf(std::unique_ptr<Capture> capture) {
  return std::make_unique<CaptureInput>(std::move(capture));
}

}  // namespace audio_source
