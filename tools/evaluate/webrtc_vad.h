// The WebRTC voice activity detector, run beside the classifier on the same
// 8 kHz audio so that every evaluation shows how the two compare.
#ifndef TARNEL_TOOLS_EVALUATE_WEBRTC_VAD_H
#define TARNEL_TOOLS_EVALUATE_WEBRTC_VAD_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel::tools {

// True when the tool was built with the detector (libwebrtc-audio-processing).
bool webRtcVadAvailable();

// The detector's decisions on pcm (8 kHz), one per 10 ms (80 samples); a
// trailing part shorter than 10 ms gets none. mode: 0 (least aggressive) to 3
// (most aggressive in calling audio non-speech). Empty when the detector is not
// available or refuses the mode.
std::vector<bool> webRtcVad10ms(const std::vector<int16_t>& pcm, int mode);

// Maps 10 ms decisions onto frames of frameLen samples (128: 16 ms): a frame is
// speech when the 10 ms decision that covers most of its samples is (on a tie,
// the earlier one). frames entries; missing decisions (past the end of
// decisions10ms) count as non-speech.
std::vector<bool> mapDecisionsToFrames(const std::vector<bool>& decisions10ms, std::size_t frames,
                                       int frameLen = 128);

}  // namespace tarnel::tools

#endif
