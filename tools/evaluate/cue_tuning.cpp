// Replaying and tuning the level cue (see cue_tuning.h).
#include "cue_tuning.h"

#include <algorithm>
#include <cstdint>

namespace tarnel::tools {
namespace {

constexpr std::size_t kFrameLen = 128;

struct Counts {
  std::size_t speechRight = 0, speech = 0, otherRight = 0, other = 0;
  double accuracy() const {
    const std::size_t all = speech + other;
    return all == 0 ? 0.0 : static_cast<double>(speechRight + otherRight) / static_cast<double>(all);
  }
  double balanced() const {
    const double r = speech == 0 ? 0.0 : static_cast<double>(speechRight) / static_cast<double>(speech);
    const double n = other == 0 ? 0.0 : static_cast<double>(otherRight) / static_cast<double>(other);
    return 0.5 * (r + n);
  }
};

// Frames right and wrong over all streams for one threshold and cue setting.
Counts countDecisions(const std::vector<CueStream>& streams, int32_t threshold, const LevelCueSettings& s) {
  Counts c;
  for (const CueStream& stream : streams) {
    const std::vector<bool> said = cueDecisions(stream, threshold, s);
    for (std::size_t f = 0; f < said.size(); ++f) {
      if (stream.labels[f]) {
        ++c.speech;
        c.speechRight += said[f];
      } else {
        ++c.other;
        c.otherRight += !said[f];
      }
    }
  }
  return c;
}

}  // namespace

std::vector<int32_t> frameLevels(const std::vector<int16_t>& pcm) {
  std::vector<int32_t> levels;
  for (std::size_t f = 0; f + kFrameLen <= pcm.size(); f += kFrameLen) {
    levels.push_back(levelCueFrameLevelQ8(pcm.data() + f, static_cast<int32_t>(kFrameLen)));
  }
  return levels;
}

std::vector<bool> cueDecisions(const CueStream& stream, int32_t threshold, const LevelCueSettings& s) {
  const std::size_t n = std::min(stream.llr.size(), stream.level.size());
  std::vector<bool> said(n);
  if (s.enabled == 0) {
    for (std::size_t f = 0; f < n; ++f) said[f] = stream.llr[f] > threshold;
    return said;
  }
  LevelCue cue;
  levelCueInit(&cue, &s, static_cast<int32_t>(kFrameLen));
  for (std::size_t f = 0; f < n; ++f) {
    said[f] = levelCueStepRatio(&cue, stream.level[f], stream.llr[f], threshold) != 0;
  }
  return said;
}

CueChoice chooseCue(const std::vector<CueStream>& streams, int32_t baseThreshold, TuneFor criterion) {
  // Coordinate ascent: each setting in turn takes the value of its list that
  // scores best with the others held, until a whole round changes nothing;
  // from two starts, the typical level unused and used. A setting keeps its
  // value on a tie, and the lists run from the mildest value up, so of equal
  // scores the first found stays.
  // The speech threshold stays baseThreshold: the gate only takes frames away
  // and the hangover only adds them after speech. A threshold lowered for the
  // gate's sake scored a point more on the tuning split but let in the onsets
  // of beeps and the noise before a sentence, which the ratio rejects.
  // From 3 dB up first: the frames of a steady noise spread about +-1 dB
  // around its level, and a smaller margin lets them through wherever the
  // ratio says speech. The margins under 3 dB come last, for the level weight:
  // with it they score about three points more, because speech at 0 to 5 dB
  // SNR lies within 3 dB of the floor; the typical level keeps the band-pass
  // filter's tail after a sentence out, and the start margin the ratio's
  // swings while the filters start from zero.
  const std::vector<float> margins = {3, 4, 5, 6, 8, 10, 12, 2, 1, 0};
  const std::vector<float> rises = {0.5f, 1, 1.5f, 2, 3, 4, 6, 9, 12};
  // No lower than 2 dB under the typical level, and that level averaged over
  // 2 s at most: a lower margin or a longer average, and the band-pass
  // filter's tail after a sentence in a steady noise 10 to 15 dB down passes
  // for up to a second, which frame accuracy weighs as a handful of frames but
  // which ends every speech segment that much late.
  const std::vector<float> typicalMargins = {-2, 0, 2, 4, 6};
  const std::vector<float> typicalTimes = {1, 2};
  const std::vector<float> floors = {-90, -85, -80, -75, -70};
  const std::vector<float> hangovers = {0, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48};
  // The hangover is armed by about a syllable's nucleus (96 ms and more) of
  // passing frames: the onsets of beeps and clicks pass for a few frames, and
  // armed by them the hangover would fill the gaps between beeps.
  const std::vector<float> hangoverAfters = {6, 8, 12};
  // The level weight: 0 leaves it off. Its scale is nats per dB: the ratios of
  // speech and of noise lie a few nats apart, and a frame 10 dB over the
  // floor moves by a nat at 0.1.
  const std::vector<float> weights = {0, 0.02f, 0.05f, 0.07f, 0.1f, 0.13f, 0.15f, 0.2f, 0.3f};
  const std::vector<float> weightOffsets = {0, 2, 4, 6, 8, 10, 12};
  const std::vector<float> weightCaps = {30, 20, 15, 10};
  // The hangover's hold, -100 dB (kNoHold) leaving it off: a pause after a
  // word that falls to the floor or far below the typical level ends the
  // hangover's speech, a quiet stretch of the word itself does not.
  constexpr float kNoHold = -100;
  const std::vector<float> holdMargins = {kNoHold, 0, 1, 2, 3, 4, 6};
  const std::vector<float> holdTypicalMargins = {kNoHold, -15, -12, -9, -6, -3};
  // The start margin, kNoStart leaving it off; every stream's start counts,
  // the backgrounds alone included, where the ratio swings for a second.
  constexpr float kNoStart = -1;
  const std::vector<float> startMargins = {kNoStart, 2, 3, 4, 6};
  const std::vector<float> startTimes = {0.5f, 1, 1.5f, 2, 3, 4};

  struct Point {
    LevelCueSettings s{};
  };
  auto score = [&](const Point& p, Counts& c) {
    c = countDecisions(streams, baseThreshold, p.s);
    return criterion == TuneFor::kAccuracy ? c.accuracy() : c.balanced();
  };

  CueChoice best;
  double bestScore = -1.0;
  for (int start = 0; start < 4; ++start) {
    const int typicalOn = start & 1;
    const float startWeight = (start & 2) != 0 ? 0.1f : 0.0f;
    Point p;
    levelCueSettingsDefaults(&p.s);
    p.s.enabled = 1;
    p.s.margin = 3;
    p.s.hangover = 8;
    p.s.hangoverAfter = 6;
    p.s.typicalOn = typicalOn;
    p.s.typicalMargin = -2;
    p.s.typicalTime = 2;
    p.s.weight = startWeight;
    p.s.weightOn = startWeight > 0 ? 1 : 0;
    p.s.holdMargin = kNoHold;
    p.s.holdTypicalMargin = kNoHold;
    p.s.startMargin = kNoStart;
    // The flags follow the values: a weight of 0, a hold margin of kNoHold and
    // a start margin of kNoStart leave the parts off.
    const auto settle = [&]() {
      p.s.startOn = p.s.startMargin >= 0 ? 1 : 0;
      p.s.weightOn = p.s.weight > 0 ? 1 : 0;
      p.s.holdTypicalOn = p.s.holdTypicalMargin > kNoHold ? 1 : 0;
      p.s.holdOn = p.s.holdMargin > kNoHold || p.s.holdTypicalOn != 0 ? 1 : 0;
    };
    Counts c;
    double current = score(p, c);
    // Each coordinate: its list and where it lives in the point.
    std::vector<std::pair<const std::vector<float>*, float*>> coords = {
        {&weights, &p.s.weight}, {&weightOffsets, &p.s.weightOffset}, {&weightCaps, &p.s.weightCap},
        {&margins, &p.s.margin}, {&rises, &p.s.rise},
        {&floors, &p.s.floorDbfs}};
    if (typicalOn != 0) {
      coords.push_back({&typicalMargins, &p.s.typicalMargin});
      coords.push_back({&typicalTimes, &p.s.typicalTime});
    }
    float hangover = static_cast<float>(p.s.hangover);
    float hangoverAfter = static_cast<float>(p.s.hangoverAfter);
    coords.push_back({&hangovers, &hangover});
    coords.push_back({&hangoverAfters, &hangoverAfter});
    coords.push_back({&holdMargins, &p.s.holdMargin});
    coords.push_back({&holdTypicalMargins, &p.s.holdTypicalMargin});
    coords.push_back({&startMargins, &p.s.startMargin});
    coords.push_back({&startTimes, &p.s.startTime});
    for (int round = 0; round < 8; ++round) {
      bool changed = false;
      for (auto& [values, at] : coords) {
        const float kept = *at;
        float chosen = kept;
        for (float v : *values) {
          *at = v;
          p.s.hangover = static_cast<int32_t>(hangover);
          p.s.hangoverAfter = static_cast<int32_t>(hangoverAfter);
          settle();
          const double got = score(p, c);
          if (got > current) {
            current = got;
            chosen = v;
          }
        }
        *at = chosen;
        p.s.hangover = static_cast<int32_t>(hangover);
        p.s.hangoverAfter = static_cast<int32_t>(hangoverAfter);
        settle();
        changed |= chosen != kept;
      }
      if (!changed) break;
    }
    score(p, c);
    if (current > bestScore) {
      bestScore = current;
      best.threshold = baseThreshold;
      best.settings = p.s;
      best.accuracy = c.accuracy();
      best.balancedAccuracy = c.balanced();
    }
  }
  return best;
}

// Level 0 counts a missed speech frame three times a false alarm, level 3 the
// other way round; levels 1 and 2 lie between, around the even weighting of
// balanced accuracy that --tune chooses thresholds for.
const double kSensitivityMissWeights[4] = {0.75, 0.6, 0.45, 0.25};

std::vector<SensitivityPoint> chooseSensitivity(const std::vector<CueStream>& streams, int32_t baseThreshold,
                                                const LevelCueSettings& cue) {
  // Shifts of up to 4 nats either way in steps of 1/64 nat: wider than the
  // ratios of speech and of noise lie apart, fine enough for every level to
  // find its own point.
  constexpr int32_t kStep = 16, kReach = 4096;
  std::vector<SensitivityPoint> candidates;
  for (int32_t shift = -kReach; shift <= kReach; shift += kStep) {
    const int32_t threshold = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{baseThreshold} + shift, INT32_MIN, INT32_MAX));
    const Counts c = countDecisions(streams, threshold, cue);
    SensitivityPoint p;
    p.shift = shift;
    p.recall = c.speech == 0 ? 0.0 : static_cast<double>(c.speechRight) / static_cast<double>(c.speech);
    p.falseAlarms = c.other == 0 ? 0.0 : 1.0 - static_cast<double>(c.otherRight) / static_cast<double>(c.other);
    candidates.push_back(p);
  }
  std::vector<SensitivityPoint> points;
  for (const double w : kSensitivityMissWeights) {
    const SensitivityPoint* best = nullptr;
    double bestScore = -1.0;
    for (const SensitivityPoint& p : candidates) {
      if (!points.empty() && p.shift < points.back().shift) continue;
      const double score = w * p.recall + (1.0 - w) * (1.0 - p.falseAlarms);
      if (score > bestScore) {
        bestScore = score;
        best = &p;
      }
    }
    points.push_back(*best);
  }
  return points;
}

}  // namespace tarnel::tools
