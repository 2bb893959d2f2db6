// Live capture behind a small interface of its own, so the source's thread does
// not care which audio system delivers the samples: ALSA on Linux
// (CaptureAlsa.cpp), and on Android an AAudio stream can stand behind the same
// calls. Mono int16 at the rate the device was opened with.
#ifndef AUDIO_SOURCE_CAPTURE_H
#define AUDIO_SOURCE_CAPTURE_H

#include "StopSignal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace audio_source {

class Capture {
 public:
  virtual ~Capture() = default;  // stops the device and releases it

  // What a read ended with: samples (count > 0), a stop request, or an error
  // (the device went away or failed; message says which).
  enum class Status { Samples, Stopped, Failed };

  // Waits until the device has samples or stop fires, then copies up to n mono
  // int16 samples into out and sets count. On Failed puts a one-line message
  // into error. Only on the source's thread.
  virtual Status Read(int16_t* out, std::size_t n, std::size_t& count, const StopSignal& stop,
                      std::string& error) = 0;
  // The rate the device delivers, Hz (what the device agreed to, which may
  // differ from what was asked for).
  virtual int Rate() const = 0;
};

// Where a capture comes from: a device name of the audio system, the rate
// wanted (Hz), and for ALSA optionally a configuration text that replaces the
// system's (lets a test define a device without hardware).
struct CaptureRequest {
  std::string device = "default";
  int rate = 16000;
  std::string config;
};

// Opens and starts a capture; null with a one-line message in error when it
// cannot (no such device, busy, no capture support in this build). Any thread.
std::unique_ptr<Capture> OpenCapture(const CaptureRequest& request, std::string& error);

}  // namespace audio_source

#endif
