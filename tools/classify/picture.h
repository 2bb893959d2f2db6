// The picture of a classification, drawn with cairo into a PNG file: the
// waveform with the speech segments shaded and the leading background class
// of each block named above it, the per-frame voice activity, and the
// per-frame levels with the block reports' levels over time.
#ifndef TARNEL_TOOLS_CLASSIFY_PICTURE_H
#define TARNEL_TOOLS_CLASSIFY_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "classify.h"
#include "report.h"

namespace tarnel::tools {

constexpr int kDefaultPictureWidth = 1200;
constexpr int kDefaultPictureHeight = 720;
// Smallest picture the layout fits into, and a bound that keeps the image
// buffer sane (4 bytes per pixel).
constexpr int kMinPictureWidth = 480;
constexpr int kMinPictureHeight = 320;
constexpr int kMaxPictureSide = 8000;

// What the picture needs of a recording, gathered while it is classified so
// that the samples themselves need not be kept: per frame, the waveform's
// lowest and highest sample, the speech decision, getFrameVad and the level
// (16 bytes per 16 ms frame, about 3.6 MB per hour of audio), the blocks
// without their per-frame reads, and the segments. Only a run with --png
// gathers it; without it tarnel-classify's memory does not grow with the
// recording's length.
class PictureData {
 public:
  void begin(const RunInfo& info);
  void addSamples(const int16_t* pcm, std::size_t n);
  void addBlock(const BlockReport& b);
  void addSegment(const Segment& s) { segments.push_back(s); }

  Classification c;              // blocks without per-frame reads, and the per-frame series
  std::vector<int16_t> frameMin;  // per whole frame: lowest and highest sample
  std::vector<int16_t> frameMax;
  std::vector<Segment> segments;

 private:
  int16_t lo_ = 0, hi_ = 0;
  int fill_ = 0;
};

// Draws d into a width x height PNG at path.
// Returns false with a message in error when the file cannot be written.
bool writePicture(const std::string& path, int width, int height, const PictureData& d, const RunInfo& info,
                  std::string& error);

}  // namespace tarnel::tools

#endif
