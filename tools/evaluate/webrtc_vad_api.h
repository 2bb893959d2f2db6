// The WebRTC voice activity detector's C entry points, declared as
// libwebrtc-audio-processing exports them: the package installs no header for
// them. Shared by the evaluation tool and the engine benchmark.
#ifndef TARNEL_TOOLS_EVALUATE_WEBRTC_VAD_API_H
#define TARNEL_TOOLS_EVALUATE_WEBRTC_VAD_API_H

#include <cstddef>
#include <cstdint>

extern "C" {
struct WebRtcVadInst;
WebRtcVadInst* WebRtcVad_Create(void);
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
// 1 speech, 0 non-speech, -1 on error; fs 8000, 16000, 32000 or 48000 Hz and
// frames of 10, 20 or 30 ms.
int WebRtcVad_Process(WebRtcVadInst* handle, int fs, const int16_t* audio, size_t frameLength);
void WebRtcVad_Free(WebRtcVadInst* handle);
}

#endif
