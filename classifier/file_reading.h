// Bounded reading of the classifier's text files: white-space separated tokens
// read into fixed buffers with a width limit, paths joined from the directory and
// a file name with a length limit, and failures recorded with their message.
#ifndef CLASSIFIER_FILE_READING_H
#define CLASSIFIER_FILE_READING_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "classifier/classifier_files.h"

namespace classifier_detail {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Token buffer of the models configuration and the parameter file, and the
// longest path the engine builds: 511 characters and the terminating zero.
constexpr size_t kTokenBytes = 512;
constexpr size_t kMaxPathChars = kTokenBytes - 1;

// Opens path for reading (mode "r" or "rb") if it is a regular file. Anything
// else is refused with null: a FIFO would block the caller until some writer
// appears, and a directory or device reads as an empty or endless file. The
// open itself never blocks.
FilePtr openRegularFile(const char* path, const char* mode);

enum class TokenRead { kToken, kEnd, kTooLong };

// Skips white space and reads the next token (as "%s" does) into buf of `bytes`
// bytes. kTooLong when the token has bytes or more characters: buf then holds
// its first bytes - 1 characters and the rest stays unread.
TokenRead readToken(std::FILE* f, char* buf, size_t bytes);

template <size_t N>
TokenRead readToken(std::FILE* f, char (&buf)[N]) {
    return readToken(f, buf, N);
}

// out = directory + "/" + name, the separator only where directory is not empty
// and does not end with one already.
void joinDirectory(std::string& out, const char* directory, const char* name);

// joinDirectory; false when the path exceeds kMaxPathChars characters.
bool joinPath(std::string& out, const char* directory, const char* name);

// True when name has a ".." path component, which would lead out of the model
// directory.
bool leavesDirectory(const char* name);

// Records the failure (status and formatted message) in err and returns status.
int32_t setFailure(ClassifierFileError* err, int32_t status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Joins directory + name into path and opens it as text. Null when the path
// does not fit (err filled) or the file cannot be opened (err filled with
// cannotOpenFormat and the path when that is given, else left alone).
FilePtr openInDirectory(std::string& path, const char* directory, const char* name,
                        ClassifierFileError* err, const char* cannotOpenFormat);

// Runs read() and returns its status; its own buffers (paths, lists) running
// out of memory becomes CLASSIFIER_FILE_OUT_OF_MEMORY with err filled, so no
// exception leaves the C API. read() keeps its out-parameters null until it
// succeeds.
template <typename F>
int32_t guardAllocation(ClassifierFileError* err, F&& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return setFailure(err, CLASSIFIER_FILE_OUT_OF_MEMORY, "Out of memory while reading the classifier's files\n");
    }
}

int32_t pathTooLong(ClassifierFileError* err, const char* directory, const char* name);
int32_t tokenTooLong(ClassifierFileError* err, const std::string& path);

}  // namespace classifier_detail

#endif
