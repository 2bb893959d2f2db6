// What the tests of the parameter file's newer keys share: a scratch file
// fixture, a model set of dimension 0 whose ratios a test sets, and the reading
// loop of an engine from before those keys, to show that it still takes such a
// file with the same four tuning values.
#ifndef TESTS_CLASSIFIER_ENGINE_PARAMS_FIXTURES_H
#define TESTS_CLASSIFIER_ENGINE_PARAMS_FIXTURES_H

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "classifier/classifier_files.h"
#include "modelio/model_writer.h"
#include "test_files.h"

// A scratch folder for parameter files and the reader's failure record.
class ParamsFileTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    ClassifierFileError err{};
    void TearDown() override { classifierFileErrorClear(&err); }
};

// Models of dimension 0 in dir: one speech class and one background class
// "sound", each a single component whose constant is the frame's ratio (a test
// sets it through the open engine's classifiers), and tuning as paramsFile.
inline void writeZeroModelSet(const ScratchDir& dir, const modelio::TuningValues& tuning,
                              const std::string& paramsFile = "params.txt") {
    modelio::GmmModel zero;
    zero.numMix = 1;
    zero.consts = {0};
    modelio::writeGmmFile(dir.path("zero.gmm"), zero);
    modelio::writeGmmFile(dir.path("sound.gmm"), zero);
    modelio::writeClassifierParamFile(dir.path("speech.txt"), {{{"speech", "zero.gmm"}}, "zero.gmm"});
    modelio::writeClassifierParamFile(dir.path("sounds.txt"), {{{"sound", "sound.gmm"}}, "zero.gmm"});
    modelio::writeModelsConfig(dir.path("configModels_16s.txt"), "speech.txt", "sounds.txt");
    modelio::writeParamFile(dir.path(paramsFile), tuning);
}

// The reading loop of an engine that knows only the four tuning keys, as it
// always was: every other token is skipped, a value read with "%d" or "%f".
inline AudioClassifierTuning readLikeAnOlderEngine(const std::string& path) {
    AudioClassifierTuning t;
    audioClassifierTuningDefaults(&t);
    std::FILE* f = std::fopen(path.c_str(), "r");
    char token[512];
    while (std::fscanf(f, "%511s", token) == 1) {
        if (std::strcmp(token, "thresholdSpeech") == 0) {
            std::fscanf(f, "%d", &t.thresholdSpeech);
        } else if (std::strcmp(token, "thresholdNonspeech") == 0) {
            std::fscanf(f, "%d", &t.thresholdNonspeech);
        } else if (std::strcmp(token, "dB_offset") == 0) {
            std::fscanf(f, "%f", &t.dB_offset);
        } else if (std::strcmp(token, "alpha") == 0) {
            std::fscanf(f, "%f", &t.alpha);
        }
    }
    std::fclose(f);
    return t;
}

#endif
