// The demo model set as shipped (its params.txt switches the level cue on):
// digital silence and +-1 LSB noise are never speech, at the start of a stream
// and after speech. Without the cue the band-pass filter of the features and
// the boost of quiet frames made such streams speech for half a second.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/audio_classifier.h"

namespace {

constexpr int32_t kFrameLen = 128;
constexpr int32_t kSeconds = 10;
constexpr size_t kSilence = 8000 * kSeconds;

// The demo clip: a 44-byte RIFF header, then 16-bit mono PCM at 8000 Hz.
std::vector<int16_t> demoClip() {
    std::ifstream f(std::string(DEMO_MODELS_DIR) + "clip.wav", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.data() + 36, 4), "data");
    std::vector<int16_t> pcm((bytes.size() - 44) / 2);
    std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
    return pcm;
}

// -1, 0 or +1 from a fixed linear congruential sequence.
std::vector<int16_t> lsbNoise(size_t n) {
    std::vector<int16_t> out(n);
    uint32_t x = 12345;
    for (int16_t& v : out) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(x >> 30) % 3 - 1);
    }
    return out;
}

TEST(DemoSetSilence, NeverSpeechInSilenceOrLsbNoise) {
    struct Case {
        const char* what;
        std::vector<int16_t> lead;   // played first
        std::vector<int16_t> quiet;  // then this, where no frame may be speech
    };
    const Case cases[] = {
        {"digital silence from the start", {}, std::vector<int16_t>(kSilence, 0)},
        {"+-1 LSB noise from the start", {}, lsbNoise(kSilence)},
        {"digital silence after speech", demoClip(), std::vector<int16_t>(kSilence, 0)},
        {"+-1 LSB noise after speech", demoClip(), lsbNoise(kSilence)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audioclassifier* a = nullptr;
        char message[256];
        ASSERT_EQ(audioClassifierOpen(&a, kFrameLen, 32, 8, 12, DEMO_MODELS_DIR, "configModels_16s.txt",
                                      "params.txt", message, sizeof message),
                  0)
            << message;
        audioClassifierSetFrameMarks(a, 0);
        ASSERT_NE(a->levelCue, nullptr) << "the demo set's params.txt switches the level cue on";
        int32_t leadSpeech = 0;
        for (size_t at = 0; at + kFrameLen <= c.lead.size(); at += kFrameLen) {
            audioClassifierCalcFrm(&c.lead[at], a);
            leadSpeech += audioClassifierGetSpeechState(a) == 1;
        }
        EXPECT_TRUE(c.lead.empty() || leadSpeech > 0) << "the clip holds speech";
        // A speech frame at the end of the clip may carry its hangover into the
        // quiet; after that, nothing.
        const size_t hangover = static_cast<size_t>(a->levelCue->hangover);
        std::vector<size_t> speechFrames;
        for (size_t f = 0; (f + 1) * kFrameLen <= c.quiet.size(); ++f) {
            audioClassifierCalcFrm(&c.quiet[f * kFrameLen], a);
            if (audioClassifierGetSpeechState(a) == 1 && (c.lead.empty() || f >= hangover)) {
                speechFrames.push_back(f);
            }
        }
        EXPECT_TRUE(speechFrames.empty()) << speechFrames.size() << " speech frames, the first at frame "
                                          << speechFrames.front();
        audioClassifierFree(a);
    }
}

}  // namespace
