// Capture through ALSA: the PCM is opened non-blocking and waited on with
// poll() over its own descriptors plus the stop signal's, so a device that
// delivers nothing never keeps the source's thread from stopping. Overruns
// (the thread fell behind) are recovered and capture goes on; anything else,
// such as a device unplugged (ENODEV), ends the capture with an error.
#include "Capture.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace audio_source {
namespace {

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct ConfigDeleter {
  void operator()(snd_config_t* config) const { snd_config_delete(config); }
};
using ConfigHandle = std::unique_ptr<snd_config_t, ConfigDeleter>;

struct InputDeleter {
  void operator()(snd_input_t* input) const { snd_input_close(input); }
};

// Latency asked of the device: reads come back at least this often.
constexpr unsigned kLatencyUs = 100000;  // 0.1 s

std::string alsaError(const std::string& what, const std::string& device, int code) {
  return what + " '" + device + "': " + snd_strerror(code);
}

// The PCM device name read from config (a configuration text) instead of the
// system's configuration files.
int openWithConfig(snd_pcm_t** pcm, const CaptureRequest& request, std::string& error) {
  snd_config_t* top = nullptr;
  int code = snd_config_top(&top);
  if (code < 0) {
    error = alsaError("cannot read the capture configuration for", request.device, code);
    return code;
  }
  ConfigHandle config(top);
  snd_input_t* raw = nullptr;
  code = snd_input_buffer_open(&raw, request.config.data(), static_cast<ssize_t>(request.config.size()));
  if (code < 0) {
    error = alsaError("cannot read the capture configuration for", request.device, code);
    return code;
  }
  std::unique_ptr<snd_input_t, InputDeleter> input(raw);
  code = snd_config_load(config.get(), input.get());
  if (code < 0) {
    error = alsaError("the capture configuration is not valid for", request.device, code);
    return code;
  }
  code = snd_pcm_open_lconf(pcm, request.device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK,
                            config.get());
  if (code < 0) error = alsaError("cannot open capture device", request.device, code);
  return code;
}

class AlsaCapture : public Capture {
 public:
  AlsaCapture(PcmHandle pcm, int rate, std::size_t period, std::string device)
      : m_pcm(std::move(pcm)), m_rate(rate), m_period(period), m_device(std::move(device)) {}

  ~AlsaCapture() override { snd_pcm_drop(m_pcm.get()); }

  int Rate() const override { return m_rate; }

  Status Read(int16_t* out, std::size_t n, std::size_t& count, const StopSignal& stop,
              std::string& error) override {
    count = 0;
    for (;;) {
      // At most a period per read: some plug-ins (file) refuse more than their buffer.
      const snd_pcm_sframes_t got =
          snd_pcm_readi(m_pcm.get(), out, static_cast<snd_pcm_uframes_t>(std::min(n, m_period)));
      if (got > 0) {
        count = static_cast<std::size_t>(got);
        return Status::Samples;
      }
      if (got == -EAGAIN || got == 0) {
        const Status waited = WaitReadable(stop, error);
        if (waited != Status::Samples) return waited;
        continue;
      }
      // An overrun (EPIPE) or a suspend (ESTRPIPE) is recovered; the rest
      // (ENODEV: the device is gone) is the end of this capture.
      if (got == -EPIPE || got == -ESTRPIPE) {
        const int code = snd_pcm_recover(m_pcm.get(), static_cast<int>(got), 1);
        if (code >= 0) {
          snd_pcm_start(m_pcm.get());
          continue;
        }
      }
      error = alsaError("capture failed on", m_device, static_cast<int>(got));
      return Status::Failed;
    }
  }

 private:
  // Samples (the device may have some now), Stopped or Failed.
  Status WaitReadable(const StopSignal& stop, std::string& error) {
    const int count = snd_pcm_poll_descriptors_count(m_pcm.get());
    if (count <= 0) {
      error = alsaError("cannot wait for capture device", m_device, count < 0 ? count : -EINVAL);
      return Status::Failed;
    }
    std::vector<pollfd> fds(static_cast<std::size_t>(count));
    snd_pcm_poll_descriptors(m_pcm.get(), fds.data(), static_cast<unsigned>(count));
    for (;;) {
      switch (stop.Wait(fds, std::chrono::milliseconds(-1))) {
        case StopSignal::Wake::Stopped:
          return Status::Stopped;
        case StopSignal::Wake::Failed:
        case StopSignal::Wake::TimedOut:
          error = "cannot wait for capture device '" + m_device + "'";
          return Status::Failed;
        case StopSignal::Wake::Ready:
          break;
      }
      unsigned short events = 0;
      const int code = snd_pcm_poll_descriptors_revents(m_pcm.get(), fds.data(),
                                                        static_cast<unsigned>(count), &events);
      if (code < 0) {
        error = alsaError("capture failed on", m_device, code);
        return Status::Failed;
      }
      // An error or hang-up shows in the next read's code.
      if ((events & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) return Status::Samples;
    }
  }

  PcmHandle m_pcm;
  int m_rate;
  std::size_t m_period;  // frames
  std::string m_device;
};

}  // namespace

std::unique_ptr<Capture> OpenCapture(const CaptureRequest& request, std::string& error) {
  snd_pcm_t* raw = nullptr;
  int code = 0;
  if (request.config.empty()) {
    code = snd_pcm_open(&raw, request.device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (code < 0) error = alsaError("cannot open capture device", request.device, code);
  } else {
    code = openWithConfig(&raw, request, error);
  }
  if (code < 0) return nullptr;
  PcmHandle pcm(raw);
  // Mono int16 at the rate asked for, converted by ALSA's plug layer where the
  // hardware does not offer it.
  code = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                            static_cast<unsigned>(request.rate), 1, kLatencyUs);
  if (code < 0) {
    error = alsaError("cannot capture mono 16-bit audio at " + std::to_string(request.rate) + " Hz from",
                      request.device, code);
    return nullptr;
  }
  unsigned rate = static_cast<unsigned>(request.rate);
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  if (snd_pcm_hw_params_current(pcm.get(), params) == 0) {
    int dir = 0;
    snd_pcm_hw_params_get_rate(params, &rate, &dir);
  }
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_uframes_t period = 0;
  if (snd_pcm_get_params(pcm.get(), &buffer, &period) < 0 || period == 0) period = 1024;
  code = snd_pcm_start(pcm.get());
  if (code < 0) {
    error = alsaError("cannot start capture on", request.device, code);
    return nullptr;
  }
  return std::make_unique<AlsaCapture>(std::move(pcm), static_cast<int>(rate), static_cast<std::size_t>(period),
                                       request.device);
}

}  // namespace audio_source
