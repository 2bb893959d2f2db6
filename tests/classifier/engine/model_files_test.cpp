// Readers of the classifier's files: formats, defaults and every failure, first
// through the readers that return their failure, then through the set-up entry
// points that print the message and end the process with status 3.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classifier/classifier_files.h"
#include "classifier/gmm.h"
#include "classifier/gmm_classifier.h"
#include "modelio/model_writer.h"
#include "file_failure_test.h"

namespace {

using ::testing::HasSubstr;

// Builds a model whose values all differ: means count up from -300 and precisions from 1000 across
// the numMix*dim row-major values, and component c gets the constant -70000*(c+1). For
// rampModel(2, 3) the means run -300..-295 and the constants are -70000 and -140000, so a
// misplaced row, column or constant shows up in a comparison.
modelio::GmmModel rampModel(int32_t numMix, int32_t dim) {
    modelio::GmmModel m;
    m.numMix = numMix;
    m.dim = dim;
    for (int32_t i = 0; i < numMix * dim; ++i) {
        m.means.push_back(static_cast<int16_t>(i - 300));
        m.precisions.push_back(static_cast<int16_t>(1000 + i));
    }
    for (int32_t c = 0; c < numMix; ++c) {
        m.consts.push_back(-70000 * (c + 1));
    }
    return m;
}

// Tests of the file readers built on FileFailureTest, which supplies the scratch folder, err and
// message() that every test here uses.
class ModelFiles : public FileFailureTest {
protected:

    // Loads name from the scratch folder as a model of class "cls", records any failure in err and
    // returns the reader's status code.
    int32_t loadGmm(Gmm_16s** out, const std::string& name) {
        return gmmLoad(out, "cls", scratch.path(name).c_str(), &err);
    }
};

TEST_F(ModelFiles, GmmFileLoadsLittleEndianRowsWithPadding) {
    // Three components of 13 dimensions, so each row has to be padded out to the next multiple of
    // four.
    modelio::GmmModel m = rampModel(3, 13);
    m.padValue = 7777;  // padding must not show up anywhere
    // The reserved header field may hold any value and the load still succeeds, as the table test
    // below also shows with -1 and 32767.
    m.reserved = -2;
    modelio::writeGmmFile(scratch.path("m.gmm"), m);
    Gmm_16s* g = nullptr;
    ASSERT_EQ(loadGmm(&g, "m.gmm"), CLASSIFIER_FILE_OK) << message();
    EXPECT_EQ(g->numMix, 3);
    EXPECT_EQ(g->dim, 13);
    // (13 + 3) & ~3 gives 16, so each loaded row holds 13 values followed by 3 of padding.
    EXPECT_EQ(g->dimPadded, 16);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t d = 0; d < 13; ++d) {
            // Loaded rows step by dimPadded while the writer's rows step by dim. Component 1,
            // dimension 0 sits at index 16 in the model but at index 13 in the file's order.
            EXPECT_EQ(g->means[c * 16 + d], m.means[static_cast<size_t>(c) * 13 + d]);
            EXPECT_EQ(g->precisions[c * 16 + d], m.precisions[static_cast<size_t>(c) * 13 + d]);
        }
        EXPECT_EQ(g->consts[c], m.consts[static_cast<size_t>(c)]);
    }
    // The class name given to gmmLoad comes back through gmmGetClassName, and eight bytes hold
    // "cls" with its terminator.
    char name[8];
    gmmGetClassName(g, name);
    EXPECT_STREQ(name, "cls");
    gmmFree(g);
}

TEST_F(ModelFiles, GmmFileSizeAndHeader) {
    struct Case {
        const char* what;
        int16_t numMix, dim, reserved;
        int32_t sizeChange;  // bytes added to (or, negative, cut from) the exact size
        int32_t want;
    };
    // The rows pin the truncation limit to one byte and the accepted ranges, M in 1..1024 and D in
    // 0..1024. A zero or negative count is reported as a premature end, while a count above 1024
    // gets the bad-value message.
    const Case cases[] = {
        {"D = 13 at exactly the minimum size", 2, 13, 0, 0, CLASSIFIER_FILE_OK},
        {"one byte less is a premature end", 2, 13, 0, -1, CLASSIFIER_FILE_TRUNCATED},
        {"one constant byte short", 1, 4, 0, -1, CLASSIFIER_FILE_TRUNCATED},
        {"bytes after the constants are ignored", 1, 4, 0, 9, CLASSIFIER_FILE_OK},
        {"reserved -1", 1, 3, -1, 0, CLASSIFIER_FILE_OK},
        {"reserved 32767", 1, 3, 32767, 0, CLASSIFIER_FILE_OK},
        {"D = 0 has empty rows", 2, 0, 0, 0, CLASSIFIER_FILE_OK},
        {"M = 0 is refused", 0, 4, 0, 0, CLASSIFIER_FILE_TRUNCATED},
        {"negative M is refused", -1, 4, 0, 64, CLASSIFIER_FILE_TRUNCATED},
        {"negative D is refused", 1, -4, 0, 64, CLASSIFIER_FILE_TRUNCATED},
        {"huge header over a small file", 32767, 32767, 0, 0, CLASSIFIER_FILE_BAD_VALUE},
        {"the most components", 1024, 4, 0, 0, CLASSIFIER_FILE_OK},
        {"the widest model", 1, 1024, 0, 0, CLASSIFIER_FILE_OK},
        {"one component too many", 1025, 4, 0, 0, CLASSIFIER_FILE_BAD_VALUE},
        {"one dimension too many", 1, 1025, 0, 0, CLASSIFIER_FILE_BAD_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        // A real encoded file is built only for headers the writer can encode. For refused or
        // out-of-range headers a bare 6-byte header is written by hand: M, D and a zero reserved
        // field, each a little-endian 16-bit value.
        if (c.want != CLASSIFIER_FILE_BAD_VALUE && c.numMix >= 1 && c.dim >= 0 && c.numMix <= 1024) {
            modelio::GmmModel m = rampModel(c.numMix, c.dim);
            m.reserved = c.reserved;
            bytes = modelio::encodeGmm(m);
            // The writer and gmmFileSize have to agree, so that sizeChange is measured from the
            // exact size.
            ASSERT_EQ(bytes.size(), modelio::gmmFileSize(c.numMix, c.dim));
        } else {
            // For negative values the masks keep the two's-complement bytes, so M = -1 is written
            // as ff ff.
            bytes = {static_cast<uint8_t>(c.numMix & 0xff), static_cast<uint8_t>((c.numMix >> 8) & 0xff),
                     static_cast<uint8_t>(c.dim & 0xff), static_cast<uint8_t>((c.dim >> 8) & 0xff), 0, 0};
        }
        // erase and insert rather than resize: GCC 12 for aarch64 warns that the
        // resize's fill might exceed any object (-Wstringop-overflow, wrongly).
        if (c.sizeChange < 0) {
            bytes.erase(bytes.end() - (-c.sizeChange), bytes.end());
        } else {
            // For the refused headers this gives the reader 64 filler bytes past the header, and
            // it refuses them all the same.
            bytes.insert(bytes.end(), static_cast<size_t>(c.sizeChange), 0x5a);
        }
        modelio::writeBytes(scratch.path("m.gmm"), bytes);
        // A non-null value that points at no model. The nullptr checks below then show that a
        // failing load writes null into the output rather than leaving it as it was.
        Gmm_16s* g = reinterpret_cast<Gmm_16s*>(&bytes);  // must be overwritten
        EXPECT_EQ(loadGmm(&g, "m.gmm"), c.want);
        if (c.want == CLASSIFIER_FILE_OK) {
            ASSERT_NE(g, nullptr);
            // Padding rounds the dimension up to a multiple of four: 0 stays 0, 3 and 4 give 4, 13
            // gives 16 and 1024 stays 1024.
            EXPECT_EQ(g->dimPadded, (c.dim + 3) & ~3);
            gmmFree(g);
        } else if (c.want == CLASSIFIER_FILE_BAD_VALUE) {
            EXPECT_EQ(g, nullptr);
            EXPECT_NE(message().find("beyond 1024 components or 1024 dimensions"), std::string::npos) << message();
        } else {
            EXPECT_EQ(g, nullptr);
            // The truncation message is compared exactly, including its leading newline and space.
            EXPECT_EQ(message(), "\n Unexpected mixture file end\n");
        }
        // Clearing err between rows keeps one row's message out of the next row's check.
        classifierFileErrorClear(&err);
    }
}

TEST_F(ModelFiles, GmmFileShortHeaderAndMissingFile) {
    // Any file shorter than the 6-byte header, even an empty one, reads as truncated and not as a
    // missing file.
    for (size_t size = 0; size < 6; ++size) {
        SCOPED_TRACE(size);
        modelio::writeBytes(scratch.path("short.gmm"), std::vector<uint8_t>(size, 1));
        Gmm_16s* g = nullptr;
        EXPECT_EQ(loadGmm(&g, "short.gmm"), CLASSIFIER_FILE_TRUNCATED);
        classifierFileErrorClear(&err);
    }
    Gmm_16s* g = nullptr;
    // A missing file gets its own code and a message that names the full path.
    EXPECT_EQ(loadGmm(&g, "absent.gmm"), CLASSIFIER_FILE_CANNOT_OPEN);
    EXPECT_EQ(message(), "Unable to open file " + scratch.path("absent.gmm") + "\n");
}

// Files that are not regular are refused as soon as they are opened: a FIFO
// would block set-up until some writer appeared, a directory would read as an
// empty file. A parameter file of either kind counts as missing.
TEST_F(ModelFiles, NonRegularFilesAreRefusedWithoutBlocking) {
    // Nothing ever opens the FIFO for writing, so the test finishes only if every reader refuses
    // it instead of waiting.
    ASSERT_EQ(mkfifo(scratch.path("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(scratch.path("folder")));
    // A classifier parameter file whose one class, "a", and whose background both name the FIFO as
    // their model file.
    modelio::writeClassifierParamFile(scratch.path("fifo_model.txt"), {{{"a", "fifo"}}, "fifo"});
    // Each name goes through all four readers. The model, classifier-parameter and
    // models-configuration readers fail with CANNOT_OPEN, the first two with different messages.
    for (const std::string name : {"fifo", "folder"}) {
        SCOPED_TRACE(name);
        Gmm_16s* g = nullptr;
        EXPECT_EQ(loadGmm(&g, name), CLASSIFIER_FILE_CANNOT_OPEN);
        EXPECT_EQ(message(), "Unable to open file " + scratch.path(name) + "\n");
        GmmClassifier* c = nullptr;
        EXPECT_EQ(gmmClassifierLoad(&c, scratch.dir().c_str(), name.c_str(), &err), CLASSIFIER_FILE_CANNOT_OPEN);
        EXPECT_EQ(message(), "Cannot open param file " + scratch.path(name) + "\n");
        GmmClassifier* speech = nullptr;
        GmmClassifier* background = nullptr;
        EXPECT_EQ(audioClassifierReadModels(&speech, &background, scratch.dir().c_str(), name.c_str(), &err),
                  CLASSIFIER_FILE_CANNOT_OPEN);
        AudioClassifierTuning t;
        audioClassifierTuningDefaults(&t);
        // The tuning reader treats a file it cannot open as absent: it returns OK and leaves the
        // defaults, here thresholdNonspeech at -1.
        EXPECT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), name.c_str(), &err), CLASSIFIER_FILE_OK);
        EXPECT_EQ(t.thresholdNonspeech, -1);
    }
    // A FIFO named as a model inside a classifier parameter file.
    GmmClassifier* c = nullptr;
    // Here the parameter file itself opens. The failure and its message therefore come from the
    // model reader, for the FIFO the file names.
    EXPECT_EQ(gmmClassifierLoad(&c, scratch.dir().c_str(), "fifo_model.txt", &err), CLASSIFIER_FILE_CANNOT_OPEN);
    EXPECT_EQ(message(), "Unable to open file " + scratch.path("fifo") + "\n");
}

// Adds three models of different shapes (a.gmm 1x2, b.gmm 2x3, bg.gmm 3x4), so a loaded class's
// dim or numMix tells which file it came from.
class ClassifierParamFile : public ModelFiles {
protected:
    void SetUp() override {
        ModelFiles::SetUp();
        modelio::writeGmmFile(scratch.path("a.gmm"), rampModel(1, 2));
        modelio::writeGmmFile(scratch.path("b.gmm"), rampModel(2, 3));
        modelio::writeGmmFile(scratch.path("bg.gmm"), rampModel(3, 4));
    }
    // Writes text as cls.txt and loads it as a classifier parameter file from the scratch folder.
    int32_t load(const std::string& text, GmmClassifier** out) {
        modelio::writeText(scratch.path("cls.txt"), text);
        return gmmClassifierLoad(out, scratch.dir().c_str(), "cls.txt", &err);
    }
};

TEST_F(ClassifierParamFile, ClassesInFileOrderAndBackgroundAlwaysNamedBackground) {
    GmmClassifier* c = nullptr;
    // The file is read as whitespace-separated tokens: a header word and the class count; then,
    // for each class, a word, an id, a class name and a model file; then a background label and
    // its file. Line breaks and tabs may fall anywhere, the ids 9 and 8 do not reorder the
    // classes, and whatever follows the background file is ignored.
    ASSERT_EQ(load("head 2\n line 9 Background a.gmm\n\tline 8 second b.gmm bg-label bg.gmm trailing junk 1 2",
                   &c),
              CLASSIFIER_FILE_OK)
        << message();
    ASSERT_EQ(c->numClasses, 2);
    char name[64];
    gmmClassifierGetClassName(c, 0, name);
    // A class may itself be named Background, and it still loads a.gmm with dim 2.
    EXPECT_STREQ(name, "Background");
    EXPECT_EQ(c->classes[0]->dim, 2);
    gmmClassifierGetClassName(c, 1, name);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(c->classes[1]->dim, 3);
    // The label in the file, bg-label, is not kept; the background model is named Background.
    gmmGetClassName(c->background, name);
    EXPECT_STREQ(name, "Background");
    EXPECT_EQ(c->background->numMix, 3);
    gmmClassifierFree(c);
}

TEST_F(ClassifierParamFile, FailuresComeBackWithTheirMessage) {
    const std::string path = scratch.path("cls.txt");
    // Appending one character makes a 52-character class name, one past what the class-name buffer
    // takes.
    const std::string token51(51, 't');
    struct Case {
        const char* what;
        std::string text;
        int32_t want;
        std::string message;  // expected substring
    };
    // The message column is matched as a substring, so some rows pin only the start of the text.
    const Case cases[] = {
        {"empty file", "", CLASSIFIER_FILE_MALFORMED, "Malformed param file " + path},
        {"count not a number", "head x\n", CLASSIFIER_FILE_MALFORMED, "Malformed param file"},
        {"negative count", "head -1\nbg bg.gmm\n", CLASSIFIER_FILE_BAD_CLASS_COUNT,
         "Negative class count -1 in param file " + path},
        {"fewer class lines than counted", "head 2\nc 0 a a.gmm\nbg bg.gmm\n",
         CLASSIFIER_FILE_MALFORMED, "Malformed param file"},
        {"a count far beyond the lines present", "head 2000000000\nc 0 a a.gmm\n",
         CLASSIFIER_FILE_MALFORMED, "Malformed param file"},
        {"class id not a number", "head 1\nc zero a a.gmm\nbg bg.gmm\n", CLASSIFIER_FILE_MALFORMED,
         "Malformed param file"},
        {"background line missing", "head 1\nc 0 a a.gmm\n", CLASSIFIER_FILE_MALFORMED,
         "Malformed param file"},
        {"background file missing", "head 0\nbg\n", CLASSIFIER_FILE_MALFORMED, "Malformed param file"},
        {"token of 52 characters", "head 1\nc 0 " + token51 + "x a.gmm\nbg bg.gmm\n",
         CLASSIFIER_FILE_TOKEN_TOO_LONG, "Token too long in param file " + path},
        {"model name beyond the path buffer", "head 0\nbg " + std::string(47, 'm') + "\n",
         CLASSIFIER_FILE_PATH_TOO_LONG, "Path too long for model file"},
        {"model name leading out of the directory", "head 0\nbg ../bg.gmm\n", CLASSIFIER_FILE_BAD_NAME,
         "File name ../bg.gmm in " + path + " leaves the model directory\n"},
        {"a .. component further in", "head 1\nc 0 a x/../../a.gmm\nbg bg.gmm\n", CLASSIFIER_FILE_BAD_NAME,
         "leaves the model directory"},
        {"model file missing", "head 0\nbg none.gmm\n", CLASSIFIER_FILE_CANNOT_OPEN,
         "Unable to open file " + scratch.path("none.gmm") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmmClassifier* out = nullptr;
        EXPECT_EQ(load(c.text, &out), c.want);
        // out is left null on every row, including rows whose first class line is valid.
        EXPECT_EQ(out, nullptr);
        EXPECT_THAT(message(), HasSubstr(c.message));
        classifierFileErrorClear(&err);
    }
}

TEST_F(ClassifierParamFile, LimitsAcceptWhatFits) {
    // A 51-character class name fits its 52-byte buffer; a model name may be 39
    // characters longer than the parameter file's own name (cls.txt: 7 + 39 = 46).
    const std::string longModel(46, 'm');
    modelio::writeGmmFile(scratch.path(longModel), rampModel(1, 1));
    GmmClassifier* c = nullptr;
    // The model name is 46 characters, one fewer than the 47 that the failure table shows being
    // refused.
    ASSERT_EQ(load("head 1\nc 0 " + std::string(51, 'n') + " a.gmm\nbg " + longModel + "\n", &c),
              CLASSIFIER_FILE_OK)
        << message();
    char name[64];
    gmmClassifierGetClassName(c, 0, name);
    // All 51 characters come back, with none cut off.
    EXPECT_EQ(std::string(name), std::string(51, 'n'));
    gmmClassifierFree(c);
}

TEST_F(ModelFiles, ParameterFileValues) {
    struct Case {
        const char* what;
        std::string text;
        // want lists, in order, thresholdSpeech, thresholdNonspeech, dB_offset and alpha; the
        // defaults are 0, -1, 21.0 and 0.95.
        AudioClassifierTuning want;
    };
    // Unknown tokens such as "alpha?", "foo" or a lone number are passed over one at a time, and a
    // key with nothing after it changes nothing.
    const Case cases[] = {
        {"empty file keeps the defaults", "", {0, -1, 21.0f, 0.95f}},
        {"the last of a repeated key wins", "thresholdSpeech 500\nthresholdSpeech 700\n",
         {700, -1, 21.0f, 0.95f}},
        {"alpha 1.0", "alpha 1.0", {0, -1, 21.0f, 1.0f}},
        {"all four, any layout", "dB_offset\t-3.5 thresholdNonspeech -2048\n\nalpha 0.5 thresholdSpeech 99",
         {99, -2048, -3.5f, 0.5f}},
        {"other tokens are skipped", "# comment alpha? thresholds: 0.7 foo 12 alpha 0.25",
         {0, -1, 21.0f, 0.25f}},
        {"a value that does not convert is read again as a token",
         "thresholdSpeech alpha 0.5", {0, -1, 21.0f, 0.5f}},
        {"key at the very end", "thresholdNonspeech", {0, -1, 21.0f, 0.95f}},
        {"keys are case sensitive", "ALPHA 0.1 Alpha 0.2", {0, -1, 21.0f, 0.95f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modelio::writeText(scratch.path("params.txt"), c.text);
        AudioClassifierTuning t;
        // Defaults are set before each read because the reader only overwrites the keys it finds.
        audioClassifierTuningDefaults(&t);
        ASSERT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "params.txt", &err),
                  CLASSIFIER_FILE_OK);
        EXPECT_EQ(t.thresholdSpeech, c.want.thresholdSpeech);
        EXPECT_EQ(t.thresholdNonspeech, c.want.thresholdNonspeech);
        EXPECT_EQ(t.dB_offset, c.want.dB_offset);
        EXPECT_EQ(t.alpha, c.want.alpha);
    }
}

// Values from the writer read back bit for bit, even 0.123456789f and 1e-7f. A field never set in
// TuningValues is not written, so thresholdNonspeech keeps its default.
TEST_F(ModelFiles, ParameterFileWriterRoundTrips) {
    modelio::TuningValues v;
    v.thresholdSpeech = -17;
    v.alpha = 0.123456789f;
    v.dBOffset = 1e-7f;
    modelio::writeParamFile(scratch.path("p.txt"), v);
    AudioClassifierTuning t;
    audioClassifierTuningDefaults(&t);
    ASSERT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "p.txt", &err), CLASSIFIER_FILE_OK);
    EXPECT_EQ(t.thresholdSpeech, -17);
    EXPECT_EQ(t.thresholdNonspeech, -1);
    EXPECT_EQ(t.alpha, 0.123456789f);
    EXPECT_EQ(t.dB_offset, 1e-7f);

    // Values are written in their shortest form that reads back the same.
    v.alpha = 0.7f;
    v.dBOffset = 21.0f;
    modelio::writeParamFile(scratch.path("p.txt"), v);
    std::ifstream in(scratch.path("p.txt"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // thresholdNonspeech, never set in v, has no line, and the keys come in the order
    // thresholdSpeech, dB_offset, alpha.
    EXPECT_EQ(text, "thresholdSpeech -17\ndB_offset 21\nalpha 0.7\n");
    // t still holds the first read's values, and this read overwrites only the three keys the file
    // holds.
    ASSERT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "p.txt", &err), CLASSIFIER_FILE_OK);
    EXPECT_EQ(t.alpha, 0.7f);
}

TEST_F(ModelFiles, ParameterFileMissingOrOverlong) {
    AudioClassifierTuning t;
    audioClassifierTuningDefaults(&t);
    // Unlike the model readers, this reader does not treat a missing tuning file as an error, and
    // the defaults stay.
    EXPECT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "absent.txt", &err),
              CLASSIFIER_FILE_OK);
    EXPECT_EQ(t.alpha, 0.95f);

    // 511 characters fit the token buffer; 512 do not.
    modelio::writeText(scratch.path("params.txt"), std::string(511, 'k') + " alpha 0.5\n");
    EXPECT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "params.txt", &err),
              CLASSIFIER_FILE_OK);
    EXPECT_EQ(t.alpha, 0.5f);
    // The long token comes after a valid alpha, yet the whole read still reports TOKEN_TOO_LONG.
    modelio::writeText(scratch.path("params.txt"), "alpha 0.25 " + std::string(512, 'k') + "\n");
    EXPECT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "params.txt", &err),
              CLASSIFIER_FILE_TOKEN_TOO_LONG);
    EXPECT_EQ(message(), "Token too long in " + scratch.path("params.txt") + "\n");

    // scratch.dir() ends with a separator, so the folder plus this name is exactly 512 characters,
    // which the reader refuses as too long.
    const std::string longName(512 - scratch.dir().size(), 'p');
    EXPECT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), longName.c_str(), &err),
              CLASSIFIER_FILE_PATH_TOO_LONG);
    EXPECT_EQ(message(), "Path too long: " + scratch.dir() + longName + "\n");
}

// speech.txt holds one class and sounds.txt two, so each returned classifier's numClasses shows
// which file it was loaded from.
class ModelsConfig : public ClassifierParamFile {
protected:
    void SetUp() override {
        ClassifierParamFile::SetUp();
        modelio::writeClassifierParamFile(scratch.path("speech.txt"), {{{"speech", "a.gmm"}}, "bg.gmm"});
        modelio::writeClassifierParamFile(scratch.path("sounds.txt"),
                                          {{{"x", "a.gmm"}, {"y", "b.gmm"}}, "bg.gmm"});
    }
    // Writes text as models.txt and reads both classifiers it names.
    int32_t read(const std::string& text, GmmClassifier** speech, GmmClassifier** background) {
        modelio::writeText(scratch.path("models.txt"), text);
        return audioClassifierReadModels(speech, background, scratch.dir().c_str(), "models.txt", &err);
    }
};

TEST_F(ModelsConfig, KeywordsNameTheTwoClassifiers) {
    struct Case {
        const char* what;
        std::string text;
        int32_t speechClasses, backgroundClasses;
    };
    // Each row gives the class counts expected for the speech and the background classifier;
    // swapping the files in the text swaps the counts.
    const Case cases[] = {
        {"written by the model writer", modelio::formatModelsConfig("speech.txt", "sounds.txt"), 1, 2},
        {"comments skipped token by token",
         "# models: SpeechClassifierX speech.txt\nBackgroundClassifier sounds.txt // end\n"
         "SpeechClassifier speech.txt",
         1, 2},
        {"background first", "BackgroundClassifier speech.txt SpeechClassifier sounds.txt", 2, 1},
        {"a repeated keyword keeps the last file",
         "SpeechClassifier sounds.txt SpeechClassifier speech.txt BackgroundClassifier sounds.txt", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmmClassifier* speech = nullptr;
        GmmClassifier* background = nullptr;
        ASSERT_EQ(read(c.text, &speech, &background), CLASSIFIER_FILE_OK) << message();
        EXPECT_EQ(speech->numClasses, c.speechClasses);
        EXPECT_EQ(background->numClasses, c.backgroundClasses);
        gmmClassifierFree(speech);
        gmmClassifierFree(background);
    }
}

TEST_F(ModelsConfig, SpeechFileNamedLikeTheBackgroundKeywordIsBothAtOnce) {
    // After a speech classifier's file name, that name is itself tested as the
    // background keyword.
    modelio::writeClassifierParamFile(scratch.path("BackgroundClassifier"), {{{"s", "a.gmm"}}, "bg.gmm"});
    GmmClassifier* speech = nullptr;
    GmmClassifier* background = nullptr;
    // The token after SpeechClassifier serves as the speech file. Because it is also the
    // background keyword, it starts the background entry, so sounds.txt becomes the background
    // classifier.
    ASSERT_EQ(read("SpeechClassifier BackgroundClassifier sounds.txt", &speech, &background),
              CLASSIFIER_FILE_OK)
        << message();
    // The speech classifier has one class, from the file named BackgroundClassifier, and the
    // background classifier has two, from sounds.txt.
    EXPECT_EQ(speech->numClasses, 1);
    EXPECT_EQ(background->numClasses, 2);
    gmmClassifierFree(speech);
    gmmClassifierFree(background);
}

TEST_F(ModelsConfig, FailuresComeBackWithTheirMessage) {
    const std::string path = scratch.path("models.txt");
    struct Case {
        const char* what;
        std::string text;
        int32_t want;
        std::string message;
    };
    // When neither keyword is present, the missing speech keyword is the one reported.
    const Case cases[] = {
        {"no background keyword", "SpeechClassifier speech.txt\n", CLASSIFIER_FILE_MISSING_KEYWORD,
         "Missing BackgroundClassifier in " + path + "\n"},
        {"no speech keyword", "BackgroundClassifier sounds.txt\n", CLASSIFIER_FILE_MISSING_KEYWORD,
         "Missing SpeechClassifier in " + path + "\n"},
        {"empty file", "", CLASSIFIER_FILE_MISSING_KEYWORD, "Missing SpeechClassifier in"},
        {"keyword without a file name", "BackgroundClassifier sounds.txt SpeechClassifier\n",
         CLASSIFIER_FILE_MISSING_KEYWORD, "Missing file name after SpeechClassifier in " + path},
        {"token of 512 characters", "SpeechClassifier speech.txt " + std::string(512, 'c'),
         CLASSIFIER_FILE_TOKEN_TOO_LONG, "Token too long in " + path + "\n"},
        {"classifier file leading out of the directory", "SpeechClassifier ../speech.txt",
         CLASSIFIER_FILE_BAD_NAME, "File name ../speech.txt in " + path + " leaves the model directory\n"},
        {"named classifier file missing", "SpeechClassifier none.txt BackgroundClassifier sounds.txt",
         CLASSIFIER_FILE_CANNOT_OPEN, "Cannot open param file " + scratch.path("none.txt") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs start as a non-null pointer to no classifier. The checks below then show
        // that each failure resets both to null, even when the speech file was named and found
        // before the background keyword turned out to be missing.
        GmmClassifier* speech = reinterpret_cast<GmmClassifier*>(&err);
        GmmClassifier* background = reinterpret_cast<GmmClassifier*>(&err);
        EXPECT_EQ(read(c.text, &speech, &background), c.want);
        EXPECT_EQ(speech, nullptr);
        EXPECT_EQ(background, nullptr);
        EXPECT_THAT(message(), HasSubstr(c.message));
        classifierFileErrorClear(&err);
    }
    GmmClassifier* speech = nullptr;
    GmmClassifier* background = nullptr;
    // A missing models configuration is an error with its own message, unlike a missing tuning
    // file.
    EXPECT_EQ(audioClassifierReadModels(&speech, &background, scratch.dir().c_str(), "absent.txt", &err),
              CLASSIFIER_FILE_CANNOT_OPEN);
    EXPECT_EQ(message(), "Cannot open models configuration " + scratch.path("absent.txt") + "\n");
}

// The set-up entry points end the process with status 3 after the message.
TEST_F(ClassifierParamFile, SetUpEntryPointsExitWithStatus3) {
    modelio::GmmModel m = rampModel(2, 13);
    std::vector<uint8_t> bytes = modelio::encodeGmm(m);
    modelio::writeBytes(scratch.path("exact.gmm"), bytes);
    // Dropping the last byte makes short.gmm one byte under the exact size.
    bytes.pop_back();
    modelio::writeBytes(scratch.path("short.gmm"), bytes);
    modelio::writeText(scratch.path("neg.txt"), "head -3\n");

    Gmm_16s* g = nullptr;
    // On a good file the set-up entry point hands back the model and returns normally.
    gmmInit(&g, "ok", scratch.path("exact.gmm").c_str());
    ASSERT_NE(g, nullptr);
    gmmFree(g);

    // dir ends with a separator, so dir plus a file name is that file's full path.
    const std::string dir = scratch.dir();
    // EXPECT_EXIT matches its pattern against the child's stderr, so each statement first sends
    // stdout there. The anchored pattern admits the truncation message and nothing else.
    EXPECT_EXIT(
        {
            stdoutToStderr();
            gmmInit(&g, "x", (dir + "short.gmm").c_str());
        },
        ::testing::ExitedWithCode(3), "^\n Unexpected mixture file end\n$");
    EXPECT_EXIT(
        {
            stdoutToStderr();
            gmmInit(&g, "x", (dir + "absent.gmm").c_str());
        },
        ::testing::ExitedWithCode(3), "Unable to open file .*absent.gmm\n");
    GmmClassifier* c = nullptr;
    // The classifier set-up entry point also exits with 3, after the same message that
    // gmmClassifierLoad would return in err.
    EXPECT_EXIT(
        {
            stdoutToStderr();
            gmmClassifierInit(&c, dir.c_str(), "absent.txt");
        },
        ::testing::ExitedWithCode(3), "Cannot open param file .*absent.txt\n");
    EXPECT_EXIT(
        {
            stdoutToStderr();
            gmmClassifierInit(&c, dir.c_str(), "neg.txt");
        },
        ::testing::ExitedWithCode(3), "Negative class count -3 in param file .*neg.txt\n");
}

}  // namespace
