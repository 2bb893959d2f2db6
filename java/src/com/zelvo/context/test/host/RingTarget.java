package com.zelvo.context.test.host;

import com.zelvo.context.provider.cxx.cdf.NativeLayerAccess;
import com.zelvo.context.provider.cxx.cdf.PublishTarget;
import com.zelvo.context.service.CFExceptionContainer;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * One member of a ring of sources whose publish targets stop each other, as a
 * service does that reacts to one source's item by stopping another. On its
 * source's first item after arm(next) it waits until every member of the ring is
 * inside its own publish callback, so that the stops really overlap, then
 * deactivates next: from inside the callback, or (handOff) on a thread of its
 * own after the callback returned, as a service should. Records what the host
 * answered. Calls before arm() (a source may publish before its activation has
 * returned) are only counted.
 */
public final class RingTarget implements PublishTarget {
    /** How long a member waits in its callback for the others. */
    private static final long MEET_MILLIS = 30000;

    private final CountDownLatch meeting;
    private final boolean handOff;
    private DataSetIdent next;
    private boolean tried;
    private String answer;
    private int calls;

    /** A ring's members share one meeting: a CountDownLatch over the ring's size. */
    public RingTarget(CountDownLatch meeting, boolean handOff) {
        this.meeting = meeting;
        this.handOff = handOff;
    }

    public static CountDownLatch meeting(int members) {
        return new CountDownLatch(members);
    }

    /** From the next item on, stops next once. */
    public synchronized void arm(DataSetIdent next) {
        this.next = next;
    }

    @Override
    public void PublishContextUpdate(DataSetIdent ident, Item item) {
        DataSetIdent victim;
        synchronized (this) {
            calls++;
            if (next == null || tried) {
                return;
            }
            tried = true;
            victim = next;
        }
        meeting.countDown();
        try {
            if (!meeting.await(MEET_MILLIS, TimeUnit.MILLISECONDS)) {
                record("the ring never met");
                return;
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            record("interrupted");
            return;
        }
        if (handOff) {
            Thread stopper = new Thread(() -> record(stop(victim)), "ring-stopper");
            stopper.setDaemon(true);
            stopper.start();
        } else {
            record(stop(victim));
        }
    }

    private static String stop(DataSetIdent ident) {
        CFExceptionContainer errors = new CFExceptionContainer();
        boolean stopped = NativeLayerAccess.deactivateContext(ident, errors);
        return stopped + " " + HostCall.describe(errors);
    }

    private synchronized void record(String text) {
        answer = text;
        notifyAll();
    }

    /** Waits up to timeoutMillis for the host's answer: "<result> <error>", or null. */
    public synchronized String awaitAnswer(long timeoutMillis) throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMillis;
        while (answer == null) {
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) {
                return null;
            }
            wait(left);
        }
        return answer;
    }

    public synchronized int calls() {
        return calls;
    }
}
