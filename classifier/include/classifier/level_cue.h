/* The level cue of the speech decision: an optional stage after the smoothed
 * log-likelihood ratio that also asks how loud a frame is. The features the
 * models score are level-free (cepstra after a band-pass filter, quiet frames
 * boosted), so on their own they call the filter's slow tail after a word, the
 * quiet of a room and near-digital silence speech. The cue keeps a frame from
 * being speech unless its level rises above a reference tracked over the last
 * seconds, and holds speech for a few frames after the last frame that passed
 * both tests, so the short pauses inside words the gate opens are put back.
 *
 * Levels are int32 in Q8 dBFS: 256 stands for 1 dB, and 0 dBFS is the mean
 * square of a full-scale square wave (32768^2), so a full-scale sine reads
 * -3 dBFS and digital silence -111 dBFS. Per-frame work is integer arithmetic;
 * floating point only converts the configuration once.
 *
 * The parameter file switches the cue on with the key levelMargin (see
 * classifier_files.h); without it the engine decides exactly as before. */
#ifndef CLASSIFIER_LEVEL_CUE_H
#define CLASSIFIER_LEVEL_CUE_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

/* The cue's settings as the parameter file gives them, in plain units. */
typedef struct LevelCueSettings {
    int32_t enabled;         /* 1 when the parameter file named levelMargin */
    float margin;            /* dB a frame must be above the tracked floor, >= 0 */
    float floorDbfs;         /* dBFS a frame must be above in any case (silence) */
    float rise;              /* dB per second the floor may rise, > 0 */
    int32_t typicalOn;       /* 1 when levelTypicalMargin was given */
    float typicalMargin;     /* dB relative to the typical level (may be negative) */
    float typicalTime;       /* seconds, time constant of the typical level, > 0 */
    int32_t hangover;        /* frames that stay speech after the last passing one */
    int32_t hangoverAfter;   /* passing frames in a row that arm the hangover, >= 1 */
    /* The level weight: the frame's level over the tracked floor, as evidence
     * for speech beside the ratio (levelCueStepRatio). */
    int32_t weightOn;        /* 1 when levelWeight was given */
    float weight;            /* nats of ratio per dB over the floor, 0 ... 10 */
    float weightOffset;      /* dB over the floor that counts as no evidence */
    float weightCap;         /* dB over the floor beyond which the weight stops growing, >= 0 */
    /* The hangover's hold: a hangover frame stays speech only while its level
     * is above the absolute floor and these references. */
    int32_t holdOn;          /* 1 when levelHangoverMargin or levelHangoverTypicalMargin was given */
    float holdMargin;        /* dB over the tracked floor */
    int32_t holdTypicalOn;   /* 1 when levelHangoverTypicalMargin was given */
    float holdTypicalMargin; /* dB over the typical level (may be negative) */
    /* The start of a stream: the front-end's filters start from zero and the
     * ratio swings for about a second, while the floor knows only a few frames. */
    int32_t startOn;         /* 1 when levelStartMargin was given */
    float startMargin;       /* dB over the tracked floor a frame needs in the start */
    float startTime;         /* seconds the start lasts, >= 0 */
} LevelCueSettings;

/* Fills *s with the defaults: cue off, margin 6 dB, floor -80 dBFS, rise 3 dB/s,
 * typical level unused (margin 0 dB, 4 s), no hangover, armed by one frame, no
 * level weight (0 nats/dB, offset 0 dB, cap 30 dB), no hold (margins -100 dB),
 * no start margin (3 dB for 1 s when switched on). */
CLASSIFIER_API void levelCueSettingsDefaults(LevelCueSettings* s);

/* The cue of one stream: its configuration in frame units and its trackers.
 * Owned by whoever holds it; a plain value (no allocation), copy to restart. */
typedef struct LevelCue {
    int32_t marginQ8;          /* over the floor, Q8 dB */
    int32_t floorQ8;           /* absolute floor, Q8 dBFS */
    int32_t riseQ8;            /* floor rise per frame, Q8 dB */
    int32_t typicalOn;         /* 1: the typical level takes part */
    int32_t typicalMarginQ8;   /* over the typical level, Q8 dB */
    int32_t typicalShift;      /* typical level's time constant, 2^shift frames */
    int32_t hangover;          /* frames */
    int32_t hangoverAfter;     /* passing frames in a row that arm the hangover, >= 1 */
    int32_t weightQ16;         /* nats per dB, Q16; 0: no level weight */
    int32_t weightOffsetQ8;    /* Q8 dB */
    int32_t weightCapQ8;       /* Q8 dB, >= 0 */
    int32_t holdOn;            /* 1: hangover frames must pass the hold */
    int32_t holdMarginQ8;      /* over the floor, Q8 dB */
    int32_t holdTypicalOn;     /* 1: the hold also asks for the typical level */
    int32_t holdTypicalMarginQ8; /* over the typical level, Q8 dB */
    int32_t startMarginQ8;     /* over the floor in the start, Q8 dB */
    int32_t startFrames;       /* frames the start lasts; 0: no start margin */
    /* Trackers, reset by levelCueReset. */
    int32_t started;           /* 0 until the first frame */
    int32_t noiseQ8;           /* tracked floor, Q8 dBFS */
    int32_t typicalQ16;        /* typical level, Q16 dBFS */
    int32_t hangLeft;          /* hangover frames left */
    int32_t passRun;           /* passing frames in a row up to the latest */
    int32_t referenceQ8;       /* reference of the latest frame, Q8 dBFS */
    int32_t framesSeen;        /* frames of the stream before the next, up to startFrames */
} LevelCue;

/* Converts s for frames of frameLen samples at 8000 Hz and resets the trackers.
 * Rates and times are rounded to the nearest frame unit. */
CLASSIFIER_API void levelCueInit(LevelCue* cue, const LevelCueSettings* s, int32_t frameLen);

/* Forgets the stream: the next frame starts the trackers afresh. */
CLASSIFIER_API void levelCueReset(LevelCue* cue);

/* Level of a frame from the sum of its squared deviations from its mean:
 * 10 log10(energy / count / 32768^2) in Q8 dBFS, count a power of two from 1 to
 * 2^20. energy 0 counts as 1. Within 0.02 dB of the exact value (a 256-entry
 * table of log2 fractions, truncated). */
CLASSIFIER_API int32_t levelCueLevelQ8(uint64_t energy, int32_t count);

/* Level of one frame of count int16 samples (count a power of two up to 32768)
 * in Q8 dBFS, exactly as the engine takes it: the 64-bit sum of the squared
 * deviations from the truncated mean; a frame with a sample beyond +-25000 is
 * taken as the engine's pre-processing sees it (divided by 8, its sum of squares
 * times 64). frame: count samples, read only. */
CLASSIFIER_API int32_t levelCueFrameLevelQ8(const int16_t* frame, int32_t count);

/* One frame: updates the trackers with the frame's level (Q8 dBFS) and returns
 * 1 when the frame is speech: llrSpeech (the smoothed ratio passed its speech
 * threshold) and the level above the reference, or a hangover frame after a run
 * of at least hangoverAfter such frames (a click or a beep's onset passes for a
 * frame or two and arms no hangover; a syllable does); 0 otherwise. The
 * reference, max(floor + margin, typical + typical margin, absolute floor, and
 * in the stream's first startFrames frames floor + start margin), is taken
 * before this frame's level enters it and is
 * left in cue->referenceQ8. The trackers do not depend on the decisions. It
 * knows no ratio: the level weight and the hangover's hold are
 * levelCueStepRatio's. */
CLASSIFIER_API int32_t levelCueStep(LevelCue* cue, int32_t levelQ8, int32_t llrSpeech);

/* The level weight's share of a frame's ratio, Q10 nats: weight * (min(max(level
 * - floor, 0), cap) - offset), the product in Q16 * Q8 shifted right by 14
 * (arithmetic, toward minus infinity). floorQ8 is the tracked floor before the
 * frame's level enters it. 0 when the weight is off. */
CLASSIFIER_API int32_t levelCueWeightQ10(const LevelCue* cue, int32_t levelQ8, int32_t floorQ8);

/* levelCueStep for the engine, which has the smoothed ratio (Q10) and the
 * speech threshold (Q10): the frame passes the ratio's test when smoothedQ10 +
 * levelCueWeightQ10 > thresholdQ10 (the sum in 64 bits), and with the hold on,
 * a hangover frame stays speech only while its level is above the absolute
 * floor, the floor + hold margin and, when given, the typical level + hold
 * typical margin (each taken before the frame's level enters it); a frame that
 * fails the hold is not speech and uses up its hangover frame. Without the
 * weight and the hold this is levelCueStep(cue, levelQ8, smoothedQ10 >
 * thresholdQ10), exactly. */
CLASSIFIER_API int32_t levelCueStepRatio(LevelCue* cue, int32_t levelQ8, int32_t smoothedQ10, int32_t thresholdQ10);

CLASSIFIER_EXTERN_C_END

#endif
