package com.zelvo.context.test;

/** Loads a native library for tests, so its natives bind to classes of this class path. */
public final class Libraries {
    private Libraries() {}

    public static void load(String path) {
        System.load(path);
    }
}
