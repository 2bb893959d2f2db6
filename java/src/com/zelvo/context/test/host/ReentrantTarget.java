package com.zelvo.context.test.host;

import com.zelvo.context.provider.cxx.cdf.NativeLayerAccess;
import com.zelvo.context.provider.cxx.cdf.PublishTarget;
import com.zelvo.context.service.CFExceptionContainer;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * A publish target that calls back into the host from inside a publish, as a
 * service might when an item tells it to stop the source: on each of its first
 * reentries calls it deactivates either the identifier it was handed (its own
 * source) or one that was never activated, and records what the host answered.
 * Calls before arm() (the source may publish before its activation has returned
 * and its identifier is known to be active) are only counted.
 */
public final class ReentrantTarget implements PublishTarget {
    private static final DataSetIdent UNKNOWN = new DataSetIdent("never-activated!".getBytes(StandardCharsets.US_ASCII));

    private final boolean ownSource;
    private final int reentries;
    private final List<String> answers = new ArrayList<>();
    private int calls;
    private int armedCalls;
    private boolean armed;

    public ReentrantTarget(boolean ownSource, int reentries, boolean armed) {
        this.ownSource = ownSource;
        this.reentries = reentries;
        this.armed = armed;
    }

    /** From now on calls back into the host. */
    public synchronized void arm() {
        armed = true;
    }

    @Override
    public void PublishContextUpdate(DataSetIdent ident, Item item) {
        int call;
        synchronized (this) {
            calls++;
            call = armed ? ++armedCalls : 0;
            notifyAll();
        }
        if (call == 0 || call > reentries) {
            return;
        }
        // Not under this object's lock: the test thread waits on it meanwhile.
        CFExceptionContainer errors = new CFExceptionContainer();
        boolean stopped = NativeLayerAccess.deactivateContext(ownSource ? ident : UNKNOWN, errors);
        synchronized (this) {
            answers.add(stopped + " " + HostCall.describe(errors));
            notifyAll();
        }
    }

    /** Waits until count answers were recorded or timeoutMillis passed; true if they were. */
    public synchronized boolean awaitAnswers(int count, long timeoutMillis) throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMillis;
        while (answers.size() < count) {
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) {
                return false;
            }
            wait(left);
        }
        return true;
    }

    /** What the host answered each call back, in order: "<result> <error>". */
    public synchronized String[] answers() {
        return answers.toArray(new String[0]);
    }

    public synchronized int calls() {
        return calls;
    }
}
