// Writers of the classifier's files, for tests and for the model trainer: GMM
// model files (binary, little-endian, rows padded to a multiple of 4 values),
// classifier parameter files, the models configuration and the parameter file.
// Not part of libClassifier. Every writer throws std::runtime_error naming the
// file when it cannot be written.
#ifndef CLASSIFIER_MODELIO_MODEL_WRITER_H
#define CLASSIFIER_MODELIO_MODEL_WRITER_H

#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace modelio {

// One GMM: numMix components over dim features. means and precisions hold
// numMix rows of dim values each (no padding); consts numMix values, Q10.
struct GmmModel {
    int32_t numMix = 0;
    int32_t dim = 0;
    std::vector<int16_t> means;
    std::vector<int16_t> precisions;
    std::vector<int32_t> consts;
    int16_t reserved = 0;    // third header field, ignored by the reader
    int16_t padValue = 0;    // written into the padding behind each row
};

// Row stride of a model file: dim rounded up to a multiple of 4.
int32_t paddedDim(int32_t dim);

// Size in bytes of the file encodeGmm makes: 6 + 4 * numMix * paddedDim + 4 * numMix.
size_t gmmFileSize(int32_t numMix, int32_t dim);

// The bytes of a GMM model file. Throws std::invalid_argument when the array
// sizes do not match numMix and dim or these do not fit the int16 header.
std::vector<uint8_t> encodeGmm(const GmmModel& model);

void writeGmmFile(const std::string& path, const GmmModel& model);

// Writes raw bytes, e.g. a truncated or forged model file.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes a text file as given.
void writeText(const std::string& path, const std::string& text);

// One class line of a classifier parameter file.
struct ClassEntry {
    std::string name;       // class name reported by the classifier
    std::string modelFile;  // GMM model file name, relative to the model directory
    std::string label = "class";
    int32_t id = 0;         // written and ignored by the reader
};

struct ClassifierSpec {
    std::vector<ClassEntry> classes;
    std::string backgroundFile;  // GMM model file of the background model
    std::string headLabel = "classes";
    std::string backgroundLabel = "background";
};

// "<headLabel> <n>\n", one "<label> <id> <name> <modelFile>\n" per class, then
// "<backgroundLabel> <backgroundFile>\n".
std::string formatClassifierParams(const ClassifierSpec& desc);
void writeClassifierParamFile(const std::string& path, const ClassifierSpec& desc);

// "SpeechClassifier <speech>\nBackgroundClassifier <background>\n".
std::string formatModelsConfig(const std::string& speechParamFile,
                               const std::string& backgroundParamFile);
void writeModelsConfig(const std::string& path, const std::string& speechParamFile,
                       const std::string& backgroundParamFile);

// Tuning values of the parameter file; an absent value is not written and the
// engine keeps its default.
struct TuningValues {
    std::optional<int32_t> thresholdSpeech;
    std::optional<int32_t> thresholdNonspeech;
    std::optional<float> dBOffset;
    std::optional<float> alpha;
    // The level cue's keys; levelMargin switches the cue on.
    std::optional<float> levelMargin;
    std::optional<float> levelFloor;
    std::optional<float> levelRise;
    std::optional<float> levelTypicalMargin;
    std::optional<float> levelTypicalTime;
    std::optional<int32_t> levelHangover;
    std::optional<int32_t> levelHangoverAfter;
    // The level weight (levelWeight switches it on) and the hangover's hold.
    std::optional<float> levelWeight;
    std::optional<float> levelWeightOffset;
    std::optional<float> levelWeightCap;
    std::optional<float> levelHangoverMargin;
    std::optional<float> levelHangoverTypicalMargin;
    // The start margin (levelStartMargin switches it on) and how long it lasts.
    std::optional<float> levelStartMargin;
    std::optional<float> levelStartTime;
    // Operating points, "sensitivity<k> <speech> <non-speech>" (Q10), level 0
    // (fewest misses) to 3 (fewest false alarms).
    struct OperatingPoint {
        int32_t thresholdSpeech = 0;
        int32_t thresholdNonspeech = 0;
    };
    std::array<std::optional<OperatingPoint>, 4> sensitivity;
};

// One "key value" line per present value; floats with enough digits to read
// back the same float.
std::string formatParams(const TuningValues& values);
void writeParamFile(const std::string& path, const TuningValues& values);

}  // namespace modelio

#endif
