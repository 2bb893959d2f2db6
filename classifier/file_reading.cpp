// Bounded token and path handling shared by the classifier's file readers.
#include "file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>

namespace classifier_detail {

namespace {

// The cast keeps every value in the range std::isspace accepts.
bool isSpace(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Reads one character at a time and stores it only while a byte is left for the zero, so bytes
// must be at least 1. With bytes 4 and input "abcdef", buf ends up as "abc", 'd' is pushed back,
// and the result is kTooLong.
TokenRead readToken(std::FILE* f, char* buf, size_t bytes) {
    int c = std::getc(f);
    while (c != EOF && isSpace(c)) {
        c = std::getc(f);
    }
    // Returning an empty string here lets callers treat buf as terminated on every path.
    if (c == EOF) {
        buf[0] = '\0';
        return TokenRead::kEnd;
    }
    size_t length = 0;
    while (c != EOF && !isSpace(c)) {
        if (length + 1 == bytes) {
            buf[length] = '\0';
            std::ungetc(c, f);
            return TokenRead::kTooLong;
        }
        buf[length++] = static_cast<char>(c);
        c = std::getc(f);
    }
    buf[length] = '\0';
    if (c != EOF) {
        std::ungetc(c, f);  // the delimiter stays unread, as after "%s"
    }
    return TokenRead::kToken;
}

void joinDirectory(std::string& out, const char* directory, const char* name) {
    out.assign(directory);
    // The directory may be given with or without its final separator; an empty
    // one leaves the name as it stands rather than making it absolute.
    if (!out.empty() && out.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
}

FilePtr openRegularFile(const char* path, const char* mode) {
    // Its type is checked on this descriptor itself, so the file that passed the check is the one
    // that gets read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Reads go through stdio in blocking mode, so O_NONBLOCK is cleared once the file is known to
    // be regular. No FILE owns the descriptor yet, so it is closed here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FilePtr file(::fdopen(fd, mode));
    // If fdopen fails, nothing owns the descriptor and it is closed here; on success the FilePtr
    // closes it through fclose.
    if (!file) {
        ::close(fd);
    }
    return file;
}

bool joinPath(std::string& out, const char* directory, const char* name) {
    joinDirectory(out, directory, name);
    // With a directory "models" and a 505-character name, the joined path has 512 characters, so
    // the result is false.
    return out.size() <= kMaxPathChars;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int32_t setFailure(ClassifierFileError* err, int32_t status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A size-zero call only measures the message. It uses a copy because it consumes its va_list,
    // and args is still needed for the real write.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // err->message must be null or malloc'd; a later failure replaces the earlier message.
    std::free(err->message);
    // Without room for the message the status alone tells what failed.
    err->message = length >= 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (err->message != nullptr) {
        std::vsnprintf(err->message, static_cast<size_t>(length) + 1, format, args);
    }
    va_end(args);
    err->status = status;
    return status;
}
#pragma GCC diagnostic pop

FilePtr openInDirectory(std::string& path, const char* directory, const char* name,
                        ClassifierFileError* err, const char* cannotOpenFormat) {
    if (!joinPath(path, directory, name)) {
        pathTooLong(err, directory, name);
        return nullptr;
    }
    FilePtr file = openRegularFile(path.c_str(), "r");
    if (!file && cannotOpenFormat != nullptr) {
        setFailure(err, CLASSIFIER_FILE_CANNOT_OPEN, cannotOpenFormat, path.c_str());
    }
    return file;
}

bool leavesDirectory(const char* name) {
    const std::string_view path(name);
    size_t start = 0;
    // The <= also checks the part after the last '/'. "a/../b" yields "a", "..", "b" and returns
    // true; "a..b" returns false.
    while (start <= path.size()) {
        // find gives npos when no '/' is left, and min turns that into the end of the string.
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

int32_t pathTooLong(ClassifierFileError* err, const char* directory, const char* name) {
    std::string path;
    // The path is rebuilt here, so a caller only needs the two parts.
    joinDirectory(path, directory, name);
    return setFailure(err, CLASSIFIER_FILE_PATH_TOO_LONG, "Path too long: %s\n", path.c_str());
}

int32_t tokenTooLong(ClassifierFileError* err, const std::string& path) {
    return setFailure(err, CLASSIFIER_FILE_TOKEN_TOO_LONG, "Token too long in %s\n",
                      path.c_str());
}

}  // namespace classifier_detail
