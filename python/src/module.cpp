// tarnel_classifier._native: the streaming API (classifier_stream.hpp) for
// Python. Arrays are pushed without a copy when they already are contiguous
// int16 or float32; float64 is converted to float32, the format the tools read
// files in. The GIL is released while the engine works.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "classifier/classifier_stream.hpp"

namespace py = pybind11;

namespace {

using Segments = std::vector<ClassifierStreamSegment>;
using Blocks = std::vector<ClassifierStreamBlock>;

// This is positional aggregate initialisation, so the arguments must stay in the order of
// ClassifierStreamConfig's fields.
ClassifierStreamConfig config(int32_t blockFrames, int32_t historyBlocks, int32_t mergeGapMs, int32_t minSpeechMs) {
    return ClassifierStreamConfig{blockFrames, historyBlocks, mergeGapMs, minSpeechMs};
}

// Wraps one classifier::Stream for Python, adding argument checks, a GIL release around pushes and
// the draining of its result queues into lists.
class PyStream {
public:
    // sensitivity: the model set's operating point, 0 (fewest missed words) to 3
    // (fewest false alarms); none keeps the set's own thresholds.
    PyStream(const std::string& modelDir, int32_t rate, const ClassifierStreamConfig& c,
             std::optional<int32_t> sensitivity)
        : m_stream(modelDir, rate, c) {
        // The stream is built first, so an out-of-range level throws value_error only after
        // construction succeeded, and Python then gets no object.
        if (sensitivity) {
            setSensitivity(*sensitivity);
        }
    }

    void setSensitivity(int32_t level) {
        // Checked before the stream sees it: level 5 raises value_error "sensitivity is 0 to 3,
        // not 5", and the level in use stays as it was.
        if (level < 0 || level > 3) {
            throw py::value_error("sensitivity is 0 to 3, not " + std::to_string(level));
        }
        m_stream.setSensitivity(level);
    }
    std::optional<int32_t> sensitivity() {
        const int32_t level = m_stream.sensitivity();
        // The stream's TUNED value becomes None, matching the property's None for the set's own
        // thresholds; any other level is returned as it is.
        return level == CLASSIFIER_STREAM_SENSITIVITY_TUNED ? std::nullopt : std::optional(level);
    }

    void push(const py::array& samples) {
        // A 2-D array, even one with a single channel column, is refused rather than flattened.
        if (samples.ndim() != 1) {
            throw py::value_error("push takes a one-dimensional (mono) array");
        }
        const py::dtype type = samples.dtype();
        // dtype.is compares the exact type, so int32 or uint8 arrays fall through to the
        // type_error branch instead of being cast.
        if (type.is(py::dtype::of<int16_t>())) {
            // ensure returns the array itself when it is already C-contiguous int16, and a
            // contiguous copy otherwise, so data() covers size() samples in order.
            const auto a = py::array_t<int16_t, py::array::c_style>::ensure(samples);
            // a is declared before the release and outlives it, so its buffer stays referenced
            // while the engine reads it without the GIL.
            const py::gil_scoped_release unlocked;
            m_stream.push(std::span<const int16_t>(a.data(), static_cast<size_t>(a.size())));
        } else if (type.is(py::dtype::of<float>()) || type.is(py::dtype::of<double>())) {
            // forcecast converts float64 input into a new float32 array; contiguous float32 input
            // is used in place.
            const auto a = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(samples);
            const py::gil_scoped_release unlocked;
            m_stream.push(std::span<const float>(a.data(), static_cast<size_t>(a.size())));
        } else {
            throw py::type_error("push takes int16, float32 or float64 samples, not " +
                                 py::repr(type).cast<std::string>());
        }
    }
    void flush() { m_stream.flush(); }
    void reset() { m_stream.reset(); }
    // Each nextSegment call takes one queued segment, so a call returns only segments not returned
    // before, and an empty list when none finished.
    Segments segments() {
        Segments out;
        while (auto s = m_stream.nextSegment()) out.push_back(*s);
        return out;
    }
    Blocks blocks() {
        Blocks out;
        while (auto b = m_stream.nextBlock()) out.push_back(*b);
        return out;
    }
    // Gives classifyFile and the rate and class_names properties the engine directly, bypassing
    // PyStream's checks and GIL release.
    classifier::Stream& stream() { return m_stream; }

private:
    classifier::Stream m_stream;
};

// unique_ptr calls this only for a non-null SNDFILE, so a failed open closes nothing.
struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// A sample made safe for the channel mean as the tools' reader does it: NaN is
// silence, anything beyond full scale is full scale.
float sanitize(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f); }

// The whole file through a stream at its own rate: libsndfile decodes to float,
// the channels are averaged as tarnel-classify averages them.
std::pair<Segments, Blocks> classifyFile(const std::string& path, const std::string& modelDir,
                                         const ClassifierStreamConfig& c, std::optional<int32_t> sensitivity,
                                         std::vector<std::string>* names) {
    // Zeroed because libsndfile reads info.format when opening for reading; the open then fills in
    // the rate, channels and frame count.
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        // sf_strerror with a null handle reports why the most recent open failed.
        throw std::runtime_error("cannot read audio file '" + path + "': " + sf_strerror(nullptr));
    }
    if (info.channels < 1) {
        throw std::runtime_error("audio file '" + path + "' has no channels");
    }
    // The stream runs at the file's own rate with one mono sample per frame, so segment sample
    // positions count frames of the file.
    PyStream s(modelDir, info.samplerate, c, sensitivity);
    *names = s.stream().classNames();
    // These are frames per read: a stereo file needs 8192 floats in interleaved, one per channel
    // per frame, while mono holds 4096.
    constexpr sf_count_t kChunk = 4096;
    const size_t channels = static_cast<size_t>(info.channels);
    std::vector<float> interleaved(static_cast<size_t>(kChunk) * channels);
    std::vector<float> mono(static_cast<size_t>(kChunk));
    std::pair<Segments, Blocks> out;
    // Called after every push and after flush, it appends segments and blocks in the order the
    // stream finished them.
    const auto drain = [&] {
        for (const auto& g : s.segments()) out.first.push_back(g);
        for (const auto& b : s.blocks()) out.second.push_back(b);
    };
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), kChunk);
        // Zero frames means either end of file or an error; the two are told apart only after the
        // loop.
        if (got <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            // Each frame's samples sit side by side: frame i, channel ch is at i * channels + ch,
            // so with 2 channels the second sample of frame 3 is at 7.
            for (size_t ch = 0; ch < channels; ++ch) sum += sanitize(interleaved[static_cast<size_t>(i) * channels + ch]);
            // Stereo samples 0.5 and NaN give (0.5 + 0.0) / 2 = 0.25; a mono sample only passes
            // through sanitize, so 1.5 becomes 1.0.
            mono[static_cast<size_t>(i)] = channels == 1 ? sum : sum / static_cast<float>(channels);
        }
        // Only got frames are pushed: the last read is usually short, and the tail of mono still
        // holds the previous chunk's values.
        s.stream().push(std::span<const float>(mono.data(), static_cast<size_t>(got)));
        drain();
    }
    // A read error ends the loop just like end of file; checking here keeps a truncated decode
    // from being returned as a full result.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        throw std::runtime_error("error while reading '" + path + "': " + sf_strerror(file.get()));
    }
    // flush queues the last block and any open segment, which the final drain then collects.
    s.flush();
    drain();
    return out;
}

std::string describe(const ClassifierStreamSegment& s) {
    std::ostringstream o;
    o << "Segment(" << s.startSeconds << " s to " << s.endSeconds << " s, samples " << s.startSample << " to "
      << s.endSample << ")";
    return o.str();
}

// leadingClass is printed as the number the stream holds, which is -1 before any class leads.
std::string describe(const ClassifierStreamBlock& b) {
    std::ostringstream o;
    o << "Block(" << b.startSeconds << " s to " << b.endSeconds << " s, " << b.speechFrames << "/" << b.frames
      << " speech frames, " << b.levelDbfs << " dBFS, leading class " << b.leadingClass << ")";
    return o.str();
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "libClassifier's streaming API: speech segments and sound context from audio at any rate";
    m.attr("DBFS_SHIFT") = CLASSIFIER_DBFS_SHIFT;
    m.attr("MIN_RATE") = CLASSIFIER_MIN_RATE;
    m.attr("MAX_RATE") = CLASSIFIER_MAX_RATE;

    // Static, so the exception type outlives this function; it is based on RuntimeError, so except
    // RuntimeError catches it too.
    static py::exception<classifier::StreamError> streamError(m, "StreamError", PyExc_RuntimeError);
    // Handles only StreamError; any other exception leaves the lambda uncaught, and pybind11 tries
    // its remaining translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const classifier::StreamError& e) {
            // The instance is built by calling the exception type with the message, so status can
            // be set on it before it is raised.
            py::object error = py::handle(streamError.ptr())(e.what());
            error.attr("status") = e.status();
            PyErr_SetObject(streamError.ptr(), error.ptr());
        }
    });

    // The fields are read-only, so Python code can read each record's positions and times but
    // cannot change them.
    py::class_<ClassifierStreamSegment>(m, "Segment", "A speech segment: input samples [start, end) and seconds")
        .def_readonly("start_sample", &ClassifierStreamSegment::startSample)
        .def_readonly("end_sample", &ClassifierStreamSegment::endSample)
        .def_readonly("start_seconds", &ClassifierStreamSegment::startSeconds)
        .def_readonly("end_seconds", &ClassifierStreamSegment::endSeconds)
        .def_readonly("first_frame", &ClassifierStreamSegment::firstFrame)
        .def_readonly("end_frame", &ClassifierStreamSegment::endFrame)
        .def("__repr__", [](const ClassifierStreamSegment& s) { return describe(s); });

    py::class_<ClassifierStreamBlock>(m, "Block",
                                      "One block of frames: speech count, levels in dBFS (NaN: none yet) and "
                                      "the leading background class (-1: none yet)")
        .def_readonly("start_sample", &ClassifierStreamBlock::startSample)
        .def_readonly("end_sample", &ClassifierStreamBlock::endSample)
        .def_readonly("start_seconds", &ClassifierStreamBlock::startSeconds)
        .def_readonly("end_seconds", &ClassifierStreamBlock::endSeconds)
        .def_readonly("first_frame", &ClassifierStreamBlock::firstFrame)
        .def_readonly("frames", &ClassifierStreamBlock::frames)
        .def_readonly("speech_frames", &ClassifierStreamBlock::speechFrames)
        .def_readonly("level_dbfs", &ClassifierStreamBlock::levelDbfs)
        .def_readonly("overall_dbfs", &ClassifierStreamBlock::overallDbfs)
        .def_readonly("speech_dbfs", &ClassifierStreamBlock::speechDbfs)
        .def_readonly("nonspeech_dbfs", &ClassifierStreamBlock::nonspeechDbfs)
        .def_readonly("leading_class", &ClassifierStreamBlock::leadingClass)
        .def_readonly("leading_ratio", &ClassifierStreamBlock::leadingRatio)
        .def("__repr__", [](const ClassifierStreamBlock& b) { return describe(b); });

    // Every method and the sensitivity property go through PyStream, so writes are range-checked
    // and TUNED reads back as None; rate and class_names reach the engine directly through
    // stream().
    py::class_<PyStream>(m, "Stream", "A stream of mono audio at one rate, classified as it arrives")
        .def(py::init([](const std::string& modelDir, int32_t rate, int32_t blockFrames, int32_t historyBlocks,
                         int32_t mergeGapMs, int32_t minSpeechMs, std::optional<int32_t> sensitivity) {
                 // The factory takes the config fields one by one and packs them with config,
                 // using the same defaults as classify_file.
                 return std::make_unique<PyStream>(
                     modelDir, rate, config(blockFrames, historyBlocks, mergeGapMs, minSpeechMs), sensitivity);
             }),
             py::arg("model_dir"), py::arg("rate"), py::arg("block_frames") = 63, py::arg("history_blocks") = 10,
             py::arg("merge_gap_ms") = 300, py::arg("min_speech_ms") = 100, py::arg("sensitivity") = py::none())
        .def_property("sensitivity", &PyStream::sensitivity, &PyStream::setSensitivity,
                      "The model set's operating point in use, 0 (fewest missed words) to 3 (fewest false "
                      "alarms), None for the set's own thresholds; kept across reset()")
        .def("push", &PyStream::push, py::arg("samples"),
             "Pushes a 1-D array of int16, or float32/float64 with full scale +-1.0")
        .def("flush", &PyStream::flush, "Ends the stream: last block and open segment are queued")
        .def("reset", &PyStream::reset, "Starts a new stream with the same models and settings")
        .def("segments", &PyStream::segments, "Takes the segments finished so far")
        .def("blocks", &PyStream::blocks, "Takes the blocks finished so far")
        .def_property_readonly("rate", [](PyStream& s) { return s.stream().inputRate(); })
        .def_property_readonly("class_names", [](PyStream& s) { return s.stream().classNames(); });

    m.def(
        "classify_file",
        [](const std::string& path, const std::string& modelDir, int32_t blockFrames, int32_t historyBlocks,
           int32_t mergeGapMs, int32_t minSpeechMs, std::optional<int32_t> sensitivity) {
            std::vector<std::string> names;
            return classifyFile(path, modelDir, config(blockFrames, historyBlocks, mergeGapMs, minSpeechMs),
                                sensitivity, &names);
        },
        py::arg("path"), py::arg("model_dir"), py::arg("block_frames") = 63, py::arg("history_blocks") = 10,
        py::arg("merge_gap_ms") = 300, py::arg("min_speech_ms") = 100, py::arg("sensitivity") = py::none(),
        "Classifies an audio file (anything libsndfile reads, any rate, channels averaged): (segments, blocks)");
}
