package com.zelvo.context.examples;

/**
 * Streaming sample-rate converter by windowed-sinc interpolation, for mono
 * audio delivered in chunks of any size.
 *
 * <p>Each output sample is the input convolved with a low-pass sinc kernel
 * (Blackman window) centred on the output sample's exact position in the
 * input. Positions are kept as a whole input index plus a fraction with the
 * output rate as denominator, so any pair of rates works and nothing drifts
 * over a long recording. The cut-off is 90 % of the lower Nyquist frequency,
 * with a transition band 5 % of the lower rate wide around it: for 8 kHz output
 * the pass band reaches 3.4 kHz and the stop band (the window's, about 74 dB
 * down) starts at 3.8 kHz, so what would alias into the output is suppressed.
 * Equal rates pass samples through.
 *
 * <p>Not thread-safe: one producer feeds one instance.
 */
public final class Resampler {
    /** Receives converted samples, in order. */
    public interface Sink {
        void accept(short[] samples, int count);
    }

    private static final double CUTOFF = 0.45;       // of the lower rate: 90 % of its Nyquist
    private static final double TRANSITION = 0.05;   // of the lower rate, centred on the cut-off
    private static final double BLACKMAN_WIDTH = 5.5; // window length x transition width

    private final long inRate;
    private final long outRate;
    private final boolean passThrough;
    private final double cutoff;   // cycles per input sample
    private final int halfWidth;   // kernel half length, input samples

    // Input not yet consumed; buf[0] is input sample number bufStart.
    private double[] buf = new double[4096];
    private int bufLen;
    private long bufStart;
    private long inputCount;

    // Next output sample: input position pos + frac / outRate.
    private long pos;
    private long frac;

    private short[] out = new short[4096];

    // Kernels per fraction (frac is always a multiple of gcd(inRate, outRate),
    // so there are outRate / gcd of them): computed once each, when the table
    // stays small, instead of once per output sample.
    private static final long MAX_TABLE = 1 << 20;
    private final long phaseStep;
    private final double[][] kernels;

    public Resampler(int inRate, int outRate) {
        if (inRate <= 0 || outRate <= 0) {
            throw new IllegalArgumentException("sample rates must be positive: " + inRate + ", " + outRate);
        }
        this.inRate = inRate;
        this.outRate = outRate;
        this.passThrough = inRate == outRate;
        double lower = Math.min(1.0, (double) outRate / inRate); // lower rate in input-rate units
        this.cutoff = CUTOFF * lower;
        this.halfWidth = (int) Math.ceil(BLACKMAN_WIDTH / 2 / (TRANSITION * lower));
        this.phaseStep = gcd(inRate, outRate);
        long phases = outRate / phaseStep;
        this.kernels = phases * 2 * halfWidth <= MAX_TABLE ? new double[(int) phases][] : null;
    }

    /** Converts count samples of in (PCM units) and hands what is ready to sink. */
    public void push(short[] in, int count, Sink sink) {
        if (passThrough) {
            sink.accept(in, count);
            return;
        }
        ensureRoom(count);
        for (int i = 0; i < count; ++i) {
            buf[bufLen + i] = in[i];
        }
        bufLen += count;
        inputCount += count;
        drain(false, sink);
    }

    /** Converts what remains at the end of the input, as if silence followed it. */
    public void finish(Sink sink) {
        if (!passThrough) {
            drain(true, sink);
        }
    }

    private void drain(boolean atEnd, Sink sink) {
        int produced = 0;
        // An output sample needs input up to pos + halfWidth; at the end, the
        // missing input counts as silence, and output stops with the input.
        while (atEnd ? pos < inputCount : pos + halfWidth < bufStart + bufLen) {
            if (produced == out.length) {
                sink.accept(out, produced);
                produced = 0;
            }
            out[produced++] = clamp(sampleAt(pos, kernelAt(frac)));
            frac += inRate;
            pos += frac / outRate;
            frac %= outRate;
        }
        if (produced > 0) {
            sink.accept(out, produced);
        }
        discardBefore(pos - halfWidth + 1);
    }

    // Output value at input position p + f, with h the kernel for f: h[j] weighs
    // input sample p - halfWidth + 1 + j.
    private double sampleAt(long p, double[] h) {
        double sum = 0;
        for (int j = 0; j < h.length; ++j) {
            long i = p - halfWidth + 1 + j - bufStart;
            if (i < 0 || i >= bufLen) {
                continue; // before the first sample or after the last: silence
            }
            sum += buf[(int) i] * h[j];
        }
        return sum;
    }

    // The kernel taps for the fraction frac / outRate.
    private double[] kernelAt(long frac) {
        if (kernels == null) {
            return taps((double) frac / outRate);
        }
        int phase = (int) (frac / phaseStep);
        if (kernels[phase] == null) {
            kernels[phase] = taps((double) frac / outRate);
        }
        return kernels[phase];
    }

    private double[] taps(double f) {
        double[] h = new double[2 * halfWidth];
        for (int j = 0; j < h.length; ++j) {
            h[j] = kernel(-halfWidth + 1 + j - f);
        }
        return h;
    }

    // Low-pass kernel at t input samples from the centre: 2 fc sinc(2 fc t), windowed.
    private double kernel(double t) {
        if (Math.abs(t) >= halfWidth) {
            return 0;
        }
        double x = 2 * cutoff * t;
        double sinc = x == 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
        double w = Math.PI * t / halfWidth;
        double blackman = 0.42 + 0.5 * Math.cos(w) + 0.08 * Math.cos(2 * w);
        return 2 * cutoff * sinc * blackman;
    }

    private void discardBefore(long first) {
        int drop = (int) Math.max(0, Math.min(bufLen, first - bufStart));
        if (drop > 0) {
            System.arraycopy(buf, drop, buf, 0, bufLen - drop);
            bufLen -= drop;
            bufStart += drop;
        }
    }

    private void ensureRoom(int more) {
        if (bufLen + more > buf.length) {
            double[] bigger = new double[Math.max(buf.length * 2, bufLen + more)];
            System.arraycopy(buf, 0, bigger, 0, bufLen);
            buf = bigger;
        }
    }

    private static long gcd(long a, long b) {
        return b == 0 ? a : gcd(b, a % b);
    }

    private static short clamp(double v) {
        long r = Math.round(v);
        return (short) Math.max(Short.MIN_VALUE, Math.min(Short.MAX_VALUE, r));
    }
}
