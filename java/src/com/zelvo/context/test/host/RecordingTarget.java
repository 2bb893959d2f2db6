package com.zelvo.context.test.host;

import android.os.DeadObjectException;
import com.zelvo.context.provider.cxx.cdf.PublishTarget;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;
import java.util.ArrayList;
import java.util.List;

/**
 * A publish target for tests: records every call it receives, and can be told to
 * throw. Calls may come from several native threads at once.
 */
public final class RecordingTarget implements PublishTarget {
    private final int throwEvery;
    private final int deadAtCall;
    private final long creatorThreadId = Thread.currentThread().getId();

    private final List<String> values = new ArrayList<>();
    private final List<String> idents = new ArrayList<>();
    private int calls;
    private int mismatchedDataSet;
    private int callsOnCreatorThread;
    private int callsAfterClose;
    private boolean closed;

    /** A target that never throws. */
    public RecordingTarget() {
        this(0, 0);
    }

    /**
     * throwEvery: every throwEvery-th call throws IllegalStateException (0: never).
     * deadAtCall: that call (counting from 1) throws DeadObjectException (0: never).
     */
    public RecordingTarget(int throwEvery, int deadAtCall) {
        this.throwEvery = throwEvery;
        this.deadAtCall = deadAtCall;
    }

    @Override
    public void PublishContextUpdate(DataSetIdent ident, Item item) throws DeadObjectException {
        int call;
        synchronized (this) {
            call = ++calls;
            idents.add(ident.toString());
            values.add(item.value);
            if (!ident.equals(item.dataSet)) {
                mismatchedDataSet++;
            }
            if (Thread.currentThread().getId() == creatorThreadId) {
                callsOnCreatorThread++;
            }
            if (closed) {
                callsAfterClose++;
            }
            notifyAll();
        }
        if (call == deadAtCall) {
            throw new DeadObjectException("receiver gone");
        }
        if (throwEvery > 0 && call % throwEvery == 0) {
            throw new IllegalStateException("call " + call + " refused");
        }
    }

    /** Waits until at least count calls arrived or timeoutMillis passed; true if they did. */
    public synchronized boolean awaitCalls(int count, long timeoutMillis) throws InterruptedException {
        long deadline = System.currentTimeMillis() + timeoutMillis;
        while (calls < count) {
            long left = deadline - System.currentTimeMillis();
            if (left <= 0) {
                return false;
            }
            wait(left);
        }
        return true;
    }

    /** From now on every call counts as late (the source was deactivated). */
    public synchronized void close() {
        closed = true;
    }

    public synchronized int calls() {
        return calls;
    }

    public synchronized int callsAfterClose() {
        return callsAfterClose;
    }

    /** Calls whose item's dataSet differed from the identifier argument. */
    public synchronized int mismatchedDataSet() {
        return mismatchedDataSet;
    }

    /** Calls made on the thread that created this target. */
    public synchronized int callsOnCreatorThread() {
        return callsOnCreatorThread;
    }

    /** The item values received, in arrival order. */
    public synchronized String[] values() {
        return values.toArray(new String[0]);
    }

    /** The identifier of each call (its 16 bytes as characters), in arrival order. */
    public synchronized String[] idents() {
        return idents.toArray(new String[0]);
    }

    /** Values received for one identifier, in arrival order. */
    public synchronized String[] valuesFor(DataSetIdent ident) {
        String wanted = ident.toString();
        List<String> result = new ArrayList<>();
        for (int i = 0; i < idents.size(); i++) {
            if (idents.get(i).equals(wanted)) {
                result.add(values.get(i));
            }
        }
        return result.toArray(new String[0]);
    }
}
