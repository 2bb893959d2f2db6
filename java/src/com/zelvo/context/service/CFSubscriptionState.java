package com.zelvo.context.service;

/** A change of a subscription's state: what happened, how it ended, and a message. */
public class CFSubscriptionState {
    /** What the change is about. The native side reads the ordinal. */
    public enum CFActionCode {
        SUBSCRIBE(0),
        UNSUBSCRIBE(1),
        UNSUBSCRIBE_ALL(2),
        UPDATE(3),
        UNKNOWN(4);

        public int code;

        CFActionCode(int code) {
            this.code = code;
        }
    }

    /** How the action went. The native side reads the ordinal. */
    public enum CFActionStatus {
        PENDING(0),
        IN_PROGRESS(1),
        SUCCESS(2),
        FAILED(3),
        NOT_FOUND(4),
        NOT_PERMITTED(5),
        INVALID_ARGUMENT(6),
        SOURCE_UNAVAILABLE(7),
        SUSPENDED(8),
        RESUMED(9),
        TIMEOUT(10),
        UNKNOWN(11);

        public int code;

        CFActionStatus(int code) {
            this.code = code;
        }
    }

    public String message = "";
    public CFActionCode action_code = CFActionCode.UNKNOWN;
    public CFActionStatus status_code = CFActionStatus.UNKNOWN;

    public CFSubscriptionState() {}

    public CFSubscriptionState(CFActionCode action, CFActionStatus status, String message) {
        this.action_code = action;
        this.status_code = status;
        this.message = message;
    }
}
