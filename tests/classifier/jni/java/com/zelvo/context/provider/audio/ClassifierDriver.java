package com.zelvo.context.provider.audio;

import java.util.Arrays;
import java.util.concurrent.CyclicBarrier;

/**
 * Drives {@link Classifier} from Java for the tests of its natives: feeds blocks
 * and records what every getter returns, on one thread or on two at once, and,
 * as a program, creates a classifier from a directory in a fresh VM.
 */
public final class ClassifierDriver {
    private ClassifierDriver() {
    }

    /**
     * Feeds samples block by block (blockLen * 128 samples each, whole blocks
     * only). Per block the result holds: the speech-frame count, the numResults
     * values of getResults, the blockLen levels of getFrameEnergy and the blockLen
     * values of getFrameVad, in that order, as floats.
     */
    public static float[] feed(long handle, short[] samples, int blockLen, int numResults) {
        final int blockSamples = blockLen * 128;
        final int blocks = samples.length / blockSamples;
        final int stride = 1 + numResults + 2 * blockLen;
        final float[] out = new float[blocks * stride];
        final float[] results = new float[numResults];
        final float[] levels = new float[blockLen];
        final int[] vad = new int[blockLen];
        for (int b = 0; b < blocks; ++b) {
            final short[] block = Arrays.copyOfRange(samples, b * blockSamples, (b + 1) * blockSamples);
            int at = b * stride;
            out[at++] = Classifier.calculateBlock(block, handle);
            Classifier.getResults(handle, results);
            Classifier.getFrameEnergy(handle, levels);
            Classifier.getFrameVad(handle, vad);
            System.arraycopy(results, 0, out, at, numResults);
            at += numResults;
            System.arraycopy(levels, 0, out, at, blockLen);
            at += blockLen;
            for (int f = 0; f < blockLen; ++f) {
                out[at + f] = vad[f];
            }
        }
        return out;
    }

    /** {@link #feed} of two handles on two threads that start together. */
    public static float[][] feedTogether(long first, short[] firstSamples, long second,
            short[] secondSamples, int blockLen, int numResults) throws InterruptedException {
        final float[][] out = new float[2][];
        final Throwable[] failures = new Throwable[2];
        final CyclicBarrier start = new CyclicBarrier(2);
        final long[] handles = {first, second};
        final short[][] samples = {firstSamples, secondSamples};
        final Thread[] threads = new Thread[2];
        for (int i = 0; i < 2; ++i) {
            final int which = i;
            threads[i] = new Thread(() -> {
                try {
                    start.await();
                    out[which] = feed(handles[which], samples[which], blockLen, numResults);
                } catch (Throwable t) {
                    failures[which] = t;
                }
            }, "classifier-" + i);
            threads[i].start();
        }
        for (Thread t : threads) {
            t.join();
        }
        for (Throwable t : failures) {
            if (t != null) {
                throw new IllegalStateException("a feeding thread failed", t);
            }
        }
        return out;
    }

    /**
     * Opens a classifier through the non-exiting path and frees it again.
     * Returns "opened", or "status: message" of the ClassifierException.
     */
    public static String openOutcome(String directory, int blockLen, int numBlocks) {
        try {
            final long handle = Classifier.openClassifier(directory, blockLen, numBlocks);
            Classifier.freeClassifier(handle);
            return handle != 0 ? "opened" : "opened with handle 0";
        } catch (ClassifierException e) {
            return e.getStatus() + ": " + e.getMessage();
        }
    }

    /**
     * threads threads that start together each feed all of samples, block by
     * block, into the one handle, reading every getter and switching the frame
     * marks off after each block. Returns the sum of the speech-frame counts.
     */
    public static int feedShared(long handle, short[] samples, int blockLen, int numResults, int threads)
            throws InterruptedException {
        final int[] speech = new int[threads];
        final Throwable[] failures = new Throwable[threads];
        final CyclicBarrier start = new CyclicBarrier(threads);
        final Thread[] running = new Thread[threads];
        final int blockSamples = blockLen * 128;
        for (int i = 0; i < threads; ++i) {
            final int which = i;
            running[i] = new Thread(() -> {
                try {
                    final float[] results = new float[numResults];
                    final float[] levels = new float[blockLen];
                    final int[] vad = new int[blockLen];
                    start.await();
                    for (int at = 0; at + blockSamples <= samples.length; at += blockSamples) {
                        speech[which] += Classifier.calculateBlock(
                                Arrays.copyOfRange(samples, at, at + blockSamples), handle);
                        Classifier.getResults(handle, results);
                        Classifier.getFrameEnergy(handle, levels);
                        Classifier.getFrameVad(handle, vad);
                        Classifier.setFrameMarks(handle, false);
                        if (Classifier.getNumClasses(handle) != numResults - 3) {
                            throw new IllegalStateException("class count changed");
                        }
                    }
                } catch (Throwable t) {
                    failures[which] = t;
                }
            }, "shared-" + i);
            running[i].start();
        }
        int total = 0;
        for (int i = 0; i < threads; ++i) {
            running[i].join();
            total += speech[i];
        }
        for (Throwable t : failures) {
            if (t != null) {
                throw new IllegalStateException("a feeding thread failed", t);
            }
        }
        return total;
    }

    /**
     * args: the library's path, then the model directory (absent: a null
     * directory). Creates and frees one classifier; prints "created" when
     * creation returned.
     */
    public static void main(String[] args) {
        System.load(args[0]);
        final String directory = args.length > 1 ? args[1] : null;
        final long handle = Classifier.initClassifier(directory, 10, 10);
        System.out.println("created");
        Classifier.freeClassifier(handle);
    }
}
