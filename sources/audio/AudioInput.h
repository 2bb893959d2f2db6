// Where the source's samples come from: a file (decoded by the tools' audio
// reader: anything libsndfile reads, at the classifier's 8000 Hz), headerless
// 16-bit PCM from a file descriptor such as standard input or a pipe, or a live
// capture. Every input waits only in ways the stop signal can cut short.
#ifndef AUDIO_SOURCE_AUDIOINPUT_H
#define AUDIO_SOURCE_AUDIOINPUT_H

#include "Capture.h"
#include "StopSignal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace audio_source {

class AudioInput {
 public:
  virtual ~AudioInput() = default;

  // Samples (count > 0), the input's end, a stop request, or an error.
  enum class Status { Samples, End, Stopped, Failed };

  // Up to n mono int16 samples into out, count set to how many. Waits while
  // nothing is available, until stop fires. On Failed a one-line message is
  // in error. Only on the source's thread.
  virtual Status Read(int16_t* out, std::size_t n, std::size_t& count, const StopSignal& stop,
                      std::string& error) = 0;
  // Rate of the samples Read gives, Hz.
  virtual int Rate() const = 0;
  // Whether the samples are all there at once (a file), so that playing them
  // at their own pace needs the source to wait; a pipe or a device sets its
  // own pace.
  virtual bool Stored() const = 0;
};

// A file any format the tools read, converted to mono 8000 Hz int16. Null with
// a message naming the file when it is missing, not a regular file, or not audio.
std::unique_ptr<AudioInput> OpenFileInput(const std::string& path, std::string& error);

// Headerless mono 16-bit little-endian PCM at rate Hz read from fd, which
// stays the caller's (it is not closed). Null with a message when fd is not
// open for reading.
std::unique_ptr<AudioInput> OpenDescriptorInput(int fd, int rate, std::string& error);

// A started capture; null with a message when it cannot be opened.
std::unique_ptr<AudioInput> OpenCaptureInput(const CaptureRequest& request, std::string& error);
// The input over a capture opened elsewhere (another audio system, a test's).
std::unique_ptr<AudioInput> CaptureInputOf(std::unique_ptr<Capture> capture);

}  // namespace audio_source

#endif
