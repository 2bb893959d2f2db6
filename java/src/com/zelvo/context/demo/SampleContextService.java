package com.zelvo.context.demo;

import com.zelvo.context.provider.cxx.cdf.NativeLayerAccess;
import com.zelvo.context.provider.cxx.cdf.PublishTarget;
import com.zelvo.context.service.CFException;
import com.zelvo.context.service.CFExceptionContainer;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.SubscriptionTuplet;
import java.io.File;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * A small context service: loads the native host, activates one native context
 * source by path, prints the first items it publishes and deactivates it again.
 *
 * <p>Usage: SampleContextService &lt;path of libtarnel.so&gt; &lt;path of the source plug-in&gt;
 */
public final class SampleContextService {
    private static final int ITEMS = 3;
    private static final long ITEM_TIMEOUT_SECONDS = 20;

    private SampleContextService() {}

    public static void main(String[] args) throws InterruptedException {
        if (args.length != 2) {
            System.err.println("usage: SampleContextService <libtarnel.so> <source plug-in .so>");
            System.exit(2);
        }
        // The way the service loads the host; System.load wants an absolute path.
        System.load(new File(args[0]).getAbsolutePath());
        String plugin = new File(args[1]).getAbsolutePath();

        // Items arrive on the source's own thread; hand them to this one.
        BlockingQueue<String> arrived = new LinkedBlockingQueue<>();
        PublishTarget target = (ident, item) -> arrived.add(ident + "  " + item.value);

        CFExceptionContainer errors = new CFExceptionContainer();
        SubscriptionTuplet tuplet = new SubscriptionTuplet("sample.random", false, "");
        DataSetIdent ident = NativeLayerAccess.activateContext(plugin, tuplet, target, errors);
        if (ident == null) {
            System.err.println("activation failed: " + describe(errors));
            System.exit(1);
        }
        System.out.println("activated " + plugin + " as " + ident);

        for (int i = 1; i <= ITEMS; i++) {
            String item = arrived.poll(ITEM_TIMEOUT_SECONDS, TimeUnit.SECONDS);
            if (item == null) {
                System.err.println("no item within " + ITEM_TIMEOUT_SECONDS + " s");
                NativeLayerAccess.deactivateContext(ident, errors);
                System.exit(1);
            }
            System.out.println("item " + i + ": " + item);
        }

        boolean stopped = NativeLayerAccess.deactivateContext(ident, errors);
        System.out.println("deactivated: " + stopped);
        System.exit(stopped ? 0 : 1);
    }

    private static String describe(CFExceptionContainer errors) {
        CFException e = errors.getE();
        return e == null ? "no error given"
                : "source " + e.source.code + ", code " + e.errCode.code + ": " + e.message;
    }
}
