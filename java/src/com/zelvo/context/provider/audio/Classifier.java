package com.zelvo.context.provider.audio;

/**
 * The native audio classifier: 16-bit PCM at 8000 Hz in frames of 128 samples,
 * a speech decision per frame and, over a history of blocks, background-sound
 * ratios and levels in dB.
 *
 * <p>The natives live in libClassifier, which the caller loads (System.load or
 * System.loadLibrary) before the first call; this class loads nothing itself.
 *
 * <p>Use: {@link #openClassifier} (or {@link #initClassifier}) once, then per
 * block {@link #calculateBlock} followed by any of the getters, finally
 * {@link #freeClassifier} once. Calls on one handle may come from several
 * threads: the native side runs them one at a time. Different handles are
 * independent and run in parallel.
 */
public final class Classifier {
    private Classifier() {
    }

    /**
     * Creates a classifier from "configModels_16s.txt" and "params.txt" in
     * directory (with or without a final path separator). A missing or broken
     * model file ends the whole process with exit status 3 and a message on
     * standard output; {@link #openClassifier} reports it instead.
     *
     * @return the handle to pass to every other method
     */
    public static native long initClassifier(String directory, int blockLen, int numBlocks);

    /**
     * Creates a classifier as {@link #initClassifier} does, but never ends the
     * process: a missing directory or file, a broken file, an unusable geometry
     * (blockLen and numBlocks at least 1, blockLen * numBlocks at most 71582788)
     * or memory running out throws instead, and nothing stays allocated.
     *
     * @return the handle to pass to every other method, never 0
     * @throws ClassifierException with the engine's status and message
     */
    public static native long openClassifier(String directory, int blockLen, int numBlocks)
            throws ClassifierException;

    /**
     * Turns the engine's per-frame marks on standard output ("*" or "." per
     * speech frame) on, as they are after creation, or off.
     */
    public static native void setFrameMarks(long handle, boolean on);

    /** {@link #setSensitivity}: the model set's own thresholds, as after creation. */
    public static final int SENSITIVITY_TUNED = -1;
    /** {@link #setSensitivity}: a level outside -1 to 3. */
    public static final int NO_SUCH_LEVEL = 23;
    /** {@link #setSensitivity}: the model set has no operating point for the level. */
    public static final int NO_OPERATING_POINT = 24;

    /**
     * Picks the model set's operating point: 0 misses the fewest words, 3 raises
     * the fewest false alarms, each level calling speech at most the frames the
     * level below it calls; {@link #SENSITIVITY_TUNED} brings back the model
     * set's own thresholds. Decides from the next frame on.
     *
     * @return 0, {@link #NO_SUCH_LEVEL} or {@link #NO_OPERATING_POINT} (nothing
     *         changed), or {@link ClassifierException#BAD_ARGUMENT} for a handle
     *         that is not live
     */
    public static native int setSensitivity(long handle, int level);

    /**
     * The number n of background classes: {@link #getResults} writes n + 3
     * values. -1 for a handle that is not live.
     */
    public static native int getNumClasses(long handle);

    /**
     * The names of the n background classes, in the order of the first n values
     * of {@link #getResults}. null for a handle that is not live.
     */
    public static native String[] getClassNames(long handle);

    /**
     * Classifies one block, normally blockLen * 128 samples. Only whole frames of
     * 128 samples are processed; a remainder is ignored. An empty block processes
     * nothing and returns 0.
     *
     * @return how many of the block's frames were judged speech
     * @throws NullPointerException if samples is null
     * @throws IllegalArgumentException if samples holds 1 to 127 values: not one
     *         whole frame
     */
    public static native int calculateBlock(short[] samples, long handle);

    /**
     * Writes n + 3 values for n background classes: each class's mean
     * log-likelihood ratio (natural-log units, 0 until enough non-speech frames
     * were seen), then the overall, speech and non-speech levels in dB
     * (-900.0 for no level).
     *
     * @throws NullPointerException if results is null
     * @throws IllegalArgumentException if results holds fewer than n + 3
     *         values; it is left untouched
     */
    public static native void getResults(long handle, float[] results);

    /**
     * Writes the level in dB of each of the block's blockLen frames.
     *
     * @throws NullPointerException if levels is null
     * @throws IllegalArgumentException if levels holds fewer than blockLen
     *         values; it is left untouched
     */
    public static native void getFrameEnergy(long handle, float[] levels);

    /**
     * Writes 1 for each of the block's blockLen frames that holds voice, else 0.
     *
     * @throws NullPointerException if vad is null
     * @throws IllegalArgumentException if vad holds fewer than blockLen values;
     *         it is left untouched
     */
    public static native void getFrameVad(long handle, int[] vad);

    /** Releases the classifier; a handle of 0 is ignored. */
    public static native void freeClassifier(long handle);
}
