// The front-end benchmark's test audio and its whole chain from PCM to the 24
// features, shared with the instruction-count driver under bench/arm.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "classifier/delta.h"
#include "classifier/fft.h"
#include "classifier/fixed_point.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"

namespace frontend_bench {

constexpr int32_t kFrame = 128;
constexpr int32_t kCeps = 12;
constexpr int32_t kFilters = 24;
constexpr size_t kFrames = 256;  // cycled; 4 s of audio

// Speech-like test audio: a few harmonics of a wandering pitch plus noise, with
// the level changing from frame to frame (quiet, normal and near full scale).
inline const std::vector<std::array<int16_t, kFrame>>& frames() {
    // Built once on the first call; the fixed seed gives every run and every caller the same
    // frames.
    static const std::vector<std::array<int16_t, kFrame>> all = [] {
        std::mt19937 rng(42);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::vector<std::array<int16_t, kFrame>> out(kFrames);
        // The phase carries over from frame to frame, so the waveform has no jump at frame edges.
        double phase = 0.0;
        for (size_t f = 0; f < kFrames; ++f) {
            // (f * 7) % 11 steps through 0 to 10 in a fixed shuffle, so the level runs from 10^-3
            // to 1 in tenths of a decade; for example, f = 1 gives 7 and a level of 10^-0.9, about
            // 0.126.
            const double level = std::pow(10.0, -3.0 + 3.0 * static_cast<double>((f * 7) % 11) / 10.0);
            const double pitch = 120.0 + 80.0 * std::sin(static_cast<double>(f) * 0.05);
            for (int32_t i = 0; i < kFrame; ++i) {
                phase += 2.0 * std::numbers::pi * pitch / 8000.0;
                double v = 0.0;
                for (int h = 1; h <= 8; ++h) {
                    v += std::sin(h * phase) / h;
                }
                // The harmonic sum can exceed 1, so near full scale the value can pass the int16
                // range; the clamp on the next line keeps it in range.
                v = 12000.0 * level * v + 300.0 * level * noise(rng);
                out[f][static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
        }
        return out;
    }();
    return all;
}

// Owns the five stage objects, which are created in the constructor and freed in reverse order;
// copying is deleted so that no two instances free the same objects.
struct FrontEnd {
    WinHanning* win = nullptr;
    FftStruct* fft = nullptr;
    Mfcc_16s* mfcc = nullptr;
    Mfcc_delta_16s* delta = nullptr;
    Mfcc_rasta_16s* rasta = nullptr;
    std::array<int16_t, kFrame> buf{};
    std::array<int32_t, kFrame / 2> spectrum{};
    // The first kCeps entries hold the cepstra and the next kCeps hold their deltas, 24 in all.
    std::array<int16_t, 2 * kCeps> features{};

    FrontEnd() {
        winHanningInit(&win, kFrame, 14);
        fftInit(&fft, kFrame, 15);
        mfccInit(&mfcc, kFrame, 8000.0f, 64.0f, 3840.0f, kFilters, 1127.0f, 700.0f, kCeps);
        mfccDeltaInit(&delta, kCeps);
        mfccRastaInit(&rasta, kCeps);
    }
    ~FrontEnd() {
        mfccRastaFree(rasta);
        mfccDeltaFree(delta);
        mfccFree(mfcc);
        fftFree(fft);
        winHanningFree(win);
    }
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // The frame is windowed in place in buf; the deltas are taken before the rasta step, so they
    // come from the cepstra as mfccCalc left them.
    void chain(const int16_t* frame) {
        mfccPreProcess(frame, buf.data(), kFrame);
        winHanningCalc(buf.data(), buf.data(), win);
        fftMagReal(buf.data(), spectrum.data(), fft);
        mfccCalc(spectrum.data(), features.data(), mfcc);
        mfccDeltaCalc(features.data(), features.data() + kCeps, delta);
        mfccRastaCalc(features.data(), features.data(), rasta);
    }
};

}  // namespace frontend_bench
