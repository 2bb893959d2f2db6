package com.zelvo.context.service;

/**
 * An error reported by the native layer: which component raised it, what went
 * wrong, and a message. It travels in a CFExceptionContainer, never thrown across JNI.
 */
public class CFException extends Exception {
    private static final long serialVersionUID = 1L;

    /** The component that raised the error. */
    public static class Source implements java.io.Serializable {
        private static final long serialVersionUID = 1L;
        public int code;

        public Source() {}

        public Source(int code) {
            this.code = code;
        }

        public int getCode() {
            return code;
        }
    }

    /** What went wrong. */
    public static class ErrorCode implements java.io.Serializable {
        private static final long serialVersionUID = 1L;
        public int code;

        public ErrorCode() {}

        public ErrorCode(int code) {
            this.code = code;
        }

        public int getCode() {
            return code;
        }
    }

    public String message = "";
    public Source source = new Source();
    public ErrorCode errCode = new ErrorCode();

    public CFException() {}

    public CFException(int source, int errCode, String message) {
        this.source = new Source(source);
        this.errCode = new ErrorCode(errCode);
        this.message = message;
    }

    @Override
    public String getMessage() {
        return message;
    }
}
