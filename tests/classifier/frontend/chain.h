// The front-end chain as the classifier engine runs it per 128-sample frame:
// pre-processing, window, FFT magnitude, MFCC, deltas of the unfiltered cepstra,
// then RASTA over the cepstra in place. Features: 12 cepstra, then 12 deltas.
#pragma once

#include <array>
#include <cstdint>

#include "classifier/delta.h"
#include "classifier/fft.h"
#include "classifier/fixed_point.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"
#include "owners.h"

namespace frontend_test {

class Chain {
public:
    static constexpr int32_t kFrame = 128;
    static constexpr int32_t kCeps = 12;

    Chain()
        : win_(make<WinHanning, winHanningFree>(winHanningInit, kFrame, 14)),
          fft_(make<FftStruct, fftFree>(fftInit, kFrame, 15)),
          mfcc_(make<Mfcc_16s, mfccFree>(mfccInit, kFrame, 8000.0f, 64.0f, 3840.0f, 24, 1127.0f, 700.0f, kCeps)),
          delta_(make<Mfcc_delta_16s, mfccDeltaFree>(mfccDeltaInit, kCeps)),
          rasta_(make<Mfcc_rasta_16s, mfccRastaFree>(mfccRastaInit, kCeps)) {}

    // frame: kFrame samples, not modified. Returns the 2 * kCeps features.
    const std::array<int16_t, 2 * kCeps>& calc(const int16_t* frame) {
        mfccPreProcess(frame, buf_.data(), kFrame);
        winHanningCalc(buf_.data(), buf_.data(), win_.get());
        fftMagReal(buf_.data(), spectrum_.data(), fft_.get());
        mfccCalc(spectrum_.data(), features_.data(), mfcc_.get());
        mfccDeltaCalc(features_.data(), features_.data() + kCeps, delta_.get());
        mfccRastaCalc(features_.data(), features_.data(), rasta_.get());
        return features_;
    }

private:
    Owner<WinHanning, winHanningFree> win_;
    Owner<FftStruct, fftFree> fft_;
    Owner<Mfcc_16s, mfccFree> mfcc_;
    Owner<Mfcc_delta_16s, mfccDeltaFree> delta_;
    Owner<Mfcc_rasta_16s, mfccRastaFree> rasta_;
    std::array<int16_t, kFrame> buf_{};
    std::array<int32_t, kFrame / 2> spectrum_{};
    std::array<int16_t, 2 * kCeps> features_{};
};

}  // namespace frontend_test
