package com.zelvo.context.examples;

import com.zelvo.context.provider.audio.Classifier;
import com.zelvo.context.provider.audio.ClassifierException;

import java.io.File;
import java.io.IOException;
import java.util.Locale;

import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.UnsupportedAudioFileException;

/**
 * The audio provider's loop on a desktop: a WAV file read through
 * javax.sound.sampled stands in for the phone's recorder. Its PCM, at whatever
 * rate and channel count, is averaged to mono, resampled to 8000 Hz and handed
 * to the classifier natives one block at a time (63 frames of 128 samples, about
 * 1 s); after each block the loop prints the block's decisions.
 *
 * <pre>
 * java -cp tarnel.jar:tarnel-examples.jar com.zelvo.context.examples.AudioProviderLoop \
 *     /usr/local/lib/libClassifier.so /usr/local/share/tarnel/models/demo/ talk.wav
 * </pre>
 */
public final class AudioProviderLoop {
    static final int RATE = 8000;           // the classifier's sample rate
    static final int FRAME = 128;           // samples per frame, 16 ms
    static final int BLOCK_FRAMES = 63;     // frames per block, about 1 s
    static final int HISTORY_BLOCKS = 10;   // blocks the levels and ratios cover

    private final long handle;
    private final String[] classes;
    private final short[] block = new short[BLOCK_FRAMES * FRAME];
    private int filled;
    private int blocks;

    private AudioProviderLoop(long handle) {
        this.handle = handle;
        this.classes = Classifier.getClassNames(handle);
    }

    public static void main(String[] args) throws IOException, UnsupportedAudioFileException {
        if (args.length != 3) {
            System.err.println("usage: AudioProviderLoop LIBCLASSIFIER MODEL_DIRECTORY/ FILE.wav");
            System.exit(2);
        }
        System.load(new File(args[0]).getAbsolutePath());

        long handle;
        try {
            handle = Classifier.openClassifier(args[1], BLOCK_FRAMES, HISTORY_BLOCKS);
        } catch (ClassifierException e) {
            // A provider in a long-running service would carry on without audio classification.
            System.err.println("no classifier from " + args[1] + ": " + e.getMessage());
            System.exit(1);
            return;
        }
        Classifier.setFrameMarks(handle, false); // no '*' or '.' per speech frame on standard output
        try (AudioInputStream file = AudioSystem.getAudioInputStream(new File(args[2]))) {
            AudioProviderLoop loop = new AudioProviderLoop(handle);
            int leftOver = loop.run(file);
            System.out.printf(Locale.ROOT, "%d blocks; %d samples after the last whole block not classified%n",
                              loop.blocks, leftOver);
        } finally {
            Classifier.freeClassifier(handle);
        }
    }

    /** Feeds the whole stream; returns the samples left over after the last whole block. */
    private int run(AudioInputStream file) throws IOException {
        // 16-bit signed little-endian at the file's own rate and channels, as a recorder delivers it.
        AudioFormat source = file.getFormat();
        int channels = source.getChannels();
        AudioFormat pcm = new AudioFormat(AudioFormat.Encoding.PCM_SIGNED, source.getSampleRate(), 16,
                                          channels, 2 * channels, source.getSampleRate(), false);
        try (AudioInputStream in = AudioSystem.getAudioInputStream(pcm, file)) {
            Resampler resampler = new Resampler(Math.round(source.getSampleRate()), RATE);
            byte[] bytes = new byte[2 * channels * 1024];
            short[] mono = new short[1024];
            int carried = 0; // bytes of an incomplete sample frame kept for the next read
            for (int n; (n = in.read(bytes, carried, bytes.length - carried)) > 0; ) {
                int total = carried + n;
                int frames = total / (2 * channels);
                for (int i = 0; i < frames; ++i) {
                    int sum = 0;
                    for (int c = 0; c < channels; ++c) {
                        int at = 2 * (i * channels + c);
                        sum += (short) ((bytes[at] & 0xff) | (bytes[at + 1] << 8));
                    }
                    mono[i] = (short) Math.round((double) sum / channels);
                }
                carried = total - frames * 2 * channels;
                System.arraycopy(bytes, frames * 2 * channels, bytes, 0, carried);
                resampler.push(mono, frames, this::feed);
            }
            resampler.finish(this::feed);
        }
        return filled;
    }

    /** Collects 8 kHz samples; every full block goes to the classifier. */
    private void feed(short[] samples, int count) {
        for (int i = 0; i < count; ) {
            int n = Math.min(count - i, block.length - filled);
            System.arraycopy(samples, i, block, filled, n);
            filled += n;
            i += n;
            if (filled == block.length) {
                classify();
                filled = 0;
            }
        }
    }

    private void classify() {
        // A whole number of frames per call keeps the classifier's frames aligned with the blocks.
        int speechFrames = Classifier.calculateBlock(block, handle);
        int[] vad = new int[BLOCK_FRAMES];
        Classifier.getFrameVad(handle, vad);
        float[] results = new float[classes.length + 3];
        Classifier.getResults(handle, results);
        ++blocks;

        StringBuilder line = new StringBuilder();
        double start = (double) (blocks - 1) * block.length / RATE;
        line.append(String.format(Locale.ROOT, "block %2d %6.2f s  speech %2d/%d  ", blocks, start,
                                  speechFrames, BLOCK_FRAMES));
        for (int v : vad) {
            line.append(v == 1 ? '|' : '.');
        }
        // The levels and ratios cover the history before this block.
        line.append(String.format(Locale.ROOT, "  overall %s", level(results[classes.length])));
        int best = -1;
        for (int k = 0; k < classes.length; ++k) {
            if (results[k] != 0 && (best < 0 || results[k] > results[best])) {
                best = k;
            }
        }
        if (best >= 0) {
            line.append(String.format(Locale.ROOT, "  background %s %.2f", classes[best], results[best]));
        }
        System.out.println(line);
    }

    private static String level(float dB) {
        return dB <= -900f || Float.isInfinite(dB) ? "-" : String.format(Locale.ROOT, "%.1f dB", dB);
    }
}
