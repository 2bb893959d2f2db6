// Folding the speech threshold into the speech model (tarnel-evaluate --fold):
// the engine must decide every frame as before, and the provider's per-frame
// voice activity, fixed to "smoothed ratio above 0", must then agree with the
// speech decision. Runs on copies of the committed demo models with thresholds
// set by the test, so it does not depend on the thresholds the demo set ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "evaluate.h"
#include "modelio/model_writer.h"
#include "temp_dir.h"
#include "test_signals.h"
#include "tool_support/model_directory.h"

namespace tarnel::tools {
namespace {

namespace fs = std::filesystem;

// The earlier demo set the output digests keep: the thresholds below are
// tunings of its ratios, which a retrained shipped set would not share.
const std::string kDemoDir = std::string(TARNEL_SOURCE_DIR) + "/tests/classifier/digest/models/";

// What the engine reports per frame, read the way the provider reads it.
struct EngineRun {
  std::vector<int32_t> smoothed;   // Q10
  std::vector<bool> speech;        // speech state 1
  std::vector<bool> nonspeech;     // smoothed ratio below the non-speech threshold
  std::vector<bool> vad;           // getFrameVad entry of the frame
};

EngineRun runFrames(const std::string& dir, const std::vector<int16_t>& pcm) {
  constexpr int kBlock = 64;
  std::string error;
  const Engine engine = openEngine(dir, kBlock, 4, error);
  EXPECT_TRUE(engine) << error;
  EngineRun r;
  if (!engine) return r;
  audioclassifier* a = engine.get();
  int32_t vad[kBlock];
  for (std::size_t f = 0; f + 128 <= pcm.size(); f += 128) {
    audioClassifierCalcFrm(pcm.data() + f, a);
    audioClassifierGetFrameVad(a, vad);
    const int32_t i = a->frameIdx;
    r.smoothed.push_back(a->frameLlr[i]);
    r.speech.push_back(audioClassifierGetSpeechState(a) == 1);
    r.nonspeech.push_back(a->frameLlr[i] < a->thresholdNonspeech);
    r.vad.push_back(vad[i] == 1);
  }
  return r;
}

std::string copyDemo(const TempDir& tmp, const std::string& name) {
  const fs::path dir = fs::path(tmp.path()) / name;
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(kDemoDir)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".gmm" || ext == ".txt") fs::copy_file(e.path(), dir / e.path().filename());
  }
  return dir.string() + "/";
}

std::vector<char> bytesOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string textOf(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Speech-like sound and pauses over changing backgrounds: many frames on
// both sides of any threshold and many crossings.
std::vector<int16_t> mixedSignal() {
  std::vector<int16_t> pcm;
  auto add = [&](const std::vector<int16_t>& part) { pcm.insert(pcm.end(), part.begin(), part.end()); };
  add(testsignals::speechLike(3.0, -26.0, 11));
  add(testsignals::background("pink", 2.0, -40.0, 12));
  add(testsignals::speechLike(3.0, -30.0, 13));
  add(testsignals::background("hum", 2.0, -35.0, 14));
  add(testsignals::speechLike(2.0, -22.0, 15));
  add(testsignals::background("siren", 2.0, -30.0, 16));
  const std::vector<int16_t> floor = testsignals::background("white", static_cast<double>(pcm.size()) / 8000.0, -55.0, 17);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::clamp(pcm[i] + floor[i], -32768, 32767));
  return pcm;
}

TEST(FoldSpeechThreshold, KeepsTheDecisionsAndAlignsFrameVadWithThem) {
  struct Case {
    float alpha;
    int32_t speech, nonspeech;
    bool exact;       // Q14 weights summing to 16384: same decisions once the start has decayed
    double maxDiffer;  // otherwise: share of frames allowed to differ
  };
  const Case cases[] = {
      {0.5f, 4121, 4122, true, 0.0},    // an earlier tuning of the demo set
      {0.0f, 3000, 2000, true, 0.0},    // no smoothing; a gap where frames are neither
      {0.5f, -2500, -2499, true, 0.0},  // a negative threshold folds the other way
      {0.95f, 4000, 4001, false, 0.01}, // weights 15564 + 819 = 16383
      {0.7f, 279, 280, false, 0.01},    // the demo set's tuning: 11468 + 4915 = 16383
      {0.8f, -1162, -1161, false, 0.01}, // negative, weights 13107 + 3276 = 16383
      {0.8f, 5000, 5001, false, 0.01},  // weights 13107 + 3276 = 16383
  };
  const std::vector<int16_t> pcm = mixedSignal();
  for (const Case& c : cases) {
    SCOPED_TRACE("alpha " + std::to_string(c.alpha) + ", thresholds " + std::to_string(c.speech) + "/" +
                 std::to_string(c.nonspeech));
    TempDir tmp;
    const std::string before = copyDemo(tmp, "before"), after = copyDemo(tmp, "after");
    modelio::TuningValues values;
    values.thresholdSpeech = c.speech;
    values.thresholdNonspeech = c.nonspeech;
    values.alpha = c.alpha;
    values.dBOffset = 18.0f;
    modelio::writeParamFile(before + "params.txt", values);
    modelio::writeParamFile(after + "params.txt", values);

    FoldResult folded;
    std::string error;
    ASSERT_TRUE(foldSpeechThreshold(after, folded, error)) << error;
    EXPECT_EQ(folded.folded, c.speech);
    EXPECT_EQ(folded.thresholdNonspeech, c.nonspeech - c.speech);
    EXPECT_EQ(folded.modelFile, "speech.gmm");
    AudioClassifierTuning t;
    audioClassifierTuningDefaults(&t);
    ClassifierFileError fe{};
    ASSERT_EQ(audioClassifierReadParams(&t, after.c_str(), "params.txt", &fe), CLASSIFIER_FILE_OK);
    EXPECT_EQ(t.thresholdSpeech, 0);
    EXPECT_EQ(t.thresholdNonspeech, c.nonspeech - c.speech);
    EXPECT_EQ(t.alpha, c.alpha);
    EXPECT_EQ(t.dB_offset, 18.0f);

    // Only the speech model's constants changed, each by exactly -T.
    for (const auto& e : fs::directory_iterator(before)) {
      const std::string name = e.path().filename().string();
      if (name == "params.txt") continue;
      const std::vector<char> a = bytesOf(before + name), b = bytesOf(after + name);
      ASSERT_EQ(a.size(), b.size()) << name;
      if (name != "speech.gmm") {
        EXPECT_EQ(a, b) << name;
        continue;
      }
      const std::size_t mix = static_cast<uint8_t>(a[0]) | (static_cast<uint8_t>(a[1]) << 8);
      const std::size_t dim = static_cast<uint8_t>(a[2]) | (static_cast<uint8_t>(a[3]) << 8);
      const std::size_t constsAt = 6 + 4 * mix * ((dim + 3) & ~std::size_t{3});
      EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<long>(constsAt), b.begin()));
      for (std::size_t m = 0; m < mix; ++m) {
        int32_t ca = 0, cb = 0;
        std::memcpy(&ca, a.data() + constsAt + 4 * m, 4);
        std::memcpy(&cb, b.data() + constsAt + 4 * m, 4);
        EXPECT_EQ(int64_t{cb}, int64_t{ca} - c.speech) << "component " << m;
      }
    }

    // Both smoothings start from 0, so the folded one starts T above the
    // unfolded one shifted by T; that difference decays by alpha per frame.
    const std::size_t start =
        c.alpha == 0.0f ? 1 : static_cast<std::size_t>(std::log(std::abs(c.speech) + 1.0) / -std::log(c.alpha)) + 5;
    const EngineRun old = runFrames(before, pcm), now = runFrames(after, pcm);
    ASSERT_EQ(old.speech.size(), now.speech.size());
    std::size_t differ = 0, oldVadDisagrees = 0, speechFrames = 0;
    int64_t minOffset = INT64_MAX, maxOffset = INT64_MIN;
    for (std::size_t f = 0; f < now.speech.size(); ++f) {
      // The provider's voice activity is the speech decision, frame by frame.
      ASSERT_EQ(now.vad[f], now.speech[f]) << "frame " << f;
      oldVadDisagrees += old.vad[f] != old.speech[f];
      if (f < start) continue;
      speechFrames += old.speech[f];
      const bool same = old.speech[f] == now.speech[f] && old.nonspeech[f] == now.nonspeech[f];
      differ += !same;
      const int64_t offset = int64_t{now.smoothed[f]} - (int64_t{old.smoothed[f]} - c.speech);
      minOffset = std::min(minOffset, offset);
      maxOffset = std::max(maxOffset, offset);
      if (c.exact) {
        ASSERT_TRUE(same) << "frame " << f;
        ASSERT_EQ(int64_t{now.smoothed[f]}, int64_t{old.smoothed[f]} - c.speech) << "frame " << f;
      }
    }
    const std::size_t frames = now.speech.size() - start;
    ASSERT_GT(speechFrames, frames / 10);
    ASSERT_LT(speechFrames, frames - frames / 10);
    EXPECT_LE(static_cast<double>(differ), c.maxDiffer * static_cast<double>(frames))
        << differ << " of " << frames << " frames decided otherwise";
    if (!c.exact) {
      // Weights summing to 16383 take T - T / 16384 off each step instead of
      // T: the folded ratio runs off by about T / (16384 - alphaQ14) Q10
      // units, at most (|T| + 16384) / (16384 - alphaQ14) with the
      // truncations, high for T > 0 and low for T < 0, never the other way.
      const int32_t alphaQ14 = static_cast<int32_t>(c.alpha * 16384.0f);
      const int64_t bound = (std::abs(c.speech) + 16384) / (16384 - alphaQ14) + 1;
      if (c.speech > 0) {
        EXPECT_GE(minOffset, 0);
        EXPECT_LE(maxOffset, bound);
      } else {
        EXPECT_LE(maxOffset, 0);
        EXPECT_GE(minOffset, -bound);
      }
    }
    // Unfolded, getFrameVad disagrees on every frame whose ratio lies between 0
    // and the speech threshold: the fault the folding removes (this signal
    // has such frames for thresholds a nat or more from 0).
    if (std::abs(c.speech) >= 1024) {
      EXPECT_GT(oldVadDisagrees, 0u);
    }
    std::cout << "alpha " << c.alpha << ": " << differ << " of " << frames
              << " frames decided otherwise, smoothed ratio offset " << minOffset << " to " << maxOffset
              << " Q10; unfolded getFrameVad disagreed on " << oldVadDisagrees << "\n";
  }
}

TEST(FoldSpeechThreshold, RefusesWhatItCannotFoldAndChangesNothing) {
  struct Case {
    const char* what;
    const char* file;     // file replaced with text before folding ("" for none)
    const char* text;
    int32_t threshold;
    const char* message;  // part of the error
  };
  const Case cases[] = {
      {"threshold beyond 64 nats", "", "", 65537, "beyond 64 nats"},
      {"negative threshold beyond 64 nats", "", "", -65537, "beyond 64 nats"},
      {"constant pushed out of range", "speech.gmm", "", 60000, "leaves the range"},
      {"no speech classifier named", "configModels_16s.txt", "BackgroundClassifier background_classifier.txt\n",
       4121, "names no speech classifier"},
      {"two speech classes", "speech_classifier.txt",
       "classes 2\nclass 0 speech speech.gmm\nclass 1 more speech.gmm\nbackground nonspeech.gmm\n", 4121,
       "one class"},
      {"class scored against itself", "speech_classifier.txt",
       "classes 1\nclass 0 speech speech.gmm\nbackground speech.gmm\n", 4121, "own background"},
      {"model file cut short", "speech.gmm", "\x08", 4121, "not a GMM model file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = copyDemo(tmp, "m");
    modelio::TuningValues values;
    values.thresholdSpeech = c.threshold;
    values.thresholdNonspeech = c.threshold + 1;
    modelio::writeParamFile(dir + "params.txt", values);
    if (std::string(c.file) == "speech.gmm" && !*c.text) {
      // One component whose constant sits near the scoring's lower bound.
      modelio::GmmModel g;
      g.numMix = 2;
      g.dim = 24;
      g.means.assign(48, 0);
      g.precisions.assign(48, 1024);
      g.consts = {-20000, -(1 << 30) + 100};
      modelio::writeGmmFile(dir + c.file, g);
    } else if (*c.file) {
      modelio::writeText(dir + c.file, c.text);
    }
    const std::vector<char> model = bytesOf(dir + "speech.gmm");
    const std::string params = textOf(dir + "params.txt");
    FoldResult folded;
    std::string error;
    EXPECT_FALSE(foldSpeechThreshold(dir, folded, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(bytesOf(dir + "speech.gmm"), model);
    EXPECT_EQ(textOf(dir + "params.txt"), params);
  }
}

TEST(FoldSpeechThreshold, CommandLineFoldsAloneAndAFoldedSetFoldsToItself) {
  TempDir tmp;
  const std::string dir = copyDemo(tmp, "m");
  modelio::TuningValues values;
  values.thresholdSpeech = 3500;
  values.thresholdNonspeech = 3600;
  values.alpha = 0.5f;
  modelio::writeParamFile(dir + "params.txt", values);
  std::ostringstream out, err;
  ASSERT_EQ(runEvaluate({"--models", dir, "--fold"}, out, err), 0) << err.str();
  EXPECT_NE(err.str().find("speech threshold 3500 moved into"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("non-speech 100"), std::string::npos) << err.str();
  const std::vector<char> model = bytesOf(dir + "speech.gmm");
  const std::string params = textOf(dir + "params.txt");
  // Folding again moves nothing.
  std::ostringstream out2, err2;
  ASSERT_EQ(runEvaluate({"--models", dir, "--fold"}, out2, err2), 0) << err2.str();
  EXPECT_EQ(bytesOf(dir + "speech.gmm"), model);
  EXPECT_EQ(textOf(dir + "params.txt"), params);
}

}  // namespace
}  // namespace tarnel::tools
