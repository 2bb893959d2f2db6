package com.zelvo.context.provider.cxx.cdf;

import com.zelvo.context.service.CFExceptionContainer;
import com.zelvo.context.service.CFSubscriptionState;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;
import com.zelvo.context.service.SubscriptionTuplet;

/**
 * The natives of the host library. Whoever uses this class loads the library first
 * (System.loadLibrary or System.load); this class does not, so that tests can bind
 * its natives themselves.
 */
public final class NativeLayerAccess {
    private NativeLayerAccess() {}

    /**
     * Loads the context source plug-in at libraryPath, creates a source from it and
     * activates it for tuplet (null: a default tuplet); every item it publishes goes
     * to publishTarget, on the source's own threads. Returns the new source's
     * identifier, or null when activation failed: the reason is then stored in
     * exceptionContainer, if one is given.
     */
    public static native DataSetIdent activateContext(String libraryPath, SubscriptionTuplet tuplet,
                                                      PublishTarget publishTarget,
                                                      CFExceptionContainer exceptionContainer);

    /**
     * Stops the source that activateContext returned ident for, finalises and
     * releases it and unloads its plug-in. Returns what the source's own
     * deactivation returned, or false when no such source is active; an error goes
     * to exceptionContainer, if one is given. Returns only once the source has
     * stopped: no item of it arrives afterwards.
     *
     * <p>Not from inside a publish target's PublishContextUpdate, for any active
     * source, its own or another's: the stop waits for the source's threads, and
     * the calling thread is one of a source's threads, so two sources stopping
     * each other would wait for each other forever. Such a call is refused, at
     * once and whatever the threads are doing: it returns false, the source stays
     * active and the container gets error source 1, code 3 ("Context Source cannot
     * be deactivated from its own publish callback", or "... from inside a publish
     * callback" for another source). A target that reacts to an item by stopping a
     * source hands the call to a thread of its own (an executor) and returns. An
     * identifier that is not active is answered "not active" as anywhere else.
     */
    public static native boolean deactivateContext(DataSetIdent ident,
                                                   CFExceptionContainer exceptionContainer);

    /** Hands an item to the native observer that the handle names. */
    public static native void itemReceived(int observer, Item item);

    /** Hands a status change to the native observer that the handle names. */
    public static native void subscriptionStatus(int observer, DataSetIdent ident,
                                                 CFSubscriptionState state);
}
