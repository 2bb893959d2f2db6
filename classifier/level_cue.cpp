// The level cue: frame levels from 64-bit energies by an integer logarithm, the
// floor and typical-level trackers, and the gate with its hangover.
#include "classifier/level_cue.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "frontend/frame_steps.h"

namespace {

// log2(1 + j / 256) in Q16, rounded, for j = 0 ... 255: the fraction of a
// logarithm from the eight bits below an energy's leading one. Written out so
// that every platform reads the same levels.
constexpr int32_t kLog2Fraction[256] = {
    0, 369, 736, 1102, 1466, 1829, 2190, 2551, 2909, 3267, 3623, 3978,
    4331, 4683, 5034, 5384, 5732, 6079, 6425, 6769, 7112, 7454, 7795, 8134,
    8473, 8810, 9146, 9480, 9814, 10146, 10477, 10807, 11136, 11464, 11791, 12116,
    12440, 12764, 13086, 13407, 13727, 14046, 14363, 14680, 14996, 15310, 15624, 15937,
    16248, 16559, 16868, 17177, 17484, 17791, 18096, 18401, 18704, 19007, 19308, 19609,
    19909, 20207, 20505, 20802, 21098, 21393, 21687, 21980, 22272, 22564, 22854, 23144,
    23433, 23720, 24007, 24293, 24579, 24863, 25146, 25429, 25711, 25992, 26272, 26551,
    26830, 27108, 27384, 27660, 27936, 28210, 28484, 28757, 29029, 29300, 29571, 29840,
    30109, 30378, 30645, 30912, 31178, 31443, 31707, 31971, 32234, 32496, 32758, 33019,
    33279, 33538, 33797, 34055, 34312, 34569, 34825, 35080, 35334, 35588, 35841, 36094,
    36346, 36597, 36847, 37097, 37346, 37595, 37842, 38090, 38336, 38582, 38827, 39072,
    39316, 39559, 39802, 40044, 40286, 40527, 40767, 41006, 41246, 41484, 41722, 41959,
    42196, 42432, 42667, 42902, 43137, 43370, 43603, 43836, 44068, 44300, 44530, 44761,
    44990, 45220, 45448, 45676, 45904, 46131, 46357, 46583, 46809, 47034, 47258, 47482,
    47705, 47928, 48150, 48372, 48593, 48813, 49034, 49253, 49472, 49691, 49909, 50127,
    50344, 50560, 50776, 50992, 51207, 51422, 51636, 51850, 52063, 52276, 52488, 52700,
    52911, 53122, 53332, 53542, 53751, 53960, 54169, 54377, 54584, 54791, 54998, 55204,
    55410, 55615, 55820, 56025, 56229, 56432, 56635, 56838, 57040, 57242, 57443, 57644,
    57845, 58045, 58245, 58444, 58643, 58841, 59039, 59237, 59434, 59631, 59827, 60023,
    60219, 60414, 60609, 60803, 60997, 61190, 61384, 61576, 61769, 61961, 62152, 62343,
    62534, 62725, 62915, 63104, 63294, 63483, 63671, 63859, 64047, 64234, 64421, 64608,
    64794, 64980, 65166, 65351,
};

// 10 log10(2) = 3.0103 dB per octave. Q16 log2 units to Q8 dB:
// 3.0103 * 256 / 65536 = 49321 / 2^22.
constexpr int64_t kDbPerLog2Q22 = 49321;
// 10 log10(32768^2): full scale, in log2 units.
constexpr int32_t kFullScaleLog2 = 30;
// Frames of 8000 Hz audio.
constexpr double kSampleRate = 8000.0;

int32_t log2Q16(uint64_t e) {
    const int32_t k = 63 - std::countl_zero(e);
    const uint64_t fraction = k >= 8 ? (e >> (k - 8)) & 0xff : (e << (8 - k)) & 0xff;
    return k * 65536 + kLog2Fraction[fraction];
}

// v rounded to the nearest integer within lo ... hi; NaN gives lo.
int32_t roundToInt(double v, int32_t lo, int32_t hi) {
    if (!(v >= lo)) {
        return lo;
    }
    return v >= hi ? hi : static_cast<int32_t>(std::lround(v));
}

int32_t dbToQ8(float db) { return roundToInt(static_cast<double>(db) * 256.0, -(1 << 24), 1 << 24); }

}  // namespace

void levelCueSettingsDefaults(LevelCueSettings* s) {
    s->enabled = 0;
    s->margin = 6.0f;
    s->floorDbfs = -80.0f;
    s->rise = 3.0f;
    s->typicalOn = 0;
    s->typicalMargin = 0.0f;
    s->typicalTime = 4.0f;
    s->hangover = 0;
    s->hangoverAfter = 1;
    s->weightOn = 0;
    s->weight = 0.0f;
    s->weightOffset = 0.0f;
    s->weightCap = 30.0f;
    s->holdOn = 0;
    s->holdMargin = -100.0f;
    s->holdTypicalOn = 0;
    s->holdTypicalMargin = -100.0f;
    s->startOn = 0;
    s->startMargin = 3.0f;
    s->startTime = 1.0f;
}

void levelCueInit(LevelCue* cue, const LevelCueSettings* s, int32_t frameLen) {
    const double frameSeconds = frameLen / kSampleRate;
    cue->marginQ8 = dbToQ8(s->margin);
    cue->floorQ8 = dbToQ8(s->floorDbfs);
    cue->riseQ8 = roundToInt(static_cast<double>(s->rise) * frameSeconds * 256.0, 0, 1 << 24);
    cue->typicalOn = s->typicalOn != 0 ? 1 : 0;
    cue->typicalMarginQ8 = dbToQ8(s->typicalMargin);
    // An average over 2^shift frames has a time constant of about 2^shift frames.
    cue->typicalShift = roundToInt(std::log2(std::max(static_cast<double>(s->typicalTime) / frameSeconds, 1.0)),
                                   0, 20);
    cue->hangover = std::max(s->hangover, 0);
    cue->hangoverAfter = std::max(s->hangoverAfter, 1);
    cue->weightQ16 = s->weightOn != 0 ? roundToInt(static_cast<double>(s->weight) * 65536.0, 0, 1 << 24) : 0;
    cue->weightOffsetQ8 = dbToQ8(s->weightOffset);
    cue->weightCapQ8 = std::max(dbToQ8(s->weightCap), 0);
    cue->holdOn = s->holdOn != 0 ? 1 : 0;
    cue->holdMarginQ8 = dbToQ8(s->holdMargin);
    cue->holdTypicalOn = s->holdTypicalOn != 0 ? 1 : 0;
    cue->holdTypicalMarginQ8 = dbToQ8(s->holdTypicalMargin);
    cue->startMarginQ8 = dbToQ8(s->startMargin);
    cue->startFrames =
        s->startOn != 0 ? roundToInt(static_cast<double>(s->startTime) / frameSeconds, 0, INT32_MAX) : 0;
    levelCueReset(cue);
}

void levelCueReset(LevelCue* cue) {
    cue->started = 0;
    cue->noiseQ8 = 0;
    cue->typicalQ16 = 0;
    cue->hangLeft = 0;
    cue->passRun = 0;
    cue->referenceQ8 = 0;
    cue->framesSeen = 0;
}

int32_t levelCueLevelQ8(uint64_t energy, int32_t count) {
    const int32_t countLog2 = 31 - std::countl_zero(static_cast<uint32_t>(count));
    const int64_t relative = int64_t{log2Q16(std::max<uint64_t>(energy, 1))} -
                             int64_t{countLog2 + kFullScaleLog2} * 65536;
    // Q16 log2 * Q22 dB per log2 >> 22 = Q16 dB; >> 8 more = Q8 dB. Arithmetic
    // shift: levels below full scale round toward minus infinity.
    return static_cast<int32_t>((relative * kDbPerLog2Q22) >> 22);
}

int32_t levelCueFrameLevelQ8(const int16_t* frame, int32_t count) {
    return levelCueLevelQ8(classifier::frontend::frameLevelEnergy(frame, count), count);
}

namespace {

// The trackers' start: the first frame has no past to compare with; it sets
// them and cannot pass the floor's margin.
void startTrackers(LevelCue* cue, int32_t levelQ8) {
    if (cue->started == 0) {
        cue->started = 1;
        cue->noiseQ8 = levelQ8;
        cue->typicalQ16 = levelQ8 * 256;
    }
}

// One frame of the cue once the ratio's test is decided: the reference, the
// trackers' update, the gate and the hangover (with its hold when hold is set).
int32_t cueFrame(LevelCue* cue, int32_t levelQ8, bool ratioPasses, bool hold) {
    // Levels are within -111 ... +1 dBFS, margins within +-2^24 Q8: int64 sums
    // cannot overflow and the reference fits int32 once clamped.
    int64_t reference = std::max<int64_t>(int64_t{cue->noiseQ8} + cue->marginQ8, cue->floorQ8);
    if (cue->typicalOn != 0) {
        reference = std::max<int64_t>(reference, (cue->typicalQ16 >> 8) + int64_t{cue->typicalMarginQ8});
    }
    if (cue->framesSeen < cue->startFrames) {
        reference = std::max<int64_t>(reference, int64_t{cue->noiseQ8} + cue->startMarginQ8);
        ++cue->framesSeen;
    }
    cue->referenceQ8 = static_cast<int32_t>(std::clamp<int64_t>(reference, INT32_MIN, INT32_MAX));
    bool held = true;
    if (hold) {
        int64_t holdReference = std::max<int64_t>(int64_t{cue->noiseQ8} + cue->holdMarginQ8, cue->floorQ8);
        if (cue->holdTypicalOn != 0) {
            holdReference =
                std::max<int64_t>(holdReference, (cue->typicalQ16 >> 8) + int64_t{cue->holdTypicalMarginQ8});
        }
        held = levelQ8 > holdReference;
    }

    // The floor follows any drop at once and rises at most riseQ8 per frame;
    // the typical level is an exponential average (Q16, arithmetic shift).
    cue->noiseQ8 = static_cast<int32_t>(std::min<int64_t>(levelQ8, int64_t{cue->noiseQ8} + cue->riseQ8));
    cue->typicalQ16 += (levelQ8 * 256 - cue->typicalQ16) >> cue->typicalShift;

    if (ratioPasses && levelQ8 > cue->referenceQ8) {
        cue->passRun = cue->passRun < cue->hangoverAfter ? cue->passRun + 1 : cue->passRun;
        if (cue->passRun >= cue->hangoverAfter) {
            cue->hangLeft = cue->hangover;
        }
        return 1;
    }
    cue->passRun = 0;
    if (cue->hangLeft > 0) {
        --cue->hangLeft;
        return held ? 1 : 0;
    }
    return 0;
}

}  // namespace

int32_t levelCueWeightQ10(const LevelCue* cue, int32_t levelQ8, int32_t floorQ8) {
    if (cue->weightQ16 == 0) {
        return 0;
    }
    const int64_t over = std::clamp<int64_t>(int64_t{levelQ8} - floorQ8, 0, cue->weightCapQ8);
    // Q16 nats/dB * Q8 dB = Q24 nats; >> 14 = Q10. |product| < 2^24 * 2^26.
    const int64_t share = (int64_t{cue->weightQ16} * (over - cue->weightOffsetQ8)) >> 14;
    return static_cast<int32_t>(std::clamp<int64_t>(share, INT32_MIN, INT32_MAX));
}

int32_t levelCueStepRatio(LevelCue* cue, int32_t levelQ8, int32_t smoothedQ10, int32_t thresholdQ10) {
    startTrackers(cue, levelQ8);
    const int64_t evidence = int64_t{smoothedQ10} + levelCueWeightQ10(cue, levelQ8, cue->noiseQ8);
    return cueFrame(cue, levelQ8, evidence > thresholdQ10, cue->holdOn != 0);
}

int32_t levelCueStep(LevelCue* cue, int32_t levelQ8, int32_t llrSpeech) {
    startTrackers(cue, levelQ8);
    return cueFrame(cue, levelQ8, llrSpeech != 0, false);
}
