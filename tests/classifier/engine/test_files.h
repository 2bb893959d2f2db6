// Scratch directory for the engine's file tests: created empty per fixture,
// removed with everything in it afterwards. Paths end with '/', as the engine's
// directory argument does.
#ifndef TESTS_CLASSIFIER_ENGINE_TEST_FILES_H
#define TESTS_CLASSIFIER_ENGINE_TEST_FILES_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = pattern + "/";
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory with its trailing '/'.
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + name; }

private:
    std::string dir_;
};

// Death tests re-run the test binary for each case: safe with any threads the
// process has, and under the sanitizers. A GTEST_DEATH_TEST_STYLE from the
// environment wins: the ARM test runs under qemu-user ask for "fast" (fork only),
// since re-running a foreign binary fails where binfmt is not registered.
inline void useThreadsafeDeathTests() {
    if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
}

// Inside a death test statement: standard output goes to standard error, where
// the death test matches the message.
inline void stdoutToStderr() {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

#endif
