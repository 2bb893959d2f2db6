// Table, JSON lines and segments of tarnel-classify.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace tarnel::tools {
namespace {

std::string fixed(double v, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << v;
  return s.str();
}

// A level as JSON: a number, or null where there is none.
std::string levelJson(float db) {
  if (db == kNoLevel || !std::isfinite(db)) return "null";
  return fixed(db, 2);
}

std::string pad(const std::string& s, std::size_t width, bool right) {
  if (s.size() >= width) return s;
  const std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

double blockStart(const BlockReport& b) { return static_cast<double>(b.firstFrame) * kFrameSeconds; }
double blockEnd(const BlockReport& b) {
  return static_cast<double>(b.firstFrame + b.frames) * kFrameSeconds;
}

std::string leadingName(const Classification& c, const BlockReport& b) {
  const int k = b.leadingClass();
  return k < 0 ? "-" : c.classNames[static_cast<std::size_t>(k)];
}

// A block's frames of a per-frame 0/1 series as a JSON string of '0' and '1'.
std::string frameString(const std::vector<int32_t>& series, const BlockReport& b) {
  std::string s = "\"";
  for (int f = 0; f < b.frames; ++f) s += series[static_cast<std::size_t>(b.firstFrame + f)] != 0 ? '1' : '0';
  return s + "\"";
}

}  // namespace

std::string levelText(float db) {
  if (db == kNoLevel) return "-";
  if (std::isinf(db)) return db < 0 ? "-inf" : "inf";
  return fixed(db, 1);
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += ch;  // UTF-8 passes through as it is
        }
    }
  }
  return out + "\"";
}

void writeTable(std::ostream& out, const RunInfo& info, const Classification& c,
                const std::vector<Segment>& segments) {
  out << info.file << ": " << fixed(info.seconds, 2) << " s, models " << info.models << "\n"
      << "blocks of " << c.blockFrames << " frames (" << fixed(c.blockFrames * kFrameSeconds, 3)
      << " s), levels and class ratios over the last " << c.historyBlocks << " summarised blocks\n\n";

  std::size_t leadWidth = 7;  // "leading"
  for (const std::string& n : c.classNames) leadWidth = std::max(leadWidth, n.size());
  std::vector<std::size_t> classWidth;
  for (const std::string& n : c.classNames) classWidth.push_back(std::max<std::size_t>(6, n.size()));

  out << pad("block", 5, true) << pad("start", 8, true) << pad("end", 8, true) << pad("speech", 8, true)
      << pad("overall", 9, true) << pad("speech", 8, true) << pad("non-sp", 8, true) << "  "
      << pad("leading", leadWidth, false);
  for (std::size_t k = 0; k < c.classNames.size(); ++k) out << pad(c.classNames[k], classWidth[k] + 1, true);
  out << "\n"
      << pad("", 5, true) << pad("s", 8, true) << pad("s", 8, true) << pad("frames", 8, true)
      << pad("dB", 9, true) << pad("dB", 8, true) << pad("dB", 8, true) << "  " << pad("class", leadWidth, false);
  for (std::size_t k = 0; k < c.classNames.size(); ++k) out << pad("ratio", classWidth[k] + 1, true);
  out << "\n";

  for (std::size_t i = 0; i < c.blocks.size(); ++i) {
    const BlockReport& b = c.blocks[i];
    out << pad(std::to_string(i + 1), 5, true) << pad(fixed(blockStart(b), 2), 8, true)
        << pad(fixed(blockEnd(b), 2), 8, true)
        << pad(std::to_string(b.speechFrames) + "/" + std::to_string(b.frames), 8, true)
        << pad(levelText(b.overallDb), 9, true) << pad(levelText(b.speechDb), 8, true)
        << pad(levelText(b.nonspeechDb), 8, true) << "  " << pad(leadingName(c, b), leadWidth, false);
    const bool ratios = b.leadingClass() >= 0;
    for (std::size_t k = 0; k < b.classRatios.size(); ++k)
      out << pad(ratios ? fixed(b.classRatios[k], 2) : "-", classWidth[k] + 1, true);
    out << "\n";
  }
  out << "\n";
  writeSegments(out, info, segments);
}

void writeSegments(std::ostream& out, const RunInfo& info, const std::vector<Segment>& segments) {
  out << "speech segments (" << (info.segmentsFrom == "vad" ? "getFrameVad" : "speech frames")
      << " joined across gaps under "
      << fixed(info.mergeGapFrames * kFrameSeconds, 2) << " s, at least "
      << fixed(info.minSpeechFrames * kFrameSeconds, 2) << " s long): " << segments.size() << "\n";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    out << pad(std::to_string(i + 1), 5, true) << pad(fixed(s.startSeconds(), 3), 10, true) << " s - "
        << pad(fixed(s.endSeconds(), 3), 7, true) << " s  (" << fixed(s.endSeconds() - s.startSeconds(), 3)
        << " s)\n";
  }
}

void writeJsonLines(std::ostream& out, const RunInfo& info, const Classification& c,
                    const std::vector<Segment>& segments) {
  out << "{\"type\":\"run\",\"file\":" << jsonString(info.file) << ",\"models\":" << jsonString(info.models)
      << ",\"seconds\":" << fixed(info.seconds, 3) << ",\"sample_rate\":8000,\"frame_seconds\":"
      << fixed(kFrameSeconds, 3) << ",\"block_frames\":" << c.blockFrames
      << ",\"history_blocks\":" << c.historyBlocks << ",\"segments_from\":" << jsonString(info.segmentsFrom)
      << ",\"merge_gap_frames\":" << info.mergeGapFrames << ",\"min_speech_frames\":" << info.minSpeechFrames
      << ",\"classes\":[";
  for (std::size_t k = 0; k < c.classNames.size(); ++k) out << (k ? "," : "") << jsonString(c.classNames[k]);
  out << "]}\n";

  for (std::size_t i = 0; i < c.blocks.size(); ++i) {
    const BlockReport& b = c.blocks[i];
    out << "{\"type\":\"block\",\"block\":" << i + 1 << ",\"start\":" << fixed(blockStart(b), 3)
        << ",\"end\":" << fixed(blockEnd(b), 3) << ",\"frames\":" << b.frames
        << ",\"speech_frames\":" << b.speechFrames << ",\"overall_db\":" << levelJson(b.overallDb)
        << ",\"speech_db\":" << levelJson(b.speechDb) << ",\"nonspeech_db\":" << levelJson(b.nonspeechDb)
        << ",\"class_ratios\":{";
    for (std::size_t k = 0; k < b.classRatios.size(); ++k)
      out << (k ? "," : "") << jsonString(c.classNames[k]) << ":" << fixed(b.classRatios[k], 4);
    const int lead = b.leadingClass();
    out << "},\"leading\":" << (lead < 0 ? "null" : jsonString(c.classNames[static_cast<std::size_t>(lead)]))
        << ",\"speech\":" << frameString(c.frameSpeech, b) << ",\"vad\":" << frameString(c.frameVad, b)
        << "}\n";
  }
  for (const Segment& s : segments)
    out << "{\"type\":\"segment\",\"start\":" << fixed(s.startSeconds(), 3) << ",\"end\":"
        << fixed(s.endSeconds(), 3) << ",\"first_frame\":" << s.firstFrame << ",\"end_frame\":" << s.endFrame
        << "}\n";
}

}  // namespace tarnel::tools
