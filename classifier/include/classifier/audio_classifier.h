/* The audio classifier engine: per frame of 16-bit PCM (8000 Hz), MFCC features,
 * a speech decision by a smoothed log-likelihood ratio (LLR) between a speech and
 * a non-speech GMM, a voice-activity value, a frame energy and, for non-speech
 * frames, LLRs over background-sound classes. Frames are grouped into blocks;
 * each finished block is summarised into a ring from which the level and
 * background-ratio getters report over a longer history.
 *
 * LLRs are int32 in Q10 natural-log units (1024 = 1.0). A state is used by one
 * thread at a time: the caller serialises frame processing and the getters. */
#ifndef CLASSIFIER_AUDIO_CLASSIFIER_H
#define CLASSIFIER_AUDIO_CLASSIFIER_H

#include <stdint.h>

#include "classifier/classifier_files.h"
#include "classifier/delta.h"
#include "classifier/export.h"
#include "classifier/fft.h"
#include "classifier/gmm_classifier.h"
#include "classifier/level_cue.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct audioclassifier {
    int32_t frameLen;                 /* samples per frame */
    int32_t blockLen;                 /* frames per block, length of the frame ring, >= 1 */
    int32_t numBlocks;                /* blocks in the block history ring, >= 1 */
    int32_t numCeps;                  /* cepstral coefficients per frame */
    WinHanning* win;                  /* window, Q14 */
    FftStruct* fft;                   /* FFT, twiddles of 15 bits */
    Mfcc_16s* mfcc;                   /* filterbank, logarithm and DCT */
    Mfcc_delta_16s* delta;            /* deltas of the cepstra */
    Mfcc_rasta_16s* rasta;            /* RASTA filter of the cepstra */
    int16_t* frameBuf;                /* frameLen: pre-processed, windowed frame */
    int32_t* spectrum;                /* frameLen / 2: magnitude spectrum */
    int16_t* features;                /* 2 * numCeps: cepstra then deltas, Q10 */
    GmmClassifier* speechClassifier;  /* one class: speech against non-speech */
    GmmClassifier* backgroundClassifier; /* background-sound classes against their background */
    int32_t numBgClasses;             /* class count of backgroundClassifier */
    uint32_t* frameEnergy;            /* blockLen: energy per frame position */
    int32_t* frameLlr;                /* blockLen: smoothed speech LLR per frame position, Q10 */
    int32_t** frameBgLlr;             /* blockLen rows of numBgClasses LLRs, Q10; zero unless non-speech */
    int32_t* blockNonspeechFrames;    /* numBlocks: non-speech frames per block */
    int32_t frameIdx;                 /* position of the latest frame; starts at blockLen - 1 */
    int32_t blockIdx;                 /* position of the latest block summary; starts at numBlocks - 1 */
    int32_t* blockSpeechFrames;       /* numBlocks: speech frames per block */
    uint32_t* blockSpeechEnergy;      /* numBlocks: energy sum of the speech frames */
    uint32_t* blockNonspeechEnergy;   /* numBlocks: energy sum of the non-speech frames */
    uint32_t* blockEnergy;            /* numBlocks: energy sum of all frames */
    int32_t** blockBgLlr;             /* numBlocks rows of numBgClasses sums over non-speech frames */
    int32_t speechState;              /* 1: latest frame was speech, -1: it was not */
    int32_t smoothedLlr;              /* running smoothed speech LLR, Q10 */
    int32_t minNonspeechFrames;       /* 30 % of the history's frames, truncated */
    int32_t thresholdSpeech;          /* speech when smoothedLlr > this, Q10 */
    int32_t thresholdNonspeech;       /* non-speech when smoothedLlr < this, Q10 */
    float dB_offset;                  /* added to every level, dB */
    float markLevel;                  /* level in dB above which a speech frame prints '*' */
    float alpha;                      /* smoothing weight of the previous smoothed LLR */
    int32_t alphaQ14;                 /* alpha, Q14 */
    int32_t oneMinusAlphaQ14;         /* 1 - alpha, Q14 */
    int32_t frameMarks;               /* 1: speech frames print their mark, 0: silent */
    LevelCue* levelCue;               /* the level cue, or null when the parameter file has none */
    int32_t* frameLevel;              /* blockLen: level per frame position, Q8 dBFS; null without the cue */
    int32_t tunedThresholdSpeech;     /* thresholdSpeech of the parameter file, Q10 */
    int32_t tunedThresholdNonspeech;  /* thresholdNonspeech of the parameter file, Q10 */
    int32_t sensitivity;              /* chosen level, or AUDIO_CLASSIFIER_SENSITIVITY_TUNED */
    AudioClassifierSensitivity sensitivityPoints; /* the parameter file's operating points */
} audioclassifier;

/* Largest geometry set-up accepts. A history of blockLen * numBlocks frames keeps
 * the share of non-speech frames (30 per cent of them) and every frame count in
 * 32 bits: 30 * 71582788 < 2^31, about 13 days of 16 ms frames. Each class-ratio
 * table (blockLen rows and numBlocks rows of one value per background class) is
 * at most 2^28 values, 1 GiB. numCeps is at most 16383, so the feature vector of
 * 2 * numCeps values stays within a model's 16-bit dimension. */
#define AUDIO_CLASSIFIER_MAX_HISTORY_FRAMES 71582788LL
#define AUDIO_CLASSIFIER_MAX_TABLE_VALUES 268435456LL
#define AUDIO_CLASSIFIER_MAX_CEPS 16383

/* Creates the engine for frames of frameLen samples (a power of two from 4 to
 * 32768, 128 on the audio path), blocks of blockLen frames, a history of
 * numBlocks blocks and numCeps cepstra (all at least 1, within the bounds above).
 * Reads directory + modelsConfig (both classifiers) and directory + paramsFile
 * (tuning values; a missing file keeps the defaults); directory may end with a
 * path separator or not. *out receives the state, owned by the caller and
 * released with audioClassifierFree. Every model must be at most 2 * numCeps
 * wide; a narrower one scores the first values of the feature vector. A
 * missing, malformed or unsuitable file or geometry, or memory running out,
 * prints a message to standard output and ends the process with exit status 3. */
CLASSIFIER_API void audioClassifierInit(audioclassifier** out, int32_t frameLen, int32_t blockLen,
                                        int32_t numBlocks, int32_t numCeps, const char* directory,
                                        const char* modelsConfig, const char* paramsFile);

/* Like audioClassifierInit, but never exits, and takes only models trained for
 * the geometry asked for: a model that scores features (dimension above 0) must
 * have 2 * numCeps dimensions, the cepstra and their deltas, and frameLen must
 * be 128, the frames the trainer computes its features on. Returns 0
 * (CLASSIFIER_FILE_OK) and *out on success; on failure returns a nonzero
 * status, leaves *out null (when out is not null), keeps nothing allocated and
 * writes a message (truncated, always terminated, without a line end) into
 * message[messageSize]; on success message holds "". message may be null or
 * messageSize 0 when no text is wanted.
 * The statuses are those of ClassifierFileStatus (classifier_files.h):
 *   CLASSIFIER_FILE_CANNOT_OPEN      the models configuration, a classifier
 *                                    parameter file or a model file is missing
 *   CLASSIFIER_FILE_TRUNCATED        a model file ends before its arrays
 *   CLASSIFIER_FILE_MALFORMED        a classifier parameter file lacks an entry
 *   CLASSIFIER_FILE_TOKEN_TOO_LONG,
 *   CLASSIFIER_FILE_PATH_TOO_LONG    a token or joined path does not fit
 *   CLASSIFIER_FILE_MISSING_KEYWORD  the models configuration lacks a classifier
 *   CLASSIFIER_FILE_BAD_CLASS_COUNT  negative class count, or a speech
 *                                    classifier without exactly one class
 *   CLASSIFIER_FILE_BAD_DIMENSION    a model wider than the 2 * numCeps features,
 *                                    or one that scores features (dimension above
 *                                    0) of another number of cepstra
 *   CLASSIFIER_FILE_BAD_NAME         a file name leading out of the directory
 *   CLASSIFIER_FILE_BAD_GEOMETRY     sizes out of range or beyond the bounds above,
 *                                    or a frame length other than 128 with a model
 *                                    that scores features (they are trained on
 *                                    128-sample frames)
 *   CLASSIFIER_FILE_OUT_OF_MEMORY    an allocation failed
 *   CLASSIFIER_FILE_BAD_ARGUMENT     out, directory or a file name is null
 * Any thread; the new state belongs to the caller alone. */
CLASSIFIER_API int32_t audioClassifierOpen(audioclassifier** out, int32_t frameLen, int32_t blockLen,
                                           int32_t numBlocks, int32_t numCeps, const char* directory,
                                           const char* modelsConfig, const char* paramsFile, char* message,
                                           int32_t messageSize);

/* Turns the per-frame '*' / '.' marks on standard output on (1, the default) or
 * off (0; any nonzero value counts as 1). Null is ignored. */
CLASSIFIER_API void audioClassifierSetFrameMarks(audioclassifier* a, int32_t on);

/* Releases the front-end, both classifiers, every array and the state. Null is ignored. */
CLASSIFIER_API void audioClassifierFree(audioclassifier* a);

/* Processes one frame. frame: frameLen PCM samples, read only. Prints "*" (loud)
 * or "." to standard output for a frame judged speech while the frame marks are
 * on, nothing otherwise.
 *
 * With the level cue on (the parameter file's levelMargin, level_cue.h), a frame
 * is speech when its smoothed ratio (plus the level weight's share, when the file
 * gives levelWeight) is above thresholdSpeech and its level is above the cue's
 * reference, or while the cue's hangover lasts after such a frame (and, with
 * the hangover's hold, while the frame's level passes the hold); every report
 * then follows that decision (levelCueStepRatio). The running smoothed ratio
 * (smoothedLlr) is the same as without the cue; what a frame stores in
 * frameLlr[i] is moved, where the cue overrules the ratio, just across the
 * thresholds every report compares with (computed in 64 bits, clamped to int32):
 *   - a speech frame stores max(smoothed, thresholdSpeech + 1, thresholdNonspeech):
 *     it counts as speech and never as non-speech;
 *   - a frame the cue holds back (ratio above thresholdSpeech, but the level not
 *     above the reference, the level weight's share pulling the sum down to the
 *     threshold, or the hold ending a hangover) is non-speech: it stores
 *     min(smoothed, thresholdSpeech, thresholdNonspeech - 1) and is scored
 *     against the background classes;
 *   - any other frame stores its smoothed ratio, as without the cue.
 * frameLevel[i] holds the frame's level. */
CLASSIFIER_API void audioClassifierCalcFrm(const int16_t* frame, audioclassifier* a);

/* 1 when the latest frame was judged speech, -1 otherwise. */
CLASSIFIER_API int32_t audioClassifierGetSpeechState(const audioclassifier* a);

/* out: blockLen values, 1 where the frame's smoothed LLR is above 0, else 0,
 * in frame-ring order. With the level cue on, 1 where the frame was judged
 * speech (its stored value above thresholdSpeech), else 0. */
CLASSIFIER_API void audioClassifierGetFrameVad(const audioclassifier* a, int32_t* out);

/* Speech frames over the summarised blocks of the history. */
CLASSIFIER_API int32_t audioClassifierGetNumSpeechFrms(const audioclassifier* a);

/* Number of background-sound classes. */
CLASSIFIER_API int32_t audioClassifierGetNumClasses(const audioclassifier* a);

/* Copies the name of background class k (k < numBgClasses) with its terminating
 * zero into out, which must hold it: names read from a classifier parameter file
 * have at most 51 characters, so 52 bytes always do. */
CLASSIFIER_API void audioClassifierGetClassName(int32_t k, char* out, const audioclassifier* a);

/* Levels, in dB: 10 log10(mean frame energy) + dB_offset. -900.0 means no level. */

/* out: blockLen levels, one per frame position (minus infinity for energy 0). */
CLASSIFIER_API void audioClassifierGetFrameLevel(const audioclassifier* a, float* out);

/* Level over every frame the history can hold, written or not. */
CLASSIFIER_API float audioClassifierGetOverallLevel(const audioclassifier* a);

/* Level over the speech frames of the history; -900.0 without any. */
CLASSIFIER_API float audioClassifierGetSpeechLevel(const audioclassifier* a);

/* Level over the non-speech frames of the history; -900.0 with fewer than
 * minNonspeechFrames of them, or none at all. */
CLASSIFIER_API float audioClassifierGetNonspeechLevel(const audioclassifier* a);

/* Sensitivity: the model set's operating points (classifier_files.h), chosen on
 * tuning audio and stored in the parameter file. Level 0 misses the fewest words,
 * 3 raises the fewest false alarms; each level calls speech at most the frames
 * the level below it calls. An engine opened without a call keeps the
 * parameter file's own thresholds, AUDIO_CLASSIFIER_SENSITIVITY_TUNED. */
#define AUDIO_CLASSIFIER_SENSITIVITY_TUNED (-1)
/* audioClassifierSetSensitivity's failures beside CLASSIFIER_FILE_BAD_ARGUMENT. */
#define AUDIO_CLASSIFIER_NO_SUCH_LEVEL 23      /* a level outside -1 ... 3 */
#define AUDIO_CLASSIFIER_NO_OPERATING_POINT 24 /* the model set has no point for the level */

/* Replaces the speech and non-speech thresholds with those of operating point
 * level (0 ... AUDIO_CLASSIFIER_SENSITIVITY_LEVELS - 1), or brings back the
 * parameter file's thresholds (AUDIO_CLASSIFIER_SENSITIVITY_TUNED). Returns 0;
 * AUDIO_CLASSIFIER_NO_SUCH_LEVEL or AUDIO_CLASSIFIER_NO_OPERATING_POINT with
 * the thresholds unchanged; CLASSIFIER_FILE_BAD_ARGUMENT for a null a. Decides
 * from the next frame on; the frames of the block in progress are summarised
 * with the new thresholds. The caller's thread, as every other call. */
CLASSIFIER_API int32_t audioClassifierSetSensitivity(audioclassifier* a, int32_t level);

/* The level in use, AUDIO_CLASSIFIER_SENSITIVITY_TUNED when none was chosen. */
CLASSIFIER_API int32_t audioClassifierGetSensitivity(const audioclassifier* a);

/* 1 when the model set has an operating point for level, else 0 (also for a
 * null a or a level out of range). */
CLASSIFIER_API int32_t audioClassifierHasSensitivity(const audioclassifier* a, int32_t level);

/* out: numBgClasses values, each class's mean LLR (Q10, truncated toward zero)
 * over the non-speech frames of the history, or 0 for every class unless those
 * frames number more than minNonspeechFrames. */
CLASSIFIER_API void audioClassifierGetBackgroundLlr(int32_t* out, const audioclassifier* a);

CLASSIFIER_EXTERN_C_END

#endif
