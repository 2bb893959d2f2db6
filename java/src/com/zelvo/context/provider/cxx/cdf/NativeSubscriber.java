package com.zelvo.context.provider.cxx.cdf;

import com.zelvo.context.sensing.ContextTypeListener;
import com.zelvo.context.service.CFSubscriptionState;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;
import com.zelvo.context.service.SubscriptionTuplet;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;

/**
 * Keeps the listeners that native sources registered, each with what it subscribed
 * to, and delivers context to them on the caller's thread. Thread-safe.
 */
public final class NativeSubscriber {
    private static final Map<ContextTypeListener, SubscriptionTuplet> registered = new IdentityHashMap<>();

    private NativeSubscriber() {}

    /**
     * Registers listener for the context type tuplet names.
     *
     * @throws IllegalArgumentException when either is null or no context type is named
     * @throws IllegalStateException when the listener is registered already
     */
    public static void subscribe(SubscriptionTuplet tuplet, ContextTypeListener listener) {
        if (tuplet == null || listener == null) {
            throw new IllegalArgumentException("a tuplet and a listener are required");
        }
        if (tuplet.identifier == null || tuplet.identifier.isEmpty()) {
            throw new IllegalArgumentException("no context type to subscribe to");
        }
        synchronized (registered) {
            if (registered.containsKey(listener)) {
                throw new IllegalStateException("listener is subscribed already");
            }
            registered.put(listener, copyOf(tuplet));
        }
    }

    /**
     * Unregisters listener; no delivery starts for it afterwards.
     *
     * @throws IllegalStateException when the listener is not registered
     */
    public static void unSubscribe(ContextTypeListener listener) {
        synchronized (registered) {
            if (registered.remove(listener) == null) {
                throw new IllegalStateException("listener is not subscribed");
            }
        }
    }

    /** How many listeners are registered. */
    public static int count() {
        synchronized (registered) {
            return registered.size();
        }
    }

    /** The registered listeners, in no particular order. */
    public static ContextTypeListener[] listeners() {
        synchronized (registered) {
            return registered.keySet().toArray(new ContextTypeListener[0]);
        }
    }

    /** What listener subscribed to, or null when it is not registered. */
    public static SubscriptionTuplet tupletOf(ContextTypeListener listener) {
        synchronized (registered) {
            SubscriptionTuplet tuplet = registered.get(listener);
            return tuplet == null ? null : copyOf(tuplet);
        }
    }

    /** Hands item to every listener of the context type; returns how many got it. */
    public static int deliverItem(String contextType, Item item) {
        List<ContextTypeListener> targets = listenersOf(contextType);
        for (ContextTypeListener listener : targets) {
            listener.onContextItem(item);
        }
        return targets.size();
    }

    /** Hands a status change to every listener of the context type; returns how many got it. */
    public static int deliverStatus(String contextType, DataSetIdent ident, CFSubscriptionState state) {
        List<ContextTypeListener> targets = listenersOf(contextType);
        for (ContextTypeListener listener : targets) {
            listener.onSubscriptionStatus(ident, state);
        }
        return targets.size();
    }

    private static List<ContextTypeListener> listenersOf(String contextType) {
        List<ContextTypeListener> result = new ArrayList<>();
        synchronized (registered) {
            for (Map.Entry<ContextTypeListener, SubscriptionTuplet> entry : registered.entrySet()) {
                if (entry.getValue().identifier.equals(contextType)) {
                    result.add(entry.getKey());
                }
            }
        }
        return result;
    }

    private static SubscriptionTuplet copyOf(SubscriptionTuplet tuplet) {
        return new SubscriptionTuplet(tuplet.identifier, tuplet.includeAllData, tuplet.options);
    }
}
