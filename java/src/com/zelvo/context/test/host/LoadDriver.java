package com.zelvo.context.test.host;

import com.zelvo.context.provider.cxx.cdf.NativeLayerAccess;
import com.zelvo.context.service.CFExceptionContainer;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.SubscriptionTuplet;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Several Java threads activating and deactivating one plug-in over and over
 * while the active sources publish from threads of their own. Each activation
 * gets a target of its own; what it received is summed up per activation.
 */
public final class LoadDriver {
    private static final Pattern SEQ = Pattern.compile("\\{\"seq\": (\\d+)\\}");

    private final String pluginPath;
    private final String options;
    private final List<String> results = new ArrayList<>();
    private final List<WeakReference<RecordingTarget>> targets = new ArrayList<>();

    public LoadDriver(String pluginPath, String options) {
        this.pluginPath = pluginPath;
        this.options = options;
    }

    /**
     * Runs workers threads, each doing cycles activations with a short life each.
     * False when they did not all finish within timeoutMillis.
     */
    public boolean run(int workers, int cycles, long timeoutMillis) throws InterruptedException {
        List<Thread> threads = new ArrayList<>();
        for (int w = 0; w < workers; w++) {
            final int worker = w;
            Thread thread = new Thread(() -> work(worker, cycles), "load-" + w);
            threads.add(thread);
            thread.start();
        }
        long deadline = System.currentTimeMillis() + timeoutMillis;
        boolean finished = true;
        for (Thread thread : threads) {
            thread.join(Math.max(1, deadline - System.currentTimeMillis()));
            finished &= !thread.isAlive();
        }
        return finished;
    }

    private void work(int worker, int cycles) {
        for (int c = 0; c < cycles; c++) {
            RecordingTarget target = new RecordingTarget();
            CFExceptionContainer errors = new CFExceptionContainer();
            SubscriptionTuplet tuplet = new SubscriptionTuplet("load", false, options);
            DataSetIdent ident = NativeLayerAccess.activateContext(pluginPath, tuplet, target, errors);
            if (ident == null) {
                record("activation-failed " + errors.isEmpty());
                continue;
            }
            try {
                Thread.sleep(5 + (worker + c) % 8);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            boolean stopped = NativeLayerAccess.deactivateContext(ident, errors);
            target.close();
            record(summarize(ident, target, stopped));
            synchronized (targets) {
                targets.add(new WeakReference<>(target));
            }
        }
    }

    /** "<ident> <calls> <distinct seq> <largest seq + 1> <late calls> <deactivated>" */
    private static String summarize(DataSetIdent ident, RecordingTarget target, boolean stopped) {
        Set<Long> seen = new HashSet<>();
        long end = 0;
        for (String value : target.values()) {
            Matcher m = SEQ.matcher(value);
            if (m.matches()) {
                long seq = Long.parseLong(m.group(1));
                seen.add(seq);
                end = Math.max(end, seq + 1);
            }
        }
        return ident + " " + target.calls() + " " + seen.size() + " " + end + " "
                + (target.callsAfterClose() + target.mismatchedDataSet()) + " " + stopped;
    }

    private void record(String line) {
        synchronized (results) {
            results.add(line);
        }
    }

    public String[] results() {
        synchronized (results) {
            return results.toArray(new String[0]);
        }
    }

    /**
     * How many targets are still reachable after a few collections: a target the
     * native side still holds a global reference to can never be collected.
     */
    public int uncollectedTargets() throws InterruptedException {
        int left = 0;
        for (int round = 0; round < 20; round++) {
            System.gc();
            left = 0;
            synchronized (targets) {
                for (WeakReference<RecordingTarget> ref : targets) {
                    if (ref.get() != null) {
                        left++;
                    }
                }
            }
            if (left == 0) {
                break;
            }
            Thread.sleep(10);
        }
        return left;
    }

    /** Live Java threads in the VM, native threads attached right now included. */
    public static int threadCount() {
        return Thread.getAllStackTraces().size();
    }
}
