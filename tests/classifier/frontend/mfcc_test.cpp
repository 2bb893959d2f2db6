// Mel filterbank, DCT and MFCC: the classifier's filterbank boundaries and
// weights, the DCT reference vectors and saturation, the spectrum normalisation,
// and the MFCC of real frames against a double-precision evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "classifier/dct.h"
#include "classifier/fft.h"
#include "classifier/fixed_point.h"
#include "classifier/melfb.h"
#include "classifier/mfcc.h"
#include "classifier/window.h"
#include "frames.h"
#include "owners.h"

namespace {

using frontend_test::make;
using MelfbPtr = frontend_test::Owner<MelfbState_16s, melfbFree>;
using DctPtr = frontend_test::Owner<DctStruct, dctFree>;
using MfccPtr = frontend_test::Owner<Mfcc_16s, mfccFree>;

// The classifier's front-end: 128-point frames at 8000 Hz, 24 filters from 64 to
// 3840 Hz, mel constants 1127 and 700, 12 cepstra.
constexpr int32_t kFrame = 128;
constexpr int32_t kFilters = 24;
constexpr int32_t kCeps = 12;

MelfbPtr classifierFilterbank(int32_t* log2Out) {
    MelfbState_16s* s = nullptr;
    melfbStateInit(&s, log2Out, kFrame, 8000.0f, 64.0f, 3840.0f, kFilters, 1127.0f, 700.0f);
    return MelfbPtr(s);
}

MfccPtr classifierMfcc() {
    return make<Mfcc_16s, mfccFree>(mfccInit, kFrame, 8000.0f, 64.0f, 3840.0f, kFilters, 1127.0f, 700.0f,
                                    kCeps);
}

DctPtr makeDct(int32_t first, int32_t last, int32_t numInputs, int32_t shift = 15) {
    return make<DctStruct, dctFree>(dctInit, first, last, numInputs, shift);
}

TEST(MelfbTest, ClassifierBoundariesAndWeights) {
    int32_t log2Out = 0;
    const MelfbPtr s = classifierFilterbank(&log2Out);
    EXPECT_EQ(log2Out, 7);
    EXPECT_EQ(s->nfft, 128);
    EXPECT_EQ(s->log2nfft, 7);
    EXPECT_EQ(s->numFilters, kFilters);
    EXPECT_EQ(s->weightShift, 14);
    EXPECT_EQ(s->melScale, 1127.0f);
    EXPECT_EQ(s->melBreak, 700.0f);
    const std::vector<int32_t> edges = {1,  1,  2,  3,  5,  6,  7,  8,  10, 12, 13, 15, 17,
                                        19, 21, 24, 27, 29, 32, 36, 39, 43, 47, 51, 56, 61};
    EXPECT_EQ(std::vector<int32_t>(s->edges, s->edges + kFilters + 2), edges);
    struct Case { int32_t filter; std::vector<int32_t> weights; };
    const Case cases[] = {
        {0, {0, 15112}},  // empty rising side
        {1, {0, 1271, 14712}},
        {23, {0, 771, 4379, 7932, 11430, 14876, 14496, 11150, 7853, 4602, 1396}},  // bins 51 ... 61
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ASSERT_EQ(s->widths[c.filter], static_cast<int32_t>(c.weights.size()));
        EXPECT_EQ(std::vector<int32_t>(s->weights[c.filter], s->weights[c.filter] + s->widths[c.filter]),
                  c.weights);
    }
    for (int32_t j = 0; j < kFilters; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(s->widths[j], edges[j + 2] - edges[j] + 1);
        EXPECT_EQ(s->weights[j][0], 0);
        for (int32_t i = 0; i < s->widths[j]; ++i) {
            EXPECT_GE(s->weights[j][i], 0);
            EXPECT_LT(s->weights[j][i], 16384);
        }
    }
}

TEST(MelfbTest, SizeRoundsUpToAPowerOfTwo) {
    struct Case { int32_t fftLen; int32_t nfft; int32_t log2; };
    const Case cases[] = {{1, 2, 1}, {2, 2, 1}, {100, 128, 7}, {128, 128, 7}, {129, 256, 8}, {512, 512, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fftLen);
        MelfbState_16s* raw = nullptr;
        int32_t log2Out = 0;
        melfbStateInit(&raw, &log2Out, c.fftLen, 8000.0f, 0.0f, 1000.0f, 2, 1127.0f, 700.0f);
        const MelfbPtr s(raw);
        EXPECT_EQ(s->nfft, c.nfft);
        EXPECT_EQ(log2Out, c.log2);
        EXPECT_EQ(s->log2nfft, c.log2);
    }
}

TEST(MelfbTest, EnergiesShiftEachWeightedTerm) {
    int32_t log2Out = 0;
    const MelfbPtr s = classifierFilterbank(&log2Out);
    struct Case { const char* name; int32_t value; };
    for (const Case& c : {Case{"unit", 1}, Case{"Q14 one", 16384}, Case{"17 bits", 131071}, Case{"odd", 12345}}) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> spectrum(kFrame / 2, c.value);
        std::vector<int32_t> energies(kFilters, -1);
        melfbCalc(spectrum.data(), energies.data(), s.get());
        for (int32_t j = 0; j < kFilters; ++j) {
            int64_t want = 0;
            for (int32_t i = 0; i < s->widths[j]; ++i) {
                want += (int64_t{s->weights[j][i]} * c.value) >> 14;  // each term on its own
            }
            EXPECT_EQ(energies[j], want) << "filter " << j;
        }
    }
}

// Any spectrum, negative and full-range values included: each product keeps its
// low 32 bits and is shifted on its own, and the sum wraps. Besides the
// classifier's filterbank, banks whose filters span several vector widths and
// whose filter counts leave remainders; each spectrum holds exactly the bins the
// filters reach, so a read past them shows under the sanitizers.
TEST(MelfbTest, EnergiesWrapLikeTheScalarSum) {
    struct Bank {
        const char* name;
        int32_t fftLen;
        int32_t numFilters;
        float highFreq;
    };
    const Bank banks[] = {
        {"classifier", kFrame, kFilters, 3840.0f},
        {"512 points, 10 filters", 512, 10, 3900.0f},
        {"256 points, 13 filters", 256, 13, 3000.0f},
        {"64 points, 3 filters", 64, 3, 2000.0f},
    };
    std::mt19937 rng(8);
    const int32_t edges[] = {INT32_MIN, INT32_MAX, -1, 0, 131071, -131072};
    for (const Bank& bank : banks) {
        MelfbState_16s* raw = nullptr;
        int32_t log2Out = 0;
        melfbStateInit(&raw, &log2Out, bank.fftLen, 8000.0f, 64.0f, bank.highFreq, bank.numFilters, 1127.0f, 700.0f);
        const MelfbPtr s(raw);
        const auto bins = static_cast<size_t>(s->edges[bank.numFilters + 1] + 1);
        for (int trial = 0; trial < 200; ++trial) {
            SCOPED_TRACE(testing::Message() << bank.name << ", trial " << trial);
            std::vector<int32_t> spectrum(bins);
            for (auto& v : spectrum) {
                v = rng() % 4 == 0 ? edges[rng() % 6] : static_cast<int32_t>(rng()) >> (rng() % 32);
            }
            std::vector<int32_t> energies(static_cast<size_t>(bank.numFilters), -1);
            melfbCalc(spectrum.data(), energies.data(), s.get());
            for (int32_t j = 0; j < bank.numFilters; ++j) {
                uint32_t want = 0;
                for (int32_t i = 0; i < s->widths[j]; ++i) {
                    const uint32_t product =
                        static_cast<uint32_t>(s->weights[j][i]) * static_cast<uint32_t>(spectrum[s->edges[j] + i]);
                    want += static_cast<uint32_t>(static_cast<int32_t>(product) >> 14);
                }
                ASSERT_EQ(energies[j], static_cast<int32_t>(want)) << "filter " << j;
            }
        }
    }
}

TEST(DctTest, ReferenceVectors) {
    const DctPtr d = makeDct(1, kCeps, kFilters);
    struct Case {
        const char* name;
        std::vector<int32_t> in;
        std::vector<int16_t> want;
    };
    std::vector<int32_t> unit(kFilters, 0);
    unit[0] = 65536;
    std::vector<int32_t> huge(kFilters, 0);
    huge[0] = 1 << 24;
    std::vector<int32_t> hugeNegative(kFilters, 0);
    hugeNegative[0] = -(1 << 24);
    const Case cases[] = {
        {"first entry one", unit, {1020, 1012, 1004, 988, 968, 944, 916, 884, 848, 812, 768, 724}},
        // fp_ln(1) everywhere: each shifted product rounds toward minus infinity.
        {"empty filters", std::vector<int32_t>(kFilters, -726815), std::vector<int16_t>(kCeps, -32)},
        {"zero", std::vector<int32_t>(kFilters, 0), std::vector<int16_t>(kCeps, 0)},
        {"saturates high", huge, std::vector<int16_t>(kCeps, 32767)},
        {"saturates at -32767, never -32768", hugeNegative, std::vector<int16_t>(kCeps, -32767)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> out(kCeps, 1);
        dctCalc(d.get(), c.in.data(), out.data());
        EXPECT_EQ(out, c.want);
    }
}

// dctCalc against its steps written out from the state's own table, over input
// widths on and off the vector widths (up to the widest the vector paths take
// and past it), row counts below, at and past a multiple of 8, and inputs that
// include INT32_MIN (whose magnitude does not count for the normalisation, so it
// leaves 16 bits), zeros, both signs and values of every size.
TEST(DctTest, MatchesItsStepsWrittenOut) {
    struct Case {
        int32_t n;
        int32_t first;
        int32_t last;
    };
    const Case cases[] = {
        {8, 1, kCeps}, {16, 1, kCeps}, {20, 1, kCeps}, {24, 1, kCeps}, {32, 1, kCeps},
        {24, 0, 7}, {24, 3, 3}, {40, 0, 16}, {248, 0, 8}, {256, 1, 5}, {264, 1, 2},
    };
    std::mt19937 rng(5);
    const int32_t edges[] = {INT32_MIN, INT32_MAX, -1, 0, 1, -65536, 1 << 20};
    for (const Case& c : cases) {
        const int32_t n = c.n;
        const int32_t rows = c.last - c.first + 1;
        const DctPtr d = makeDct(c.first, c.last, n);
        for (int trial = 0; trial < 200; ++trial) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", rows " << c.first << " ... " << c.last << ", trial "
                                            << trial);
            // INT32_MIN only in even trials, so that wide inputs reach the 16-bit paths too.
            const uint32_t firstEdge = trial % 2 == 0 ? 0 : 1;
            std::vector<int32_t> in(static_cast<size_t>(n));
            for (auto& v : in) {
                v = rng() % 5 == 0 ? edges[firstEdge + rng() % (7 - firstEdge)]
                                   : static_cast<int32_t>(rng()) >> (rng() % 31);
            }
            uint32_t bits = 0;
            for (int32_t v : in) {
                const int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
                bits |= a > 0 && a <= INT32_MAX ? static_cast<uint32_t>(a) : 0u;
            }
            const int32_t mc = bits == 0 ? 32 : __builtin_clz(bits);
            const int32_t s = mc < 17 ? 17 - mc : 0;
            std::vector<int16_t> want(static_cast<size_t>(rows));
            for (int32_t k = 0; k < rows; ++k) {
                uint32_t acc = 0;
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t product = static_cast<int32_t>(
                        static_cast<uint32_t>(d->cosTable[k * n + i]) * static_cast<uint32_t>(in[i] >> s));
                    acc += static_cast<uint32_t>(product >> 15);
                }
                const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(acc) >> 5) << s);
                want[k] = static_cast<int16_t>(scaled >= 32768 ? 32767 : (scaled < -32767 ? -32767 : scaled));
            }
            std::vector<int16_t> out(static_cast<size_t>(rows), 1);
            dctCalc(d.get(), in.data(), out.data());
            ASSERT_EQ(out, want);
        }
    }
}

TEST(DctTest, TableIsATruncatedQ14Cosine) {
    const DctPtr d = makeDct(1, kCeps, kFilters);
    EXPECT_EQ(d->first, 1);
    EXPECT_EQ(d->last, kCeps);
    EXPECT_EQ(d->numInputs, kFilters);
    EXPECT_EQ(d->shift, 15);
    for (int32_t k = 1; k <= kCeps; ++k) {
        for (int32_t n = 0; n < kFilters; ++n) {
            const double exact = 16384.0 * std::cos(std::numbers::pi * k * (n + 0.5) / kFilters);
            const int16_t entry = d->cosTable[(k - 1) * kFilters + n];
            EXPECT_LE(std::fabs(entry), std::fabs(exact) + 1e-9) << k << "," << n;  // toward zero
            EXPECT_LT(std::fabs(entry - exact), 1.0) << k << "," << n;
        }
    }
    // Cosines that are exactly +-1/2 in theory: N = 6, k = 4, n = 0 gives
    // cos(pi/3) = 0.5000000000000001 in the written order, 8192; rows from k = 0.
    const DctPtr small = makeDct(0, 5, 6);
    struct Case { int32_t k; int32_t n; int16_t want; };
    const Case cases[] = {{0, 0, 16384}, {4, 0, 8192}, {2, 0, 14188}, {3, 1, -11585}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k << "," << c.n);
        EXPECT_EQ(small->cosTable[c.k * 6 + c.n], c.want);
    }
}

TEST(MfccTest, NormalisationKeepsSeventeenBits) {
    struct Case { const char* name; int32_t peak; int32_t wantPeak; int32_t other; int32_t wantOther; };
    const Case cases[] = {
        {"below 2^17 untouched", 131071, 131071, 1001, 1001},
        {"[2^17, 2^18) halved", 131072, 65536, 1001, 500},
        {"top of the octave", 262143, 131071, 3, 1},
        {"2^30 down by 14 bits", 1 << 30, 1 << 16, 1 << 14, 1},
    };
    const MfccPtr m = classifierMfcc();
    EXPECT_EQ(m->numBins, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> spectrum(kFrame / 2, c.other);
        spectrum[20] = c.peak;
        std::vector<int16_t> out(kCeps);
        mfccCalc(spectrum.data(), out.data(), m.get());
        EXPECT_EQ(spectrum[20], c.wantPeak);
        EXPECT_EQ(spectrum[0], c.wantOther);
    }
}

TEST(MfccTest, SilentSpectrumGivesMinusThirtyTwo) {
    const MfccPtr m = classifierMfcc();
    std::vector<int32_t> spectrum(kFrame / 2, 0);
    std::vector<int16_t> out(kCeps, 0);
    mfccCalc(spectrum.data(), out.data(), m.get());
    EXPECT_EQ(out, std::vector<int16_t>(kCeps, -32));
    for (int32_t j = 0; j < kFilters; ++j) {
        EXPECT_EQ(m->melEnergy[j], -726815) << j;
    }
}

// The log energies inside mfccCalc are fp_ln of the filter energies of the
// normalised spectrum, value for value, over spectra from silent to 31-bit.
TEST(MfccTest, LogEnergiesAreFpLnOfTheFilterEnergies) {
    const MfccPtr m = classifierMfcc();
    std::mt19937 rng(17);
    for (int r = 0; r < 400; ++r) {
        SCOPED_TRACE(r);
        const int32_t topBits = 1 + r % 31;
        std::uniform_int_distribution<int32_t> value(0, static_cast<int32_t>((int64_t{1} << topBits) - 1));
        std::bernoulli_distribution present(0.1 + 0.9 * (r % 7) / 6.0);
        std::vector<int32_t> spectrum(kFrame / 2);
        for (auto& v : spectrum) {
            v = present(rng) ? value(rng) : 0;
        }
        std::vector<int32_t> normalised = spectrum;
        int32_t mc = 32;
        for (int32_t v : normalised) {
            mc = std::min(mc, clz(v));
        }
        if (mc < 15) {
            for (auto& v : normalised) {
                v >>= 15 - mc;
            }
        }
        std::vector<int32_t> energies(kFilters);
        melfbCalc(normalised.data(), energies.data(), m->melfb);
        std::vector<int16_t> out(kCeps);
        mfccCalc(spectrum.data(), out.data(), m.get());
        EXPECT_EQ(spectrum, normalised);
        for (int32_t j = 0; j < kFilters; ++j) {
            ASSERT_EQ(m->melEnergy[j], fp_ln(energies[j] > 0 ? energies[j] : 1)) << "filter " << j;
        }
    }
}

// The whole spectrum-to-cepstrum path of real frames (pre-processed, windowed,
// transformed by the library) against the same formula in double precision:
// c_i = 1024 sum_j ln(E_j / 65536) cos(pi (i + 1)(j + 1/2) / 24), with E_j the
// exact weighted sum of the normalised spectrum and the same saturation.
//
// The fixed-point path may lose up to one unit per filter term to the per-term
// shift and one to the spectrum normalisation, so E_j can be up to 2 * width_j
// low; for a nearly empty filter that moves the logarithm a lot. Each coefficient
// is therefore allowed the effect of that interval on the logarithms plus a fixed
// 80 units (0.08 nat) for the DCT's block normalisation and shifted products.
// Coefficients whose filters are all well filled (conditioning term below 20
// units) must also agree closely on average.
TEST(MfccTest, AgreesWithDoublePrecision) {
    const auto window = make<WinHanning, winHanningFree>(winHanningInit, kFrame, 14);
    const auto fft = make<FftStruct, fftFree>(fftInit, kFrame, 15);
    WinHanning* w = window.get();
    FftStruct* f = fft.get();
    const MfccPtr m = classifierMfcc();
    constexpr double kDctBudget = 80.0;
    double worstWellFilled = 0.0;
    double sumSqWellFilled = 0.0;
    int64_t wellFilled = 0;
    int64_t total = 0;
    for (const auto& frame : frontend_test::testFrames(kFrame, 5u, 1000)) {
        SCOPED_TRACE(frame.name);
        std::vector<int16_t> buf(kFrame);
        mfccPreProcess(frame.samples.data(), buf.data(), kFrame);
        winHanningCalc(buf.data(), buf.data(), w);
        std::vector<int32_t> spectrum(kFrame / 2);
        fftMagReal(buf.data(), spectrum.data(), f);
        int32_t mc = 32;
        for (int32_t v : spectrum) {
            mc = std::min(mc, clz(v));
        }
        const double scale = mc < 15 ? std::ldexp(1.0, -(15 - mc)) : 1.0;
        std::vector<double> logE(kFilters);
        std::vector<double> logSlack(kFilters);
        for (int32_t j = 0; j < kFilters; ++j) {
            double e = 0.0;
            for (int32_t i = 0; i < m->melfb->widths[j]; ++i) {
                e += m->melfb->weights[j][i] / 16384.0 * spectrum[m->melfb->edges[j] + i] * scale;
            }
            const double low = e - 2.0 * m->melfb->widths[j];
            logE[j] = std::log(std::max(e, 1.0) / 65536.0);
            logSlack[j] = std::log(std::max(e, 1.0)) - std::log(std::max(low, 1.0));
        }
        std::vector<int16_t> out(kCeps);
        mfccCalc(spectrum.data(), out.data(), m.get());
        for (int32_t i = 0; i < kCeps; ++i) {
            double c = 0.0;
            double conditioning = 0.0;
            for (int32_t j = 0; j < kFilters; ++j) {
                const double basis = std::cos(std::numbers::pi * (i + 1) * (j + 0.5) / kFilters);
                c += logE[j] * basis;
                conditioning += 1024.0 * logSlack[j] * std::fabs(basis);
            }
            c = std::clamp(1024.0 * c, -32767.0, 32767.0);
            const double err = std::fabs(out[i] - c);
            EXPECT_LE(err, conditioning + kDctBudget) << "c" << i + 1;
            ++total;
            if (conditioning < 20.0) {
                worstWellFilled = std::max(worstWellFilled, err);
                sumSqWellFilled += err * err;
                ++wellFilled;
            }
        }
    }
    ASSERT_GT(wellFilled, total / 5);  // at least the noise frames
    const double rms = std::sqrt(sumSqWellFilled / static_cast<double>(wellFilled));
    std::printf("MFCC against double precision, %lld of %lld coefficients from well-filled filters: "
                "rms %.2f, worst %.1f (Q10 units)\n",
                static_cast<long long>(wellFilled), static_cast<long long>(total), rms, worstWellFilled);
    EXPECT_LT(rms, 16.0);
    EXPECT_LT(worstWellFilled, kDctBudget + 20.0);
}

}  // namespace
