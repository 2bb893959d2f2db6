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
 * A small context service: loads the native host, activates native context
 * sources by path, prints the items they publish as they arrive and deactivates
 * them again. Always the sample source; with an audio plug-in and a recording,
 * also the audio source on that recording, played at its own pace, beside it.
 *
 * <p>Usage: SampleContextService &lt;libtarnel.so&gt; &lt;sample plug-in&gt;
 * [&lt;audio plug-in&gt; &lt;recording&gt;]
 */
public final class SampleContextService {
    private static final int SAMPLE_ITEMS = 3;
    private static final long ITEM_TIMEOUT_SECONDS = 20;

    private SampleContextService() {}

    /** One item as it arrived, with the name of the source that sent it. */
    private record Arrival(String source, String text) {}

    public static void main(String[] args) throws InterruptedException {
        if (args.length != 2 && args.length != 4) {
            System.err.println("usage: SampleContextService <libtarnel.so> <sample plug-in .so>"
                    + " [<audio plug-in .so> <recording>]");
            System.exit(2);
        }
        // The way the service loads the host; System.load wants an absolute path.
        System.load(new File(args[0]).getAbsolutePath());

        // Items arrive on the sources' own threads; hand them to this one.
        BlockingQueue<Arrival> arrived = new LinkedBlockingQueue<>();
        CFExceptionContainer errors = new CFExceptionContainer();

        DataSetIdent sample = activate(args[1], new SubscriptionTuplet("sample.random", false, ""),
                (ident, item) -> arrived.add(new Arrival("sample", item.value)), errors);
        DataSetIdent audio = null;
        if (args.length == 4) {
            String recording = new File(args[3]).getAbsolutePath();
            audio = activate(args[2], new SubscriptionTuplet("audio.context", false,
                    "input=file:" + recording + ";realtime=1;history=2"),
                    (ident, item) -> arrived.add(new Arrival("audio", item.value)), errors);
        }

        // Until the sample has published its items and the audio source, if
        // any, has reached the end of the recording.
        int sampleItems = 0;
        boolean audioDone = audio == null;
        boolean ok = true;
        while (sampleItems < SAMPLE_ITEMS || !audioDone) {
            Arrival a = arrived.poll(ITEM_TIMEOUT_SECONDS, TimeUnit.SECONDS);
            if (a == null) {
                System.err.println("no item within " + ITEM_TIMEOUT_SECONDS + " s");
                ok = false;
                break;
            }
            System.out.println(a.source() + ": " + a.text());
            if (a.source().equals("sample")) {
                sampleItems++;
            } else if (a.text().contains("\"type\":\"end\"") || a.text().contains("\"type\":\"error\"")) {
                audioDone = true;
            }
        }

        boolean stopped = NativeLayerAccess.deactivateContext(sample, errors);
        if (audio != null) {
            stopped &= NativeLayerAccess.deactivateContext(audio, errors);
        }
        System.out.println("deactivated: " + stopped);
        System.exit(ok && stopped ? 0 : 1);
    }

    private static DataSetIdent activate(String plugin, SubscriptionTuplet tuplet, PublishTarget target,
            CFExceptionContainer errors) {
        String path = new File(plugin).getAbsolutePath();
        DataSetIdent ident = NativeLayerAccess.activateContext(path, tuplet, target, errors);
        if (ident == null) {
            System.err.println("activation of " + path + " failed: " + describe(errors));
            System.exit(1);
        }
        System.out.println("activated " + path + " as " + ident);
        return ident;
    }

    private static String describe(CFExceptionContainer errors) {
        CFException e = errors.getE();
        return e == null ? "no error given"
                : "source " + e.source.code + ", code " + e.errCode.code + ": " + e.message;
    }
}
