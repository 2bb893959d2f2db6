// Test frames for the front-end: seeded random and structured 128-sample frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace frontend_test {

struct Frame {
    std::string name;
    std::vector<int16_t> samples;
};

// Saturates before rounding, so out-of-range values never reach the cast; in-range values round to
// nearest, e.g. 2.5 becomes 3 and -2.5 becomes -3.
inline int16_t clampToInt16(double v) {
    if (v > 32767.0) {
        return 32767;
    }
    if (v < -32768.0) {
        return -32768;
    }
    return static_cast<int16_t>(std::lround(v));
}

// Uniform noise at several levels, sines at random frequencies and phases, sums of
// sines, square waves, impulses, steps, full scale and silence.
inline std::vector<Frame> testFrames(size_t n, uint32_t seed, int randomCount) {
    // The frames depend only on seed, n and randomCount for a given standard library, so a failing
    // frame can be rebuilt from its name.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Frame> frames;
    const double amplitudes[] = {30.0, 300.0, 3000.0, 20000.0, 32767.0};
    for (int r = 0; r < randomCount; ++r) {
        // Amplitude cycles with every frame and kind with every fifth, e.g. r 0 to 4 give noise at
        // each level, 5 to 9 sines, 15 to 19 squares, and 20 noise again.
        const double amp = amplitudes[r % 5];
        std::vector<int16_t> s(n);
        switch ((r / 5) % 4) {
            case 0:
                for (auto& v : s) {
                    v = clampToInt16((2.0 * unit(rng) - 1.0) * amp);
                }
                frames.push_back({"noise " + std::to_string(r), s});
                break;
            case 1: {
                // Frequency in cycles per sample, in [0, 0.5), so it never reaches the Nyquist
                // rate.
                const double f = unit(rng) * 0.5;
                const double ph = unit(rng) * 2.0 * std::numbers::pi;
                for (size_t i = 0; i < n; ++i) {
                    s[i] = clampToInt16(amp * std::cos(2.0 * std::numbers::pi * f * static_cast<double>(i) + ph));
                }
                frames.push_back({"sine " + std::to_string(r), s});
                break;
            }
            case 2: {
                double f[3];
                for (double& x : f) {
                    x = unit(rng) * 0.5;
                }
                for (size_t i = 0; i < n; ++i) {
                    double v = 0.0;
                    for (double x : f) {
                        v += std::sin(2.0 * std::numbers::pi * x * static_cast<double>(i));
                    }
                    // Dividing the sum of three unit sines by 3 keeps its peak within amp.
                    s[i] = clampToInt16(amp * v / 3.0);
                }
                frames.push_back({"three sines " + std::to_string(r), s});
                break;
            }
            default: {
                // Period runs from 2 to 41 samples; an odd one has one more low sample than high,
                // e.g. 5 gives 2 high and 3 low.
                const size_t period = 2 + static_cast<size_t>(unit(rng) * 40.0);
                for (size_t i = 0; i < n; ++i) {
                    s[i] = clampToInt16((i % period) < period / 2 ? amp : -amp);
                }
                frames.push_back({"square " + std::to_string(r), s});
                break;
            }
        }
    }
    std::vector<int16_t> impulse(n, 0);
    // Writing index 3 needs n of at least 4.
    impulse[3] = 20000;
    frames.push_back({"impulse", impulse});
    std::vector<int16_t> step(n, 0);
    // The step starts at the middle, e.g. samples 64 to 127 when n is 128.
    for (size_t i = n / 2; i < n; ++i) {
        step[i] = 16000;
    }
    frames.push_back({"step", step});
    frames.push_back({"full scale", std::vector<int16_t>(n, 32767)});
    frames.push_back({"minimum", std::vector<int16_t>(n, -32768)});
    std::vector<int16_t> alternate(n);
    for (size_t i = 0; i < n; ++i) {
        // Swings between both int16 extremes on every sample.
        alternate[i] = i % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    }
    frames.push_back({"alternating full scale", alternate});
    frames.push_back({"silence", std::vector<int16_t>(n, 0)});
    return frames;
}

}  // namespace frontend_test
