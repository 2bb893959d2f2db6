// The classifier's feature front-end, run frame by frame exactly as the engine
// runs it, so that the trainer fits its mixtures to the numbers the engine will
// score: pre-processing, Hanning window, FFT magnitude, 12 MFCCs, their deltas
// (of the unfiltered cepstra), then RASTA on the cepstra in place.
#ifndef TARNEL_TOOLS_TRAINER_FRAME_FEATURES_H
#define TARNEL_TOOLS_TRAINER_FRAME_FEATURES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classifier/delta.h"
#include "classifier/fft.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"
#include "gmm_em.h"

namespace tarnel::tools {

constexpr int kFrameLen = 128;            // samples per frame at 8000 Hz (16 ms)
constexpr int kNumCeps = 12;              // c1 ... c12
constexpr int kFeatureDim = 2 * kNumCeps;  // cepstra then deltas

// One front-end with its own filter history; feed it the frames of one signal
// in time order. Not copyable; one thread at a time.
class FeatureExtractor {
 public:
  FeatureExtractor();
  ~FeatureExtractor();
  FeatureExtractor(const FeatureExtractor&) = delete;
  FeatureExtractor& operator=(const FeatureExtractor&) = delete;

  // frame: kFrameLen PCM samples, read only. features: kFeatureDim int16 Q10
  // values written (RASTA-filtered c1..c12, then the deltas of the unfiltered
  // c1..c12). Returns the frame energy as the engine computes it (variance with
  // each square shifted right by 8).
  uint32_t calc(const int16_t* frame, int16_t* features);

 private:
  WinHanning* win_ = nullptr;
  FftStruct* fft_ = nullptr;
  Mfcc_16s* mfcc_ = nullptr;
  Mfcc_delta_16s* delta_ = nullptr;
  Mfcc_rasta_16s* rasta_ = nullptr;
  std::vector<int16_t> frameBuf_;
  std::vector<int32_t> spectrum_;
};

// Runs a fresh extractor over every complete frame of pcm (a partial last frame
// is dropped) and appends the feature vectors after the first skipFrames, in
// real units (Q10 value / 1024), to out. Returns the number of vectors appended.
// With keep, only frames f with f < keep->size() and (*keep)[f] are appended;
// the front-end still runs over every frame, so each kept vector carries the
// filter history of the frames before it.
std::size_t appendFeatures(const std::vector<int16_t>& pcm, int skipFrames, FeatureMatrix& out,
                           const std::vector<bool>* keep = nullptr);

}  // namespace tarnel::tools

#endif
