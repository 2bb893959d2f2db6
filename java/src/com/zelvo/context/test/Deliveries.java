package com.zelvo.context.test;

import com.zelvo.context.provider.cxx.cdf.NativeSubscriber;
import com.zelvo.context.sensing.ContextTypeListener;
import com.zelvo.context.service.CFSubscriptionState;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;
import java.util.concurrent.atomic.AtomicLongArray;

/** Delivers context to registered listeners from Java threads of its own, for tests. */
public final class Deliveries {
    private final Thread[] threads;
    private final AtomicLongArray calls;
    private volatile boolean running = true;

    /**
     * Delivers item to every listener of contextType from each of threadCount new
     * threads, rounds times per thread, and waits for them. Returns the deliveries made.
     */
    public static long itemFromThreads(String contextType, Item item, int threadCount, int rounds)
            throws InterruptedException {
        AtomicLongArray made = new AtomicLongArray(threadCount);
        Thread[] workers = new Thread[threadCount];
        for (int t = 0; t < threadCount; t++) {
            final int index = t;
            workers[t] = new Thread(() -> {
                for (int r = 0; r < rounds; r++) {
                    made.addAndGet(index, NativeSubscriber.deliverItem(contextType, item));
                }
            }, "deliver-item-" + t);
            workers[t].start();
        }
        long total = 0;
        for (int t = 0; t < threadCount; t++) {
            workers[t].join();
            total += made.get(t);
        }
        return total;
    }

    /** Delivers a status change to every listener of contextType from a new thread; waits for it. */
    public static int statusFromThread(String contextType, DataSetIdent ident, CFSubscriptionState state)
            throws InterruptedException {
        int[] made = new int[1];
        Thread worker = new Thread(() -> made[0] = NativeSubscriber.deliverStatus(contextType, ident, state),
                "deliver-status");
        worker.start();
        worker.join();
        return made[0];
    }

    /**
     * Starts threadCount threads that keep handing item to listener, as a deliverer
     * still holding a listener after it was unregistered would, until stop().
     */
    public static Deliveries burst(ContextTypeListener listener, Item item, int threadCount) {
        return new Deliveries(listener, item, threadCount);
    }

    private Deliveries(ContextTypeListener listener, Item item, int threadCount) {
        threads = new Thread[threadCount];
        calls = new AtomicLongArray(threadCount);
        for (int t = 0; t < threadCount; t++) {
            final int index = t;
            threads[t] = new Thread(() -> {
                while (running) {
                    listener.onContextItem(item);
                    calls.incrementAndGet(index);
                }
            }, "burst-" + t);
            threads[t].start();
        }
    }

    /** Calls completed so far by each thread. */
    public long[] completed() {
        long[] result = new long[calls.length()];
        for (int t = 0; t < result.length; t++) {
            result[t] = calls.get(t);
        }
        return result;
    }

    /** Stops the threads and waits for them. */
    public void stop() throws InterruptedException {
        running = false;
        for (Thread thread : threads) {
            thread.join();
        }
    }
}
