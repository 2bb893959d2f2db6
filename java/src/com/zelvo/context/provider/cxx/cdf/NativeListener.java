package com.zelvo.context.provider.cxx.cdf;

import com.zelvo.context.sensing.ContextTypeListener;
import com.zelvo.context.service.CFSubscriptionState;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;

/**
 * The listener the host registers for one subscription of a native source: it
 * passes what it receives to the host with the int that names the source's observer.
 */
public final class NativeListener implements ContextTypeListener {
    private final int observer;
    private final DataSetIdent ident;

    public NativeListener(int observer, DataSetIdent ident) {
        this.observer = observer;
        this.ident = ident;
    }

    /** The int the host gave for the observer. */
    public int getObserver() {
        return observer;
    }

    /** The identifier of the subscription. */
    public DataSetIdent getIdent() {
        return ident;
    }

    @Override
    public void onContextItem(Item item) {
        NativeLayerAccess.itemReceived(observer, item);
    }

    @Override
    public void onSubscriptionStatus(DataSetIdent ident, CFSubscriptionState state) {
        NativeLayerAccess.subscriptionStatus(observer, ident, state);
    }
}
