// The whole chain from PCM to features over extreme and random input (the
// sanitizer build runs it with UndefinedBehaviorSanitizer aborting on any report),
// independence of two chains, and no allocation per frame.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <vector>

#include "chain.h"
#include "frames.h"

namespace {

using frontend_test::Chain;

std::vector<std::vector<int16_t>> extremeAndRandomFrames() {
    std::vector<std::vector<int16_t>> frames;
    for (const auto& f : frontend_test::testFrames(Chain::kFrame, 11u, 200)) {
        frames.push_back(f.samples);
    }
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int r = 0; r < 200; ++r) {
        std::vector<int16_t> f(Chain::kFrame);
        for (auto& v : f) {
            v = static_cast<int16_t>(any(rng));
        }
        frames.push_back(f);
    }
    // A lone extreme sample in silence, each sign, at every kind of position.
    for (int16_t v : {int16_t{32767}, int16_t{-32768}, int16_t{25001}, int16_t{1}}) {
        for (size_t pos : {size_t{0}, size_t{63}, size_t{127}}) {
            std::vector<int16_t> f(Chain::kFrame, 0);
            f[pos] = v;
            frames.push_back(f);
        }
    }
    return frames;
}

TEST(ChainTest, ExtremeInputRunsCleanAndTwoChainsAgree) {
    const auto frames = extremeAndRandomFrames();
    Chain a;
    Chain b;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto before = frames[i];
        const auto& fa = a.calc(frames[i].data());
        const auto& fb = b.calc(frames[i].data());
        ASSERT_EQ(fa, fb) << "frame " << i;
        ASSERT_EQ(frames[i], before) << "input modified, frame " << i;
    }
}

TEST(ChainTest, SilenceGivesTheEmptyFilterCepstrum) {
    // Silence: every filter empty, cepstra -32 each; the deltas of a constant
    // -32 from zero history: (6553 * -32) >> 15 = -7, then -7 - 4 = -11, ...
    Chain c;
    const std::vector<int16_t> silence(Chain::kFrame, 0);
    const auto& f = c.calc(silence.data());
    for (int32_t i = 0; i < Chain::kCeps; ++i) {
        EXPECT_EQ(f[static_cast<size_t>(Chain::kCeps + i)], -7) << i;
        // RASTA of the first -32: (-32 * 6553) >> 15 = -7.
        EXPECT_EQ(f[static_cast<size_t>(i)], -7) << i;
    }
}

TEST(ChainTest, FramesAllocateNothing) {
    Chain c;
    const auto frames = extremeAndRandomFrames();
    c.calc(frames[0].data());
    const size_t before = mallinfo2().uordblks;
    for (const auto& f : frames) {
        c.calc(f.data());
    }
    EXPECT_EQ(mallinfo2().uordblks, before);
}

}  // namespace
