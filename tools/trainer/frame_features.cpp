/*
 * Engine-identical frame features for training: FeatureExtractor holds the engine's window, FFT,
 * mel, delta and RASTA state, and calc turns one frame into cepstra plus deltas and returns its
 * energy. appendFeatures runs a fresh extractor over every whole frame of a recording and appends
 * the kept ones as real-valued rows.
 */
#include "frame_features.h"

#include "classifier/fixed_point.h"

namespace tarnel::tools {

FeatureExtractor::FeatureExtractor() : frameBuf_(kFrameLen), spectrum_(kFrameLen / 2) {
  // The engine's set-up: Q14 window, FFT with Q15 twiddles, 24 mel filters from
  // 64 Hz to 3840 Hz at 8000 Hz, mel constants 1127 and 700.
  winHanningInit(&win_, kFrameLen, 14);
  fftInit(&fft_, kFrameLen, 15);
  mfccInit(&mfcc_, kFrameLen, 8000.0f, 64.0f, 3840.0f, 24, 1127.0f, 700.0f, kNumCeps);
  mfccDeltaInit(&delta_, kNumCeps);
  mfccRastaInit(&rasta_, kNumCeps);
}

FeatureExtractor::~FeatureExtractor() {
  winHanningFree(win_);
  fftFree(fft_);
  mfccFree(mfcc_);
  mfccDeltaFree(delta_);
  mfccRastaFree(rasta_);
}

uint32_t FeatureExtractor::calc(const int16_t* frame, int16_t* features) {
  // Energy comes from the raw frame, before pre-processing alters it.
  const uint32_t energy = variance(frame, kFrameLen, 8);
  mfccPreProcess(frame, frameBuf_.data(), kFrameLen);
  winHanningCalc(frameBuf_.data(), frameBuf_.data(), win_);
  fftMagReal(frameBuf_.data(), spectrum_.data(), fft_);
  mfccCalc(spectrum_.data(), features, mfcc_);
  // Deltas go after the kNumCeps cepstra and are taken before RASTA filters those cepstra in
  // place.
  mfccDeltaCalc(features, features + kNumCeps, delta_);
  mfccRastaCalc(features, features, rasta_);
  return energy;
}

std::size_t appendFeatures(const std::vector<int16_t>& pcm, int skipFrames, FeatureMatrix& out,
                           const std::vector<bool>* keep) {
  FeatureExtractor fe;
  int16_t features[kFeatureDim];
  double real[kFeatureDim];
  std::size_t added = 0;
  // A trailing partial frame is dropped.
  const std::size_t frames = pcm.size() / kFrameLen;
  for (std::size_t f = 0; f < frames; ++f) {
    // Skipped frames still pass through calc, so the stateful delta and RASTA filters keep their
    // history.
    fe.calc(pcm.data() + f * kFrameLen, features);
    if (f < static_cast<std::size_t>(skipFrames > 0 ? skipFrames : 0)) continue;
    // Frames beyond the end of keep count as not kept.
    if (keep != nullptr && (f >= keep->size() || !(*keep)[f])) continue;
    for (int d = 0; d < kFeatureDim; ++d) real[d] = features[d] / 1024.0;  // Q10 -> real
    out.append(real);
    ++added;
  }
  return added;
}

}  // namespace tarnel::tools
