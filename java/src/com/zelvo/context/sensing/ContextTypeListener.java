package com.zelvo.context.sensing;

import com.zelvo.context.service.CFSubscriptionState;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;

/** Receives what a subscription to a context type delivers. Called on the deliverer's threads. */
public interface ContextTypeListener {
    /** One item of the subscribed context type. */
    void onContextItem(Item item);

    /** A change of the subscription's state. */
    void onSubscriptionStatus(DataSetIdent ident, CFSubscriptionState state);
}
