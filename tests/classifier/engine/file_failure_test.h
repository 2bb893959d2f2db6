// Fixture for tests of the file readers: a scratch directory, the failure record a
// reader fills (cleared after each test), and death tests in threadsafe style.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "classifier/classifier_files.h"
#include "test_files.h"

class FileFailureTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    ClassifierFileError err{};

    void SetUp() override { useThreadsafeDeathTests(); }
    void TearDown() override { classifierFileErrorClear(&err); }

    std::string message() const { return err.message ? err.message : ""; }
};
