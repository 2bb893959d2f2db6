package com.zelvo.context.test.host;

import com.zelvo.context.provider.cxx.cdf.NativeLayerAccess;
import com.zelvo.context.service.CFException;
import com.zelvo.context.service.CFExceptionContainer;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.SubscriptionTuplet;

/**
 * Calls of the host's natives on a thread of their own, so that a test can wait
 * for them with a time limit and still go on (and report) when the host hangs.
 */
public final class HostCall {
    private final Thread thread;
    private volatile String outcome = "";

    private HostCall(String name, Body body) {
        thread = new Thread(() -> outcome = body.run(), name);
        thread.setDaemon(true);
        thread.start();
    }

    private interface Body {
        String run();
    }

    /** Deactivates ident; outcome "<result> <error>". */
    public static HostCall deactivate(DataSetIdent ident) {
        return new HostCall("deactivate", () -> {
            CFExceptionContainer errors = new CFExceptionContainer();
            boolean stopped = NativeLayerAccess.deactivateContext(ident, errors);
            return stopped + " " + describe(errors);
        });
    }

    /**
     * Activates the plug-in at path with options and deactivates it at once;
     * outcome "<activation error> / <deactivation result> <error>".
     */
    public static HostCall cycle(String path, String options) {
        return new HostCall("cycle", () -> {
            CFExceptionContainer errors = new CFExceptionContainer();
            SubscriptionTuplet tuplet = new SubscriptionTuplet("cycle", false, options);
            DataSetIdent ident =
                    NativeLayerAccess.activateContext(path, tuplet, new RecordingTarget(), errors);
            if (ident == null) {
                return "activation failed " + describe(errors);
            }
            String activated = describe(errors);
            boolean stopped = NativeLayerAccess.deactivateContext(ident, errors);
            return activated + " / " + stopped + " " + describe(errors);
        });
    }

    /** "<source> <code> <message>" of the error a container holds, or "no error". */
    public static String describe(CFExceptionContainer errors) {
        CFException e = errors.getE();
        if (e == null) {
            return "no error";
        }
        return e.source.code + " " + e.errCode.code + " " + e.message;
    }

    /** Waits up to timeoutMillis for the call to return; true if it did. */
    public boolean await(long timeoutMillis) throws InterruptedException {
        thread.join(timeoutMillis);
        return !thread.isAlive();
    }

    public boolean isDone() {
        return !thread.isAlive();
    }

    /** What the call returned ("" while it runs). */
    public String outcome() {
        return outcome;
    }
}
