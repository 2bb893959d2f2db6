// Audio file input and output for the command-line tools. Everything the
// classifier consumes is 8000 Hz mono int16, so reading converts any file
// libsndfile can read (any rate, any channel count), or headerless PCM, to
// exactly that.
#ifndef TARNEL_TOOLS_AUDIO_IO_H
#define TARNEL_TOOLS_AUDIO_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::tools {

// Sampling rate of the classifier's input, Hz.
constexpr int kClassifierRate = 8000;

// Sampling rates the readers take. Below 1000 Hz nothing the classifier
// listens for survives, and a header claiming 1 Hz would turn a small file
// into days of audio at 8000 Hz; above 1 MHz no recording equipment writes.
constexpr int kMinInputRate = 1000;
constexpr int kMaxInputRate = 1000000;

// The layout of headerless PCM: sample format, rate and channel count.
// format is one of rawPcmFormats(): s8, u8, s16le, s16be, s24le, s24be,
// s32le, s32be, f32le, f32be, f64le, f64be (signed or unsigned integers,
// float, little- or big-endian).
struct RawPcm {
  std::string format = "s16le";
  int rate = kClassifierRate;
  int channels = 1;
};
const std::vector<std::string>& rawPcmFormats();

// Reads audio in pieces and hands it out as mono int16 at one rate: libsndfile
// decodes (any format it knows, or headerless PCM), the channels are averaged,
// libsoxr resamples (high quality, streaming; skipped at the target rate) and
// the result is rounded and saturated to int16. Memory stays the same
// whatever the length of the input.
// Float samples get a defined conversion: NaN becomes 0, infinities full
// scale, and everything is clamped to [-1, 1] (full scale) before resampling,
// so one bad sample cannot spread through the resampler's filter.
// One thread at a time.
class AudioReader {
 public:
  AudioReader();
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  // Opens path ("-": standard input) for output at rate Hz; with raw, reads
  // headerless PCM of that layout. False with a one-line message naming the
  // file when it cannot be read, is not audio or has a rate outside
  // [kMinInputRate, kMaxInputRate].
  bool open(const std::string& path, int rate, const RawPcm* raw, std::string& error);

  // Up to n samples into out; returns how many (0: the end). On a read error
  // returns 0 and puts a message into error (which is empty otherwise).
  std::size_t read(int16_t* out, std::size_t n, std::string& error);

  // The input's length in seconds when its header says so, else a negative
  // number (standard input, some headerless streams).
  double seconds() const;

 private:
  struct State;
  State* s_ = nullptr;
};

// Reads the whole file at path with an AudioReader at rate Hz.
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
