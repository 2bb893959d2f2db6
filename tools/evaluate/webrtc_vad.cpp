// The detector itself comes from libwebrtc-audio-processing when the build
// found it (TARNEL_HAVE_WEBRTC_VAD); the frame mapping is ours either way.
#include "webrtc_vad.h"

#include <algorithm>
#include <memory>

#if TARNEL_HAVE_WEBRTC_VAD
#include "webrtc_vad_api.h"
#endif

namespace tarnel::tools {
namespace {

// The detector is only ever run at 8 kHz here, so this rate goes to every WebRtcVad_Process call.
constexpr int kRate = 8000;
constexpr std::size_t kStep = 80;  // 10 ms at 8 kHz

}  // namespace

bool webRtcVadAvailable() { return TARNEL_HAVE_WEBRTC_VAD != 0; }

std::vector<bool> webRtcVad10ms(const std::vector<int16_t>& pcm, int mode) {
  std::vector<bool> out;
#if TARNEL_HAVE_WEBRTC_VAD
  struct Free {
    void operator()(WebRtcVadInst* v) const { WebRtcVad_Free(v); }
  };
  std::unique_ptr<WebRtcVadInst, Free> vad(WebRtcVad_Create());
  // A failure to create, initialise or set the mode returns an empty vector; the unique_ptr frees
  // the instance on every return path.
  if (!vad || WebRtcVad_Init(vad.get()) != 0 || WebRtcVad_set_mode(vad.get(), mode) != 0) return out;
  out.reserve(pcm.size() / kStep);
  // Only whole 10 ms blocks are processed: 250 samples give blocks at 0, 80 and 160, and the last
  // 10 samples get no decision.
  for (std::size_t at = 0; at + kStep <= pcm.size(); at += kStep) {
    const int r = WebRtcVad_Process(vad.get(), kRate, pcm.data() + at, kStep);
    // One error throws away every decision made so far, so callers get an empty vector rather than
    // a partial one.
    if (r < 0) return {};
    out.push_back(r == 1);
  }
#else
  (void)pcm;
  (void)mode;
#endif
  return out;
}

std::vector<bool> mapDecisionsToFrames(const std::vector<bool>& decisions10ms, std::size_t frames,
                                       int frameLen) {
  std::vector<bool> out(frames, false);
  const std::size_t len = static_cast<std::size_t>(frameLen);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t begin = f * len, end = begin + len;
    std::size_t bestCover = 0;
    // Walks the 10 ms blocks that overlap the frame: frame 1 spans samples 128 to 256, where block
    // 1 covers 32 samples, block 2 covers 80 and block 3 covers 16, so block 2 decides.
    for (std::size_t j = begin / kStep; j * kStep < end; ++j) {
      const std::size_t cover = std::min(end, (j + 1) * kStep) - std::max(begin, j * kStep);
      // The strict comparison keeps the earlier block when two blocks cover the same number of
      // samples.
      if (cover > bestCover) {
        bestCover = cover;
        out[f] = j < decisions10ms.size() && decisions10ms[j];
      }
    }
  }
  return out;
}

}  // namespace tarnel::tools
