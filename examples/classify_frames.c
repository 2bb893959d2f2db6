/* Classifies 16-bit mono PCM at 8000 Hz from standard input with libClassifier:
 * one frame of 128 samples (16 ms) at a time, a report after every block of 63
 * frames (about 1 s).
 *   sox talk.wav -t raw -r 8000 -c 1 -b 16 -e signed - | classify_frames models/demo/ */
#include <stdint.h>
#include <stdio.h>

#include "classifier/audio_classifier.h"
#include "classifier/level_dbfs.h"

enum { kFrameLen = 128, kBlockLen = 63, kNumBlocks = 10, kNumCeps = 12, kMaxClasses = 64 };

/* A level of the engine in dBFS, or "no level" where the engine has too few
 * frames of the kind: it then reports -900.0, a placeholder rather than a
 * level, which classifierLevelDbfs turns into NaN. */
static void printLevel(const char* what, float engineDb, const audioclassifier* a) {
    const float dbfs = classifierLevelDbfs(engineDb, a->dB_offset);
    if (dbfs != dbfs) {
        printf(", %s no level", what);
    } else {
        printf(", %s %.1f dBFS", what, dbfs);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODEL_DIRECTORY < pcm\n", argv[0]);
        return 2;
    }
    /* Reads configModels_16s.txt and params.txt of the directory; a missing or
     * broken file is reported, never fatal. */
    audioclassifier* a = NULL;
    char message[512];
    if (audioClassifierOpen(&a, kFrameLen, kBlockLen, kNumBlocks, kNumCeps, argv[1], "configModels_16s.txt",
                            "params.txt", message, sizeof message) != 0) {
        fprintf(stderr, "%s\n", message);
        return 1;
    }
    audioClassifierSetFrameMarks(a, 0); /* no '*' or '.' per speech frame on standard output */
    const int32_t numClasses = audioClassifierGetNumClasses(a);
    if (numClasses > kMaxClasses) {
        fprintf(stderr, "more than %d background classes\n", kMaxClasses);
        audioClassifierFree(a);
        return 1;
    }

    int16_t frame[kFrameLen];
    int32_t llr[kMaxClasses]; /* Q10: 1024 is a ratio of 1.0 in natural-log units */
    int frames = 0, speechFrames = 0;
    while (fread(frame, sizeof frame[0], kFrameLen, stdin) == kFrameLen) {
        audioClassifierCalcFrm(frame, a);
        speechFrames += audioClassifierGetSpeechState(a) == 1;
        if (++frames % kBlockLen != 0) continue;

        /* Levels and class ratios cover the history of blocks before this one. */
        printf("block %d: %d/%d speech frames", frames / kBlockLen, speechFrames, kBlockLen);
        printLevel("overall", audioClassifierGetOverallLevel(a), a);
        printLevel("speech", audioClassifierGetSpeechLevel(a), a);
        printLevel("non-speech", audioClassifierGetNonspeechLevel(a), a);
        audioClassifierGetBackgroundLlr(llr, a);
        int best = -1;
        for (int k = 0; k < numClasses; ++k) {
            if (llr[k] != 0 && (best < 0 || llr[k] > llr[best])) best = k;
        }
        if (best >= 0) {
            char name[52]; /* class names hold at most 51 characters */
            audioClassifierGetClassName(best, name, a);
            printf(", background %s (%.2f)", name, llr[best] / 1024.0);
        }
        printf("\n");
        speechFrames = 0;
    }
    audioClassifierFree(a);
    return 0;
}
