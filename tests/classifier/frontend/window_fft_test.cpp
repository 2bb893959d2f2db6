// Hanning window and block-floating-point FFT: table values, the reference
// transforms, a bit-exact comparison with a plain reading of the transform, and
// the accuracy of fftMagReal against an exact double-precision DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "classifier/fft.h"
#include "classifier/window.h"
#include "frames.h"
#include "owners.h"

namespace {

using frontend_test::testFrames;

using WindowPtr = frontend_test::Owner<WinHanning, winHanningFree>;
using FftPtr = frontend_test::Owner<FftStruct, fftFree>;

WindowPtr makeWindow(int32_t length, int32_t bits) {
    return frontend_test::make<WinHanning, winHanningFree>(winHanningInit, length, bits);
}

FftPtr makeFft(int32_t n, int32_t twiddleBits = 15) {
    return frontend_test::make<FftStruct, fftFree>(fftInit, n, twiddleBits);
}

TEST(WindowTest, TablesOfTheClassifierAndOfSmallLengths) {
    struct Case {
        int32_t length;
        int32_t bits;
        std::vector<std::pair<int32_t, int16_t>> entries;  // index, value
    };
    const Case cases[] = {
        {128, 14, {{0, 0}, {1, 10}, {2, 40}, {3, 90}, {61, 16320}, {62, 16360}, {63, 16380}, {64, 16380}, {127, 0}}},
        // length - 1 divisible by 4: the cosine at a quarter turn is a tiny positive
        // (index 1) or negative (index 3) value, so 8191.5 rounds down on one side
        // and up on the other.
        {5, 14, {{0, 0}, {1, 8191}, {2, 16383}, {3, 8192}, {4, 0}}},
        {2, 14, {{0, 0}, {1, 0}}},
        {3, 15, {{0, 0}, {1, 32767}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const WindowPtr w = makeWindow(c.length, c.bits);
        EXPECT_EQ(w->length, c.length);
        EXPECT_EQ(w->bits, c.bits);
        for (const auto& [i, v] : c.entries) {
            EXPECT_EQ(w->table[i], v) << "index " << i;
        }
    }
}

TEST(WindowTest, ClassifierWindowIsSymmetricWithItsPeakInTheMiddle) {
    const WindowPtr w = makeWindow(128, 14);
    int16_t peak = 0;
    for (int32_t i = 0; i < 128; ++i) {
        EXPECT_EQ(w->table[i], w->table[127 - i]) << i;
        peak = std::max(peak, w->table[i]);
    }
    EXPECT_EQ(peak, 16380);
}

TEST(WindowTest, WeightingTruncatesTowardMinusInfinity) {
    const WindowPtr w = makeWindow(128, 14);
    struct Case { int32_t index; int16_t in; int16_t want; };
    const Case cases[] = {
        {63, 1000, 999},      // 1000 * 16380 / 16384 = 999.76
        {63, -1000, -1000},   // -999.76 rounds toward minus infinity
        {64, 32767, 32759},
        {64, -32768, -32760},
        {0, 32767, 0},
        {1, -32768, -20},     // table 10: -32768 * 10 >> 14
        {1, 32767, 19},
    };
    std::vector<int16_t> in(128, 0);
    for (const Case& c : cases) {
        in[c.index] = c.in;
    }
    // Apart, and in place.
    std::vector<int16_t> out(128, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<int16_t> frame(128, 0);
        frame[c.index] = c.in;
        winHanningCalc(frame.data(), out.data(), w.get());
        EXPECT_EQ(out[c.index], c.want);
        winHanningCalc(frame.data(), frame.data(), w.get());
        EXPECT_EQ(frame[c.index], c.want) << "in place";
    }
}

// Every scale and length the vector path and its tail see, on random and
// full-scale samples: the low 16 bits of (sample * coefficient) >> bits, as the
// plain formula gives them (at small scales the products wrap 16 bits).
TEST(WindowTest, WeightingMatchesThePlainFormulaAtEveryScale) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int32_t> sample(-32768, 32767);
    for (int32_t bits : {0, 1, 7, 14, 15}) {
        for (int32_t length : {2, 7, 8, 13, 128}) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << ", length " << length);
            const WindowPtr w = makeWindow(length, bits);
            std::vector<int16_t> in(static_cast<size_t>(length));
            for (size_t i = 0; i < in.size(); ++i) {
                in[i] = static_cast<int16_t>(i % 3 == 0 ? (i % 2 == 0 ? 32767 : -32768) : sample(rng));
            }
            std::vector<int16_t> want(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                want[i] = static_cast<int16_t>((int32_t{in[i]} * w->table[i]) >> bits);
            }
            std::vector<int16_t> out(in.size());
            winHanningCalc(in.data(), out.data(), w.get());
            EXPECT_EQ(out, want);
        }
    }
}

TEST(FftTest, TwiddleTablesAndStageCount) {
    const FftPtr f = makeFft(128);
    EXPECT_EQ(f->n, 128);
    EXPECT_EQ(f->twiddleBits, 15);
    EXPECT_EQ(f->log2n, 7);
    struct Case { int32_t i; int16_t cos; int16_t sin; };
    const Case cases[] = {
        {0, -32767, 0}, {1, -32728, -1608}, {2, -32609, -3212},
        {32, 0, -32767},
        {16, -23170, -23170},  // 32767 cos(pi/4) = 23169.77
        {48, 23170, -23170},
        {63, 32728, -1608},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(f->cosTable[c.i], c.cos);
        EXPECT_EQ(f->sinTable[c.i], c.sin);
    }
    struct SizeCase { int32_t n; int16_t log2n; };
    for (const SizeCase& c : {SizeCase{2, 1}, SizeCase{8, 3}, SizeCase{256, 8}, SizeCase{32768, 15}}) {
        EXPECT_EQ(makeFft(c.n)->log2n, c.log2n) << c.n;
    }
    // The 128-point transform's copies for stages 1 ... 6: stage s turns
    // position p by the first stage's twiddle (p * 2^s) mod 64.
    for (int32_t stage = 1; stage < 7; ++stage) {
        for (int32_t p = 0; p < 64; ++p) {
            SCOPED_TRACE("stage " + std::to_string(stage) + ", position " + std::to_string(p));
            EXPECT_EQ(f->cosTable[stage * 64 + p], f->cosTable[(p << stage) % 64]);
            EXPECT_EQ(f->sinTable[stage * 64 + p], f->sinTable[(p << stage) % 64]);
        }
    }
}

// Every size's permutation, the engine's 128 (which runs through transposes)
// and the sizes on either side of the copy-based path among them: position t
// receives the value from the bit-reversed index, re and im alike.
TEST(FftTest, ShuffleReversesTheIndexBitsAtEverySize) {
    for (int32_t n : {2, 4, 16, 64, 128, 256, 1024, 2048, 32768}) {
        SCOPED_TRACE(n);
        const FftPtr f = makeFft(n);
        for (int32_t i = 0; i < n; ++i) {
            f->re[i] = static_cast<int16_t>(i);
            f->im[i] = static_cast<int16_t>(-1 - i);
        }
        fftShuffle(f.get());
        for (int32_t t = 0; t < n; ++t) {
            int32_t r = 0;
            for (int32_t b = 0; b < f->log2n; ++b) {
                r |= ((t >> b) & 1) << (f->log2n - 1 - b);
            }
            ASSERT_EQ(f->re[t], r) << t;
            ASSERT_EQ(f->im[t], -1 - r) << t;
        }
    }
}

TEST(FftTest, ShuffleReversesTheIndexBits) {
    const FftPtr f = makeFft(8);
    for (int16_t i = 0; i < 8; ++i) {
        f->re[i] = i;
        f->im[i] = static_cast<int16_t>(-i);
    }
    fftShuffle(f.get());
    const int16_t want[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f->re[i], want[i]) << i;
        EXPECT_EQ(f->im[i], -want[i]) << i;
    }
}

// Magnitudes of the reference frames; bins not listed must hold `others`
// (or lie within [othersLow, others] when a range is given).
TEST(FftTest, MagnitudesOfReferenceFrames) {
    struct Case {
        const char* name;
        std::vector<int16_t> in;
        std::vector<std::pair<int32_t, int32_t>> bins;  // bin, magnitude
        int32_t othersLow;
        int32_t others;
    };
    std::vector<int16_t> impulse(128, 0);
    impulse[0] = 1000;
    std::vector<int16_t> cosine(128);
    const int16_t period[] = {10000, 7071, 0, -7071, -10000, -7071, 0, 7071};
    for (size_t i = 0; i < cosine.size(); ++i) {
        cosine[i] = period[i % 8];
    }
    const Case cases[] = {
        {"all zero", std::vector<int16_t>(128, 0), {}, 0, 0},
        {"constant 1000", std::vector<int16_t>(128, 1000), {{0, 128000}}, 0, 0},
        {"impulse 1000", impulse, {}, 999, 1000},
        {"cosine at bin 16", cosine, {{16, 639872}, {14, 0}, {15, 0}, {17, 0}, {18, 0}}, 0, 1 << 30},
        {"full scale 32767", std::vector<int16_t>(128, 32767), {{0, 4194048}}, 0, 0},  // exact 4194176
        {"minimum -32768", std::vector<int16_t>(128, -32768), {{0, 4194304}}, 0, 0},
    };
    const FftPtr f = makeFft(128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> out(64, -1);
        fftMagReal(c.in.data(), out.data(), f.get());
        std::vector<bool> listed(64, false);
        for (const auto& [k, v] : c.bins) {
            EXPECT_EQ(out[k], v) << "bin " << k;
            listed[k] = true;
        }
        for (int32_t k = 0; k < 64; ++k) {
            if (!listed[k]) {
                EXPECT_GE(out[k], c.othersLow) << "bin " << k;
                EXPECT_LE(out[k], c.others) << "bin " << k;
            }
        }
    }
}

// The peak counts one's-complement magnitudes: -16384 counts as 16383 and leaves
// the block unscaled, +16384 shifts it down one bit (block exponent -1).
TEST(FftTest, OnesComplementPeakDecidesTheRescaling) {
    struct Case { int16_t value; int16_t exponent; int16_t re0; int16_t re1; };
    const Case cases[] = {
        // a = value, b = 0: re[a] = value / 2, re[b] = (-32767 * -value) >> 16.
        {-16384, 0, -8192, -8192},
        {16384, -1, 4096, 4095},  // shifted to 8192 first
        {16383, 0, 8191, 8191},
        {-32768, -1, -8192, -8192},  // counts as 32767: one bit down
        {0, 0, 0, 0},
    };
    const FftPtr f = makeFft(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        f->re[0] = c.value;
        f->re[1] = 0;
        f->im[0] = 0;
        f->im[1] = 0;
        int16_t e = 99;
        fftDif(f.get(), &e);
        EXPECT_EQ(e, c.exponent);
        EXPECT_EQ(f->re[0], c.re0);
        EXPECT_EQ(f->re[1], c.re1);
    }
}

// A plain reading of the transform, kept deliberately simple (no branch-free
// tricks, 64-bit arithmetic, explicit max), to check the library bit for bit.
int16_t referenceDif(std::vector<int16_t>& re, std::vector<int16_t>& im, const FftStruct& f) {
    const int32_t n = f.n;
    int32_t e = 0;
    int32_t span = n;
    int32_t step = 1;
    for (int32_t stage = 0; stage < f.log2n; ++stage) {
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t v : {int32_t{re[i]}, int32_t{im[i]}}) {
                m = std::max(m, v >= 0 ? v : -v - 1);
            }
        }
        int32_t p = 13;
        if (m > 0) {
            p = 0;
            while ((m >> (p + 1)) != 0) {
                ++p;
            }
        }
        const int32_t d = 13 - p;
        for (int32_t i = 0; i < n; ++i) {
            if (d < 0) {
                re[i] = static_cast<int16_t>(re[i] >> -d);
                im[i] = static_cast<int16_t>(im[i] >> -d);
            } else {
                re[i] = static_cast<int16_t>(int64_t{re[i]} * (int64_t{1} << d));
                im[i] = static_cast<int16_t>(int64_t{im[i]} * (int64_t{1} << d));
            }
        }
        e += d;
        const int32_t half = span / 2;
        for (int32_t g = 0; g < n; g += span) {
            int32_t k = 0;
            for (int32_t j = g; j < g + half; ++j) {
                const int32_t a = j;
                const int32_t b = j + half;
                const int64_t c = f.cosTable[k];
                const int64_t s = f.sinTable[k];
                const int64_t dr = re[b] - re[a];
                const int64_t di = im[b] - im[a];
                re[a] = static_cast<int16_t>((re[a] + re[b]) >> 1);
                im[a] = static_cast<int16_t>((im[a] + im[b]) >> 1);
                re[b] = static_cast<int16_t>(static_cast<int32_t>(c * dr + s * di) >> 16);
                im[b] = static_cast<int16_t>(static_cast<int32_t>(c * di - s * dr) >> 16);
                k += step;
            }
        }
        step *= 2;
        span = half;
    }
    return static_cast<int16_t>(e);
}

TEST(FftTest, TransformMatchesAPlainReadingBitForBit) {
    std::mt19937 rng(20240611);
    for (int32_t n : {2, 4, 16, 128, 512}) {
        const FftPtr f = makeFft(n);
        std::vector<std::vector<int16_t>> inputs;
        for (const auto& frame : testFrames(static_cast<size_t>(n), 7u + static_cast<uint32_t>(n), 60)) {
            inputs.push_back(frame.samples);
        }
        // Complex input with independent imaginary parts, to exercise every term.
        std::uniform_int_distribution<int> any(-32768, 32767);
        for (int r = 0; r < 40; ++r) {
            std::vector<int16_t> v(2 * static_cast<size_t>(n));
            for (auto& x : v) {
                x = static_cast<int16_t>(any(rng) >> (r % 16));
            }
            inputs.push_back(v);
        }
        for (size_t t = 0; t < inputs.size(); ++t) {
            SCOPED_TRACE(testing::Message() << "n " << n << " input " << t);
            const auto& in = inputs[t];
            std::vector<int16_t> re(in.begin(), in.begin() + n);
            std::vector<int16_t> im(static_cast<size_t>(n), 0);
            if (in.size() == 2 * static_cast<size_t>(n)) {
                im.assign(in.begin() + n, in.end());
            }
            std::copy(re.begin(), re.end(), f->re);
            std::copy(im.begin(), im.end(), f->im);
            int16_t e = 0;
            fftDif(f.get(), &e);
            const int16_t wantE = referenceDif(re, im, *f);
            ASSERT_EQ(e, wantE);
            ASSERT_TRUE(std::equal(re.begin(), re.end(), f->re));
            ASSERT_TRUE(std::equal(im.begin(), im.end(), f->im));
        }
    }
}

// fftMagReal against the plain reading plus a plain shuffle, magnitude and
// block-exponent shift, for sizes whose bins go through each vector width.
TEST(FftTest, MagnitudesMatchAPlainReadingBitForBit) {
    for (int32_t n : {8, 16, 32, 64, 128, 256}) {
        const FftPtr f = makeFft(n);
        for (const auto& frame : testFrames(static_cast<size_t>(n), 31u + static_cast<uint32_t>(n), 60)) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", " << frame.name);
            std::vector<int16_t> re = frame.samples;
            std::vector<int16_t> im(static_cast<size_t>(n), 0);
            const int32_t s = referenceDif(re, im, *f) - f->log2n;
            std::vector<int32_t> want(static_cast<size_t>(n / 2));
            for (int32_t k = 0; k < n / 2; ++k) {
                int32_t r = 0;
                for (int32_t b = 0; b < f->log2n; ++b) {
                    r |= ((k >> b) & 1) << (f->log2n - 1 - b);
                }
                const int64_t power = int64_t{re[static_cast<size_t>(r)]} * re[static_cast<size_t>(r)] +
                                      int64_t{im[static_cast<size_t>(r)]} * im[static_cast<size_t>(r)];
                int64_t root = 0;
                while ((root + 1) * (root + 1) <= power) {
                    ++root;
                }
                want[static_cast<size_t>(k)] = static_cast<int32_t>(s >= 0 ? root >> s : root << -s);
            }
            std::vector<int32_t> out(static_cast<size_t>(n / 2));
            fftMagReal(frame.samples.data(), out.data(), f.get());
            ASSERT_EQ(out, want);
        }
    }
}

// Accuracy against the exact DFT over random and structured frames: the error of
// the magnitudes of bins 0 ... 63 against the energy of the half spectrum
// 0 ... 64 (the Nyquist bin is not produced but counts as signal: a frame that
// alternates +-32767 has all its energy there, and the stages' rounding leaves
// 256 in bin 0), per frame and overall.
TEST(FftTest, MagnitudesAgreeWithAnExactDft) {
    constexpr int32_t kN = 128;
    const FftPtr f = makeFft(kN);
    double signal = 0.0;
    double noise = 0.0;
    double worstFrameSnr = 1e9;
    std::string worstFrame;
    for (const auto& frame : testFrames(kN, 99u, 2000)) {
        std::vector<int32_t> out(kN / 2);
        fftMagReal(frame.samples.data(), out.data(), f.get());
        double frameSignal = 0.0;
        double frameNoise = 0.0;
        for (int32_t k = 0; k <= kN / 2; ++k) {
            std::complex<double> x = 0.0;
            for (int32_t m = 0; m < kN; ++m) {
                x += static_cast<double>(frame.samples[static_cast<size_t>(m)]) *
                     std::polar(1.0, -2.0 * std::numbers::pi * k * m / kN);
            }
            frameSignal += std::norm(x);
            if (k < kN / 2) {
                const double err = out[static_cast<size_t>(k)] - std::abs(x);
                frameNoise += err * err;
            }
        }
        signal += frameSignal;
        noise += frameNoise;
        if (frameSignal > 0.0) {
            const double snr = 10.0 * std::log10(frameSignal / std::max(frameNoise, 1e-9));
            if (snr < worstFrameSnr) {
                worstFrameSnr = snr;
                worstFrame = frame.name;
            }
        } else {
            EXPECT_EQ(frameNoise, 0.0) << frame.name;
        }
    }
    const double overallSnr = 10.0 * std::log10(signal / noise);
    RecordProperty("overall_snr_db", std::to_string(overallSnr));
    RecordProperty("worst_frame_snr_db", std::to_string(worstFrameSnr));
    std::printf("FFT magnitude SNR: overall %.1f dB, worst frame %.1f dB (%s)\n", overallSnr,
                worstFrameSnr, worstFrame.c_str());
    EXPECT_GT(overallSnr, 60.0);
    EXPECT_GT(worstFrameSnr, 40.0) << worstFrame;
}

}  // namespace
