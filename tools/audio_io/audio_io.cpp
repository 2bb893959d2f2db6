// Reading goes file -> float frames (libsndfile, normalised so that int16 data
// becomes value / 32768) -> sanitised channel mean -> libClassifier's resampler
// (libsoxr; the streaming API converts through the same one) -> int16, one
// chunk at a time, so memory does not grow with the length of the recording.
#include "audio_io/audio_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "classifier/resampler.h"

namespace tarnel::tools {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct ResamplerDeleter {
  void operator()(ClassifierResampler* r) const { classifierResamplerFree(r); }
};
using ResamplerHandle = std::unique_ptr<ClassifierResampler, ResamplerDeleter>;

// A float sample made safe for the channel mean: NaN is silence, infinities
// and anything beyond full scale are full scale (as the resampler takes them).
float sanitize(float v) {
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

constexpr sf_count_t kChunkFrames = 4096;

// Standard input held in memory, served to libsndfile through its virtual I/O
// as a file that can seek: for formats whose decoder seeks (FLAC) when the
// input is a pipe.
struct MemoryInput {
  std::vector<char> bytes;
  sf_count_t at = 0;

  static MemoryInput& of(void* user) { return *static_cast<MemoryInput*>(user); }
  static sf_count_t length(void* user) { return static_cast<sf_count_t>(of(user).bytes.size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    MemoryInput& m = of(user);
    const sf_count_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? length(user) : 0;
    if (offset < -base || base + offset > length(user)) return -1;
    m.at = base + offset;
    return m.at;
  }
  static sf_count_t read(void* out, sf_count_t count, void* user) {
    MemoryInput& m = of(user);
    const sf_count_t n = std::clamp<sf_count_t>(length(user) - m.at, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(out, m.bytes.data() + m.at, static_cast<std::size_t>(n));
    m.at += n;
    return n;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return of(user).at; }
};

constexpr std::size_t kSniffBytes = 12;  // "RIFF", the length, "WAVE"

// Whether a stream that starts with head (at least the first 12 bytes, fewer
// only when that is all there is) decodes from a pipe. libsndfile reads WAV,
// Ogg and MP3 front to back, so they are classified as they arrive (a live
// recording through a pipe); anything else may need to seek (FLAC does), so
// it is read whole into memory first.
bool streamsFromPipe(const std::string& head) {
  const auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return head.size() >= at + magic.size() && head.compare(at, magic.size(), magic) == 0;
  };
  const bool wav = (starts("RIFF") || starts("RIFX") || starts("RF64")) && starts("WAVE", 8);
  const bool mpegFrame = head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
                         (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;
  return wav || starts("OggS") || starts("ID3") || mpegFrame;
}

// The first bytes of the pipe on fd, without taking them out of it: tee(2)
// copies them into a pipe of our own. Waits until want bytes have arrived or
// the writer has closed its end with fewer. False when fd is not a pipe.
bool peekPipe(int fd, std::size_t want, std::string& head) {
  int copy[2];
  if (pipe(copy) != 0) return false;
  bool ok = true;
  for (;;) {
    // tee waits while the pipe is empty and returns 0 once it is empty for
    // good; otherwise it copies what the pipe holds now, from its start.
    const ssize_t n = tee(fd, copy[1], want, 0);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    head.assign(static_cast<std::size_t>(n), '\0');
    if (::read(copy[0], head.data(), head.size()) != n) {
      ok = false;
      break;
    }
    if (head.size() >= want) break;
    // A short start: all there is once the writer has gone (a hang-up),
    // else more is on its way.
    pollfd end{fd, POLLIN, 0};
    if (poll(&end, 1, 0) > 0 && (end.revents & POLLHUP) != 0) break;
    usleep(5000);
  }
  close(copy[0]);
  close(copy[1]);
  return ok;
}

// Reads all of fd into bytes. False with errno set on a read error.
bool readAll(int fd, std::vector<char>& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

struct RawLayout {
  const char* name;
  int format;  // libsndfile subtype and byte order
};
constexpr RawLayout kRawLayouts[] = {
    {"s8", SF_FORMAT_PCM_S8},
    {"u8", SF_FORMAT_PCM_U8},
    {"s16le", SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
    {"s16be", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
    {"s24le", SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE},
    {"s24be", SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
    {"s32le", SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE},
    {"s32be", SF_FORMAT_PCM_32 | SF_ENDIAN_BIG},
    {"f32le", SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},
    {"f32be", SF_FORMAT_FLOAT | SF_ENDIAN_BIG},
    {"f64le", SF_FORMAT_DOUBLE | SF_ENDIAN_LITTLE},
    {"f64be", SF_FORMAT_DOUBLE | SF_ENDIAN_BIG},
};

}  // namespace

const std::vector<std::string>& rawPcmFormats() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const RawLayout& l : kRawLayouts) n.emplace_back(l.name);
    return n;
  }();
  return names;
}

struct AudioReader::State {
  std::string path;
  SF_INFO info{};
  std::unique_ptr<MemoryInput> memory;  // standard input read whole; outlives file
  SndfileHandle file;
  ResamplerHandle resampler;  // also at the target rate: converts to int16
  std::size_t channels = 1;
  std::vector<float> interleaved;
  std::vector<float> mono;
  // Converted samples not yet handed out: pending[next, end).
  std::vector<int16_t> pending;
  std::size_t next = 0;
  bool inputDone = false;
  bool flushed = false;

  // Decodes, mixes and resamples the next chunk into pending. False on an
  // error (message in error); at the end of everything, leaves pending empty.
  bool refill(std::string& error) {
    pending.clear();
    next = 0;
    while (pending.empty() && !flushed) {
      if (!inputDone) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), kChunkFrames);
        if (got <= 0) {
          inputDone = true;
          if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
            error = "error while reading '" + path + "': " + sf_strerror(file.get());
            return false;
          }
          continue;
        }
        for (sf_count_t i = 0; i < got; ++i) {
          // Mean of the channels; for one channel the value passes through exactly.
          float sum = 0.0f;
          for (std::size_t c = 0; c < channels; ++c)
            sum += sanitize(interleaved[static_cast<std::size_t>(i) * channels + c]);
          mono[static_cast<std::size_t>(i)] = channels == 1 ? sum : sum / static_cast<float>(channels);
        }
        if (!resample(mono.data(), static_cast<std::size_t>(got), error)) return false;
      } else {
        // nullptr flushes the resampler's tail; it is empty when nothing comes.
        const std::size_t before = pending.size();
        if (!resample(nullptr, 0, error)) return false;
        if (pending.size() == before) flushed = true;
      }
    }
    return true;
  }

  // n samples at in (null: the resampler's tail) onto pending.
  bool resample(const float* in, std::size_t n, std::string& error) {
    const int16_t* pcm = nullptr;
    std::size_t produced = 0;
    if (classifierResamplerProcess(resampler.get(), in, n, &pcm, &produced) != 0) {
      error = "cannot resample '" + path + "'";
      return false;
    }
    pending.insert(pending.end(), pcm, pcm + produced);
    return true;
  }
};

AudioReader::AudioReader() : s_(new State) {}
AudioReader::~AudioReader() { delete s_; }

bool AudioReader::open(const std::string& path, int rate, const RawPcm* raw, std::string& error) {
  delete s_;
  s_ = new State;
  State& s = *s_;
  s.path = path;
  if (rate <= 0) {
    error = "invalid target rate " + std::to_string(rate);
    return false;
  }
  if (raw != nullptr) {
    const auto layout = std::find_if(std::begin(kRawLayouts), std::end(kRawLayouts),
                                     [&](const RawLayout& l) { return raw->format == l.name; });
    if (layout == std::end(kRawLayouts)) {
      error = "unknown raw PCM format '" + raw->format + "'";
      return false;
    }
    s.info.format = SF_FORMAT_RAW | layout->format;
    s.info.samplerate = raw->rate;
    s.info.channels = raw->channels;
  }
  const std::string name = path == "-" ? "standard input" : "'" + path + "'";
  if (path == "-") {
    // A pipe cannot seek. What decodes front to back is read as it arrives;
    // anything else is read whole into memory and decoded from there.
    std::string head;
    struct stat in {};
    const bool pipeInput = fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode);
    if (raw == nullptr && pipeInput && peekPipe(STDIN_FILENO, kSniffBytes, head) && !streamsFromPipe(head)) {
      s.memory = std::make_unique<MemoryInput>();
      if (!readAll(STDIN_FILENO, s.memory->bytes)) {
        error = std::string("cannot read standard input: ") + std::strerror(errno);
        return false;
      }
      SF_VIRTUAL_IO io{MemoryInput::length, MemoryInput::seek, MemoryInput::read, MemoryInput::write,
                       MemoryInput::tell};
      s.file.reset(sf_open_virtual(&io, SFM_READ, &s.info, s.memory.get()));
    } else {
      s.file.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &s.info, 0));
    }
  } else {
    s.file.reset(sf_open(path.c_str(), SFM_READ, &s.info));
  }
  if (!s.file) {
    error = "cannot read audio " + std::string(path == "-" ? "from " : "file ") + name + ": " +
            sf_strerror(nullptr);
    return false;
  }
  if (s.info.channels < 1 || s.info.samplerate < 1) {
    error = "audio " + name + " has no channels or no sampling rate";
    return false;
  }
  if (s.info.samplerate < kMinInputRate || s.info.samplerate > kMaxInputRate) {
    error = "audio " + name + " is at " + std::to_string(s.info.samplerate) + " Hz; the tools take " +
            std::to_string(kMinInputRate) + " to " + std::to_string(kMaxInputRate) + " Hz";
    return false;
  }
  if (s.info.frames == 0) {
    error = "audio file " + name + " holds no audio";
    return false;
  }
  {
    char message[256];
    ClassifierResampler* r = nullptr;
    if (classifierResamplerOpen(&r, s.info.samplerate, rate, message, sizeof message) != 0) {
      error = "cannot resample " + name + ": " + message;
      return false;
    }
    s.resampler.reset(r);
  }
  s.channels = static_cast<std::size_t>(s.info.channels);
  s.interleaved.resize(static_cast<std::size_t>(kChunkFrames) * s.channels);
  s.mono.resize(static_cast<std::size_t>(kChunkFrames));
  return true;
}

std::size_t AudioReader::read(int16_t* out, std::size_t n, std::string& error) {
  error.clear();
  std::size_t done = 0;
  while (done < n) {
    if (s_->next == s_->pending.size()) {
      if (!s_->file || !s_->refill(error)) return 0;
      if (s_->pending.empty()) break;
    }
    const std::size_t take = std::min(n - done, s_->pending.size() - s_->next);
    std::copy_n(s_->pending.begin() + static_cast<std::ptrdiff_t>(s_->next), take, out + done);
    s_->next += take;
    done += take;
  }
  return done;
}

double AudioReader::seconds() const {
  // libsndfile reports a huge count for streams it cannot size.
  if (!s_->file || s_->info.frames <= 0 || s_->info.frames >= SF_COUNT_MAX / 2) return -1.0;
  return static_cast<double>(s_->info.frames) / s_->info.samplerate;
}

bool loadAudioMono(const std::string& path, int rate, std::vector<int16_t>& out, std::string& error) {
  out.clear();
  AudioReader reader;
  if (!reader.open(path, rate, nullptr, error)) return false;
  std::vector<int16_t> chunk(16384);
  for (;;) {
    const std::size_t got = reader.read(chunk.data(), chunk.size(), error);
    if (!error.empty()) {
      out.clear();
      return false;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (out.empty()) {
    error = "audio file '" + path + "' holds no audio";
    return false;
  }
  return true;
}

bool writeWav16(const std::string& path, const int16_t* samples, std::size_t n, int rate,
                std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    error = "cannot write audio file '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t written = sf_write_short(file.get(), samples, static_cast<sf_count_t>(n));
  if (written != static_cast<sf_count_t>(n)) {
    error = "short write to '" + path + "': " + sf_strerror(file.get());
    return false;
  }
  return true;
}

bool expandAudioArguments(const std::vector<std::string>& args, std::vector<std::string>& files,
                          std::string& error) {
  for (const std::string& a : args) {
    if (a.empty() || a[0] != '@') {
      files.push_back(a);
      continue;
    }
    const std::filesystem::path list = a.substr(1);
    std::ifstream in(list);
    if (!in) {
      error = "cannot read audio list '" + list.string() + "'";
      return false;
    }
    std::string line;
    while (std::getline(in, line)) {
      const auto first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      const auto last = line.find_last_not_of(" \t\r");
      std::filesystem::path p = line.substr(first, last - first + 1);
      if (p.is_relative()) p = list.parent_path() / p;
      files.push_back(p.string());
    }
  }
  return true;
}

double frameMeanSquare(const int16_t* frame) {
  double s = 0.0;
  for (int i = 0; i < kLabelFrameLen; ++i) s += static_cast<double>(frame[i]) * frame[i];
  return s / kLabelFrameLen;
}

std::vector<bool> speechLabels(const std::vector<int16_t>& clean, double floorDb) {
  const std::size_t frames = clean.size() / kLabelFrameLen;
  std::vector<double> ms(frames);
  double peak = 0.0;
  for (std::size_t f = 0; f < frames; ++f) {
    ms[f] = frameMeanSquare(clean.data() + f * kLabelFrameLen);
    peak = std::max(peak, ms[f]);
  }
  const double floor = peak * std::pow(10.0, -floorDb / 10.0);
  std::vector<bool> labels(frames);
  for (std::size_t f = 0; f < frames; ++f) labels[f] = peak > 0.0 && ms[f] > floor;
  return labels;
}

}  // namespace tarnel::tools
