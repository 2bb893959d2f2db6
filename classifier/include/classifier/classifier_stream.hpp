// C++ owner of a ClassifierStream (classifier_stream.h): opens in the
// constructor, frees in the destructor, throws StreamError where the C API
// returns a status. Header-only over the C API, so it adds nothing to the
// library's exports. One thread at a time per stream, as the C API.
#ifndef CLASSIFIER_CLASSIFIER_STREAM_HPP
#define CLASSIFIER_CLASSIFIER_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "classifier/classifier_stream.h"

namespace classifier {

// A status of the C API with its message.
class StreamError : public std::runtime_error {
public:
    StreamError(int32_t status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int32_t status() const { return m_status; }

private:
    int32_t m_status;
};

class Stream {
public:
    Stream(const std::string& modelDirectory, int32_t inputRate,
           const ClassifierStreamConfig& config = classifierStreamDefaults()) {
        // The C API writes its failure text into this buffer, up to sizeof message bytes, and that
        // text becomes the exception's message; on failure the constructor throws, so no object
        // exists and the destructor never runs.
        char message[512];
        const int32_t status =
            classifierStreamOpen(&m_stream, modelDirectory.c_str(), inputRate, &config, message, sizeof message);
        if (status != 0) {
            throw StreamError(status, message);
        }
    }
    // A moved-from Stream holds null here, so its destructor passes null to classifierStreamFree.
    ~Stream() { classifierStreamFree(m_stream); }
    // Takes the handle and leaves other holding null, so only one object ever frees a given
    // stream.
    Stream(Stream&& other) noexcept : m_stream(std::exchange(other.m_stream, nullptr)) {}
    // Swapping hands this object's old stream to other, which frees it when it is destroyed; a
    // self-move leaves the handle unchanged.
    Stream& operator=(Stream&& other) noexcept {
        std::swap(m_stream, other.m_stream);
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Sizes are passed as int64; a nonzero status throws through check with a generic message, for
    // example "classifier stream: push failed with status 2".
    void push(std::span<const int16_t> samples) {
        check(classifierStreamPushInt16(m_stream, samples.data(), static_cast<int64_t>(samples.size())), "push");
    }
    void push(std::span<const float> samples) {
        check(classifierStreamPushFloat(m_stream, samples.data(), static_cast<int64_t>(samples.size())), "push");
    }
    void flush() { check(classifierStreamFlush(m_stream), "flush"); }
    // Unlike push and flush, reset reports the C API's own message text rather than a generic one.
    void reset() {
        char message[512];
        const int32_t status = classifierStreamReset(m_stream, message, sizeof message);
        if (status != 0) {
            throw StreamError(status, message);
        }
    }

    // A sensitivity level, 0 to 3 or CLASSIFIER_STREAM_SENSITIVITY_TUNED
    // (classifier_stream.h); StreamError when the models have no such point.
    void setSensitivity(int32_t level) {
        const int32_t status = classifierStreamSetSensitivity(m_stream, level);
        if (status != 0) {
            // For level 7 with status 1 the text reads "classifier stream: no operating point for
            // sensitivity 7 (status 1)".
            throw StreamError(status, "classifier stream: no operating point for sensitivity " +
                                          std::to_string(level) + " (status " + std::to_string(status) + ")");
        }
    }
    int32_t sensitivity() const { return classifierStreamGetSensitivity(m_stream); }

    std::optional<ClassifierStreamSegment> nextSegment() {
        ClassifierStreamSegment s;
        // A nonzero return means s was filled; an empty optional means nothing is ready now, so
        // callers loop until it is empty.
        return classifierStreamNextSegment(m_stream, &s) ? std::optional(s) : std::nullopt;
    }
    std::optional<ClassifierStreamSegment> nextOnset() {
        ClassifierStreamSegment s;
        return classifierStreamNextOnset(m_stream, &s) ? std::optional(s) : std::nullopt;
    }
    std::optional<ClassifierStreamBlock> nextBlock() {
        ClassifierStreamBlock b;
        return classifierStreamNextBlock(m_stream, &b) ? std::optional(b) : std::nullopt;
    }

    int32_t inputRate() const { return classifierStreamInputRate(m_stream); }
    std::vector<std::string> classNames() const {
        std::vector<std::string> names;
        // The class count is re-read from the stream each time round the loop, and each name is
        // copied into a std::string.
        for (int32_t k = 0; k < classifierStreamNumClasses(m_stream); ++k) {
            names.emplace_back(classifierStreamClassName(m_stream, k));
        }
        return names;
    }
    // Ownership stays with this object: the destructor still frees the handle, so callers must not
    // free it.
    ClassifierStream* get() const { return m_stream; }

private:
    // Shared error path for C calls that take no message buffer: any nonzero status throws with a
    // text built from what and the status.
    static void check(int32_t status, const char* what) {
        if (status != 0) {
            throw StreamError(status, std::string("classifier stream: ") + what + " failed with status " +
                                          std::to_string(status));
        }
    }

    ClassifierStream* m_stream = nullptr;
};

}  // namespace classifier

#endif
