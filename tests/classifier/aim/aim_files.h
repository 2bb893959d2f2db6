// Files for the tests of the file-configured front-end and the block classifier:
// front-end configurations, block classifier files and GMM classifiers whose
// log-likelihood ratios are known constants.
#ifndef TESTS_CLASSIFIER_AIM_AIM_FILES_H
#define TESTS_CLASSIFIER_AIM_AIM_FILES_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../engine/file_failure_test.h"
#include "classifier/classifier_files.h"
#include "classifier/mfcc_full.h"
#include "modelio/model_writer.h"

namespace aim_test {

struct FrontEndDeleter {
    void operator()(Mfcc_full_16s* s) const { mfccFullFree_16s(s); }
};
using FrontEndPtr = std::unique_ptr<Mfcc_full_16s, FrontEndDeleter>;

using FileTest = FileFailureTest;

// The twelve values of a front-end configuration, defaulting to the classifier
// engine's front-end: 8000 Hz, frames of 128 into a 128-point FFT, 12 cepstra with
// deltas and RASTA, 24 filters from 64 to 3840 Hz, mel constants 1127 and 700.
struct FrontEndValues {
    std::string sampleRate = "8000";
    std::string frameLen = "128";
    std::string frameShift = "128";
    std::string fftLen = "128";
    std::string numCeps = "12";
    std::string useDelta = "1";
    std::string useRasta = "1";
    std::string lowFreq = "64";
    std::string highFreq = "3840";
    std::string numFilters = "24";
    std::string melScale = "1127";
    std::string melBreak = "700";

    std::vector<std::string> values() const {
        return {sampleRate, frameLen, frameShift, fftLen, numCeps, useDelta,
                useRasta,   lowFreq,  highFreq,   numFilters, melScale, melBreak};
    }
};

inline const std::vector<std::string>& defaultLabels() {
    static const std::vector<std::string> labels = {
        "sampleRate", "frameLen", "frameShift", "fftLen",     "numCeps",  "useDelta",
        "useRasta",   "lowFreq",  "highFreq",   "numFilters", "melScale", "melBreak"};
    return labels;
}

// "label value" per line; the first `entries` entries only.
inline std::string formatFrontEnd(const FrontEndValues& v, size_t entries = 12,
                                  const std::vector<std::string>& labels = defaultLabels(),
                                  const std::string& separator = " ", const std::string& lineEnd = "\n") {
    const std::vector<std::string> values = v.values();
    std::string text;
    for (size_t i = 0; i < entries && i < values.size(); ++i) {
        text += labels[i] + separator + values[i] + lineEnd;
    }
    return text;
}

struct BlockFileValues {
    std::string frontEndFile = "frontend.txt";
    std::string classifierFile = "classes.txt";
    std::string quietLabel = "quietPercent";
    std::string quietPercent = "10";
    std::string marginLabel = "marginDb";
    std::string marginDb = "6";
};

inline std::string formatBlockFile(const BlockFileValues& v) {
    return v.frontEndFile + "\n" + v.classifierFile + "\n" + v.quietLabel + " " + v.quietPercent + "\n" +
           v.marginLabel + " " + v.marginDb + "\n";
}

// A one-component model with no features: its log-likelihood is `constant` for
// every frame.
inline modelio::GmmModel constantModel(int32_t constant) {
    modelio::GmmModel m;
    m.numMix = 1;
    m.dim = 0;
    m.consts = {constant};
    return m;
}

// Writes a classifier parameter file `paramFile` in dir whose class k has the
// constant log-likelihood ratio llrs[k] against a background of 0.
inline void writeConstantClassifier(const std::string& dir, const std::string& paramFile,
                                    const std::vector<int32_t>& llrs) {
    modelio::ClassifierSpec desc;
    for (size_t k = 0; k < llrs.size(); ++k) {
        const std::string model = "const" + std::to_string(k) + ".gmm";
        modelio::writeGmmFile(dir + model, constantModel(llrs[k]));
        desc.classes.push_back({"class" + std::to_string(k), model});
    }
    modelio::writeGmmFile(dir + "zero.gmm", constantModel(0));
    desc.backgroundFile = "zero.gmm";
    modelio::writeClassifierParamFile(dir + paramFile, desc);
}

}  // namespace aim_test

#endif
