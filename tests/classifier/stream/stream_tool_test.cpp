// The streaming API against tarnel-classify on the same recording: the demo
// clip upsampled to 48 kHz and written as a float WAV file, classified by the
// tool (JSON lines) and pushed into a stream as float in pieces of random size.
// Segments and per-block speech counts must be the same, and the stream's
// levels the tool's moved to dBFS.
#include <sndfile.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "classifier/classifier_stream.hpp"
#include "classifier/resampler.h"

namespace {

const std::string kModels = TARNEL_DEMO_MODELS_DIR;
constexpr int32_t kRate = 48000;

// The clip at 48 kHz as float (int16 values / 32768, so the file holds them exactly).
std::vector<float> clipAt48k() {
    SF_INFO info{};
    SNDFILE* f = sf_open((kModels + "/clip.wav").c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    std::vector<float> clip(static_cast<size_t>(info.frames));
    sf_readf_float(f, clip.data(), info.frames);
    sf_close(f);
    ClassifierResampler* r = nullptr;
    EXPECT_EQ(classifierResamplerOpen(&r, info.samplerate, kRate, nullptr, 0), 0);
    std::vector<float> out;
    const int16_t* p = nullptr;
    size_t n = 0;
    for (const float* in : {static_cast<const float*>(clip.data()), static_cast<const float*>(nullptr)}) {
        EXPECT_EQ(classifierResamplerProcess(r, in, in != nullptr ? clip.size() : 0, &p, &n), 0);
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<float>(p[i]) / 32768.0f);
    }
    classifierResamplerFree(r);
    return out;
}

void writeFloatWav(const std::string& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

std::vector<nlohmann::json> runTool(const std::string& wav) {
    const std::string command = std::string(TARNEL_CLASSIFY_EXE) + " --json --models '" + kModels + "' '" + wav + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<nlohmann::json> lines;
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        lines.push_back(nlohmann::json::parse(line));
        line.clear();
    }
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return lines;
}

// The tool's level (dB with the offset, or null) in dBFS; NaN for null.
// The tool's JSON levels are dBFS already; null is no level, or silence.
double toolDbfs(const nlohmann::json& v) { return v.is_null() ? std::nan("") : v.get<double>(); }

TEST(ClassifierStreamToolTest, SameSegmentsAsTarnelClassifyAt48kHz) {
    const std::vector<float> audio = clipAt48k();
    ASSERT_GT(audio.size(), 500000u);
    const std::filesystem::path wav =
        std::filesystem::temp_directory_path() / ("stream_tool_test_" + std::to_string(getpid()) + ".wav");
    writeFloatWav(wav.string(), audio);
    const std::vector<nlohmann::json> tool = runTool(wav.string());
    std::filesystem::remove(wav);

    std::vector<std::pair<double, double>> toolSegments;
    std::vector<nlohmann::json> toolBlocks;
    for (const nlohmann::json& j : tool) {
        if (j["type"] == "segment") toolSegments.emplace_back(j["start"].get<double>(), j["end"].get<double>());
        if (j["type"] == "block") toolBlocks.push_back(j);
    }
    ASSERT_FALSE(toolSegments.empty());

    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        classifier::Stream s(kModels, kRate);
        std::vector<ClassifierStreamSegment> segments;
        std::vector<ClassifierStreamBlock> blocks;
        const auto drain = [&] {
            while (auto g = s.nextSegment()) segments.push_back(*g);
            while (auto b = s.nextBlock()) blocks.push_back(*b);
        };
        std::mt19937 rng(seed);
        for (size_t at = 0; at < audio.size();) {
            const size_t n = std::min(audio.size() - at, size_t{1} + rng() % 20000);
            s.push(std::span<const float>(audio.data() + at, n));
            drain();
            at += n;
        }
        s.flush();
        drain();

        ASSERT_EQ(segments.size(), toolSegments.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE("segment " + std::to_string(i));
            EXPECT_NEAR(segments[i].startSeconds, toolSegments[i].first, 1e-9);
            EXPECT_NEAR(segments[i].endSeconds, toolSegments[i].second, 1e-9);
            EXPECT_EQ(segments[i].startSample, std::llround(toolSegments[i].first * kRate));
        }
        ASSERT_EQ(blocks.size(), toolBlocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            const nlohmann::json& t = toolBlocks[i];
            EXPECT_EQ(blocks[i].frames, t["frames"].get<int32_t>());
            EXPECT_EQ(blocks[i].speechFrames, t["speech_frames"].get<int32_t>());
            // Both convert with the one classifierLevelDbfs; the tool prints 2 decimals.
            for (const auto& [mine, key] : {std::pair{blocks[i].overallDbfs, "overall_dbfs"},
                                            std::pair{blocks[i].speechDbfs, "speech_dbfs"},
                                            std::pair{blocks[i].nonspeechDbfs, "nonspeech_dbfs"}}) {
                const double want = toolDbfs(t[key]);
                if (std::isnan(want)) {
                    EXPECT_FALSE(std::isfinite(mine)) << key;  // null: no level, or silence
                } else {
                    EXPECT_NEAR(mine, want, 0.01) << key;
                }
            }
            const std::string leading = t["leading"].is_null() ? "" : t["leading"].get<std::string>();
            EXPECT_EQ(blocks[i].leadingClass < 0 ? "" : s.classNames()[static_cast<size_t>(blocks[i].leadingClass)],
                      leading);
        }
    }
}

}  // namespace
