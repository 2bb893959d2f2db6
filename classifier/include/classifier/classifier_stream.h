/* The streaming front door of the classifier: mono audio at any rate from 1 kHz
 * to 1 MHz (8, 16, 44.1 and 48 kHz alike), pushed in pieces of any size as
 * int16 or float, comes out as speech segments with their times and, per block
 * of frames, the context around them: levels in dBFS and the leading
 * background class. Beside the frame API of audio_classifier.h, which it drives
 * through that API alone and leaves as it is.
 *
 * What it decides is what tarnel-classify decides for the same audio with the
 * same settings: the same resampler (resampler.h) turns the input into the
 * engine's 8000 Hz int16, the engine runs in 128-sample frames with 12
 * cepstra from configModels_16s.txt and params.txt, blocks of blockFrames
 * frames are reported as the tool reports them, and segments come from the
 * engine's per-frame speech decision through the one segment joiner
 * (speech_segments.h).
 *
 * Why libsoxr and not a resampler of our own: the tools already read every
 * file through it, so sharing it makes the two paths feed the engine the same
 * samples by construction, with a filter whose passband and stopband are
 * proven; a resampler of our own would have to move the tools onto it (and
 * their results with it) and be shown as good. The cost is that this part is
 * optional: built when libsoxr is found (TARNEL_CLASSIFIER_STREAM), absent
 * from a build without it, such as an Android app's, which keeps the frame API.
 *
 * Results wait in two queues until polled (classifierStreamNextSegment,
 * classifierStreamNextBlock): poll after each push and memory stays the same
 * however long the stream; what one push leaves queued is at most one block
 * per blockFrames * 16 ms of the audio pushed, and fewer segments. Nothing is
 * printed: the engine's frame marks are off. One thread at a time per stream;
 * different streams are independent. */
#ifndef CLASSIFIER_CLASSIFIER_STREAM_H
#define CLASSIFIER_CLASSIFIER_STREAM_H

#include <stdint.h>

#include "classifier/export.h"
#include "classifier/level_dbfs.h"
#include "classifier/resampler.h"

CLASSIFIER_EXTERN_C_BEGIN

/* A push after classifierStreamFlush without classifierStreamReset. Further
 * statuses: those of ClassifierFileStatus (classifier_files.h) when the models
 * are refused, CLASSIFIER_BAD_RATE and CLASSIFIER_RESAMPLE_FAILED (resampler.h). */
#define CLASSIFIER_STREAM_FLUSHED 22

/* Levels in dBFS: see level_dbfs.h (CLASSIFIER_DBFS_SHIFT, classifierLevelDbfs). */

/* Settings beyond the rate; classifierStreamDefaults gives tarnel-classify's. */
typedef struct ClassifierStreamConfig {
    int32_t blockFrames;   /* frames per block report, 1 to 3000 (63: 1.008 s) */
    int32_t historyBlocks; /* blocks of history for levels and classes, 1 to 3000 (10) */
    int32_t mergeGapMs;    /* join speech across pauses shorter than this, 0 to 60000 (300) */
    int32_t minSpeechMs;   /* drop segments shorter than this, 0 to 60000 (100) */
} ClassifierStreamConfig;

/* A speech segment: [start, end) in input samples since the stream began (or
 * was reset), and the same in seconds. Engine frames are 16 ms; a frame f
 * starts at input sample round(f * 128 * inputRate / 8000). */
typedef struct ClassifierStreamSegment {
    int64_t startSample;
    int64_t endSample;
    double startSeconds;
    double endSeconds;
    int64_t firstFrame; /* engine frames [firstFrame, endFrame) */
    int64_t endFrame;
} ClassifierStreamSegment;

/* One block of frames and the context at its end. Levels are dBFS (above);
 * NaN stands for no level (too few frames of the kind in the history), minus
 * infinity for digital silence. The history is the engine's: the summarised
 * blocks before this one (a block is summarised when the next one starts), so
 * the history levels and the class reach up to the block before. */
typedef struct ClassifierStreamBlock {
    int64_t startSample; /* input samples [startSample, endSample) */
    int64_t endSample;
    double startSeconds;
    double endSeconds;
    int64_t firstFrame;    /* engine frames of the block */
    int32_t frames;        /* blockFrames, fewer only in the last block of a flush */
    int32_t speechFrames;  /* frames judged speech */
    float levelDbfs;       /* this block's frames: level of their mean energy */
    float overallDbfs;     /* the history, every frame it can hold (unfilled ones count as silence) */
    float speechDbfs;      /* the history's speech frames */
    float nonspeechDbfs;   /* the history's non-speech frames */
    int32_t leadingClass;  /* background class with the highest ratio, -1: none yet */
    float leadingRatio;    /* its mean log-likelihood ratio, natural-log units; 0 with none */
} ClassifierStreamBlock;

typedef struct ClassifierStream ClassifierStream;

/* tarnel-classify's defaults: blocks of 63 frames, 10 of history, pauses under
 * 300 ms joined, segments under 100 ms dropped. */
CLASSIFIER_API ClassifierStreamConfig classifierStreamDefaults(void);

/* Opens a stream for mono audio at inputRate Hz (CLASSIFIER_MIN_RATE to
 * CLASSIFIER_MAX_RATE) classified with the model set in modelDirectory (with or
 * without a final separator); config null means classifierStreamDefaults().
 * Returns 0 with *out, owned by the caller (classifierStreamFree); otherwise a
 * status, *out null, nothing allocated, and a message in message[messageSize]
 * (may be null / 0): CLASSIFIER_BAD_RATE, CLASSIFIER_FILE_BAD_GEOMETRY for
 * block or history sizes out of range, CLASSIFIER_FILE_BAD_ARGUMENT for a null
 * out or directory or a pause or length out of range, or what
 * audioClassifierOpen returns for the models. Any thread. */
CLASSIFIER_API int32_t classifierStreamOpen(ClassifierStream** out, const char* modelDirectory, int32_t inputRate,
                                            const ClassifierStreamConfig* config, char* message,
                                            int32_t messageSize);

/* Pushes n mono samples (n >= 0, any size: a piece may end mid-frame): int16
 * PCM, or float with full scale +-1.0 (NaN counts as 0, beyond full scale is
 * clamped). Everything complete is queued before the call returns. Returns 0,
 * CLASSIFIER_STREAM_FLUSHED after a flush, CLASSIFIER_FILE_BAD_ARGUMENT for a
 * null stream or null samples with n > 0, or CLASSIFIER_FILE_OUT_OF_MEMORY /
 * CLASSIFIER_RESAMPLE_FAILED (the stream is then unusable until a reset). */
CLASSIFIER_API int32_t classifierStreamPushInt16(ClassifierStream* s, const int16_t* samples, int64_t n);
CLASSIFIER_API int32_t classifierStreamPushFloat(ClassifierStream* s, const float* samples, int64_t n);

/* Ends the stream: the resampler's tail is processed, the frames of an
 * unfinished block are queued as a last, shorter block, and an open segment is
 * closed (and queued when long enough). Samples after the last whole engine
 * frame (under 16 ms) are not classified. Further pushes fail until a reset; a
 * second flush does nothing. Returns 0 or a status as for a push. */
CLASSIFIER_API int32_t classifierStreamFlush(ClassifierStream* s);

/* Starts a new stream with the same models and settings: the engine is
 * opened again (its history, smoothing and filters start from zero), queued
 * results are dropped and sample and frame counts start at 0. Returns 0, or a
 * status and message as classifierStreamOpen (the models changed on disk);
 * then every call but classifierStreamFree fails until a reset succeeds. */
CLASSIFIER_API int32_t classifierStreamReset(ClassifierStream* s, char* message, int32_t messageSize);

/* Sensitivity levels (audio_classifier.h): 0 misses the fewest words, 3 raises
 * the fewest false alarms; CLASSIFIER_STREAM_SENSITIVITY_TUNED (-1, the state
 * after open) keeps the model set's own thresholds. Decides from the next
 * engine frame on and holds across resets. Returns 0, or with nothing changed
 * CLASSIFIER_STREAM_NO_SUCH_LEVEL for a level outside -1 ... 3,
 * CLASSIFIER_STREAM_NO_OPERATING_POINT when the model set has no point for
 * it, CLASSIFIER_FILE_BAD_ARGUMENT for a null stream, or the status of a
 * failed reset. */
#define CLASSIFIER_STREAM_SENSITIVITY_TUNED (-1)
#define CLASSIFIER_STREAM_NO_SUCH_LEVEL 23
#define CLASSIFIER_STREAM_NO_OPERATING_POINT 24
CLASSIFIER_API int32_t classifierStreamSetSensitivity(ClassifierStream* s, int32_t level);

/* The level in use; CLASSIFIER_STREAM_SENSITIVITY_TUNED for none or a null s. */
CLASSIFIER_API int32_t classifierStreamGetSensitivity(const ClassifierStream* s);

/* Takes the oldest queued segment / block: 1 with *out written, 0 when none
 * is queued (or s or out is null). */
CLASSIFIER_API int32_t classifierStreamNextSegment(ClassifierStream* s, ClassifierStreamSegment* out);
CLASSIFIER_API int32_t classifierStreamNextBlock(ClassifierStream* s, ClassifierStreamBlock* out);

/* Takes the oldest queued onset: the start of a segment, as soon as it holds
 * enough speech (minSpeechMs) to be kept, so that a listener learns of speech
 * while it lasts instead of after the pause that ends it. The start fields are
 * the segment's; the end fields say how far it had got then (the segment's own
 * end comes with classifierStreamNextSegment). Every segment has exactly one
 * onset, queued before it: taking onsets and segments in turn, an onset first,
 * gives the events in the order they happened. 1 with *out written, 0 when
 * none is queued (or s or out is null). */
CLASSIFIER_API int32_t classifierStreamNextOnset(ClassifierStream* s, ClassifierStreamSegment* out);

/* The input rate, Hz; 0 for null. */
CLASSIFIER_API int32_t classifierStreamInputRate(const ClassifierStream* s);

/* Number of background classes; 0 for null. */
CLASSIFIER_API int32_t classifierStreamNumClasses(const ClassifierStream* s);

/* Name of background class k (0 <= k < classifierStreamNumClasses), owned by
 * the stream and valid until it is freed; null for a k out of range. */
CLASSIFIER_API const char* classifierStreamClassName(const ClassifierStream* s, int32_t k);

/* Releases the stream and everything queued. Null is ignored. */
CLASSIFIER_API void classifierStreamFree(ClassifierStream* s);

CLASSIFIER_EXTERN_C_END

#endif
