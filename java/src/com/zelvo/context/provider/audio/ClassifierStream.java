package com.zelvo.context.provider.audio;

import java.util.Objects;

/**
 * The native classifier as a stream: mono audio at any rate from 1 kHz to 1 MHz,
 * pushed in pieces of any size, comes out as speech segments with their times
 * and, per block of frames, levels in dBFS and the leading background class.
 * The decisions are those of the frame API ({@link Classifier}) and of
 * tarnel-classify for the same audio.
 *
 * <p>The natives live in libClassifier (built with its streaming API), which
 * the caller loads before the first use. Results wait until polled with
 * {@link #nextSegment} and {@link #nextBlock}: poll after each push and memory
 * stays the same however long the stream. Methods may be called from several
 * threads; they run one at a time. Close the stream when done.
 */
public final class ClassifierStream implements AutoCloseable {
    /** A speech segment: input samples [startSample, endSample) and the same in seconds. */
    public record Segment(long startSample, long endSample, double startSeconds, double endSeconds) {
    }

    /**
     * One block of frames and the context at its end: levels in dBFS (NaN: no
     * level yet) of the block and of the engine's history (all frames, speech,
     * non-speech), and the leading background class (-1: none yet) with its
     * mean log-likelihood ratio in natural-log units.
     */
    public record Block(long startSample, long endSample, double startSeconds, double endSeconds, int frames,
            int speechFrames, double levelDbfs, double overallDbfs, double speechDbfs, double nonspeechDbfs,
            int leadingClass, double leadingRatio) {
    }

    /** Blocks of 63 frames (1.008 s), as tarnel-classify reports them. */
    public static final int DEFAULT_BLOCK_FRAMES = 63;
    /** Ten blocks of history for the levels and classes. */
    public static final int DEFAULT_HISTORY_BLOCKS = 10;
    /** Speech is joined across pauses shorter than this, ms. */
    public static final int DEFAULT_MERGE_GAP_MS = 300;
    /** Segments shorter than this are dropped, ms. */
    public static final int DEFAULT_MIN_SPEECH_MS = 100;

    private long handle;
    private final String[] classNames;
    private final long[] longs = new long[5];
    private final double[] doubles = new double[7];

    /** Opens a stream at inputRate Hz with the models in directory and the default settings. */
    public ClassifierStream(String directory, int inputRate) throws ClassifierException {
        this(directory, inputRate, DEFAULT_BLOCK_FRAMES, DEFAULT_HISTORY_BLOCKS, DEFAULT_MERGE_GAP_MS,
                DEFAULT_MIN_SPEECH_MS);
    }

    /**
     * Opens a stream with its own settings: blockFrames and historyBlocks 1 to
     * 3000, mergeGapMs and minSpeechMs 0 to 60000.
     *
     * @throws ClassifierException for a rate out of range, settings out of
     *         range, or models the engine refuses
     */
    public ClassifierStream(String directory, int inputRate, int blockFrames, int historyBlocks, int mergeGapMs,
            int minSpeechMs) throws ClassifierException {
        Objects.requireNonNull(directory, "directory");
        handle = open(directory, inputRate, blockFrames, historyBlocks, mergeGapMs, minSpeechMs);
        classNames = classNames(handle);
    }

    /** The background classes' names, indexed by {@link Block#leadingClass}. */
    public String[] classNames() {
        return classNames.clone();
    }

    /** Pushes samples[offset, offset + length), 16-bit PCM. */
    public synchronized void push(short[] samples, int offset, int length) {
        Objects.checkFromIndexSize(offset, length, samples.length);
        check(pushShorts(live(), samples, offset, length), "push");
    }

    /** Pushes samples[offset, offset + length), full scale +-1.0. */
    public synchronized void push(float[] samples, int offset, int length) {
        Objects.checkFromIndexSize(offset, length, samples.length);
        check(pushFloats(live(), samples, offset, length), "push");
    }

    /** Ends the stream: the last, shorter block and an open segment are queued. */
    public synchronized void flush() {
        check(flush(live()), "flush");
    }

    /** Starts a new stream with the same models and settings; queued results are dropped. */
    public synchronized void reset() throws ClassifierException {
        reset(live());
    }

    /**
     * Picks the model set's operating point, kept across {@link #reset}: 0
     * misses the fewest words, 3 raises the fewest false alarms, each level
     * calling speech at most the frames the level below it calls;
     * {@link Classifier#SENSITIVITY_TUNED} brings back the model set's own
     * thresholds, as after opening. Decides from the next engine frame on.
     *
     * @throws IllegalArgumentException for a level outside -1 to 3, or one the
     *         model set has no operating point for
     */
    public synchronized void setSensitivity(int level) {
        final int status = setSensitivity(live(), level);
        if (status == Classifier.NO_SUCH_LEVEL || status == Classifier.NO_OPERATING_POINT) {
            throw new IllegalArgumentException("sensitivity " + level + ": "
                    + (status == Classifier.NO_SUCH_LEVEL ? "levels are -1 to 3"
                            : "the model set has no operating point for it"));
        }
        check(status, "setSensitivity");
    }

    /** The level in use; {@link Classifier#SENSITIVITY_TUNED} when none was picked. */
    public synchronized int sensitivity() {
        return getSensitivity(live());
    }

    /** The oldest queued segment, or null. */
    public synchronized Segment nextSegment() {
        if (!nextSegment(live(), longs, doubles)) {
            return null;
        }
        return new Segment(longs[0], longs[1], doubles[0], doubles[1]);
    }

    /** The oldest queued block, or null. */
    public synchronized Block nextBlock() {
        if (!nextBlock(live(), longs, doubles)) {
            return null;
        }
        return new Block(longs[0], longs[1], doubles[0], doubles[1], (int) longs[2], (int) longs[3], doubles[2],
                doubles[3], doubles[4], doubles[5], (int) longs[4], doubles[6]);
    }

    /** Releases the native stream; further calls throw IllegalStateException. */
    @Override
    public synchronized void close() {
        if (handle != 0) {
            free(handle);
            handle = 0;
        }
    }

    private long live() {
        if (handle == 0) {
            throw new IllegalStateException("the classifier stream is closed");
        }
        return handle;
    }

    private static void check(int status, String what) {
        if (status != 0) {
            throw new IllegalStateException("classifier stream: " + what + " failed with status " + status);
        }
    }

    private static native long open(String directory, int inputRate, int blockFrames, int historyBlocks,
            int mergeGapMs, int minSpeechMs) throws ClassifierException;

    private static native int pushShorts(long handle, short[] samples, int offset, int length);

    private static native int pushFloats(long handle, float[] samples, int offset, int length);

    private static native int flush(long handle);

    private static native int setSensitivity(long handle, int level);

    private static native int getSensitivity(long handle);

    private static native void reset(long handle) throws ClassifierException;

    private static native boolean nextSegment(long handle, long[] longs, double[] doubles);

    private static native boolean nextBlock(long handle, long[] longs, double[] doubles);

    private static native String[] classNames(long handle);

    private static native void free(long handle);
}
