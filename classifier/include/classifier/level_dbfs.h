/* The engine's levels in dBFS, the unit a person reads: the engine reports
 * L = 10 log10(E) + dB_offset (audio_classifier.h), an offset that depends on
 * the model set's parameter file, so its numbers mean nothing on their own.
 * One conversion for every reader: the streaming API and the tools. */
#ifndef CLASSIFIER_LEVEL_DBFS_H
#define CLASSIFIER_LEVEL_DBFS_H

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

/* Levels in dBFS: 20 log10(rms / 32768), the root mean square of the 8000 Hz
 * int16 samples the engine sees (so of the audio below 4 kHz), after the
 * engine removes each frame's mean. 0 dBFS is a full-scale square wave; a
 * full-scale sine is -3.01 dBFS.
 * The engine's own levels are L = 10 log10(E) + dB_offset, where E is the
 * frame variance with each square shifted right by 8 bits, that is
 * E = mean square / 2^8 (less under half a unit of truncation per sample).
 * So mean square = 2^8 E, and
 *   dBFS = 10 log10(2^8 E / 2^30) = L - dB_offset + 10 log10(2^-22)
 *        = L - dB_offset - 66.2266
 * with dB_offset from the model set's params.txt (21 by default). */
#define CLASSIFIER_DBFS_SHIFT (-66.22659990520302) /* 10 log10(2^-22), dB */

/* An engine level (dB, with the model set's dB_offset) in dBFS. The engine's
 * "no level", -900.0, becomes NaN; minus infinity (digital silence) stays. */
CLASSIFIER_API float classifierLevelDbfs(float engineDb, float dbOffset);

CLASSIFIER_EXTERN_C_END

#endif
