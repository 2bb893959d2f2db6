#include "Items.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace audio_source {

// Keys in the order written, "type" first, for people reading the items.
using json = nlohmann::ordered_json;

namespace {

// Class names come from model files and messages from file names, either of
// which may hold bytes that are not UTF-8: those are replaced, not refused.
std::string text(const json& item) { return item.dump(-1, ' ', false, json::error_handler_t::replace); }

// Levels and ratios to a hundredth: finer is below what the engine resolves,
// and the float's binary tail would only lengthen the text.
double hundredths(float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0; }

}  // namespace

std::string SpeechStartedItem(const ClassifierStreamSegment& segment) {
  return text(json{{"type", "speech_started"}, {"time", segment.startSeconds}});
}

std::string SpeechEndedItem(const ClassifierStreamSegment& segment) {
  return text(json{{"type", "speech_ended"}, {"time", segment.endSeconds}, {"start", segment.startSeconds}});
}

std::string BlockItem(const ClassifierStreamBlock& block, const std::vector<std::string>& classNames) {
  json item{{"type", "block"},
            {"start", block.startSeconds},
            {"end", block.endSeconds},
            {"frames", block.frames},
            {"speech_frames", block.speechFrames}};
  // JSON has no infinity: digital silence (minus infinity) is null.
  item["level_dbfs"] = std::isfinite(block.levelDbfs) ? json(hundredths(block.levelDbfs)) : json(nullptr);
  const bool named = block.leadingClass >= 0 && static_cast<std::size_t>(block.leadingClass) < classNames.size();
  item["background"] = named ? json(classNames[static_cast<std::size_t>(block.leadingClass)]) : json(nullptr);
  item["ratio"] = named ? json(hundredths(block.leadingRatio)) : json(nullptr);
  return text(item);
}

std::string EndItem(double seconds) { return text(json{{"type", "end"}, {"time", seconds}}); }

std::string ErrorItem(const std::string& message) {
  return text(json{{"type", "error"}, {"message", message}});
}

}  // namespace audio_source
