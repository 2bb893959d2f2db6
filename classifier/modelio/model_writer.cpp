// Writers of the classifier's files.
#include "model_writer.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace modelio {

namespace {

// Appends v as two bytes, low byte first; the cast to uint16_t keeps the two's-complement bits, so
// -2 is written as 0xfe 0xff.
void putLe16(std::vector<uint8_t>& out, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    out.push_back(static_cast<uint8_t>(u & 0xff));
    out.push_back(static_cast<uint8_t>(u >> 8));
}

// Appends four bytes, lowest first: 0x01020304 is written as 04 03 02 01.
void putLe32(std::vector<uint8_t>& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>((u >> shift) & 0xff));
    }
}

// rows holds numMix unpadded rows, with value d of component c at c * dim + d. Each row is written
// with paddedDim(dim) values, and the positions from dim onward get padValue. With dim 13, each
// row is 13 values followed by 3 copies of padValue.
void putRows(std::vector<uint8_t>& out, const std::vector<int16_t>& rows, const GmmModel& m) {
    const int32_t stride = paddedDim(m.dim);
    for (int32_t c = 0; c < m.numMix; ++c) {
        for (int32_t d = 0; d < stride; ++d) {
            putLe16(out, d < m.dim ? rows[static_cast<size_t>(c) * m.dim + d] : m.padValue);
        }
    }
}

// The shortest text that reads back as the same float: 0.7f is written "0.7",
// not "0.699999988", and the reader's %f gives 0.7f again.
std::string formatFloat(float v) {
    // 64 bytes is more than the shortest form of any float needs; if to_chars reports an error
    // anyway, the text falls back to "0".
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace

// Adding 3 and clearing the two low bits rounds up to a multiple of 4: 13 gives 16, 16 stays 16
// and 0 stays 0.
int32_t paddedDim(int32_t dim) { return (dim + 3) & ~3; }

// The file has 6 header bytes (three int16), then the means and the precisions as two blocks of
// numMix * paddedDim int16 values, which makes 4 bytes per padded value over both blocks, then one
// int32 per component. For numMix 2 and dim 13: 6 + 4 * 2 * 16 + 4 * 2 = 142.
size_t gmmFileSize(int32_t numMix, int32_t dim) {
    return 6 + 4 * static_cast<size_t>(numMix) * static_cast<size_t>(paddedDim(dim)) +
           4 * static_cast<size_t>(numMix);
}

std::vector<uint8_t> encodeGmm(const GmmModel& m) {
    const size_t values = static_cast<size_t>(m.numMix) * static_cast<size_t>(m.dim);
    // The header stores both counts as int16, hence the INT16_MAX limit. The size checks are
    // reached only after the sign and range checks pass, and they make sure putRows never indexes
    // past means or precisions.
    if (m.numMix < 0 || m.dim < 0 || m.numMix > INT16_MAX || m.dim > INT16_MAX ||
        m.means.size() != values || m.precisions.size() != values ||
        m.consts.size() != static_cast<size_t>(m.numMix)) {
        throw std::invalid_argument("GMM arrays do not match numMix and dim");
    }
    std::vector<uint8_t> out;
    // The reserve is exact, so the pushes below never reallocate.
    out.reserve(gmmFileSize(m.numMix, m.dim));
    // The order is the header (numMix, dim, reserved), then every mean row, then every precision
    // row, then consts.
    putLe16(out, static_cast<int16_t>(m.numMix));
    putLe16(out, static_cast<int16_t>(m.dim));
    putLe16(out, m.reserved);
    putRows(out, m.means, m);
    putRows(out, m.precisions, m);
    for (int32_t c : m.consts) {
        putLe32(out, c);
    }
    return out;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // trunc replaces an existing file; binary mode writes the bytes without newline translation.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers both a failed open and a failed write. An error when the file is
    // closed by the destructor is not reported.
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::trunc);
    f << text;
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeGmmFile(const std::string& path, const GmmModel& model) {
    writeBytes(path, encodeGmm(model));
}

std::string formatClassifierParams(const ClassifierSpec& desc) {
    std::string text = desc.headLabel + " " + std::to_string(desc.classes.size()) + "\n";
    for (const ClassEntry& c : desc.classes) {
        text += c.label + " " + std::to_string(c.id) + " " + c.name + " " + c.modelFile + "\n";
    }
    text += desc.backgroundLabel + " " + desc.backgroundFile + "\n";
    return text;
}

void writeClassifierParamFile(const std::string& path, const ClassifierSpec& desc) {
    writeText(path, formatClassifierParams(desc));
}

std::string formatModelsConfig(const std::string& speechParamFile,
                               const std::string& backgroundParamFile) {
    return "SpeechClassifier " + speechParamFile + "\nBackgroundClassifier " +
           backgroundParamFile + "\n";
}

void writeModelsConfig(const std::string& path, const std::string& speechParamFile,
                       const std::string& backgroundParamFile) {
    writeText(path, formatModelsConfig(speechParamFile, backgroundParamFile));
}

// Keys are written in a fixed order, each only when present: integers through std::to_string,
// floats through formatFloat. A TuningValues with nothing set gives an empty string.
std::string formatParams(const TuningValues& v) {
    std::string text;
    if (v.thresholdSpeech) {
        text += "thresholdSpeech " + std::to_string(*v.thresholdSpeech) + "\n";
    }
    if (v.thresholdNonspeech) {
        text += "thresholdNonspeech " + std::to_string(*v.thresholdNonspeech) + "\n";
    }
    if (v.dBOffset) {
        text += "dB_offset " + formatFloat(*v.dBOffset) + "\n";
    }
    if (v.alpha) {
        text += "alpha " + formatFloat(*v.alpha) + "\n";
    }
    using FloatKeys = std::initializer_list<std::pair<const char*, const std::optional<float>*>>;
    // Appends one "key value" line per present float, in list order. The pairs point into v, which
    // outlives each call made here.
    const auto floats = [&text](FloatKeys keys) {
        for (const auto& [key, value] : keys) {
            if (*value) {
                text += std::string(key) + " " + formatFloat(**value) + "\n";
            }
        }
    };
    floats({{"levelMargin", &v.levelMargin},
            {"levelFloor", &v.levelFloor},
            {"levelRise", &v.levelRise},
            {"levelTypicalMargin", &v.levelTypicalMargin},
            {"levelTypicalTime", &v.levelTypicalTime}});
    if (v.levelHangover) {
        text += "levelHangover " + std::to_string(*v.levelHangover) + "\n";
    }
    if (v.levelHangoverAfter) {
        text += "levelHangoverAfter " + std::to_string(*v.levelHangoverAfter) + "\n";
    }
    floats({{"levelWeight", &v.levelWeight},
            {"levelWeightOffset", &v.levelWeightOffset},
            {"levelWeightCap", &v.levelWeightCap},
            {"levelHangoverMargin", &v.levelHangoverMargin},
            {"levelHangoverTypicalMargin", &v.levelHangoverTypicalMargin},
            {"levelStartMargin", &v.levelStartMargin},
            {"levelStartTime", &v.levelStartTime}});
    // Only the levels that are set get a line: level 2 with thresholds 300 and 200 gives
    // "sensitivity2 300 200".
    for (size_t level = 0; level < v.sensitivity.size(); ++level) {
        if (v.sensitivity[level]) {
            text += "sensitivity" + std::to_string(level) + " " + std::to_string(v.sensitivity[level]->thresholdSpeech) +
                    " " + std::to_string(v.sensitivity[level]->thresholdNonspeech) + "\n";
        }
    }
    return text;
}

void writeParamFile(const std::string& path, const TuningValues& values) {
    writeText(path, formatParams(values));
}

}  // namespace modelio
