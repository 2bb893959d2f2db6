/* Speech segments from per-frame speech decisions, as they arrive: runs of
 * speech frames joined across short pauses, too-short runs dropped. One
 * implementation for every caller that reports segments (the streaming API,
 * tarnel-classify), so they cannot disagree on where a segment starts or ends.
 * Constant memory: the joiner holds one open segment. */
#ifndef CLASSIFIER_SPEECH_SEGMENTS_H
#define CLASSIFIER_SPEECH_SEGMENTS_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

/* Frames [firstFrame, endFrame) of the decisions pushed, counted from 0. */
typedef struct ClassifierSegment {
    int64_t firstFrame;
    int64_t endFrame;
} ClassifierSegment;

/* A plain record the caller owns (on the stack or inside its own state); only
 * the functions below change it. */
typedef struct ClassifierSegmentJoiner {
    int32_t mergeGapFrames; /* pauses shorter than this many frames are joined */
    int32_t minFrames;      /* segments shorter than this after joining are dropped */
    int64_t nextFrame;      /* index of the next decision */
    ClassifierSegment run;  /* the open segment, when open is 1 */
    int32_t open;
} ClassifierSegmentJoiner;

/* Starts an empty joiner. A speech frame joins the open segment when fewer than
 * mergeGapFrames non-speech frames lie between them; the open segment is handed
 * out as soon as no later frame can join it, if it has at least minFrames
 * frames. Negative values count as 0. Null j is ignored. */
CLASSIFIER_API void classifierSegmentsInit(ClassifierSegmentJoiner* j, int32_t mergeGapFrames,
                                           int32_t minFrames);

/* The next frame's decision (nonzero: speech). Returns 1 and writes *out when
 * this decision ended a segment (it can end at most one), else 0. Null j or
 * out: returns 0 and changes nothing. */
CLASSIFIER_API int32_t classifierSegmentsPush(ClassifierSegmentJoiner* j, int32_t speech, ClassifierSegment* out);

/* The end of the decisions: closes the open segment. Returns 1 and writes *out
 * when it is long enough to keep, else 0. The joiner is then empty, its frame
 * count kept; classifierSegmentsInit starts a new stream from frame 0. */
CLASSIFIER_API int32_t classifierSegmentsFinish(ClassifierSegmentJoiner* j, ClassifierSegment* out);

/* Milliseconds to whole 16 ms frames of the 8000 Hz engine, rounded to the
 * nearest (ties away from zero); negative values give 0. */
CLASSIFIER_API int32_t classifierSegmentsMsToFrames(int32_t ms);

CLASSIFIER_EXTERN_C_END

#endif
