/*
 * Turns the activation text into an Options value and finds the default model directory.
 * ParseOptions splits the text on ';', trims each pair, and sends each key to its own check:
 * numbers go through number(), which needs the whole value to be a decimal inside a fixed range,
 * and input values go through inputOf(), which sets the input kind together with its path,
 * descriptor or device. The capture rate is settled only after every pair is read, so "rate" may
 * come before or after "input".
 */
#include "Options.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>

namespace audio_source {
namespace {

// A value made only of blanks trims to an empty string, which the number and input checks then
// refuse.
std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A whole decimal number in [low, high].
bool number(const std::string& key, const std::string& text, long low, long high, long& out,
            std::string& error) {
  // from_chars must use up the whole text: "12a" stops at 'a', and "" or "+5" fail outright, so
  // each is refused like an out-of-range value; a value too big for long fails through ec.
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, out);
  if (ec != std::errc() || at != end || out < low || out > high) {
    error = "parameter " + key + "='" + text + "': a whole number from " + std::to_string(low) + " to " +
            std::to_string(high) + " is expected";
    return false;
  }
  return true;
}

bool inputOf(const std::string& value, Options& options, std::string& error) {
  // rfind from position 0 only matches at the start, so this is a starts-with test.
  const auto starts = [&](const char* prefix) { return value.rfind(prefix, 0) == 0; };
  // The size check refuses a bare "file:" with no path, which falls through to the error below.
  if (starts("file:") && value.size() > 5) {
    options.input = Options::Input::File;
    options.path = value.substr(5);
    return true;
  }
  if (value == "stdin") {
    options.input = Options::Input::Descriptor;
    options.fd = 0;
    return true;
  }
  if (starts("fd:")) {
    long fd = 0;
    options.input = Options::Input::Descriptor;
    if (!number("input", value.substr(3), 0, 1 << 30, fd, error)) return false;
    options.fd = static_cast<int>(fd);
    return true;
  }
  // "capture" alone keeps the request's own device; a bare "capture:" is refused like an unknown
  // form.
  if (value == "capture" || (starts("capture:") && value.size() > 8)) {
    options.input = Options::Input::Capture;
    if (value.size() > 8) options.capture.device = value.substr(8);
    return true;
  }
  error = "parameter input='" + value + "': file:PATH, stdin, fd:N or capture[:DEVICE] is expected";
  return false;
}

}  // namespace

bool ParseOptions(const std::string& text, Options& options, std::string& error) {
  bool haveInput = false;
  bool haveRate = false;
  std::size_t pos = 0;
  // Using <= also reads the segment after the last ';', so "input=stdin" with no trailing ';'
  // still counts; pos = end + 1 then passes size() and ends the loop. Empty segments such as ";;"
  // are skipped, and a key given twice keeps its last value.
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (pair.empty()) continue;
    // Only the first '=' splits, so a value such as alsa_config text may hold further '=' signs.
    const std::size_t eq = pair.find('=');
    const std::string key = trim(pair.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : trim(pair.substr(eq + 1));
    if (eq == std::string::npos) {
      error = "parameter '" + key + "' has no value (key=value is expected)";
      return false;
    }
    long n = 0;
    if (key == "input") {
      if (!inputOf(value, options, error)) return false;
      haveInput = true;
    } else if (key == "rate") {
      // The classifier's own limits (1 kHz to 1 MHz).
      if (!number(key, value, 1000, 1000000, n, error)) return false;
      options.rate = static_cast<int>(n);
      haveRate = true;
    } else if (key == "alsa_config") {
      options.capture.config = value;
    } else if (key == "models") {
      options.models = value;
    } else if (key == "block_frames") {
      if (!number(key, value, 1, 3000, n, error)) return false;
      options.stream.blockFrames = static_cast<int32_t>(n);
    } else if (key == "history") {
      if (!number(key, value, 1, 3000, n, error)) return false;
      options.stream.historyBlocks = static_cast<int32_t>(n);
    } else if (key == "merge_gap_ms") {
      if (!number(key, value, 0, 60000, n, error)) return false;
      options.stream.mergeGapMs = static_cast<int32_t>(n);
    } else if (key == "min_speech_ms") {
      if (!number(key, value, 0, 60000, n, error)) return false;
      options.stream.minSpeechMs = static_cast<int32_t>(n);
    } else if (key == "every") {
      if (!number(key, value, 1, 1000000, n, error)) return false;
      options.every = static_cast<int>(n);
    } else if (key == "realtime") {
      if (!number(key, value, 0, 1, n, error)) return false;
      options.realtime = n != 0;
    } else {
      error = "unknown parameter '" + key + "'";
      return false;
    }
  }
  if (!haveInput) {
    error = "parameter input is missing (file:PATH, stdin, fd:N or capture[:DEVICE])";
    return false;
  }
  // For a capture, an explicit rate goes to the device, else 16000; options.rate itself keeps 8000
  // unless given.
  if (options.input == Options::Input::Capture) {
    // A capture asks the device for 16 kHz unless told otherwise: enough for
    // the classifier's 4 kHz band, and what most devices offer.
    options.capture.rate = haveRate ? options.rate : 16000;
  }
  return true;
}

std::string DefaultModelDirectory() {
  Dl_info info{};
  // dladdr on a function of this library yields the path of the library file, so the installed
  // directory is found relative to wherever the plug-in was loaded from.
  if (dladdr(reinterpret_cast<void*>(&DefaultModelDirectory), &info) != 0 && info.dli_fname) {
    const std::filesystem::path installed =
        (std::filesystem::path(info.dli_fname).parent_path() / AUDIO_SOURCE_INSTALLED_MODELS_DIR)
            .lexically_normal();
    struct stat st {};
    // The installed tree counts only when this model list exists as a regular file there.
    if (stat((installed / "configModels_16s.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      std::string dir = installed.string();
      // A trailing '/' lets callers append file names directly.
      if (dir.back() != '/') dir += '/';
      return dir;
    }
  }
  return AUDIO_SOURCE_DEMO_MODELS_DIR;
}

}  // namespace audio_source
