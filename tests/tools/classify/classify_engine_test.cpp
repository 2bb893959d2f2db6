// tarnel-classify's engine run with the demo models: segment joining, speech
// segments on a clip with known speech, the leading class of a one-background
// clip, the same clip at several rates and channel counts, and the model
// directory check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "classifier/classifier_files.h"
#include "classify.h"
#include "test_audio.h"

namespace tarnel::tools {
namespace {

namespace ta = testaudio;

TEST(SpeechSegments, JoinsShortGapsAndDropsShortRuns) {
  struct Case {
    const char* name;
    std::string vad;  // one character per frame
    int mergeGap, minFrames;
    std::vector<std::pair<int64_t, int64_t>> want;
  };
  const Case cases[] = {
      {"nothing active", "0000", 3, 1, {}},
      {"empty", "", 3, 1, {}},
      {"all active", "1111", 3, 1, {{0, 4}}},
      {"run at both ends", "1100011", 3, 1, {{0, 2}, {5, 7}}},
      // A gap of exactly mergeGap frames is not joined; one frame less is.
      {"gap of mergeGap stays", "110001", 3, 1, {{0, 2}, {5, 6}}},
      {"gap under mergeGap joins", "11001", 3, 1, {{0, 5}}},
      {"chain of joins", "1010101", 2, 1, {{0, 7}}},
      {"no joining with 0", "101", 0, 1, {{0, 1}, {2, 3}}},
      // Length is judged after joining: two short runs joined pass.
      {"short runs joined pass", "0110110", 2, 5, {{1, 6}}},
      {"short run dropped", "0110000111110", 2, 3, {{7, 12}}},
      {"min 0 keeps all", "010", 1, 0, {{1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> vad;
    for (char ch : c.vad) vad.push_back(ch == '1');
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const Segment& s : speechSegments(vad, c.mergeGap, c.minFrames)) got.emplace_back(s.firstFrame, s.endFrame);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ModelDirectoryCheck, NamesWhatIsMissingOrBroken) {
  TempDir tmp;
  // A copy of the demo models with one thing changed per case.
  const auto copyDemo = [&](const std::string& name) {
    const std::filesystem::path d = std::filesystem::path(tmp.path()) / name;
    std::filesystem::create_directories(d);
    for (const auto& e : std::filesystem::directory_iterator(ta::kDemoModels))
      if (e.path().extension() == ".gmm" || e.path().extension() == ".txt")
        std::filesystem::copy_file(e.path(), d / e.path().filename());
    return d;
  };
  struct Case {
    const char* name;
    std::function<std::string()> make;  // returns the directory to check
    const char* want;                   // part of the message; "" for no message
  };
  const Case cases[] = {
      {"demo models", [] { return ta::kDemoModels; }, ""},
      {"demo models without the slash",
       [] { return ta::kDemoModels.substr(0, ta::kDemoModels.size() - 1); }, ""},
      {"missing directory", [&] { return tmp.file("nowhere"); }, "does not exist"},
      {"a file, not a directory",
       [&] {
         std::ofstream(tmp.file("plain")) << "x";
         return tmp.file("plain");
       },
       "is not a directory"},
      {"no models configuration",
       [&] {
         const auto d = copyDemo("noconfig");
         std::filesystem::remove(d / "configModels_16s.txt");
         return d.string();
       },
       "no readable configModels_16s.txt"},
      {"no parameter file",
       [&] {
         const auto d = copyDemo("noparams");
         std::filesystem::remove(d / "params.txt");
         return d.string();
       },
       "no readable params.txt"},
      {"classifier parameter file missing",
       [&] {
         const auto d = copyDemo("nobackground");
         std::filesystem::remove(d / "background_classifier.txt");
         return d.string();
       },
       "background_classifier.txt"},
      {"model file missing",
       [&] {
         const auto d = copyDemo("nosiren");
         std::filesystem::remove(d / "class_siren.gmm");
         return d.string();
       },
       "class_siren.gmm"},
      {"model file truncated",
       [&] {
         const auto d = copyDemo("short");
         std::filesystem::resize_file(d / "speech.gmm", 20);
         return d.string();
       },
       "Unexpected mixture file end"},
      {"keyword missing",
       [&] {
         const auto d = copyDemo("nokeyword");
         std::ofstream(d / "configModels_16s.txt") << "SpeechClassifier speech_classifier.txt\n";
         return d.string();
       },
       "Missing BackgroundClassifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> problem = checkModelDirectory(c.make());
    if (*c.want == '\0') {
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_NE(problem->find(c.want), std::string::npos) << *problem;
    }
  }
}

// The reads after each block line up with the recording: as many frames of
// voice activity and levels as whole frames, blocks back to back, the last one
// short, and every block's speech count the sum of its frames' decisions.
TEST(Classify, BlocksCoverTheRecordingFrameByFrame) {
  struct Case {
    std::size_t samples;
    int blockFrames, historyBlocks;
  };
  const Case cases[] = {{128 * 100, 63, 10}, {128 * 126 + 5, 63, 10}, {128 * 7 + 127, 3, 2}, {128, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, blocks of " + std::to_string(c.blockFrames));
    const std::vector<int16_t> pcm = ta::whiteNoise(c.samples, -30.0, 7);
    const Classification r = classify(ta::kDemoModels, pcm, c.blockFrames, c.historyBlocks);
    const std::size_t frames = c.samples / kFrameSamples;
    ASSERT_EQ(r.frameVad.size(), frames);
    ASSERT_EQ(r.frameSpeech.size(), frames);
    ASSERT_EQ(r.frameLevelDbfs.size(), frames);
    ASSERT_EQ(r.blocks.size(), (frames + c.blockFrames - 1) / c.blockFrames);
    EXPECT_EQ(r.classNames,
              (std::vector<std::string>{"noise", "hum", "tones", "beeps", "siren", "talk", "music"}));
    int64_t next = 0;
    for (const BlockReport& b : r.blocks) {
      EXPECT_EQ(b.firstFrame, next);
      EXPECT_EQ(b.classRatios.size(), r.classNames.size());
      int speech = 0;
      for (int f = 0; f < b.frames; ++f) speech += r.frameSpeech[static_cast<std::size_t>(b.firstFrame + f)];
      EXPECT_EQ(b.speechFrames, speech);
      next += b.frames;
    }
    EXPECT_EQ(next, static_cast<int64_t>(frames));
  }
}

// Frames at the start of a recording where the engine's filters and smoothing
// still start up from zero; what they call speech there is not looked at.
constexpr int64_t kSettleFrames = 30;

// Two sentences at known places over white noise about 10 dB below them: the
// segments found start where the speech does, within a few frames, and end a
// little after it: the band-pass (RASTA) filter on the cepstra and the lag of
// the deltas carry a word on for some frames after it ends (longer the quieter
// the background; see models/demo/EVALUATION.md).
// The hangover of the demo set's level cue, in frames (0 without the cue).
int64_t demoHangover() {
  AudioClassifierTuning tuning;
  audioClassifierTuningDefaults(&tuning);
  LevelCueSettings cue;
  levelCueSettingsDefaults(&cue);
  ClassifierFileError err{};
  audioClassifierReadSettings(&tuning, &cue, ta::kDemoModels.c_str(), "params.txt", &err);
  classifierFileErrorClear(&err);
  return cue.enabled != 0 ? cue.hangover : 0;
}

TEST(Classify, SegmentsMatchKnownSpeech) {
  if (!ta::have("espeak-ng")) GTEST_SKIP() << "espeak-ng not installed";
  TempDir tmp;
  const std::vector<int16_t> a = ta::speech(tmp, "en-us+m4", "Bring the blue folder to the desk by the window.");
  const std::vector<int16_t> b = ta::speech(tmp, "en-gb+f2", "Lunch is served at noon today.");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // Frames: 1 s of noise, a, 1.5 s, b, 1 s.
  const int64_t aStart = 63, aEnd = aStart + static_cast<int64_t>(a.size() / kFrameSamples);
  const int64_t bStart = aEnd + 94, bEnd = bStart + static_cast<int64_t>(b.size() / kFrameSamples);
  std::vector<int16_t> pcm = ta::whiteNoise(static_cast<std::size_t>(bEnd + 63) * kFrameSamples, -30.0, 3);
  pcm = ta::mix(pcm, a, static_cast<std::size_t>(aStart) * kFrameSamples);
  pcm = ta::mix(pcm, b, static_cast<std::size_t>(bStart) * kFrameSamples);

  const Classification c = classify(ta::kDemoModels, pcm, kDefaultBlockFrames, kDefaultHistoryBlocks);
  // The demo models' speech threshold is folded into their speech model, so
  // the provider's getFrameVad (smoothed ratio above 0) is the speech
  // decision on every frame, and --segments-from vad finds the same segments.
  EXPECT_EQ(c.frameVad, c.frameSpeech);
  std::vector<Segment> got = speechSegments(c.frameSpeech, 19, 6);  // the tool's 300 ms and 100 ms
  std::erase_if(got, [](const Segment& s) { return s.endFrame <= kSettleFrames; });
  const std::vector<std::pair<int64_t, int64_t>> want = {{aStart, aEnd}, {bStart, bEnd}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i + 1));
    EXPECT_NEAR(got[i].firstFrame, want[i].first, 3);
    EXPECT_GE(got[i].endFrame, want[i].second - 3);
    // 0.26 s of trailing filter memory at most; with the level cue, which cuts
    // that tail, the hangover after the last loud frame.
    EXPECT_LE(got[i].endFrame, want[i].second + std::max<int64_t>(16, demoHangover() + 4));
  }
}

// A steady background of one kind, from the demo synthesis with a noise
// stretch (seed 5) the models never heard: once the history holds enough
// non-speech frames, its class leads in every block.
TEST(Classify, OneBackgroundLeadsWithItsClass) {
  if (!ta::have("sox")) GTEST_SKIP() << "sox not installed";
  TempDir tmp;
  struct Case {
    const char* kind;
    const char* className;
    int dbfs;
  };
  const Case cases[] = {{"white", "noise", -35}, {"brown", "noise", -30}, {"hum", "hum", -40},
                        {"tones", "tones", -35}, {"siren", "siren", -30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::vector<int16_t> pcm = ta::background(tmp, c.kind, 8, 5, c.dbfs);
    ASSERT_FALSE(pcm.empty());
    const Classification r = classify(ta::kDemoModels, pcm, kDefaultBlockFrames, kDefaultHistoryBlocks);
    int named = 0;
    for (const BlockReport& b : r.blocks) {
      const int k = b.leadingClass();
      if (k < 0) continue;
      ++named;
      EXPECT_EQ(r.classNames[static_cast<std::size_t>(k)], c.className) << "block at frame " << b.firstFrame;
    }
    // The history of 10 blocks needs more than 189 non-speech frames (30 %)
    // before it names a class: 4 blocks of the 8 at the least.
    EXPECT_GE(named, 4);
  }
}

// One clip (speech over noise, made at 22050 Hz) converted by sox to 8, 16,
// 44.1 and 48 kHz, mono and stereo (left 1.2 and right 0.8 times the signal,
// so the average is the signal): loaded, downmixed and resampled to 8000 Hz,
// every version classifies nearly as the 8 kHz mono one does.
TEST(Classify, RatesAndChannelsGiveNearlyTheSameResult) {
  if (!ta::have("espeak-ng") || !ta::have("sox")) GTEST_SKIP() << "espeak-ng or sox not installed";
  TempDir tmp;
  const std::string speech = tmp.file("speech.wav"), noise = tmp.file("noise.wav"), src = tmp.file("src.wav");
  const std::string sox = "sox -R -D -V1 ";
  ASSERT_EQ(ta::run("espeak-ng -v en-us+f3 -w " + ta::quote(speech) +
                    " 'A quiet street at night, and then the rain began to fall.'"),
            0);
  ASSERT_EQ(ta::run(sox + ta::quote(speech) + " " + ta::quote(tmp.file("padded.wav")) + " pad 1 1.5"), 0);
  ASSERT_EQ(ta::run(sox + "-n -r 22050 -c 1 -b 16 " + ta::quote(noise) + " synth 7 pinknoise vol 0.03"), 0);
  ASSERT_EQ(ta::run(sox + "-m " + ta::quote(tmp.file("padded.wav")) + " " + ta::quote(noise) + " " +
                    ta::quote(src) + " trim 0 6"),
            0);

  struct Version {
    int rate;
    bool stereo;
    Classification result;
  };
  std::vector<Version> versions;
  for (int rate : {8000, 16000, 44100, 48000})
    for (bool stereo : {false, true}) versions.push_back({rate, stereo, {}});
  for (Version& v : versions) {
    // The rate is named once: GCC 12 at -O3 takes "v" + a temporary string for
    // an overlapping copy (-Wrestrict) where there is none.
    const std::string rate = std::to_string(v.rate);
    const std::string out = tmp.file("v" + rate + (v.stereo ? "s" : "m") + ".wav");
    ASSERT_EQ(ta::run(sox + ta::quote(src) + " -r " + rate + " -b 16 " + ta::quote(out) +
                      (v.stereo ? " remix 1v1.2 1v0.8" : "")),
              0);
    std::vector<int16_t> pcm;
    std::string error;
    ASSERT_TRUE(loadAudio8k(out, pcm, error)) << error;
    v.result = classify(ta::kDemoModels, pcm, kDefaultBlockFrames, kDefaultHistoryBlocks);
  }

  const Classification& ref = versions.front().result;  // 8 kHz mono: no resampling
  const std::vector<Segment> refSegments = speechSegments(ref.frameSpeech, 19, 6);
  int refSpeech = 0;
  for (int32_t s : ref.frameSpeech) refSpeech += s;
  ASSERT_GT(refSpeech, 100);  // the clip has speech for the comparison to mean something
  for (const Version& v : versions) {
    SCOPED_TRACE(std::to_string(v.rate) + (v.stereo ? " Hz stereo" : " Hz mono"));
    const Classification& r = v.result;
    // The resampler's filter delay may shift the end by a fraction of a frame.
    ASSERT_NEAR(static_cast<double>(r.frameSpeech.size()), static_cast<double>(ref.frameSpeech.size()), 1.0);
    const std::size_t frames = std::min(r.frameSpeech.size(), ref.frameSpeech.size());
    std::size_t agree = 0;
    std::vector<double> levelDiff;
    for (std::size_t f = 0; f < frames; ++f) {
      agree += r.frameSpeech[f] == ref.frameSpeech[f];
      if (std::isfinite(r.frameLevelDbfs[f]) && std::isfinite(ref.frameLevelDbfs[f]))
        levelDiff.push_back(std::fabs(r.frameLevelDbfs[f] - ref.frameLevelDbfs[f]));
    }
    EXPECT_GE(static_cast<double>(agree), 0.95 * static_cast<double>(frames)) << agree << " of " << frames;
    std::sort(levelDiff.begin(), levelDiff.end());
    ASSERT_FALSE(levelDiff.empty());
    EXPECT_LT(levelDiff[levelDiff.size() / 2], 0.5) << "median frame level difference, dB";
    ASSERT_EQ(r.blocks.size(), ref.blocks.size());
    for (std::size_t i = 0; i < r.blocks.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(i + 1));
      EXPECT_NEAR(r.blocks[i].speechFrames, ref.blocks[i].speechFrames, 4);
      if (std::isfinite(ref.blocks[i].overallDbfs)) {
        EXPECT_NEAR(r.blocks[i].overallDbfs, ref.blocks[i].overallDbfs, 0.5);
      }
      EXPECT_EQ(r.blocks[i].leadingClass(), ref.blocks[i].leadingClass());
    }
    const std::vector<Segment> segments = speechSegments(r.frameSpeech, 19, 6);
    ASSERT_EQ(segments.size(), refSegments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_NEAR(segments[i].firstFrame, refSegments[i].firstFrame, 3);
      EXPECT_NEAR(segments[i].endFrame, refSegments[i].endFrame, 3);
    }
  }
}

}  // namespace
}  // namespace tarnel::tools
