package android.os;

/**
 * Thrown by a call into a remote object whose process is gone. The native
 * publisher stops publishing to a target that throws it.
 */
public class DeadObjectException extends Exception {
    private static final long serialVersionUID = 1L;

    public DeadObjectException() {}

    public DeadObjectException(String message) {
        super(message);
    }
}
