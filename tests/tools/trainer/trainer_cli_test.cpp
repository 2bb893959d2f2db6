// tarnel-train end to end on short generated audio: the model directory it
// writes loads with the classifier's readers, the same input gives the same
// bytes, and bad input ends the run with a message and a non-zero status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "audio_io/audio_io.h"
#include "classifier/classifier_files.h"
#include "temp_dir.h"
#include "test_signals.h"
#include "tool_support/exit_status.h"
#include "tool_support/model_directory.h"
#include "trainer_cli.h"

namespace tarnel::tools {
namespace {

namespace fs = std::filesystem;

// The trainer with its help stream thrown away: only --help writes to it.
int train(const std::vector<std::string>& args, std::ostream& err) {
  std::ostringstream out;
  return runTrainer(args, out, err);
}

// "@FILE": the model's audio files are listed in FILE, one a line. The name is
// taken by reference: "@" + a temporary string is, to GCC 12 at -O3, an
// overlapping copy (-Wrestrict) where there is none.
std::string listArg(const std::string& file) {
  return "@" + file;
}

class TrainerCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("speech.wav", testsignals::speechLike(4.0, -26.0, 1));
    write("noise.wav", testsignals::background("white", 3.0, -35.0, 2));
    write("hum.wav", testsignals::background("hum", 3.0, -30.0, 3));
    write("short.wav", std::vector<int16_t>(3 * 128, 100));
    std::ofstream(tmp_.file("notes.wav")) << "not audio\n";
    std::ofstream(tmp_.file("empty.list")) << "# nothing here\n\n";
    std::ofstream(tmp_.file("classes.list")) << "# relative to the list\nhum.wav\n";
  }

  void write(const std::string& name, const std::vector<int16_t>& pcm) {
    std::string error;
    ASSERT_TRUE(writeWav16(tmp_.file(name), pcm.data(), pcm.size(), 8000, error)) << error;
  }

  // A full, fast command line into out; extra arguments are appended.
  std::vector<std::string> args(const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"--out",        out,
                                  "--speech",     tmp_.file("speech.wav"),
                                  "--nonspeech",  tmp_.file("noise.wav"),
                                  tmp_.file("hum.wav"),
                                  "--class",      "noise",
                                  tmp_.file("noise.wav"),
                                  "--class",      "hum",
                                  listArg(tmp_.file("classes.list")),
                                  "--mixtures",   "2",
                                  "--background-mixtures", "3",
                                  "--iterations", "15"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Three words, each followed by half a second of pause, as clean.wav and, over
  // a quiet white noise, as mixed.wav; returns the clean signal.
  std::vector<int16_t> writePauseRecordings() {
    std::vector<int16_t> clean;
    for (std::uint64_t seed : {4, 5, 6}) {
      const std::vector<int16_t> words = testsignals::speechLike(0.8, -26.0, seed);
      clean.insert(clean.end(), words.begin(), words.end());
      clean.insert(clean.end(), 8000 / 2 + 37, 0);  // half a second, not frame aligned
    }
    const std::vector<int16_t> floor = testsignals::background("white", static_cast<double>(clean.size()) / 8000.0, -50.0, 7);
    std::vector<int16_t> mixed(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) mixed[i] = static_cast<int16_t>(clean[i] + floor[i]);
    write("clean.wav", clean);
    write("mixed.wav", mixed);
    return clean;
  }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempDir tmp_;
};

TEST_F(TrainerCliTest, WritesAModelSetTheClassifierLoads) {
  const std::string out = tmp_.file("models");
  std::ostringstream err;
  ASSERT_EQ(train(args(out, {"--threshold-speech", "700", "--alpha", "0.5"}), err), 0) << err.str();
  EXPECT_NE(err.str().find("log-likelihood ratio| at most"), std::string::npos) << err.str();
  // Not a terminal: the progress comes as whole lines, a log without '\r'.
  EXPECT_EQ(err.str().find('\r'), std::string::npos);
  EXPECT_NE(err.str().find("speech EM: "), std::string::npos) << err.str();

  GmmClassifier* speech = nullptr;
  GmmClassifier* background = nullptr;
  ClassifierFileError fileError{};
  ASSERT_EQ(audioClassifierReadModels(&speech, &background, (out + "/").c_str(), kModelsConfigFile, &fileError),
            CLASSIFIER_FILE_OK)
      << (fileError.message ? fileError.message : "");
  EXPECT_EQ(gmmClassifierGetNumClasses(speech), 1);
  ASSERT_EQ(gmmClassifierGetNumClasses(background), 2);
  char name[64];
  gmmClassifierGetClassName(background, 0, name);
  EXPECT_STREQ(name, "noise");
  gmmClassifierGetClassName(background, 1, name);
  EXPECT_STREQ(name, "hum");
  // Two components per class plus the shared broad one; 24 features.
  EXPECT_EQ(speech->classes[0]->numMix, 3);
  EXPECT_EQ(speech->background->numMix, 4);
  EXPECT_EQ(speech->classes[0]->dim, 24);
  gmmClassifierFree(speech);
  gmmClassifierFree(background);

  AudioClassifierTuning tuning;
  audioClassifierTuningDefaults(&tuning);
  ASSERT_EQ(audioClassifierReadParams(&tuning, (out + "/").c_str(), kParamsFile, &fileError), CLASSIFIER_FILE_OK);
  EXPECT_EQ(tuning.thresholdSpeech, 700);
  EXPECT_EQ(tuning.thresholdNonspeech, -1);  // not given: the engine's default stays
  EXPECT_FLOAT_EQ(tuning.alpha, 0.5f);
}

TEST_F(TrainerCliTest, SameInputAndSeedGiveTheSameFilesOnAnyNumberOfThreads) {
  std::ostringstream err;
  ASSERT_EQ(train(args(tmp_.file("a"), {"--threads", "1"}), err), 0) << err.str();
  ASSERT_EQ(train(args(tmp_.file("b"), {"--threads", "3"}), err), 0) << err.str();
  ASSERT_EQ(train(args(tmp_.file("c"), {"--seed", "99"}), err), 0) << err.str();
  bool anyDiffers = false;
  for (const auto& entry : fs::directory_iterator(tmp_.file("a"))) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(entry.path().string()), readFile(tmp_.file("b/" + name)));
    anyDiffers |= readFile(entry.path().string()) != readFile(tmp_.file("c/" + name));
  }
  EXPECT_TRUE(anyDiffers) << "--seed has no effect";
}

// Speech with pauses: the frames the clean file's energy labels non-speech,
// taken from the recorded (noisy) file, join the non-speech model's training
// frames, every one of them and nothing else (the first 8 frames of each file
// are skipped, as for all training audio).
TEST_F(TrainerCliTest, PauseFramesOfSpeechTrainTheNonSpeechModel) {
  const std::vector<int16_t> clean = writePauseRecordings();
  const std::vector<bool> labels = speechLabels(clean);
  std::size_t pauses = 0;
  for (std::size_t f = 8; f < labels.size(); ++f) pauses += !labels[f];
  ASSERT_GT(pauses, 60u);  // at least the three half seconds, less the skipped frames

  auto nonspeechFrames = [](const std::string& log) {
    const std::size_t at = log.rfind("nonspeech: ");  // the summary after the EM progress
    return at == std::string::npos ? -1L : std::stol(log.substr(at + 11));
  };
  std::ostringstream plain, withPauses;
  ASSERT_EQ(train(args(tmp_.file("plain")), plain), 0) << plain.str();
  ASSERT_EQ(train(args(tmp_.file("pauses"), {"--nonspeech-pauses", tmp_.file("clean.wav"),
                                                  tmp_.file("mixed.wav")}),
                       withPauses),
            0)
      << withPauses.str();
  EXPECT_EQ(nonspeechFrames(withPauses.str()), nonspeechFrames(plain.str()) + static_cast<long>(pauses))
      << withPauses.str();
  EXPECT_NE(readFile(tmp_.file("pauses") + "/nonspeech.gmm"), readFile(tmp_.file("plain") + "/nonspeech.gmm"));
}

// The refinement moves the speech and non-speech models only, lowers their
// loss, and leaves a set the classifier loads.
TEST_F(TrainerCliTest, RefinementChangesOnlyTheSpeechPair) {
  writePauseRecordings();
  const std::vector<std::string> pauses = {"--nonspeech-pauses", tmp_.file("clean.wav"), tmp_.file("mixed.wav")};
  std::vector<std::string> refined = pauses;
  refined.insert(refined.end(), {"--discriminative", "20", "--discriminative-rate", "0.02"});
  std::ostringstream plainLog, refinedLog;
  ASSERT_EQ(train(args(tmp_.file("em"), pauses), plainLog), 0) << plainLog.str();
  ASSERT_EQ(train(args(tmp_.file("refined"), refined), refinedLog), 0) << refinedLog.str();
  const std::string log = refinedLog.str();
  const std::size_t at = log.find("logistic loss ");
  ASSERT_NE(at, std::string::npos) << log;
  std::istringstream losses(log.substr(at + 14));
  double before = 0.0, after = 0.0;
  std::string arrow;
  losses >> before >> arrow >> after;
  EXPECT_LT(after, before) << log;
  for (const auto& entry : fs::directory_iterator(tmp_.file("em"))) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const bool pair = name == "speech.gmm" || name == "nonspeech.gmm";
    EXPECT_EQ(readFile(entry.path().string()) == readFile(tmp_.file("refined/" + name)), !pair);
  }
  GmmClassifier* speech = nullptr;
  GmmClassifier* background = nullptr;
  ClassifierFileError fileError{};
  ASSERT_EQ(audioClassifierReadModels(&speech, &background, (tmp_.file("refined") + "/").c_str(),
                                      kModelsConfigFile, &fileError),
            CLASSIFIER_FILE_OK)
      << (fileError.message ? fileError.message : "");
  gmmClassifierFree(speech);
  gmmClassifierFree(background);
}

TEST_F(TrainerCliTest, RejectsBadInputWithAMessageAndAStatus) {
  const std::string out = tmp_.file("bad");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int wantStatus;
    std::string wantInMessage;
  };
  const std::string missing = tmp_.file("missing.wav");
  auto withSpeech = [&](const std::string& file) {
    std::vector<std::string> a = args(out);
    a[3] = file;  // the --speech file
    return a;
  };
  const Case cases[] = {
      {"missing audio file", withSpeech(missing), kExitBadAudio, "cannot read audio file '" + missing + "'"},
      {"not audio", withSpeech(tmp_.file("notes.wav")), kExitBadAudio, tmp_.file("notes.wav")},
      {"too little audio", withSpeech(tmp_.file("short.wav")), kExitTrainingFailed, "model 'speech'"},
      {"empty list", withSpeech(listArg(tmp_.file("empty.list"))), kExitBadAudio, "no audio for model 'speech'"},
      {"missing list", withSpeech(listArg(missing)), kExitBadAudio, "cannot read audio list"},
      {"no arguments", {}, kExitUsage, "--out is required"},
      {"no output", {"--speech", "a.wav", "--nonspeech", "b.wav", "--class", "x", "c.wav"}, kExitUsage, "--out is required"},
      {"no non-speech", {"--out", out, "--speech", "a.wav", "--class", "x", "c.wav"}, kExitUsage,
       "--nonspeech is required"},
      {"class without audio", args(out, {"--class", "tones"}), kExitUsage, "--class tones needs at least one audio file"},
      {"class name with a blank", args(out, {"--class", "a b", "x.wav"}), kExitUsage, "class name 'a b'"},
      {"class given twice", args(out, {"--class", "hum", "x.wav"}), kExitUsage, "class 'hum' is given twice"},
      {"no components", args(out, {"--mixtures", "0"}), kExitUsage, "--mixtures: Value 0 not in range 1 to 1024"},
      {"alpha out of range", args(out, {"--alpha", "1.5"}), kExitUsage, "--alpha: needs a number from 0 to 1"},
      {"unknown option", args(out, {"--colour", "red"}), kExitUsage, "not expected: red --colour"},
      {"pause files not in pairs", args(out, {"--nonspeech-pauses", tmp_.file("speech.wav")}), kExitUsage,
       "--nonspeech-pauses needs pairs"},
      {"pause file missing", args(out, {"--nonspeech-pauses", missing, tmp_.file("speech.wav")}), kExitBadAudio,
       "cannot read audio file '" + missing + "'"},
      {"no pauses in the clean file", args(out, {"--nonspeech-pauses", tmp_.file("hum.wav"), tmp_.file("hum.wav")}),
       kExitBadAudio, "no pause frames in " + tmp_.file("hum.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err;
    EXPECT_EQ(train(c.args, err), c.wantStatus);
    EXPECT_NE(err.str().find(c.wantInMessage), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(out + "/" + kModelsConfigFile)) << "a failed run left a model set behind";
  }
}

// The output folder is checked before any audio is read: a file in its
// place is refused at once (the speech file given does not even exist, which
// would otherwise be the first complaint), and nothing is made or changed.
TEST_F(TrainerCliTest, OutputFolderIsCheckedBeforeTraining) {
  std::ofstream(tmp_.file("taken")) << "a file\n";
  std::vector<std::string> a = args(tmp_.file("taken"));
  a[3] = tmp_.file("missing.wav");
  std::ostringstream err;
  EXPECT_EQ(train(a, err), kExitBadOutput);
  EXPECT_NE(err.str().find("--out " + tmp_.file("taken") + " exists and is not a directory"), std::string::npos)
      << err.str();
  EXPECT_EQ(err.str().find("missing.wav"), std::string::npos) << "audio was read before the folder was checked";
  EXPECT_EQ(readFile(tmp_.file("taken")), "a file\n");

  // A folder the run made is gone again when the run fails later.
  std::ostringstream err2;
  std::vector<std::string> b = args(tmp_.file("fresh/models"));
  b[3] = tmp_.file("missing.wav");
  EXPECT_EQ(train(b, err2), kExitBadAudio);
  EXPECT_FALSE(fs::exists(tmp_.file("fresh/models"))) << err2.str();
}

// Training again into the same folder with fewer classes, then none, leaves
// only the models of the new set; files that are not the trainer's stay.
TEST_F(TrainerCliTest, ReusedFolderKeepsNoStaleModels) {
  const std::string out = tmp_.file("reused");
  const auto gmmFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ".gmm") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::ostringstream err;
  ASSERT_EQ(train(args(out), err), 0) << err.str();
  std::ofstream(out + "/notes.txt") << "mine\n";
  EXPECT_EQ(gmmFiles(), (std::vector<std::string>{"background_model.gmm", "class_hum.gmm", "class_noise.gmm",
                                                  "nonspeech.gmm", "speech.gmm"}));

  std::vector<std::string> oneClass = args(out);
  oneClass.erase(oneClass.begin() + 9, oneClass.begin() + 12);  // --class hum @classes.list
  std::ostringstream err2;
  ASSERT_EQ(train(oneClass, err2), 0) << err2.str();
  EXPECT_EQ(gmmFiles(), (std::vector<std::string>{"background_model.gmm", "class_noise.gmm", "nonspeech.gmm",
                                                  "speech.gmm"}));
  EXPECT_NE(err2.str().find("removed " + out + "/class_hum.gmm"), std::string::npos) << err2.str();

  std::vector<std::string> speechOnly = oneClass;
  speechOnly.erase(speechOnly.begin() + 6, speechOnly.begin() + 9);  // --class noise noise.wav
  std::ostringstream err3;
  ASSERT_EQ(train(speechOnly, err3), 0) << err3.str();
  EXPECT_EQ(gmmFiles(), (std::vector<std::string>{"nonspeech.gmm", "speech.gmm"}));
  EXPECT_EQ(readFile(out + "/notes.txt"), "mine\n");
}

// A set without background classes: the background classifier has none and
// scores against the non-speech model; the engine opens it and runs; the
// trainer says how to fill params.txt.
TEST_F(TrainerCliTest, SpeechOnlySetTrainsAndRuns) {
  const std::string out = tmp_.file("speechonly");
  std::ostringstream err;
  ASSERT_EQ(train({"--out", out, "--speech", tmp_.file("speech.wav"), "--nonspeech", tmp_.file("noise.wav"),
                   tmp_.file("hum.wav"), "--mixtures", "2", "--background-mixtures", "3", "--iterations", "15"},
                  err),
            0)
      << err.str();
  EXPECT_NE(err.str().find("tarnel-evaluate --models " + out), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("--tune"), std::string::npos) << err.str();
  EXPECT_NE(readFile(out + "/" + kBackgroundClassifierFile).find("nonspeech.gmm"), std::string::npos);

  std::string error;
  const Engine engine = openEngine(out, 63, 10, error);
  ASSERT_TRUE(engine) << error;
  EXPECT_EQ(audioClassifierGetNumClasses(engine.get()), 0);
  std::vector<int16_t> pcm;
  ASSERT_TRUE(loadAudio8k(tmp_.file("speech.wav"), pcm, error)) << error;
  int speechFrames = 0;
  for (std::size_t f = 0; f + 128 <= pcm.size(); f += 128) {
    audioClassifierCalcFrm(pcm.data() + f, engine.get());
    speechFrames += audioClassifierGetSpeechState(engine.get()) == 1;
  }
  EXPECT_GT(speechFrames, 0);
}

}  // namespace
}  // namespace tarnel::tools
