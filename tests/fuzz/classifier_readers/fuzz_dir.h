// A model directory for the reader fuzz targets, made once per process: valid
// GMM model files and classifier parameter files that the fuzzed text files can
// name, and a scratch file that takes each input. Removed when the process ends.
#ifndef TESTS_FUZZ_CLASSIFIER_READERS_FUZZ_DIR_H
#define TESTS_FUZZ_CLASSIFIER_READERS_FUZZ_DIR_H

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "classifier/classifier_files.h"
#include "modelio/model_writer.h"

class FuzzDir {
public:
    static FuzzDir& get() {
        static FuzzDir dir;
        return dir;
    }

    const std::string& dir() const { return dir_; }

    // Writes the input to `name` in the directory.
    void put(const std::string& name, const uint8_t* data, size_t size) const {
        std::FILE* f = std::fopen((dir_ + name).c_str(), "wb");
        if (f == nullptr) {
            __builtin_trap();
        }
        if (size > 0 && std::fwrite(data, 1, size, f) != size) {
            __builtin_trap();
        }
        std::fclose(f);
    }

    ~FuzzDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    FuzzDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "classifier_fuzz_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            __builtin_trap();
        }
        dir_ = pattern + "/";
        modelio::GmmModel small;
        small.numMix = 2;
        small.dim = 3;
        small.means = {1, -2, 3, 400, -500, 600};
        small.precisions = {10, 20, 30, 40, 50, 60};
        small.consts = {-1000, -2000};
        modelio::writeGmmFile(dir_ + "a.gmm", small);
        modelio::writeGmmFile(dir_ + "bg.gmm", small);
        modelio::writeClassifierParamFile(dir_ + "speech.txt", {{{"speech", "a.gmm"}}, "bg.gmm"});
        modelio::writeClassifierParamFile(dir_ + "sounds.txt", {{{"x", "a.gmm"}, {"y", "bg.gmm"}}, "bg.gmm"});
    }
    std::string dir_;
};

// A failed read must leave a message and a failure status; a successful one none.
inline void checkResult(int32_t status, const ClassifierFileError& err) {
    if (status != err.status || (status != CLASSIFIER_FILE_OK) != (err.message != nullptr)) {
        __builtin_trap();
    }
}

#endif
