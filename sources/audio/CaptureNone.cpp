// A build without an audio system to capture from (ALSA not found): capture
// inputs are refused at activation, every other input works.
#include "Capture.h"

namespace audio_source {

std::unique_ptr<Capture> OpenCapture(const CaptureRequest& /*request*/, std::string& error) {
  error = "live capture is not available: this build of the audio source has no capture support";
  return nullptr;
}

}  // namespace audio_source
