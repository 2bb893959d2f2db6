/* Conversion of mono audio at any rate to the engine's 16-bit PCM at another
 * rate (8000 Hz for the engine), streaming, in constant memory. The one
 * resampler of the project: the streaming API (classifier_stream.h) and the
 * command-line tools' file reader both convert through it, so a recording
 * classified either way reaches the engine as the same samples.
 *
 * Built on libsoxr (its high-quality setting, one thread so the result does not
 * depend on scheduling). This part of libClassifier, like the streaming API, is
 * present only when the library was built with libsoxr found (the CMake option
 * TARNEL_CLASSIFIER_STREAM); the frame API never needs it, so a build without
 * libsoxr (an Android app that brings its own audio path) still has the engine.
 *
 * Samples in are float, full scale +-1.0 (int16 v is v / 32768); NaN becomes
 * 0 and anything beyond full scale, infinities included, is clamped to it
 * before filtering, so one bad sample cannot spread through the filter. Out,
 * each value is rounded to nearest (ties to even) after scaling by 32768 and
 * saturated to int16. The filter's delay is removed: output sample k stands for
 * time k / outRate, as input sample i stands for i / inRate. At equal rates the
 * samples only pass the conversion. One thread at a time per resampler. */
#ifndef CLASSIFIER_RESAMPLER_H
#define CLASSIFIER_RESAMPLER_H

#include <stddef.h>
#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

/* Rates the resampler takes, Hz: below 1 kHz nothing the classifier listens for
 * survives, and above 1 MHz no recording equipment writes. */
#define CLASSIFIER_MIN_RATE 1000
#define CLASSIFIER_MAX_RATE 1000000

/* Statuses beyond those of ClassifierFileStatus (classifier_files.h), shared
 * with the streaming API. */
#define CLASSIFIER_BAD_RATE 20      /* a rate outside [CLASSIFIER_MIN_RATE, CLASSIFIER_MAX_RATE] */
#define CLASSIFIER_RESAMPLE_FAILED 21 /* libsoxr refused the conversion or failed in it */

typedef struct ClassifierResampler ClassifierResampler;

/* Creates a converter from inRate to outRate Hz. Returns 0 with *out, owned by
 * the caller (classifierResamplerFree); otherwise a status (CLASSIFIER_BAD_RATE,
 * CLASSIFIER_RESAMPLE_FAILED, CLASSIFIER_FILE_OUT_OF_MEMORY,
 * CLASSIFIER_FILE_BAD_ARGUMENT for a null out), *out null, and a message in
 * message[messageSize] (may be null / 0). Any thread. */
CLASSIFIER_API int32_t classifierResamplerOpen(ClassifierResampler** out, int32_t inRate, int32_t outRate,
                                               char* message, int32_t messageSize);

/* Converts n samples at in (n of at most 1 << 20 per call; longer input in
 * pieces); in == null flushes the filter's tail at the end of the input.
 * *out points to the *produced samples made, owned by the resampler and valid
 * until its next call; memory grows with the largest n asked for. Returns 0,
 * or CLASSIFIER_RESAMPLE_FAILED (*produced 0), or CLASSIFIER_FILE_BAD_ARGUMENT
 * for null r, out or produced, or n too large. */
CLASSIFIER_API int32_t classifierResamplerProcess(ClassifierResampler* r, const float* in, size_t n,
                                                  const int16_t** out, size_t* produced);

/* Forgets all input: the next sample starts a new stream. Null is ignored. */
CLASSIFIER_API void classifierResamplerClear(ClassifierResampler* r);

/* Releases the converter. Null is ignored. */
CLASSIFIER_API void classifierResamplerFree(ClassifierResampler* r);

CLASSIFIER_EXTERN_C_END

#endif
