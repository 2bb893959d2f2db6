package com.zelvo.context.provider.audio;

/**
 * The native audio classifier: 16-bit PCM at 8000 Hz in frames of 128 samples,
 * a speech decision per frame and, over a history of blocks, background-sound
 * ratios and levels in dB.
 *
 * <p>The natives live in libClassifier, which the caller loads (System.load or
 * System.loadLibrary) before the first call; this class loads nothing itself.
 *
 * <p>Use: {@link #initClassifier} once, then per block {@link #calculateBlock}
 * followed by any of the getters, finally {@link #freeClassifier} once. Calls on
 * one handle come from one thread at a time; different handles are independent.
 */
public final class Classifier {
    private Classifier() {
    }

    /**
     * Creates a classifier from "configModels_16s.txt" and "params.txt" in
     * directory, which ends with a path separator. A missing or broken model file
     * ends the whole process with exit status 3 and a message on standard output.
     *
     * @return the handle to pass to every other method
     */
    public static native long initClassifier(String directory, int blockLen, int numBlocks);

    /**
     * Classifies one block, normally blockLen * 128 samples. Only whole frames of
     * 128 samples are processed; a remainder is ignored.
     *
     * @return how many of the block's frames were judged speech
     */
    public static native int calculateBlock(short[] samples, long handle);

    /**
     * Writes n + 3 values for n background classes: each class's mean
     * log-likelihood ratio (natural-log units, 0 until enough non-speech frames
     * were seen), then the overall, speech and non-speech levels in dB
     * (-900.0 for no level). A shorter array is left untouched.
     */
    public static native void getResults(long handle, float[] results);

    /** Writes the level in dB of each of the block's blockLen frames. */
    public static native void getFrameEnergy(long handle, float[] levels);

    /** Writes 1 for each of the block's blockLen frames that holds voice, else 0. */
    public static native void getFrameVad(long handle, int[] vad);

    /** Releases the classifier; a handle of 0 is ignored. */
    public static native void freeClassifier(long handle);
}
