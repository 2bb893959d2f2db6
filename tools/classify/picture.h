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

// Draws pcm (8000 Hz) with c and segments into a width x height PNG at path.
// Returns false with a message in error when the file cannot be written.
bool writePicture(const std::string& path, int width, int height, const std::vector<int16_t>& pcm,
                  const RunInfo& info, const Classification& c, const std::vector<Segment>& segments,
                  std::string& error);

}  // namespace tarnel::tools

#endif
