// Audio file input and output for the command-line tools. Everything the
// classifier consumes is 8000 Hz mono int16, so loading converts any file
// libsndfile can read (any rate, any channel count) to exactly that.
#ifndef TARNEL_TOOLS_AUDIO_IO_H
#define TARNEL_TOOLS_AUDIO_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::tools {

// Sampling rate of the classifier's input, Hz.
constexpr int kClassifierRate = 8000;

// Reads the whole file at path, averages its channels into one, resamples it to
// rate Hz with libsoxr (high quality; skipped when the file already has that
// rate) and converts to int16 PCM, rounding and saturating.
// A 16-bit mono file at the target rate comes back sample for sample.
// On failure (unreadable, not audio, no frames) returns false, leaves out empty
// and puts a one-line message naming the file into error.
bool loadAudioMono(const std::string& path, int rate, std::vector<int16_t>& out,
                   std::string& error);

// loadAudioMono at the classifier's rate.
inline bool loadAudio8k(const std::string& path, std::vector<int16_t>& out, std::string& error) {
  return loadAudioMono(path, kClassifierRate, out, error);
}

// Writes n mono int16 samples as a 16-bit PCM WAV file at rate Hz.
// Returns false with a message in error when the file cannot be written.
bool writeWav16(const std::string& path, const int16_t* samples, std::size_t n, int rate,
                std::string& error);

// Expands audio arguments: "@list" stands for the files named in list, one per
// line (blank lines and lines starting with '#' skipped, relative names taken
// from the list's directory); anything else is a file name. Appends to files;
// false with a message when a list cannot be read.
bool expandAudioArguments(const std::vector<std::string>& args, std::vector<std::string>& files,
                          std::string& error);

// Frames the classifier works in: 128 samples, 16 ms at 8000 Hz.
constexpr int kLabelFrameLen = 128;

// Mean square of the kLabelFrameLen samples at frame.
double frameMeanSquare(const int16_t* frame);

// Per-frame speech labels of a clean speech signal (frames of kLabelFrameLen
// samples): a frame is speech when its mean square is above 10^(-floorDb/10)
// times that of the loudest frame. Pauses in synthetic speech are (near)
// digital silence, so the floor only has to sit above the quiet tails of words.
std::vector<bool> speechLabels(const std::vector<int16_t>& clean, double floorDb = 40.0);

}  // namespace tarnel::tools

#endif
