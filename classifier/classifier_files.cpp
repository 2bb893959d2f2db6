// Readers of the classifier's files. Every reader returns its failure in a
// ClassifierFileError; only the set-up entry points hand it to classifierFileFail,
// which prints and ends the process. Token reads are bounded by their buffers and
// joined paths by the 511-character limit, so no input can overrun anything.
#include "classifier/classifier_files.h"

#include <sys/stat.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "file_reading.h"
#include "gmm_score.h"

namespace classifier_detail {

namespace {

// A GMM model file is six header bytes, two int16 arrays of M rows of P values
// and M int32 constants.
constexpr int64_t kGmmHeaderBytes = 6;

int16_t readLe16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// The arrays are read straight into place; each value is then rebuilt from its
// little-endian bytes, which leaves it unchanged on a little-endian machine.
template <typename T>
void fromLittleEndian(T* values, size_t count) {
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < count; ++i) {
            unsigned char bytes[sizeof(T)];
            std::memcpy(bytes, &values[i], sizeof(T));
            std::make_unsigned_t<T> v = 0;
            for (size_t b = sizeof(T); b-- > 0;) {
                v = static_cast<std::make_unsigned_t<T>>((v << 8) | bytes[b]);
            }
            values[i] = static_cast<T>(v);
        }
    } else {
        (void)values;
        (void)count;
    }
}

struct GmmDeleter {
    void operator()(Gmm_16s* g) const { gmmFree(g); }
};
using GmmPtr = std::unique_ptr<Gmm_16s, GmmDeleter>;

struct GmmClassifierDeleter {
    void operator()(GmmClassifier* c) const { gmmClassifierFree(c); }
};
using GmmClassifierPtr = std::unique_ptr<GmmClassifier, GmmClassifierDeleter>;

// malloc that never returns null for a zero-sized request, so an empty array and
// a failed allocation stay apart.
void* allocate(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

int32_t modelOutOfMemory(ClassifierFileError* err, const char* path) {
    return setFailure(err, CLASSIFIER_FILE_OUT_OF_MEMORY, "Out of memory for the model file %s\n", path);
}

int32_t truncatedModel(ClassifierFileError* err) {
    return setFailure(err, CLASSIFIER_FILE_TRUNCATED, "\n Unexpected mixture file end\n");
}

// Token buffers of the classifier parameter file: 52 bytes, 51 characters.
constexpr size_t kParamTokenBytes = 52;
// Room the path buffer of a classifier parameter file leaves a model file name
// beyond the parameter file's own name.
constexpr size_t kModelNameSlack = 39;

}  // namespace
}  // namespace classifier_detail

using namespace classifier_detail;

static int32_t unguardedGmmLoad(Gmm_16s** out, const char* className, const char* path, ClassifierFileError* err) {
    *out = nullptr;
    const FilePtr file = openRegularFile(path, "rb");
    if (!file) {
        return setFailure(err, CLASSIFIER_FILE_CANNOT_OPEN, "Unable to open file %s\n", path);
    }
    unsigned char header[kGmmHeaderBytes];
    if (std::fread(header, sizeof header, 1, file.get()) != 1) {
        return truncatedModel(err);
    }
    const int32_t numMix = readLe16(header);
    const int32_t dim = readLe16(header + 2);
    // header + 4 is reserved: read and ignored.
    if (numMix < 1 || dim < 0) {
        return truncatedModel(err);
    }
    // Far beyond what a detector needs (the demo set has 8 to 16 components of
    // 24 dimensions): a forged header of 32,767 components would make every frame
    // a hundred times slower than real models.
    if (numMix > GMM_MAX_COMPONENTS || dim > GMM_MAX_DIMENSION) {
        return setFailure(err, CLASSIFIER_FILE_BAD_VALUE,
                          "Model file %s has %d components of %d dimensions, beyond %d components or %d dimensions\n",
                          path, static_cast<int>(numMix), static_cast<int>(dim), GMM_MAX_COMPONENTS,
                          GMM_MAX_DIMENSION);
    }
    const int32_t dimPadded = (dim + 3) & ~3;
    const size_t rowValues = static_cast<size_t>(numMix) * static_cast<size_t>(dimPadded);
    // A regular file too short for its arrays is refused before anything is
    // allocated, so a forged header cannot ask for gigabytes.
    const int64_t needed = kGmmHeaderBytes + 4 * static_cast<int64_t>(rowValues) + 4 * numMix;
    struct stat st {};
    if (fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < needed) {
        return truncatedModel(err);
    }

    GmmPtr gmm(static_cast<Gmm_16s*>(std::calloc(1, sizeof(Gmm_16s))));
    if (!gmm) {
        return modelOutOfMemory(err, path);
    }
    gmm->name = strdup(className);
    gmm->numMix = numMix;
    gmm->dim = dim;
    gmm->dimPadded = dimPadded;
    gmm->means = static_cast<int16_t*>(allocate(rowValues * sizeof(int16_t)));
    gmm->precisions = static_cast<int16_t*>(allocate(rowValues * sizeof(int16_t)));
    gmm->consts = static_cast<int32_t*>(allocate(static_cast<size_t>(numMix) * sizeof(int32_t)));
    if (gmm->name == nullptr || gmm->means == nullptr || gmm->precisions == nullptr || gmm->consts == nullptr) {
        return modelOutOfMemory(err, path);
    }

    if (std::fread(gmm->means, sizeof(int16_t), rowValues, file.get()) != rowValues ||
        std::fread(gmm->precisions, sizeof(int16_t), rowValues, file.get()) != rowValues ||
        std::fread(gmm->consts, sizeof(int32_t), static_cast<size_t>(numMix), file.get()) !=
            static_cast<size_t>(numMix)) {
        return truncatedModel(err);
    }
    fromLittleEndian(gmm->means, rowValues);
    fromLittleEndian(gmm->precisions, rowValues);
    fromLittleEndian(gmm->consts, static_cast<size_t>(numMix));
    gmm->scoring = classifier_detail::makeScoringLayout(gmm.get());
    if (gmm->scoring == nullptr) {
        return modelOutOfMemory(err, path);
    }
    *out = gmm.release();
    return CLASSIFIER_FILE_OK;
}

static int32_t unguardedGmmClassifierLoad(GmmClassifier** out, const char* directory, const char* paramFile,
                          ClassifierFileError* err) {
    *out = nullptr;
    std::string path;
    const FilePtr file = openInDirectory(path, directory, paramFile, err, "Cannot open param file %s\n");
    if (!file) {
        return err->status;
    }
    FILE* f = file.get();
    const auto malformed = [&] {
        return setFailure(err, CLASSIFIER_FILE_MALFORMED, "Malformed param file %s\n", path.c_str());
    };
    // Reads one token into a 52-byte buffer; false with err filled when there is
    // none or it does not fit.
    const auto token = [&](char (&buf)[kParamTokenBytes]) {
        switch (readToken(f, buf)) {
        case TokenRead::kToken:
            return true;
        case TokenRead::kTooLong:
            setFailure(err, CLASSIFIER_FILE_TOKEN_TOO_LONG, "Token too long in param file %s\n",
                       path.c_str());
            return false;
        case TokenRead::kEnd:
            break;
        }
        malformed();
        return false;
    };
    // Loads the model file named in the parameter file, joined to the directory.
    const auto model = [&](GmmPtr& into, const char* name, const char* modelFile) {
        if (leavesDirectory(modelFile)) {
            setFailure(err, CLASSIFIER_FILE_BAD_NAME,
                       "File name %s in %s leaves the model directory\n", modelFile, path.c_str());
            return false;
        }
        std::string modelPath;
        if (std::strlen(modelFile) > std::strlen(paramFile) + kModelNameSlack ||
            !joinPath(modelPath, directory, modelFile)) {
            setFailure(err, CLASSIFIER_FILE_PATH_TOO_LONG,
                       "Path too long for model file %s in param file %s\n", modelFile, path.c_str());
            return false;
        }
        Gmm_16s* g = nullptr;
        if (gmmLoad(&g, name, modelPath.c_str(), err) != CLASSIFIER_FILE_OK) {
            return false;
        }
        into.reset(g);
        return true;
    };

    char label[kParamTokenBytes];
    char className[kParamTokenBytes];
    char modelFile[kParamTokenBytes];
    int numClasses = 0;
    if (!token(label)) {
        return err->status;
    }
    if (std::fscanf(f, "%d", &numClasses) != 1) {
        return malformed();
    }
    if (numClasses < 0) {
        return setFailure(err, CLASSIFIER_FILE_BAD_CLASS_COUNT,
                          "Negative class count %d in param file %s\n", numClasses, path.c_str());
    }
    // Models are collected one line at a time, so a count far beyond the lines
    // present fails at the first missing line instead of allocating for it.
    std::vector<GmmPtr> classes;
    for (int k = 0; k < numClasses; ++k) {
        int ignored = 0;
        if (!token(label)) {
            return err->status;
        }
        if (std::fscanf(f, "%d", &ignored) != 1) {
            return malformed();
        }
        if (!token(className) || !token(modelFile)) {
            return err->status;
        }
        classes.emplace_back();
        if (!model(classes.back(), className, modelFile)) {
            return err->status;
        }
    }
    GmmPtr background;
    if (!token(label) || !token(modelFile) || !model(background, "Background", modelFile)) {
        return err->status;
    }

    GmmClassifierPtr c(static_cast<GmmClassifier*>(std::calloc(1, sizeof(GmmClassifier))));
    if (c) {
        c->classes = static_cast<Gmm_16s**>(allocate(classes.size() * sizeof(Gmm_16s*)));
        c->scores = static_cast<int32_t*>(std::calloc(classes.size() + 1, sizeof(int32_t)));
    }
    if (!c || c->classes == nullptr || c->scores == nullptr) {
        return setFailure(err, CLASSIFIER_FILE_OUT_OF_MEMORY, "Out of memory for the classifier of %s\n",
                          path.c_str());
    }
    for (GmmPtr& g : classes) {
        c->classes[c->numClasses++] = g.release();
    }
    c->background = background.release();
    *out = c.release();
    return CLASSIFIER_FILE_OK;
}

void classifierFileErrorClear(ClassifierFileError* err) {
    std::free(err->message);
    err->message = nullptr;
    err->status = CLASSIFIER_FILE_OK;
}

void classifierFileFail(const ClassifierFileError* err) {
    if (err->message != nullptr) {
        std::fputs(err->message, stdout);
    }
    std::fflush(stdout);
    std::exit(3);
}

void audioClassifierTuningDefaults(AudioClassifierTuning* t) {
    t->thresholdSpeech = 0;
    t->thresholdNonspeech = -1;
    t->dB_offset = 21.0f;
    t->alpha = 0.95f;
}

static int32_t unguardedAudioClassifierReadModels(GmmClassifier** speech, GmmClassifier** background,
                                  const char* directory, const char* configFile,
                                  ClassifierFileError* err) {
    *speech = nullptr;
    *background = nullptr;
    std::string path;
    const FilePtr file =
        openInDirectory(path, directory, configFile, err, "Cannot open models configuration %s\n");
    if (!file) {
        return err->status;
    }
    GmmClassifierPtr speechClassifier;
    GmmClassifierPtr backgroundClassifier;
    char token[kTokenBytes];
    // Reads the file name after a keyword and loads that classifier into `into`;
    // a later occurrence of the keyword replaces the earlier classifier.
    const auto classifierAfter = [&](GmmClassifierPtr& into, const char* keyword) {
        switch (readToken(file.get(), token)) {
        case TokenRead::kToken:
            break;
        case TokenRead::kTooLong:
            tokenTooLong(err, path);
            return false;
        case TokenRead::kEnd:
            setFailure(err, CLASSIFIER_FILE_MISSING_KEYWORD, "Missing file name after %s in %s\n",
                       keyword, path.c_str());
            return false;
        }
        if (leavesDirectory(token)) {
            setFailure(err, CLASSIFIER_FILE_BAD_NAME,
                       "File name %s in %s leaves the model directory\n", token, path.c_str());
            return false;
        }
        GmmClassifier* c = nullptr;
        if (gmmClassifierLoad(&c, directory, token, err) != CLASSIFIER_FILE_OK) {
            return false;
        }
        into.reset(c);
        return true;
    };
    for (;;) {
        const TokenRead r = readToken(file.get(), token);
        if (r == TokenRead::kEnd) {
            break;
        }
        if (r == TokenRead::kTooLong) {
            return tokenTooLong(err, path);
        }
        // The keyword test runs on the token in hand: after a speech classifier's
        // file name, that name itself may be the background keyword.
        if (std::strcmp(token, "SpeechClassifier") == 0 &&
            !classifierAfter(speechClassifier, "SpeechClassifier")) {
            return err->status;
        }
        if (std::strcmp(token, "BackgroundClassifier") == 0 &&
            !classifierAfter(backgroundClassifier, "BackgroundClassifier")) {
            return err->status;
        }
    }
    if (!speechClassifier) {
        return setFailure(err, CLASSIFIER_FILE_MISSING_KEYWORD, "Missing SpeechClassifier in %s\n",
                          path.c_str());
    }
    if (!backgroundClassifier) {
        return setFailure(err, CLASSIFIER_FILE_MISSING_KEYWORD,
                          "Missing BackgroundClassifier in %s\n", path.c_str());
    }
    *speech = speechClassifier.release();
    *background = backgroundClassifier.release();
    return CLASSIFIER_FILE_OK;
}

namespace {

// A parameter value converted from the front of a token as the "%d" and "%f"
// conversions take it; rest is what the conversion left of the token.
enum class Converted { kNone, kValue, kOutOfRange };

Converted convertInt(const char* token, long long& value, const char*& rest) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(token, &end, 10);
    rest = end;
    if (end == token) {
        return Converted::kNone;
    }
    return errno == ERANGE ? Converted::kOutOfRange : Converted::kValue;
}

Converted convertFloat(const char* token, float& value, const char*& rest) {
    char* end = nullptr;
    value = std::strtof(token, &end);
    rest = end;
    if (end == token) {
        return Converted::kNone;
    }
    // NaN, an infinity and a value beyond float all count as out of range.
    return std::isfinite(value) ? Converted::kValue : Converted::kOutOfRange;
}

// One key of the parameter file: its name, its conversion and the range its
// value must lie in (both ends included; a float's lower end is excluded where
// lowOpen says so).
struct ParamKey {
    const char* name;
    bool isInt;
    double low, high;
    bool lowOpen;
    const char* unit;
};

// The four keys of the tuning values, then the level cue's. Thresholds may be
// any int32 (every comparison with a ratio is exact); dB_offset is bounded far
// beyond any calibration so that levels stay finite; alpha is a weight.
constexpr ParamKey kParamKeys[] = {
    {"thresholdSpeech", true, -2147483648.0, 2147483647.0, false, "Q10"},
    {"thresholdNonspeech", true, -2147483648.0, 2147483647.0, false, "Q10"},
    {"dB_offset", false, -10000.0, 10000.0, false, "dB"},
    {"alpha", false, 0.0, 1.0, false, ""},
    {"levelMargin", false, 0.0, 100.0, false, "dB"},
    {"levelFloor", false, -150.0, 10.0, false, "dBFS"},
    {"levelRise", false, 0.0, 1000.0, true, "dB/s"},
    {"levelTypicalMargin", false, -100.0, 100.0, false, "dB"},
    {"levelTypicalTime", false, 0.0, 3600.0, true, "s"},
    {"levelHangover", true, 0.0, 100000.0, false, "frames"},
    {"levelHangoverAfter", true, 1.0, 100000.0, false, "frames"},
    {"levelWeight", false, 0.0, 10.0, false, "nats/dB"},
    {"levelWeightOffset", false, -100.0, 100.0, false, "dB"},
    {"levelWeightCap", false, 0.0, 200.0, false, "dB"},
    {"levelHangoverMargin", false, -100.0, 100.0, false, "dB"},
    {"levelHangoverTypicalMargin", false, -100.0, 100.0, false, "dB"},
    {"levelStartMargin", false, 0.0, 100.0, false, "dB"},
    {"levelStartTime", false, 0.0, 3600.0, false, "s"},
};

const ParamKey* findParamKey(const char* token) {
    for (const ParamKey& k : kParamKeys) {
        if (std::strcmp(token, k.name) == 0) {
            return &k;
        }
    }
    return nullptr;
}

// Stores a value that lies in its key's range into the settings it belongs to
// (either may be null: its keys are then read, checked and dropped).
void storeParam(const ParamKey& k, double value, AudioClassifierTuning* t, LevelCueSettings* cue) {
    const std::string_view name = k.name;
    const auto asInt = static_cast<int32_t>(value);
    const auto asFloat = static_cast<float>(value);
    if (t != nullptr) {
        if (name == "thresholdSpeech") t->thresholdSpeech = asInt;
        if (name == "thresholdNonspeech") t->thresholdNonspeech = asInt;
        if (name == "dB_offset") t->dB_offset = asFloat;
        if (name == "alpha") t->alpha = asFloat;
    }
    if (cue != nullptr) {
        if (name == "levelMargin") {
            cue->enabled = 1;
            cue->margin = asFloat;
        }
        if (name == "levelFloor") cue->floorDbfs = asFloat;
        if (name == "levelRise") cue->rise = asFloat;
        if (name == "levelTypicalMargin") {
            cue->typicalOn = 1;
            cue->typicalMargin = asFloat;
        }
        if (name == "levelTypicalTime") cue->typicalTime = asFloat;
        if (name == "levelHangover") cue->hangover = asInt;
        if (name == "levelHangoverAfter") cue->hangoverAfter = asInt;
        if (name == "levelWeight") {
            cue->weightOn = 1;
            cue->weight = asFloat;
        }
        if (name == "levelWeightOffset") cue->weightOffset = asFloat;
        if (name == "levelWeightCap") cue->weightCap = asFloat;
        if (name == "levelHangoverMargin") {
            cue->holdOn = 1;
            cue->holdMargin = asFloat;
        }
        if (name == "levelHangoverTypicalMargin") {
            cue->holdOn = 1;
            cue->holdTypicalOn = 1;
            cue->holdTypicalMargin = asFloat;
        }
        if (name == "levelStartMargin") {
            cue->startOn = 1;
            cue->startMargin = asFloat;
        }
        if (name == "levelStartTime") cue->startTime = asFloat;
    }
}

// The level of a sensitivity key ("sensitivity0" ... "sensitivity3"), or -1.
int32_t sensitivityLevel(const std::string& token) {
    constexpr std::string_view kPrefix = "sensitivity";
    if (token.size() != kPrefix.size() + 1 || token.compare(0, kPrefix.size(), kPrefix) != 0) {
        return -1;
    }
    const int32_t level = token.back() - '0';
    return level >= 0 && level < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS ? level : -1;
}

// An operating point's thresholds take any int32, as the tuning's own.
constexpr ParamKey kPointKey = {"sensitivity", true, -2147483648.0, 2147483647.0, false, "Q10"};

// What reading one value after a key came to.
enum class ValueRead { kStored, kNotAValue, kEnd, kFailed };

int32_t readSettings(AudioClassifierTuning* t, LevelCueSettings* cue, AudioClassifierSensitivity* points,
                     const char* directory, const char* paramsFile, ClassifierFileError* err) {
    std::string path;
    classifierFileErrorClear(err);
    const FilePtr file = openInDirectory(path, directory, paramsFile, err, nullptr);
    if (!file) {
        return err->status;  // OK when the file is only missing: the values stand
    }
    FILE* f = file.get();
    char buffer[kTokenBytes];
    // What a value's conversion left of its token is the next token, as when the
    // conversions read the stream: "alpha 0.5x" sets 0.5 and goes on with "x".
    std::string pending;
    bool havePending = false;
    const auto nextToken = [&](std::string& into) {
        if (havePending) {
            havePending = false;
            into = pending;
            return TokenRead::kToken;
        }
        const TokenRead r = readToken(f, buffer);
        if (r == TokenRead::kToken) {
            into = buffer;
        }
        return r;
    };
    // Reads the value of key (named name in messages) into value; a value that
    // does not convert is read again as the next token.
    const auto readValue = [&](const ParamKey& key, const std::string& name, double& value) {
        std::string valueToken;
        const TokenRead r = nextToken(valueToken);
        if (r == TokenRead::kEnd) {
            return ValueRead::kEnd;
        }
        if (r == TokenRead::kTooLong) {
            tokenTooLong(err, path);
            return ValueRead::kFailed;
        }
        const char* rest = nullptr;
        Converted c;
        if (key.isInt) {
            long long v = 0;
            c = convertInt(valueToken.c_str(), v, rest);
            value = static_cast<double>(v);
        } else {
            float v = 0.0f;
            c = convertFloat(valueToken.c_str(), v, rest);
            value = v;
        }
        if (c == Converted::kNone) {
            pending = valueToken;
            havePending = true;
            return ValueRead::kNotAValue;
        }
        if (c == Converted::kOutOfRange || value > key.high || value < key.low ||
            (key.lowOpen && value == key.low)) {
            setFailure(err, CLASSIFIER_FILE_BAD_VALUE, "Value %s of %s in %s is outside %s%g ... %g%s%s\n",
                       valueToken.c_str(), name.c_str(), path.c_str(), key.lowOpen ? "(" : "", key.low, key.high,
                       key.unit[0] != '\0' ? " " : "", key.unit);
            return ValueRead::kFailed;
        }
        if (*rest != '\0') {
            pending = rest;
            havePending = true;
        }
        return ValueRead::kStored;
    };
    AudioClassifierSensitivity read{};
    std::string token;
    for (;;) {
        const TokenRead r = nextToken(token);
        if (r == TokenRead::kEnd) {
            break;
        }
        if (r == TokenRead::kTooLong) {
            return tokenTooLong(err, path);
        }
        if (const int32_t level = sensitivityLevel(token); level >= 0) {
            double speech = 0.0;
            double nonspeech = 0.0;
            ValueRead v = readValue(kPointKey, token, speech);
            if (v == ValueRead::kStored) {
                v = readValue(kPointKey, token, nonspeech);
            }
            if (v == ValueRead::kFailed) {
                return err->status;
            }
            if (v == ValueRead::kStored) {
                read.given |= 1 << level;
                read.thresholdSpeech[level] = static_cast<int32_t>(speech);
                read.thresholdNonspeech[level] = static_cast<int32_t>(nonspeech);
            }
            continue;
        }
        const ParamKey* key = findParamKey(token.c_str());
        if (key == nullptr) {
            continue;  // any other token is skipped
        }
        double value = 0.0;
        const ValueRead v = readValue(*key, key->name, value);
        if (v == ValueRead::kFailed) {
            return err->status;
        }
        if (v == ValueRead::kStored) {
            storeParam(*key, value, t, cue);
        }
    }
    // A higher level stands for fewer false alarms: its speech threshold may not
    // be below a lower level's, so no level calls more frames speech than the one
    // before it.
    int32_t previous = -1;
    for (int32_t level = 0; level < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS; ++level) {
        if ((read.given & (1 << level)) == 0) {
            continue;
        }
        if (previous >= 0 && read.thresholdSpeech[level] < read.thresholdSpeech[previous]) {
            return setFailure(err, CLASSIFIER_FILE_BAD_VALUE,
                              "Speech threshold %d of sensitivity%d in %s is below %d of sensitivity%d\n",
                              static_cast<int>(read.thresholdSpeech[level]), static_cast<int>(level), path.c_str(),
                              static_cast<int>(read.thresholdSpeech[previous]), static_cast<int>(previous));
        }
        previous = level;
    }
    if (points != nullptr) {
        for (int32_t level = 0; level < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS; ++level) {
            if ((read.given & (1 << level)) != 0) {
                points->thresholdSpeech[level] = read.thresholdSpeech[level];
                points->thresholdNonspeech[level] = read.thresholdNonspeech[level];
            }
        }
        points->given |= read.given;
    }
    return CLASSIFIER_FILE_OK;
}

}  // namespace

void gmmInit(Gmm_16s** out, const char* className, const char* path) {
    ClassifierFileError err{};
    if (gmmLoad(out, className, path, &err) != CLASSIFIER_FILE_OK) {
        classifierFileFail(&err);
    }
}

void gmmClassifierInit(GmmClassifier** out, const char* directory, const char* paramFile) {
    ClassifierFileError err{};
    if (gmmClassifierLoad(out, directory, paramFile, &err) != CLASSIFIER_FILE_OK) {
        classifierFileFail(&err);
    }
}

int32_t gmmLoad(Gmm_16s** out, const char* className, const char* path, ClassifierFileError* err) {
    return guardAllocation(err, [&] { return unguardedGmmLoad(out, className, path, err); });
}

int32_t gmmClassifierLoad(GmmClassifier** out, const char* directory, const char* paramFile,
                          ClassifierFileError* err) {
    return guardAllocation(err, [&] { return unguardedGmmClassifierLoad(out, directory, paramFile, err); });
}

int32_t audioClassifierReadModels(GmmClassifier** speech, GmmClassifier** background,
                                  const char* directory, const char* configFile,
                                  ClassifierFileError* err) {
    return guardAllocation(err, [&] { return unguardedAudioClassifierReadModels(speech, background, directory, configFile, err); });
}

int32_t audioClassifierReadParams(AudioClassifierTuning* t, const char* directory,
                                  const char* paramsFile, ClassifierFileError* err) {
    return guardAllocation(err, [&] { return readSettings(t, nullptr, nullptr, directory, paramsFile, err); });
}

int32_t audioClassifierReadSettings(AudioClassifierTuning* t, LevelCueSettings* cue, const char* directory,
                                    const char* paramsFile, ClassifierFileError* err) {
    return guardAllocation(err, [&] { return readSettings(t, cue, nullptr, directory, paramsFile, err); });
}

int32_t audioClassifierReadSensitivity(AudioClassifierTuning* t, LevelCueSettings* cue,
                                       AudioClassifierSensitivity* points, const char* directory,
                                       const char* paramsFile, ClassifierFileError* err) {
    return guardAllocation(err, [&] { return readSettings(t, cue, points, directory, paramsFile, err); });
}

void audioClassifierSensitivityNone(AudioClassifierSensitivity* points) {
    points->given = 0;
    for (int32_t level = 0; level < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS; ++level) {
        points->thresholdSpeech[level] = 0;
        points->thresholdNonspeech[level] = 0;
    }
}
