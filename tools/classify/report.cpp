// Table, JSON lines, CSV and RTTM of tarnel-classify.
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <set>
#include <sstream>

namespace tarnel::tools {
namespace {

// std::fixed with setprecision always prints exactly that many decimals, so fixed(0.5, 3) gives
// "0.500" and table columns keep a steady width.
std::string fixed(double v, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << v;
  return s.str();
}

// A level as JSON: a number, or null where there is none.
std::string levelJson(float db) {
  // isfinite rejects NaN and both infinities, which have no JSON spelling, so all three become
  // null.
  if (!std::isfinite(db)) return "null";
  return fixed(db, 2);
}

// right=true right-aligns, so pad("12", 5, true) gives "   12". A string already as wide or wider
// comes back uncut, so an overlong value widens its row instead of losing characters.
std::string pad(const std::string& s, std::size_t width, bool right) {
  if (s.size() >= width) return s;
  const std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

// firstFrame counts from 0 and is turned into double before the multiply; with 16 ms frames,
// firstFrame 125 and frames 125 give 2.000 to 4.000 s.
double blockStart(const BlockReport& b) { return static_cast<double>(b.firstFrame) * kFrameSeconds; }
double blockEnd(const BlockReport& b) {
  return static_cast<double>(b.firstFrame + b.frames) * kFrameSeconds;
}

// A block's per-frame 0/1 series as a JSON string of '0' and '1'.
std::string frameString(const std::vector<int32_t>& series) {
  // Any nonzero value counts as '1', one character per frame; an empty series gives "".
  std::string s = "\"";
  for (int32_t v : series) s += v != 0 ? '1' : '0';
  return s + "\"";
}

}  // namespace

std::string levelText(float db) {
  // NaN is tested first because isinf is false for NaN; only NaN prints as "-".
  if (std::isnan(db)) return "-";
  // Positive infinity prints as "inf", negative as "-inf".
  if (std::isinf(db)) return db < 0 ? "-inf" : "inf";
  return fixed(db, 1);
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Bytes are compared unsigned because char may be signed, and then bytes of UTF-8 sequences
    // would be negative and fall under the 0x20 test.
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

std::string rttmFileId(const std::string& file) {
  // The name "-" stands for standard input.
  if (file == "-") return "stdin";
  // The extension stays: a.flac and a.ogg are different recordings.
  std::string id = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
  for (char& ch : id)
    if (std::isspace(static_cast<unsigned char>(ch))) ch = '_';
  // A path ending in '/' leaves nothing after the slash, and the id falls back to "audio".
  return id.empty() ? "audio" : id;
}

// The list is built once on the first call and returned by reference; makeReportWriter accepts the
// same four names.
const std::vector<std::string>& reportFormats() {
  static const std::vector<std::string> formats = {"table", "json", "csv", "rttm"};
  return formats;
}

namespace {

// A negative length is RunInfo's way of saying the length is unknown.
std::string lengthText(double seconds) { return seconds < 0 ? "length not known in advance" : fixed(seconds, 2) + " s"; }

// The number is right-aligned in 5 columns, the start in 10, the end in 7; the duration is left
// unpadded at the line's end.
void writeSegmentLine(std::ostream& out, std::size_t number, const Segment& s) {
  out << pad(std::to_string(number), 5, true) << pad(fixed(s.startSeconds(), 3), 10, true) << " s - "
      << pad(fixed(s.endSeconds(), 3), 7, true) << " s  (" << fixed(s.endSeconds() - s.startSeconds(), 3)
      << " s)\n";
}

// The readable table: a heading, a column header, one row per block as it
// completes; the segments after the last block.
class TableWriter : public ReportWriter {
 public:
  // Only a reference to out is kept, so the stream must outlive the writer.
  explicit TableWriter(std::ostream& out) : out_(out) {}

  void begin(const RunInfo& info) override {
    info_ = info;
    segments_.clear();
    // runs_ counts begin calls, so a second and later recording's table is set off by a blank
    // line.
    if (runs_++ > 0) out_ << "\n";
    out_ << info.file << ": " << lengthText(info.seconds) << ", models " << info.models << "\n"
         << "blocks of " << info.blockFrames << " frames (" << fixed(info.blockFrames * kFrameSeconds, 3)
         << " s), levels and class ratios over the last " << info.historyBlocks << " summarised blocks\n\n";
    // The leading-class column starts as wide as its header and grows to the longest class name,
    // so both header lines and every row align.
    leadWidth_ = 7;  // "leading"
    for (const std::string& n : info.classNames) leadWidth_ = std::max(leadWidth_, n.size());
    classWidth_.clear();
    // Each ratio column is at least 6 wide, and the +1 in the loops below adds a separating blank.
    for (const std::string& n : info.classNames) classWidth_.push_back(std::max<std::size_t>(6, n.size()));
    out_ << pad("block", 5, true) << pad("start", 8, true) << pad("end", 8, true) << pad("speech", 8, true)
         << pad("overall", 9, true) << pad("speech", 8, true) << pad("non-sp", 8, true) << "  "
         << pad("leading", leadWidth_, false);
    for (std::size_t k = 0; k < info.classNames.size(); ++k) out_ << pad(info.classNames[k], classWidth_[k] + 1, true);
    out_ << "\n"
         << pad("", 5, true) << pad("s", 8, true) << pad("s", 8, true) << pad("frames", 8, true)
         << pad("dBFS", 9, true) << pad("dBFS", 8, true) << pad("dBFS", 8, true) << "  " << pad("class", leadWidth_, false);
    for (std::size_t k = 0; k < info.classNames.size(); ++k) out_ << pad("ratio", classWidth_[k] + 1, true);
    out_ << "\n" << std::flush;
  }

  void block(const BlockReport& b, std::size_t index) override {
    // A negative lead means there is no leading class; the row then shows "-" for the class and
    // every ratio.
    const int lead = b.leadingClass();
    out_ << pad(std::to_string(index), 5, true) << pad(fixed(blockStart(b), 2), 8, true)
         << pad(fixed(blockEnd(b), 2), 8, true)
         << pad(std::to_string(b.speechFrames) + "/" + std::to_string(b.frames), 8, true)
         << pad(levelText(b.overallDbfs), 9, true) << pad(levelText(b.speechDbfs), 8, true)
         << pad(levelText(b.nonspeechDbfs), 8, true) << "  "
         << pad(lead < 0 ? "-" : info_.classNames[static_cast<std::size_t>(lead)], leadWidth_, false);
    // classRatios must have no more entries than classNames, since classWidth_ is indexed by the
    // same k.
    for (std::size_t k = 0; k < b.classRatios.size(); ++k)
      out_ << pad(lead >= 0 ? fixed(b.classRatios[k], 2) : "-", classWidth_[k] + 1, true);
    // Each row is flushed so the table appears block by block even when output is piped.
    out_ << "\n" << std::flush;
  }

  // Segments are few (one per phrase); they wait for the end of the table.
  void segment(const Segment& s) override { segments_.push_back(s); }

  void end(double seconds) override {
    out_ << "\n";
    // The total length is printed only when it was unknown at begin; otherwise the heading already
    // gave it.
    if (info_.seconds < 0) out_ << fixed(seconds, 2) << " s classified\n\n";
    // Gaps and lengths are shown in seconds: a merge gap of 25 frames prints as 0.40 s.
    out_ << "speech segments (" << (info_.segmentsFrom == "vad" ? "getFrameVad" : "speech frames")
         << " joined across gaps under " << fixed(info_.mergeGapFrames * kFrameSeconds, 2) << " s, at least "
         << fixed(info_.minSpeechFrames * kFrameSeconds, 2) << " s long): " << segments_.size() << "\n";
    for (std::size_t i = 0; i < segments_.size(); ++i) writeSegmentLine(out_, i + 1, segments_[i]);
    out_ << std::flush;
  }

 private:
  std::ostream& out_;
  RunInfo info_;
  std::vector<Segment> segments_;
  std::size_t leadWidth_ = 7;
  std::vector<std::size_t> classWidth_;
  int runs_ = 0;
};

// JSON lines: a "run" object per recording, a "block" object per block as it
// completes, a "segment" object per segment after the last block.
class JsonWriter : public ReportWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  // segments_ is cleared so a second recording does not repeat the first one's segments; the
  // header's seconds becomes null when the length is unknown.
  void begin(const RunInfo& info) override {
    info_ = info;
    segments_.clear();
    out_ << "{\"type\":\"run\",\"file\":" << jsonString(info.file) << ",\"models\":" << jsonString(info.models)
         << ",\"seconds\":" << (info.seconds < 0 ? std::string("null") : fixed(info.seconds, 3))
         << ",\"sample_rate\":8000,\"frame_seconds\":" << fixed(kFrameSeconds, 3)
         << ",\"block_frames\":" << info.blockFrames << ",\"history_blocks\":" << info.historyBlocks
         << ",\"segments_from\":" << jsonString(info.segmentsFrom)
         << ",\"merge_gap_frames\":" << info.mergeGapFrames << ",\"min_speech_frames\":" << info.minSpeechFrames
         << ",\"classes\":[";
    for (std::size_t k = 0; k < info.classNames.size(); ++k) out_ << (k ? "," : "") << jsonString(info.classNames[k]);
    out_ << "]}\n" << std::flush;
  }

  void block(const BlockReport& b, std::size_t index) override {
    // Times carry 3 decimals here and ratios 4, finer than the table's 2.
    out_ << "{\"type\":\"block\",\"block\":" << index << ",\"start\":" << fixed(blockStart(b), 3)
         << ",\"end\":" << fixed(blockEnd(b), 3) << ",\"frames\":" << b.frames
         << ",\"speech_frames\":" << b.speechFrames << ",\"overall_dbfs\":" << levelJson(b.overallDbfs)
         << ",\"speech_dbfs\":" << levelJson(b.speechDbfs) << ",\"nonspeech_dbfs\":" << levelJson(b.nonspeechDbfs)
         << ",\"class_ratios\":{";
    // Without a leading class the engine has too few non-speech frames for
    // ratios and reports 0 for every class: no value, as the table's "-".
    const int lead = b.leadingClass();
    for (std::size_t k = 0; k < b.classRatios.size(); ++k)
      out_ << (k ? "," : "") << jsonString(info_.classNames[k]) << ":"
           << (lead < 0 ? std::string("null") : fixed(b.classRatios[k], 4));
    // The speech and vad series go out as strings of '0' and '1', one character per frame.
    out_ << "},\"leading\":"
         << (lead < 0 ? "null" : jsonString(info_.classNames[static_cast<std::size_t>(lead)]))
         << ",\"speech\":" << frameString(b.speech) << ",\"vad\":" << frameString(b.vad) << "}\n"
         << std::flush;
  }

  void segment(const Segment& s) override { segments_.push_back(s); }

  // The seconds are not used; segments appear only here, after every block line of the recording.
  void end(double) override {
    for (const Segment& s : segments_)
      out_ << "{\"type\":\"segment\",\"start\":" << fixed(s.startSeconds(), 3) << ",\"end\":"
           << fixed(s.endSeconds(), 3) << ",\"first_frame\":" << s.firstFrame << ",\"end_frame\":" << s.endFrame
           << "}\n";
    out_ << std::flush;
  }

 private:
  std::ostream& out_;
  RunInfo info_;
  std::vector<Segment> segments_;
};

// CSV: one header line, then one line per segment of every recording.
class CsvWriter : public ReportWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}
  void begin(const RunInfo& info) override {
    // headed_ outlives each recording, so the header line is written once however many recordings
    // follow.
    if (!headed_) out_ << "file,start,end,duration\n";
    headed_ = true;
    file_ = csvField(info.file);
  }
  void block(const BlockReport&, std::size_t) override {}
  // Segments are written and flushed at once, since CSV has no block lines to wait for.
  void segment(const Segment& s) override {
    out_ << file_ << "," << fixed(s.startSeconds(), 3) << "," << fixed(s.endSeconds(), 3) << ","
         << fixed(s.endSeconds() - s.startSeconds(), 3) << "\n"
         << std::flush;
  }
  void end(double) override {}

 private:
  // Quoted when it holds a comma, a quote or a line end (RFC 4180).
  static std::string csvField(const std::string& s) {
    // Embedded quotes are doubled inside the quotes: a"b,c becomes "a""b,c".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  std::ostream& out_;
  std::string file_;
  bool headed_ = false;
};

// RTTM: "SPEAKER <file> 1 <start> <duration> <NA> <NA> speech <NA> <NA>" per segment.
class RttmWriter : public ReportWriter {
 public:
  explicit RttmWriter(std::ostream& out) : out_(out) {}
  // Recordings of one name in different folders (x/a.wav, y/a.wav) get "a.wav",
  // "a.wav-2", ...: each file id names one recording of the run.
  void begin(const RunInfo& info) override {
    // used_ lives as long as the writer: if an earlier recording took "a.wav-2", a second a.wav
    // finds both "a.wav" and "a.wav-2" taken and gets "a.wav-3".
    const std::string base = rttmFileId(info.file);
    id_ = base;
    for (int n = 2; !used_.insert(id_).second; ++n) id_ = base + "-" + std::to_string(n);
  }
  void block(const BlockReport&, std::size_t) override {}
  void segment(const Segment& s) override {
    // The channel is always 1; the duration is end minus start, so a segment from 1.200 to 3.456 s
    // writes "1.200 2.256".
    out_ << "SPEAKER " << id_ << " 1 " << fixed(s.startSeconds(), 3) << " "
         << fixed(s.endSeconds() - s.startSeconds(), 3) << " <NA> <NA> speech <NA> <NA>\n"
         << std::flush;
  }
  void end(double) override {}

 private:
  std::ostream& out_;
  std::string id_;
  std::set<std::string> used_;
};

}  // namespace

// Any other string, "table" or a misspelling alike, gets the table writer, so callers that want an
// error must check the name against reportFormats() first.
std::unique_ptr<ReportWriter> makeReportWriter(const std::string& format, std::ostream& out) {
  if (format == "json") return std::make_unique<JsonWriter>(out);
  if (format == "csv") return std::make_unique<CsvWriter>(out);
  if (format == "rttm") return std::make_unique<RttmWriter>(out);
  return std::make_unique<TableWriter>(out);
}

}  // namespace tarnel::tools
