// The audio source's cost per block over the streaming API alone, on the demo
// clip ten times over (110 s, 110 blocks of 63 frames) with the demo models:
//  - BM_StreamAlone: the 8000 Hz samples, already in memory, pushed into a
//    stream a block at a time, each push followed by taking what is queued;
//  - BM_Source: the source's thread on the same audio as a WAV file: decoding,
//    the same pushes, a JSON item per block and segment edge, a publish call
//    per item (into a publisher that only counts), and the thread's start and
//    join;
//  - BM_FileDecode: the decoding alone, the share of the overhead that is the
//    file reader's.
// Opening the stream (reading the models) is outside the timing in both. Wall
// time, since the source works on a thread of its own. The run ends with the
// overhead per block and as a share of the streaming API's own cost.
#include "AudioSourceThread.h"

#include <audio_io/audio_io.h>
#include <vossel/Item.h>

#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>


namespace {

const std::string kModels = TARNEL_DEMO_MODELS_DIR;
constexpr int kTimes = 10;
constexpr int kBlockSamples = 63 * 128;  // the default block, 8000 Hz samples

// The clip kTimes over, in memory and as a file (removed at exit).
struct Audio {
  std::vector<int16_t> pcm;
  std::string path;
  ~Audio() {
    if (!path.empty()) std::remove(path.c_str());
  }
};
const Audio& audio() {
  static const Audio a = [] {
    Audio made;
    std::vector<int16_t> clip;
    std::string error;
    if (!tarnel::tools::loadAudio8k(kModels + "clip.wav", clip, error)) std::abort();
    for (int i = 0; i < kTimes; ++i) made.pcm.insert(made.pcm.end(), clip.begin(), clip.end());
    char name[] = "/tmp/audio_source_bench.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    made.path = std::string(name);
    if (!tarnel::tools::writeWav16(made.path, made.pcm.data(), made.pcm.size(), 8000, error)) std::abort();
    return made;
  }();
  return a;
}

double blocksOf(const std::vector<int16_t>& pcm) {
  return static_cast<double>((pcm.size() + kBlockSamples - 1) / kBlockSamples);
}

void BM_StreamAlone(benchmark::State& state) {
  const std::vector<int16_t>& pcm = audio().pcm;
  for (auto _ : state) {
    state.PauseTiming();
    classifier::Stream stream(kModels, 8000);
    state.ResumeTiming();
    int64_t taken = 0;
    for (std::size_t at = 0; at < pcm.size(); at += kBlockSamples) {
      const std::size_t n = std::min<std::size_t>(kBlockSamples, pcm.size() - at);
      stream.push(std::span<const int16_t>(pcm.data() + at, n));
      while (stream.nextBlock()) ++taken;
      while (stream.nextSegment()) ++taken;
    }
    stream.flush();
    while (stream.nextBlock()) ++taken;
    while (stream.nextSegment()) ++taken;
    benchmark::DoNotOptimize(taken);
  }
  state.counters["blocks"] = blocksOf(pcm);
}

// The file decoding alone, as the source reads it (a block at a time), to
// tell how much of the source's overhead is libsndfile's and the reader's.
void BM_FileDecode(benchmark::State& state) {
  std::vector<int16_t> block(kBlockSamples);
  for (auto _ : state) {
    tarnel::tools::AudioReader reader;
    std::string error;
    if (!reader.open(audio().path, 8000, nullptr, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::size_t total = 0;
    while (const std::size_t n = reader.read(block.data(), block.size(), error)) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.counters["blocks"] = blocksOf(audio().pcm);
}

// Counts items and tells when the end item came.
class CountingPublisher : public ContextFramework::ISourcePublisher {
 public:
  void PublishContextUpdate(const ContextFramework::DataSetIdent&, const ContextFramework::Item& item) override {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_items;
    if (std::string(item.value.c_str()).find("\"type\":\"end\"") != std::string::npos) {
      m_ended = true;
      m_changed.notify_all();
    }
  }
  ContextFramework::IAccessor* GetAccessorInterface(ContextFramework::CFError**) override { return nullptr; }
  void WaitForEnd() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_ended; });
  }
  long Items() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  long m_items = 0;
  bool m_ended = false;
};

void BM_Source(benchmark::State& state) {
  long items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CountingPublisher publisher;
    std::string error;
    auto input = audio_source::OpenFileInput(audio().path, error);
    if (!input) {
      state.SkipWithError(error.c_str());
      return;
    }
    audio_source::AudioSourceThread thread(&publisher, ContextFramework::DataSetIdent(), std::move(input),
                                           classifier::Stream(kModels, 8000), {});
    state.ResumeTiming();
    if (!thread.Start(error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    publisher.WaitForEnd();
    thread.Stop();
    items = publisher.Items();
  }
  state.counters["blocks"] = blocksOf(audio().pcm);
  state.counters["items"] = static_cast<double>(items);
}

BENCHMARK(BM_StreamAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Source)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wall time per iteration (the median when the run repeats) for the overhead
// printed at the end: the source's CPU time is spent on its own thread, which
// the benchmark's CPU time does not see.
class OverheadReporter : public tarnel_bench::TimeKeepingReporter {
 public:
  OverheadReporter() : TimeKeepingReporter(Clock::kWall) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double alone = time("BM_StreamAlone/real_time");
    const double source = time("BM_Source/real_time");
    if (std::isnan(alone) || std::isnan(source)) return;
    const double blocks = blocksOf(audio().pcm);
    // Times are in ms per iteration; per block in microseconds.
    std::printf("streaming API alone: %.1f us per block; the source: %.1f us per block\n",
                alone * 1000.0 / blocks, source * 1000.0 / blocks);
    std::printf("the source's overhead: %.1f us per block, %.0f%% of the streaming API's cost\n",
                (source - alone) * 1000.0 / blocks, 100.0 * (source - alone) / alone);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  OverheadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
