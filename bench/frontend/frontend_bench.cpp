// Nanoseconds per 128-sample frame: each stage of the fixed-point front-end, the
// whole chain from PCM to the 24 features, and aubio's floating-point MFCC (its
// phase vocoder, which windows and transforms, then 24 mel filters from 64 to
// 3840 Hz at 8000 Hz) on the same frames. The run ends with the ratio of the
// chain's time to aubio's, both measured in this one run.
#include <aubio/aubio.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "classifier/dct.h"
#include "classifier/delta.h"
#include "classifier/fft.h"
#include "classifier/fixed_point.h"
#include "classifier/melfb.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"

#include "bench_frontend.h"

namespace {

using frontend_bench::FrontEnd;
using frontend_bench::frames;
using frontend_bench::kCeps;
using frontend_bench::kFilters;
using frontend_bench::kFrame;
using frontend_bench::kFrames;

// Inputs of each stage, as the chain produces them from the test audio.
struct StageInputs {
    std::vector<std::array<int16_t, kFrame>> windowed;
    std::vector<std::array<int32_t, kFrame / 2>> spectra;
    std::vector<std::array<int32_t, kFilters>> logEnergies;
    std::vector<std::array<int16_t, kCeps>> cepstra;
};

const StageInputs& stageInputs() {
    static const StageInputs inputs = [] {
        StageInputs s;
        FrontEnd fe;
        for (const auto& frame : frames()) {
            mfccPreProcess(frame.data(), fe.buf.data(), kFrame);
            winHanningCalc(fe.buf.data(), fe.buf.data(), fe.win);
            s.windowed.push_back(fe.buf);
            fftMagReal(fe.buf.data(), fe.spectrum.data(), fe.fft);
            s.spectra.push_back(fe.spectrum);
            std::array<int16_t, kCeps> c{};
            mfccCalc(fe.spectrum.data(), c.data(), fe.mfcc);
            std::array<int32_t, kFilters> e{};
            std::copy(fe.mfcc->melEnergy, fe.mfcc->melEnergy + kFilters, e.begin());
            s.logEnergies.push_back(e);
            s.cepstra.push_back(c);
        }
        return s;
    }();
    return inputs;
}

void BM_PreProcess(benchmark::State& state) {
    std::array<int16_t, kFrame> out{};
    size_t f = 0;
    for (auto _ : state) {
        mfccPreProcess(frames()[f].data(), out.data(), kFrame);
        benchmark::DoNotOptimize(out.data());
        f = (f + 1) % kFrames;
    }
}

// The frame energy the engine takes before the pre-processing (shift 8 as there).
void BM_Variance(benchmark::State& state) {
    size_t f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(variance(frames()[f].data(), kFrame, 8));
        f = (f + 1) % kFrames;
    }
}

void BM_Window(benchmark::State& state) {
    FrontEnd fe;
    size_t f = 0;
    for (auto _ : state) {
        winHanningCalc(frames()[f].data(), fe.buf.data(), fe.win);
        benchmark::DoNotOptimize(fe.buf.data());
        f = (f + 1) % kFrames;
    }
}

void BM_FftMagnitude(benchmark::State& state) {
    FrontEnd fe;
    const auto& in = stageInputs().windowed;
    size_t f = 0;
    for (auto _ : state) {
        fftMagReal(in[f].data(), fe.spectrum.data(), fe.fft);
        benchmark::DoNotOptimize(fe.spectrum.data());
        f = (f + 1) % kFrames;
    }
}

// mfccCalc normalises its input in place, so each call works on a fresh copy
// (64 values, a few nanoseconds of the figure).
void BM_Mfcc(benchmark::State& state) {
    FrontEnd fe;
    const auto& in = stageInputs().spectra;
    size_t f = 0;
    for (auto _ : state) {
        fe.spectrum = in[f];
        mfccCalc(fe.spectrum.data(), fe.features.data(), fe.mfcc);
        benchmark::DoNotOptimize(fe.features.data());
        f = (f + 1) % kFrames;
    }
}

// The two integer sums inside mfccCalc on their own: the filterbank over the
// chain's spectra (its cost does not depend on their scale), the DCT over the
// log energies mfccCalc hands it.
void BM_MelFilterbank(benchmark::State& state) {
    FrontEnd fe;
    const auto& in = stageInputs().spectra;
    std::array<int32_t, kFilters> energies{};
    size_t f = 0;
    for (auto _ : state) {
        melfbCalc(in[f].data(), energies.data(), fe.mfcc->melfb);
        benchmark::DoNotOptimize(energies.data());
        f = (f + 1) % kFrames;
    }
}

void BM_Dct(benchmark::State& state) {
    FrontEnd fe;
    const auto& in = stageInputs().logEnergies;
    size_t f = 0;
    for (auto _ : state) {
        dctCalc(fe.mfcc->dct, in[f].data(), fe.features.data());
        benchmark::DoNotOptimize(fe.features.data());
        f = (f + 1) % kFrames;
    }
}

void BM_Delta(benchmark::State& state) {
    FrontEnd fe;
    const auto& in = stageInputs().cepstra;
    size_t f = 0;
    for (auto _ : state) {
        mfccDeltaCalc(in[f].data(), fe.features.data() + kCeps, fe.delta);
        benchmark::DoNotOptimize(fe.features.data());
        f = (f + 1) % kFrames;
    }
}

void BM_Rasta(benchmark::State& state) {
    FrontEnd fe;
    const auto& in = stageInputs().cepstra;
    size_t f = 0;
    for (auto _ : state) {
        mfccRastaCalc(in[f].data(), fe.features.data(), fe.rasta);
        benchmark::DoNotOptimize(fe.features.data());
        f = (f + 1) % kFrames;
    }
}

void BM_Chain(benchmark::State& state) {
    FrontEnd fe;
    size_t f = 0;
    for (auto _ : state) {
        fe.chain(frames()[f].data());
        benchmark::DoNotOptimize(fe.features.data());
        f = (f + 1) % kFrames;
    }
}

// aubio: phase vocoder (Hanning window + FFT, hop = window = 128) and MFCC with 24
// filters on the same mel formula (1127 ln(1 + f / 700)) from 64 to 3840 Hz and 13
// coefficients (c0 ... c12, the same c1 ... c12 as ours plus c0). The frames are
// converted to float in [-1, 1) before timing.
void BM_AubioMfcc(benchmark::State& state) {
    std::vector<fvec_t*> in;
    for (const auto& frame : frames()) {
        fvec_t* v = new_fvec(kFrame);
        for (int32_t i = 0; i < kFrame; ++i) {
            v->data[i] = static_cast<smpl_t>(frame[static_cast<size_t>(i)]) / 32768.0f;
        }
        in.push_back(v);
    }
    aubio_pvoc_t* pv = new_aubio_pvoc(kFrame, kFrame);
    cvec_t* grain = new_cvec(kFrame);
    aubio_mfcc_t* mfcc = new_aubio_mfcc(kFrame, kFilters, kCeps + 1, 8000);
    aubio_mfcc_set_mel_coeffs_htk(mfcc, 64.0f, 3840.0f);
    fvec_t* out = new_fvec(kCeps + 1);
    size_t f = 0;
    for (auto _ : state) {
        aubio_pvoc_do(pv, in[f], grain);
        aubio_mfcc_do(mfcc, grain, out);
        benchmark::DoNotOptimize(out->data);
        f = (f + 1) % kFrames;
    }
    del_fvec(out);
    del_aubio_mfcc(mfcc);
    del_cvec(grain);
    del_aubio_pvoc(pv);
    for (fvec_t* v : in) {
        del_fvec(v);
    }
}

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_PreProcess)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Variance)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Window)->ComputeStatistics("min", fastest);
BENCHMARK(BM_FftMagnitude)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Mfcc)->ComputeStatistics("min", fastest);
BENCHMARK(BM_MelFilterbank)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Dct)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Delta)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Rasta)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Chain)->ComputeStatistics("min", fastest);
BENCHMARK(BM_AubioMfcc)->ComputeStatistics("min", fastest);

// Console output as usual, keeping each benchmark's CPU time per frame for the
// ratio: the fastest repetition when the run has repetitions, else the single
// measurement. The machine may be shared, so the defaults below repeat each
// benchmark in random interleaving, exposing the chain and aubio to the same
// conditions, and the fastest repetition is the one least disturbed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) {
                continue;
            }
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
                nsPerFrame_[name] = r.GetAdjustedCPUTime();
                medians_.insert(name);
            } else if (r.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
                nsPerFrame_[name] = r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio() const {
        const auto chain = nsPerFrame_.find("BM_Chain");
        const auto aubio = nsPerFrame_.find("BM_AubioMfcc");
        if (chain != nsPerFrame_.end() && aubio != nsPerFrame_.end() && aubio->second > 0.0) {
            std::printf("whole chain %.1f ns/frame, aubio MFCC %.1f ns/frame: ratio %.3f (target <= 0.333)\n",
                        chain->second, aubio->second, chain->second / aubio->second);
        }
    }

private:
    std::map<std::string, double> nsPerFrame_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults for a shared machine; any of them can be overridden on the command line.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
