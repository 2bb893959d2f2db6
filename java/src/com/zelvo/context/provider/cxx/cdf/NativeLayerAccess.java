package com.zelvo.context.provider.cxx.cdf;

import com.zelvo.context.service.CFSubscriptionState;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;

/**
 * The natives of the host library. Whoever uses this class loads the library first
 * (System.loadLibrary or System.load); this class does not, so that tests can bind
 * its natives themselves.
 */
public final class NativeLayerAccess {
    private NativeLayerAccess() {}

    /** Hands an item to the native observer that the handle names. */
    public static native void itemReceived(int observer, Item item);

    /** Hands a status change to the native observer that the handle names. */
    public static native void subscriptionStatus(int observer, DataSetIdent ident,
                                                 CFSubscriptionState state);
}
