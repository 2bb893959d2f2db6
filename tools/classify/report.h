// Text output of tarnel-classify, written as the classification goes: the
// per-block table or JSON lines (each block printed as soon as it is
// complete, the speech segments after the last block), or the speech
// segments alone as CSV or RTTM lines, each printed as soon as it is final.
#ifndef TARNEL_TOOLS_CLASSIFY_REPORT_H
#define TARNEL_TOOLS_CLASSIFY_REPORT_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "classify.h"

namespace tarnel::tools {

// What the reports say about one recording besides its classification.
struct RunInfo {
  std::string file;         // the audio file as given ("-": standard input)
  std::string models;       // the model directory as used
  double seconds = -1.0;    // length of the audio, when known (negative: not known yet)
  int mergeGapFrames = 0;   // the segments' joining gap
  int minSpeechFrames = 0;  // the segments' shortest length
  std::string segmentsFrom = "speech";  // the per-frame series joined: "speech" or "vad"
  std::vector<std::string> classNames;
  int blockFrames = 0;
  int historyBlocks = 0;
};

// The output formats: "table" and "json" report every block and then the
// segments; "csv" and "rttm" report the segments alone.
const std::vector<std::string>& reportFormats();

// One recording's report, or several in turn with the same writer.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  // A recording starts.
  virtual void begin(const RunInfo& info) = 0;
  // Block number index (from 1) is complete.
  virtual void block(const BlockReport& b, std::size_t index) = 0;
  // A speech segment is final.
  virtual void segment(const Segment& s) = 0;
  // The recording ended after seconds of audio at 8000 Hz.
  virtual void end(double seconds) = 0;
};

// A writer of format (one of reportFormats()) onto out.
std::unique_ptr<ReportWriter> makeReportWriter(const std::string& format, std::ostream& out);

// A level in dBFS for people: one decimal, "-" for none (NaN, the engine's
// -900) and "-inf" for a silent history.
std::string levelText(float db);

// s as a JSON string literal, quotes included.
std::string jsonString(const std::string& s);

// The file's name as an RTTM file identifier: the base name with its
// extension, blanks replaced by '_' ("stdin" for standard input). The RTTM
// report adds "-2", "-3", ... to a name that an earlier recording of the run
// already has.
std::string rttmFileId(const std::string& file);

}  // namespace tarnel::tools

#endif
