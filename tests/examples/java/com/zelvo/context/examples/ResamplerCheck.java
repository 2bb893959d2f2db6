package com.zelvo.context.examples;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * Checks the example's resampler on pure tones: a tone in the pass band keeps
 * its amplitude, frequency and timing; a tone that would alias is suppressed;
 * the output does not depend on how the input is chunked; the output length
 * follows the rate ratio. Exits 1 on the first failed check.
 */
public final class ResamplerCheck {
    private static final double AMPLITUDE = 10000;

    private ResamplerCheck() {
    }

    public static void main(String[] args) {
        // A pass-band tone arrives as the same tone sampled at the new rate.
        for (int[] rates : new int[][] {{44100, 8000}, {48000, 8000}, {16000, 8000}, {11025, 8000},
                                         {6000, 8000}}) {
            double err = toneError(rates[0], rates[1], 1000);
            check(err < -60, String.format(Locale.ROOT, "1 kHz tone %d -> %d Hz: error %.1f dB", rates[0],
                                           rates[1], err));
        }
        // Above the output's Nyquist frequency: suppressed rather than folded down.
        for (int freq : new int[] {4400, 6000, 12000}) {
            double level = leftoverLevel(44100, 8000, freq);
            check(level < -60, String.format(Locale.ROOT, "%d Hz tone 44100 -> 8000 Hz: %.1f dB left", freq,
                                             level));
        }
        // Chunking changes nothing; lengths follow the ratio.
        short[] tone = tone(44100, 1000, 44100 / 2);
        short[] whole = resample(44100, 8000, tone, tone.length);
        for (int chunk : new int[] {1, 7, 128, 4096}) {
            check(Arrays.equals(whole, resample(44100, 8000, tone, chunk)), "chunks of " + chunk + " give the same output");
        }
        check(whole.length == 4000, "22050 samples at 44.1 kHz give 4000 at 8 kHz, got " + whole.length);
        check(resample(8000, 8000, tone, 100).length == tone.length && Arrays.equals(
                  resample(8000, 8000, tone, 100), tone), "equal rates pass samples through");
        check(resample(44100, 8000, new short[0], 1).length == 0, "no input, no output");
        try {
            new Resampler(0, 8000);
            check(false, "a rate of 0 is refused");
        } catch (IllegalArgumentException expected) {
            check(true, "a rate of 0 is refused");
        }
        // Full-scale input saturates instead of wrapping: the low-pass overshoots
        // a full-scale square wave by about 9 % a few input samples after each
        // edge, which would flip sign if wrapped. From 4 input samples after an
        // edge every output sample keeps the square's sign near full scale.
        short[] square = new short[8820];
        for (int i = 0; i < square.length; ++i) {
            square[i] = (i / 50) % 2 == 0 ? Short.MAX_VALUE : Short.MIN_VALUE;
        }
        short[] out = resample(44100, 8000, square, square.length);
        boolean saturated = true;
        for (int i = 20; i < out.length - 20; ++i) {
            double t = i * 44100.0 / 8000; // position in input samples
            double fromEdge = Math.min(t % 50, 50 - t % 50);
            if (fromEdge >= 4) {
                boolean high = ((int) (t / 50)) % 2 == 0;
                saturated &= high ? out[i] > 28000 : out[i] < -28000;
            }
        }
        check(saturated, "a full-scale square wave saturates without wrapping");
        System.out.println("resampler checks passed");
    }

    private static short[] tone(int rate, double freq, int n) {
        short[] s = new short[n];
        for (int i = 0; i < n; ++i) {
            s[i] = (short) Math.round(AMPLITUDE * Math.sin(2 * Math.PI * freq * i / rate));
        }
        return s;
    }

    private static short[] resample(int in, int out, short[] samples, int chunk) {
        List<Short> got = new ArrayList<>();
        Resampler r = new Resampler(in, out);
        Resampler.Sink sink = (s, count) -> {
            for (int i = 0; i < count; ++i) {
                got.add(s[i]);
            }
        };
        for (int at = 0; at < samples.length; at += chunk) {
            int n = Math.min(chunk, samples.length - at);
            r.push(Arrays.copyOfRange(samples, at, at + n), n, sink);
        }
        r.finish(sink);
        short[] result = new short[got.size()];
        for (int i = 0; i < result.length; ++i) {
            result[i] = got.get(i);
        }
        return result;
    }

    // Error against the ideal tone at the output rate, dB relative to the tone,
    // away from the ends (where the input starts and stops abruptly).
    private static double toneError(int in, int out, double freq) {
        short[] got = resample(in, out, tone(in, freq, in), in);
        double err = 0;
        double sig = 0;
        for (int i = out / 10; i < got.length - out / 10; ++i) {
            double want = AMPLITUDE * Math.sin(2 * Math.PI * freq * i / out);
            err += (got[i] - want) * (got[i] - want);
            sig += want * want;
        }
        return 10 * Math.log10(err / sig);
    }

    // Power left after resampling a tone, dB relative to the tone's, away from the ends.
    private static double leftoverLevel(int in, int out, double freq) {
        short[] got = resample(in, out, tone(in, freq, in), in);
        double power = 0;
        int n = 0;
        for (int i = out / 10; i < got.length - out / 10; ++i, ++n) {
            power += (double) got[i] * got[i];
        }
        return 10 * Math.log10(Math.max(power / n, 1e-12) / (AMPLITUDE * AMPLITUDE / 2));
    }

    private static void check(boolean ok, String what) {
        System.out.println((ok ? "ok: " : "FAILED: ") + what);
        if (!ok) {
            System.exit(1);
        }
    }
}
