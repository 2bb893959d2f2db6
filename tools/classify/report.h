// Text output of tarnel-classify: the per-block table, JSON lines and the
// speech segments.
#ifndef TARNEL_TOOLS_CLASSIFY_REPORT_H
#define TARNEL_TOOLS_CLASSIFY_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "classify.h"

namespace tarnel::tools {

// What the reports say about the run besides the classification.
struct RunInfo {
  std::string file;        // the audio file as given
  std::string models;      // the model directory as used
  double seconds = 0.0;    // length of the audio at 8000 Hz
  int mergeGapFrames = 0;  // the segments' joining gap
  int minSpeechFrames = 0; // the segments' shortest length
  std::string segmentsFrom = "speech";  // the per-frame series joined: "speech" or "vad"
};

// A level for people: one decimal, "-" for none (the engine's -900) and "-inf"
// for a silent history.
std::string levelText(float db);

// The readable table: a heading line, a column header, one row per block; then
// the segments as writeSegments prints them.
void writeTable(std::ostream& out, const RunInfo& info, const Classification& c,
                const std::vector<Segment>& segments);

// The speech segments, one line each, with start, end and length in seconds.
void writeSegments(std::ostream& out, const RunInfo& info, const std::vector<Segment>& segments);

// JSON lines: one "run" object, one "block" object per block, one "segment"
// object per segment. Levels without a value (-900 or minus infinity) are null.
void writeJsonLines(std::ostream& out, const RunInfo& info, const Classification& c,
                    const std::vector<Segment>& segments);

// s as a JSON string literal, quotes included.
std::string jsonString(const std::string& s);

}  // namespace tarnel::tools

#endif
