/* Readers of the classifier's files that report a failure instead of ending the
 * process: GMM model files, classifier parameter files, the models configuration
 * and the parameter file. The set-up operations (gmmInit, gmmClassifierInit,
 * audioClassifierInit) call these and hand every failure to classifierFileFail,
 * the one place that prints the message and exits with status 3; tests, fuzzers
 * and tools call them directly.
 *
 * Text files are white-space separated tokens. A token longer than its buffer
 * allows (51 characters in a classifier parameter file, 511 elsewhere) and a
 * joined path longer than 511 characters are failures, never truncated. A file
 * name read from a file is joined to the same directory and may not leave it
 * through a ".." component. Every reader may also fail with
 * CLASSIFIER_FILE_OUT_OF_MEMORY; none throws. Only regular files are read: a
 * FIFO, directory or device counts as a file that cannot be opened (without
 * blocking on the FIFO). A directory is joined to a file name with a "/"
 * between them unless it already ends with one (or is empty: then the name is
 * used as it stands). */
#ifndef CLASSIFIER_CLASSIFIER_FILES_H
#define CLASSIFIER_CLASSIFIER_FILES_H

#include <stdint.h>

#include "classifier/export.h"
#include "classifier/gmm.h"
#include "classifier/gmm_classifier.h"
#include "classifier/level_cue.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef enum ClassifierFileStatus {
    CLASSIFIER_FILE_OK = 0,
    CLASSIFIER_FILE_CANNOT_OPEN = 1,      /* a file could not be opened */
    CLASSIFIER_FILE_TRUNCATED = 2,        /* GMM model file short of its header or arrays, or M < 1, or D < 0 */
    CLASSIFIER_FILE_TOKEN_TOO_LONG = 3,   /* a token does not fit its buffer */
    CLASSIFIER_FILE_PATH_TOO_LONG = 4,    /* directory + file name does not fit its buffer */
    CLASSIFIER_FILE_MALFORMED = 5,        /* classifier parameter file: missing or unconvertible entry */
    CLASSIFIER_FILE_BAD_CLASS_COUNT = 6,  /* negative class count, or a speech classifier without exactly one class */
    CLASSIFIER_FILE_MISSING_KEYWORD = 7,  /* models configuration without one of its keywords */
    CLASSIFIER_FILE_BAD_DIMENSION = 8,    /* a GMM wider than the feature vector */
    CLASSIFIER_FILE_BAD_GEOMETRY = 9,     /* frame length, block length, block count or cepstra out of range */
    CLASSIFIER_FILE_BAD_NAME = 10,        /* a file name read from a file has a ".." component */
    CLASSIFIER_FILE_OUT_OF_MEMORY = 11,   /* an allocation of set-up failed */
    CLASSIFIER_FILE_BAD_ARGUMENT = 12,    /* a required pointer argument is null */
    CLASSIFIER_FILE_BAD_VALUE = 13        /* a parameter value out of its range or not finite, or a
                                             GMM beyond GMM_MAX_COMPONENTS or GMM_MAX_DIMENSION */
} ClassifierFileStatus;

/* A reader's failure: the status and the message the process prints before it
 * exits (own allocation, with its line end; null while status is OK). */
typedef struct ClassifierFileError {
    int32_t status;
    char* message;
} ClassifierFileError;

/* Releases the message and resets the record to OK. */
CLASSIFIER_API void classifierFileErrorClear(ClassifierFileError* err);

/* The single failure place of set-up: prints err->message to standard output,
 * flushes it and ends the process with exit status 3. */
CLASSIFIER_API __attribute__((noreturn)) void classifierFileFail(const ClassifierFileError* err);

/* Tuning values of the parameter file (Q10 thresholds, dB offset, smoothing weight). */
typedef struct AudioClassifierTuning {
    int32_t thresholdSpeech;     /* default 0 */
    int32_t thresholdNonspeech;  /* default -1 */
    float dB_offset;             /* default 21.0 */
    float alpha;                 /* default 0.95 */
} AudioClassifierTuning;

/* Fills *t with the four defaults. */
CLASSIFIER_API void audioClassifierTuningDefaults(AudioClassifierTuning* t);

/* Largest GMM a model file may hold: components per mixture and feature
 * dimension. */
#define GMM_MAX_COMPONENTS 1024
#define GMM_MAX_DIMENSION 1024

/* Reads one GMM model file at path. On success *out receives the model (owned by
 * the caller, gmmFree) and the result is CLASSIFIER_FILE_OK; otherwise *out is null,
 * nothing stays allocated and err holds the failure. */
CLASSIFIER_API int32_t gmmLoad(Gmm_16s** out, const char* className, const char* path,
                               ClassifierFileError* err);

/* Reads the classifier parameter file directory + paramFile and its models.
 * On success *out receives the classifier (gmmClassifierFree); otherwise *out is
 * null, nothing stays allocated and err holds the failure. */
CLASSIFIER_API int32_t gmmClassifierLoad(GmmClassifier** out, const char* directory,
                                         const char* paramFile, ClassifierFileError* err);

/* Reads the models configuration directory + configFile and loads both
 * classifiers it names. Both keywords are required. On success *speech and
 * *background receive the classifiers; otherwise both are null and nothing
 * stays allocated. A keyword given twice keeps its last file. */
CLASSIFIER_API int32_t audioClassifierReadModels(GmmClassifier** speech, GmmClassifier** background,
                                                 const char* directory, const char* configFile,
                                                 ClassifierFileError* err);

/* Reads the parameter file directory + paramsFile over *t (which holds the
 * defaults or earlier values). A file that cannot be opened leaves *t as it is
 * and is not a failure; a token or a path that does not fit is. A value is
 * converted from the front of the token after its key ("%d" and "%f" style);
 * what is left of that token is read as the next token, and a value that does
 * not convert at all leaves the field as it is and is itself read as the next
 * token. A converted value outside its range fails with CLASSIFIER_FILE_BAD_VALUE
 * and a message naming the key and the file:
 *   thresholdSpeech, thresholdNonspeech   integers, Q10, within int32
 *   dB_offset                             finite, -10000 ... 10000 dB (a float keeps
 *                                         levels to 0.001 dB there)
 *   alpha                                 finite, 0 ... 1
 * The level cue's keys (audioClassifierReadSettings) are checked and skipped. */
CLASSIFIER_API int32_t audioClassifierReadParams(AudioClassifierTuning* t, const char* directory,
                                                 const char* paramsFile, ClassifierFileError* err);

/* audioClassifierReadParams that also reads the level cue's keys over *cue
 * (level_cue.h; either pointer may be null, its keys are then checked only):
 *   levelMargin         dB over the tracked floor, 0 ... 100; switches the cue on
 *   levelFloor          dBFS a speech frame must exceed in any case, -150 ... 10
 *   levelRise           dB per second the floor may rise, above 0 ... 1000
 *   levelTypicalMargin  dB over the typical level, -100 ... 100; the typical
 *                       level takes part only when this key is given
 *   levelTypicalTime    seconds, the typical level's time constant, above 0 ... 3600
 *   levelHangover       frames, integer, 0 ... 100000
 *   levelHangoverAfter  frames, integer, 1 ... 100000: passing frames in a row
 *                       that arm the hangover
 *   levelWeight         nats per dB, 0 ... 10: the level over the floor counts
 *                       as evidence beside the ratio; on when this key is given
 *   levelWeightOffset   dB over the floor that counts as no evidence, -100 ... 100
 *   levelWeightCap      dB over the floor beyond which the evidence stops
 *                       growing, 0 ... 200
 *   levelHangoverMargin dB over the floor a hangover frame needs, -100 ... 100;
 *                       the hangover's hold is on when this key or the next is given
 *   levelHangoverTypicalMargin  dB over the typical level a hangover frame
 *                       needs, -100 ... 100
 *   levelStartMargin    dB over the floor a frame needs in a stream's start,
 *                       0 ... 100; on when this key is given
 *   levelStartTime      seconds the start lasts, 0 ... 3600 (default 1)
 * The weight, the hold and the start margin act only with the cue on (levelMargin).
 * An engine that knows only the four tuning keys skips these: each key and
 * its value are tokens it does not know. */
CLASSIFIER_API int32_t audioClassifierReadSettings(AudioClassifierTuning* t, LevelCueSettings* cue,
                                                   const char* directory, const char* paramsFile,
                                                   ClassifierFileError* err);

/* Number of sensitivity levels a model set may carry: 0 (fewest missed words)
 * to 3 (fewest false alarms). */
#define AUDIO_CLASSIFIER_SENSITIVITY_LEVELS 4

/* The model set's operating points: for each sensitivity level the two
 * thresholds (Q10) that replace thresholdSpeech and thresholdNonspeech. */
typedef struct AudioClassifierSensitivity {
    int32_t given;  /* bit k set: level k has a point */
    int32_t thresholdSpeech[AUDIO_CLASSIFIER_SENSITIVITY_LEVELS];
    int32_t thresholdNonspeech[AUDIO_CLASSIFIER_SENSITIVITY_LEVELS];
} AudioClassifierSensitivity;

/* audioClassifierReadSettings that also reads the operating points over
 * *points (may be null: its keys are then checked only; given starts at 0
 * with audioClassifierSensitivityNone). A point is the key sensitivity0 ...
 * sensitivity3 followed by two integers within int32, the speech and the
 * non-speech threshold (Q10); a point whose two values do not both convert is
 * not given, and what did not convert is read as the next token. The speech
 * thresholds of the points given must not fall from one level to the next (a
 * higher level never calls more frames speech), else CLASSIFIER_FILE_BAD_VALUE.
 * An engine that knows only the earlier keys skips the key and both values, as
 * it skips every token it does not know. */
CLASSIFIER_API int32_t audioClassifierReadSensitivity(AudioClassifierTuning* t, LevelCueSettings* cue,
                                                      AudioClassifierSensitivity* points, const char* directory,
                                                      const char* paramsFile, ClassifierFileError* err);

/* Fills *points with no level given. */
CLASSIFIER_API void audioClassifierSensitivityNone(AudioClassifierSensitivity* points);

CLASSIFIER_EXTERN_C_END

#endif
