/* Uses the front-end from plain C: the headers compile as C and the functions
 * link by their unmangled names. Returns 0, or the line of the first failed check. */
#include <stdint.h>

#include "classifier/delta.h"
#include "classifier/fft.h"
#include "classifier/fixed_point.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"

/* On a failed condition the macro records the line and jumps to done, so every later check is
   skipped while the frees still run. The do-while(0) wrapper makes it one statement. */
#define CHECK(cond) \
    do {            \
        if (!(cond)) { \
            failed = __LINE__; \
            goto done; \
        } \
    } while (0)

int frontendCApiCheck(void) {
    int failed = 0;
    /* The objects start null, so done frees only what was made before a failure, passing null for
       the rest. */
    WinHanning* win = 0;
    FftStruct* fft = 0;
    Mfcc_16s* mfcc = 0;
    Mfcc_delta_16s* delta = 0;
    Mfcc_rasta_16s* rasta = 0;
    int16_t frame[128];
    int32_t spectrum[64];
    int16_t features[24];
    int i;

    CHECK(isqrt(25) == 5);
    CHECK(clz(65536) == 15);
    CHECK(fp_ln(32768) == -45425);
    winHanningInit(&win, 128, 14);
    fftInit(&fft, 128, 15);
    mfccInit(&mfcc, 128, 8000.0f, 64.0f, 3840.0f, 24, 1127.0f, 700.0f, 12);
    mfccDeltaInit(&delta, 12);
    mfccRastaInit(&rasta, 12);
    CHECK(win->table[63] == 16380);
    for (i = 0; i < 128; ++i) {
        frame[i] = 1000;
    }
    fftMagReal(frame, spectrum, fft);
    /* A constant frame of 1000 puts 128 * 1000 = 128000 in bin 0 and nothing in bin 1. */
    CHECK(spectrum[0] == 128000 && spectrum[1] == 0);
    for (i = 0; i < 64; ++i) {
        spectrum[i] = 0;
    }
    mfccCalc(spectrum, features, mfcc);
    /* An all-zero spectrum leaves every filter empty, so every cepstrum is -32. */
    CHECK(features[0] == -32 && features[11] == -32);
    mfccDeltaCalc(features, features + 12, delta);
    /* The deltas are taken before RASTA overwrites the cepstra in place. Both give -7 from the
       constant -32. */
    mfccRastaCalc(features, features, rasta);
    CHECK(features[12] == -7 && features[0] == -7);
done:
    mfccRastaFree(rasta);
    mfccDeltaFree(delta);
    mfccFree(mfcc);
    fftFree(fft);
    winHanningFree(win);
    return failed;
}
