package com.zelvo.context.service;

/** Receives the error of a native call, if there was one. */
public class CFExceptionContainer {
    private CFException e;

    public CFExceptionContainer() {}

    public boolean isEmpty() {
        return e == null;
    }

    public CFException getE() {
        return e;
    }

    public void setE(CFException e) {
        this.e = e;
    }
}
