// Every vector level of the front-end's kernels against the scalar level, which
// runs the plain C++ reference code, bit for bit: each level this processor runs
// (within the cap) is forced in turn and fed the same seeded random rows, with
// full-scale and INT16_MIN rows, at widths that reach the whole vectors, the
// narrower passes and the scalar tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "classifier/dct.h"
#include "classifier/delta.h"
#include "classifier/fft.h"
#include "classifier/fixed_point.h"
#include "classifier/melfb.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"
#include "frontend/frame_steps.h"
#include "owners.h"
#include "simd/targets.h"

namespace {

using WindowPtr = frontend_test::Owner<WinHanning, winHanningFree>;
using RastaPtr = frontend_test::Owner<Mfcc_rasta_16s, mfccRastaFree>;
using DeltaPtr = frontend_test::Owner<Mfcc_delta_16s, mfccDeltaFree>;
using MelfbPtr = frontend_test::Owner<MelfbState_16s, melfbFree>;
using DctPtr = frontend_test::Owner<DctStruct, dctFree>;
using MfccPtr = frontend_test::Owner<Mfcc_16s, mfccFree>;
using FftPtr = frontend_test::Owner<FftStruct, fftFree>;
using Rows = std::vector<std::vector<int16_t>>;

// Runs `run` with the scalar level forced, then with each vector level, and
// expects every vector level's rows to equal the scalar level's. Returns to the
// process's own choice afterwards.
void expectEveryLevelAsScalar(const std::function<Rows()>& run) {
    const std::vector<int64_t> targets = classifier::classifierSimdTargets();
    ASSERT_FALSE(targets.empty());
    classifier::classifierSimdForceTarget(targets.back());
    ASSERT_STREQ(classifier::classifierSimdTargetName(), "scalar");
    const Rows want = run();
    for (size_t t = 0; t + 1 < targets.size(); ++t) {
        SCOPED_TRACE(classifier::classifierSimdLevelName(targets[t]));
        classifier::classifierSimdForceTarget(targets[t]);
        const Rows got = run();
        ASSERT_EQ(got.size(), want.size());
        for (size_t r = 0; r < want.size(); ++r) {
            ASSERT_EQ(got[r], want[r]) << "row " << r;
        }
    }
    classifier::classifierSimdForceTarget(0);
}

// A row of n samples: random, or (by kind) full scale alternating, all INT16_MIN.
std::vector<int16_t> row(std::mt19937& rng, size_t n, int kind) {
    std::uniform_int_distribution<int32_t> value(-32768, 32767);
    std::vector<int16_t> r(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = kind == 1 ? static_cast<int16_t>(i % 2 == 0 ? 32767 : -32768)
             : kind == 2 ? int16_t{-32768}
                         : static_cast<int16_t>(value(rng));
    }
    return r;
}

TEST(KernelLevels, WindowAtEveryLength) {
    for (const int32_t length : {1, 3, 4, 5, 8, 13, 31, 64, 100, 128, 255}) {
        for (const int32_t bits : {0, 1, 14, 15, 16}) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", bits " << bits);
            const WindowPtr w = frontend_test::make<WinHanning, winHanningFree>(winHanningInit, length, bits);
            expectEveryLevelAsScalar([&] {
                std::mt19937 rng(17);
                Rows out;
                for (int kind = 0; kind < 3; ++kind) {
                    const std::vector<int16_t> in = row(rng, static_cast<size_t>(length), kind);
                    out.emplace_back(in.size());
                    winHanningCalc(in.data(), out.back().data(), w.get());
                }
                return out;
            });
        }
    }
}

// The filters keep state: each level runs fresh states through the same 30
// frames; every frame's output and the final histories must agree.
TEST(KernelLevels, RastaAndDeltaFrameByFrame) {
    struct Coefficients { const char* name; int32_t pole, outer, inner; int16_t w[4]; };
    const Coefficients sets[] = {
        {"system", 32112, 6553, 3276, {6553, 3276, -3276, -6553}},
        {"extremes", 32767, -32767, 32767, {32767, -32768, 32767, -32768}},
        {"beyond 16 bits", -32768, 40000, -70000, {-1, 1, 0, 12345}},
    };
    for (const Coefficients& set : sets) {
        for (const int32_t dim : {1, 2, 3, 4, 7, 8, 12, 13, 16, 24, 39, 40, 64}) {
            SCOPED_TRACE(testing::Message() << set.name << ", dim " << dim);
            expectEveryLevelAsScalar([&] {
                const RastaPtr r = frontend_test::make<Mfcc_rasta_16s, mfccRastaFree>(mfccRastaInit, dim);
                r->poleQ15 = set.pole;
                r->outerQ15 = set.outer;
                r->innerQ15 = set.inner;
                const DeltaPtr d = frontend_test::make<Mfcc_delta_16s, mfccDeltaFree>(mfccDeltaInit, dim);
                std::copy(set.w, set.w + 4, d->deltaWeights);
                const size_t n = static_cast<size_t>(dim);
                std::mt19937 rng(29);
                Rows out;
                for (int frame = 0; frame < 30; ++frame) {
                    const std::vector<int16_t> in = row(rng, n, frame % 7 == 3 ? 1 : frame % 11 == 5 ? 2 : 0);
                    out.emplace_back(n);
                    mfccRastaCalc(in.data(), out.back().data(), r.get());
                    out.emplace_back(n);
                    mfccDeltaCalc(in.data(), out.back().data(), d.get());
                }
                for (int16_t* h : {r->x0, r->x1, r->x2, r->x3, r->x4, r->y1}) {
                    out.emplace_back(h, h + n);
                }
                for (int k = 0; k < 5; ++k) {
                    out.emplace_back(d->hist[k], d->hist[k] + n);
                }
                return out;
            });
        }
    }
}

// Mean, variance and pre-processing of frames that take each branch: loud ones
// (overload guard), quiet ones (low-level boost), a DC offset, full scale and
// INT16_MIN throughout.
TEST(KernelLevels, FrameStatisticsAndPreProcessing) {
    for (const int32_t count : {1, 7, 8, 16, 31, 64, 100, 128, 200, 256}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        expectEveryLevelAsScalar([&] {
            std::mt19937 rng(41);
            const size_t n = static_cast<size_t>(count);
            Rows out;
            for (int kind = 0; kind < 7; ++kind) {
                std::vector<int16_t> in = row(rng, n, kind < 3 ? kind : 0);
                for (int16_t& v : in) {
                    if (kind == 6) {
                        // A DC that makes int16 differences from it wrap, below the guard.
                        v = static_cast<int16_t>(v / 8 + 20000);
                    } else if (kind == 3) {
                        v = static_cast<int16_t>(v / 1024);  // quiet
                    } else if (kind == 4) {
                        v = static_cast<int16_t>(v / 8 + 3000);  // DC offset, below the guard
                    } else if (kind == 5) {
                        v = static_cast<int16_t>(v / 2);
                    }
                }
                const int32_t m = mean(in.data(), count);
                out.push_back({static_cast<int16_t>(m), static_cast<int16_t>(m >> 16)});
                for (const int32_t shift : {0, 3, 12, 31}) {
                    const uint32_t v = variance(in.data(), count, shift);
                    out.push_back({static_cast<int16_t>(v), static_cast<int16_t>(v >> 16)});
                }
                out.emplace_back(n);
                mfccPreProcess(in.data(), out.back().data(), count);
                // The engine's fused call gives the same two results, in place too.
                for (const int32_t shift : {0, 8, 31}) {
                    std::vector<int16_t> fused(n);
                    EXPECT_EQ(classifier::frontend::frameVarianceAndPreProcess(in.data(), fused.data(), count, shift),
                              variance(in.data(), count, shift));
                    EXPECT_EQ(fused, out.back()) << "kind " << kind;
                    std::vector<int16_t> inPlace = in;
                    classifier::frontend::frameVarianceAndPreProcess(inPlace.data(), inPlace.data(), count, shift);
                    EXPECT_EQ(inPlace, out.back()) << "kind " << kind;
                }
                // The level cue's energy on the way, out of place and in place:
                // the exact sum of squared deviations from the truncated mean (a
                // guarded frame divided by 8, counted 64 times).
                {
                    const bool guarded = std::any_of(in.begin(), in.end(), [](int16_t v) { return v > 25000 || v < -25000; });
                    const int32_t g = guarded ? 3 : 0;
                    int64_t sum = 0;
                    for (int32_t i = 0; i < count; ++i) sum += in[i] >> g;
                    const int64_t dc = sum / count;
                    uint64_t want = 0;
                    for (int32_t i = 0; i < count; ++i) {
                        want += static_cast<uint64_t>(((in[i] >> g) - dc) * ((in[i] >> g) - dc));
                    }
                    want <<= 2 * g;
                    std::vector<int16_t> fused(n);
                    uint64_t level = 0;
                    classifier::frontend::frameVarianceAndPreProcess(in.data(), fused.data(), count, 8, &level);
                    EXPECT_EQ(level, want) << "kind " << kind;
                    std::vector<int16_t> inPlace = in;
                    level = 0;
                    classifier::frontend::frameVarianceAndPreProcess(inPlace.data(), inPlace.data(), count, 8, &level);
                    EXPECT_EQ(level, want) << "kind " << kind;
                }
            }
            return out;
        });
    }
}

// 32-bit values as a row of their low and high halves.
std::vector<int16_t> halves(const int32_t* x, size_t n) {
    std::vector<int16_t> r;
    for (size_t i = 0; i < n; ++i) {
        r.push_back(static_cast<int16_t>(x[i]));
        r.push_back(static_cast<int16_t>(x[i] >> 16));
    }
    return r;
}

// Spectra of n bins by kind: random magnitudes below 2^17 (the filterbank's
// range), random 31-bit ones (the MFCC normalises them), all zero, all INT32_MAX,
// one loud bin among quiet ones, and random signed values of every size, whose
// weighted sums wrap.
constexpr int kSpectrumKinds = 6;
std::vector<int32_t> spectrum(std::mt19937& rng, size_t n, int kind) {
    std::uniform_int_distribution<int32_t> below17(0, (1 << 17) - 1);
    std::uniform_int_distribution<int32_t> magnitude(0, std::numeric_limits<int32_t>::max());
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    std::vector<int32_t> x(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0: x[i] = below17(rng); break;
        case 1: x[i] = magnitude(rng); break;
        case 2: x[i] = 0; break;
        case 3: x[i] = std::numeric_limits<int32_t>::max(); break;
        case 4: x[i] = i == n / 3 ? 1 << 20 : static_cast<int32_t>(i % 3); break;
        default: x[i] = any(rng); break;
        }
    }
    return x;
}

// Filterbanks whose filter counts fill whole vectors, leave a partial group or
// are shorter than one vector, over FFT sizes whose widest filters need one or
// several vectors, with cepstrum counts likewise.
struct Bank { int32_t fftLen; float low, high; int32_t filters, ceps; };
constexpr Bank kBanks[] = {
    {128, 64.0f, 3840.0f, 24, 12},  // the classifier's own
    {128, 100.0f, 3000.0f, 5, 3},
    {64, 200.0f, 3900.0f, 3, 1},
    {256, 0.0f, 3990.0f, 13, 7},
    {512, 64.0f, 3900.0f, 40, 17},
    {1024, 300.0f, 3500.0f, 33, 32},
};

// mfccCalc: the cepstra, the normalised spectrum and the log energies.
TEST(KernelLevels, MfccOfEveryKindOfSpectrum) {
    for (const Bank& b : kBanks) {
        SCOPED_TRACE(testing::Message() << "fft " << b.fftLen << ", filters " << b.filters << ", ceps " << b.ceps);
        expectEveryLevelAsScalar([&] {
            const MfccPtr m = frontend_test::make<Mfcc_16s, mfccFree>(mfccInit, b.fftLen, 8000.0f, b.low, b.high,
                                                                      b.filters, 1127.0f, 700.0f, b.ceps);
            std::mt19937 rng(53);
            Rows out;
            for (int kind = 0; kind < kSpectrumKinds; ++kind) {
                std::vector<int32_t> x = spectrum(rng, static_cast<size_t>(b.fftLen / 2), kind);
                out.emplace_back(static_cast<size_t>(b.ceps));
                mfccCalc(x.data(), out.back().data(), m.get());
                out.push_back(halves(x.data(), x.size()));
                out.push_back(halves(m->melEnergy, static_cast<size_t>(b.filters)));
            }
            return out;
        });
    }
}

// melfbCalc on its own, the spectrum exactly as long as the filters read.
TEST(KernelLevels, FilterbankOfEveryKindOfSpectrum) {
    for (const Bank& b : kBanks) {
        SCOPED_TRACE(testing::Message() << "fft " << b.fftLen << ", filters " << b.filters);
        int32_t log2 = 0;
        MelfbState_16s* raw = nullptr;
        melfbStateInit(&raw, &log2, b.fftLen, 8000.0f, b.low, b.high, b.filters, 1127.0f, 700.0f);
        const MelfbPtr s(raw);
        ASSERT_NE(s, nullptr);
        const auto bins = static_cast<size_t>(s->edges[b.filters + 1] + 1);
        expectEveryLevelAsScalar([&] {
            std::mt19937 rng(59);
            Rows out;
            for (int kind = 0; kind < kSpectrumKinds; ++kind) {
                const std::vector<int32_t> x = spectrum(rng, bins, kind);
                std::vector<int32_t> energies(static_cast<size_t>(b.filters));
                melfbCalc(x.data(), energies.data(), s.get());
                out.push_back(halves(energies.data(), energies.size()));
            }
            return out;
        });
    }
}

// dctCalc over inputs that need no shift, a shift of up to 17 bits, INT32_MIN
// (whose clz does not count), all zero; row ranges and input counts on and off
// whole vectors, at the MFCC's table scale and a smaller one. The state's
// normalised copy of the input must agree too.
TEST(KernelLevels, DctOfEveryKindOfInput) {
    struct Case { int32_t first, last, inputs, shift; };
    const Case cases[] = {
        {1, 12, 24, 15}, {0, 0, 1, 15}, {1, 3, 5, 15}, {0, 15, 16, 15}, {1, 17, 40, 15},
        {2, 33, 13, 15}, {1, 12, 24, 8}, {0, 7, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.first << " ... " << c.last << ", inputs " << c.inputs
                                        << ", shift " << c.shift);
        const DctPtr d = frontend_test::make<DctStruct, dctFree>(dctInit, c.first, c.last, c.inputs, c.shift);
        ASSERT_NE(d, nullptr);
        const auto n = static_cast<size_t>(c.inputs);
        expectEveryLevelAsScalar([&] {
            std::mt19937 rng(61);
            std::uniform_int_distribution<int32_t> small(-32768, 32767);
            std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max());
            Rows out;
            for (int kind = 0; kind < 5; ++kind) {
                std::vector<int32_t> in(n);
                for (size_t i = 0; i < n; ++i) {
                    in[i] = kind == 0 ? small(rng) : kind == 1 ? any(rng) : kind == 2 ? 0 : any(rng) >> (i % 20);
                }
                if (kind == 3 && n > 0) {
                    in[n / 2] = std::numeric_limits<int32_t>::min();
                }
                if (kind == 4) {
                    std::fill(in.begin(), in.end(), std::numeric_limits<int32_t>::min());
                }
                out.emplace_back(static_cast<size_t>(c.last - c.first + 1));
                dctCalc(d.get(), in.data(), out.back().data());
                out.push_back(halves(d->work, n));
            }
            return out;
        });
    }
}

// The transform in place (complex input, every output and the block exponent)
// and the magnitudes of real frames, at the engine's size, which the vector
// levels keep in registers, and at sizes below, above and beside it, which take
// the general path. The frames reach every rescaling case: full scale, INT16_MIN
// throughout (whose bin 0 wraps the power to 2^31), zero, a lone impulse, quiet
// frames that shift left, and frames of 0 and -1, which must not shift.
TEST(KernelLevels, FftAtEverySizeAndScale) {
    struct Frame { const char* name; int16_t (*sample)(std::mt19937&, size_t); };
    const Frame frames[] = {
        {"random", [](std::mt19937& rng, size_t) { return static_cast<int16_t>(rng()); }},
        {"all -32768", [](std::mt19937&, size_t) { return int16_t{-32768}; }},
        {"all 32767", [](std::mt19937&, size_t) { return int16_t{32767}; }},
        {"zero", [](std::mt19937&, size_t) { return int16_t{0}; }},
        {"impulse", [](std::mt19937&, size_t i) { return static_cast<int16_t>(i == 5 ? -32768 : 0); }},
        {"alternating full scale", [](std::mt19937&, size_t i) { return static_cast<int16_t>(i % 2 ? -32768 : 32767); }},
        {"quiet", [](std::mt19937& rng, size_t) { return static_cast<int16_t>(static_cast<int32_t>(rng() % 7) - 3); }},
        // One's-complement magnitude 0 throughout: no rescaling at all.
        {"0 and -1", [](std::mt19937& rng, size_t) { return static_cast<int16_t>(-static_cast<int32_t>(rng() % 2)); }},
        {"one bit", [](std::mt19937&, size_t i) { return static_cast<int16_t>(i == 77 ? 1 : 0); }},
    };
    for (const int32_t n : {2, 4, 8, 12, 16, 32, 64, 96, 128, 256, 512}) {
        for (const int32_t twiddleBits : {15, 12, 16}) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", twiddle bits " << twiddleBits);
            const FftPtr f = frontend_test::make<FftStruct, fftFree>(fftInit, n, twiddleBits);
            ASSERT_NE(f, nullptr);
            const size_t count = static_cast<size_t>(n);
            expectEveryLevelAsScalar([&] {
                std::mt19937 rng(53);
                Rows out;
                for (const Frame& frame : frames) {
                    SCOPED_TRACE(frame.name);
                    std::vector<int16_t> in(count);
                    for (size_t i = 0; i < count; ++i) {
                        in[i] = frame.sample(rng, i);
                    }
                    std::vector<int32_t> magnitudes(count / 2);
                    fftMagReal(in.data(), magnitudes.data(), f.get());
                    out.emplace_back();
                    for (const int32_t m : magnitudes) {
                        out.back().push_back(static_cast<int16_t>(m));
                        out.back().push_back(static_cast<int16_t>(m >> 16));
                    }
                    // The same frame as the real parts and its reverse as the
                    // imaginary parts of a complex block.
                    std::copy(in.begin(), in.end(), f->re);
                    std::copy(in.rbegin(), in.rend(), f->im);
                    int16_t exponent = 0;
                    fftDif(f.get(), &exponent);
                    out.push_back({exponent});
                    out.emplace_back(f->re, f->re + n);
                    out.emplace_back(f->im, f->im + n);
                }
                return out;
            });
        }
    }
}

}  // namespace
