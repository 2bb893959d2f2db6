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
     * to exceptionContainer, if one is given.
     */
    public static native boolean deactivateContext(DataSetIdent ident,
                                                   CFExceptionContainer exceptionContainer);

    /** Hands an item to the native observer that the handle names. */
    public static native void itemReceived(int observer, Item item);

    /** Hands a status change to the native observer that the handle names. */
    public static native void subscriptionStatus(int observer, DataSetIdent ident,
                                                 CFSubscriptionState state);
}
