package com.zelvo.context.service;

import java.util.Arrays;

/** Identifier of a data set: 16 raw bytes. */
public class DataSetIdent {
    public static final int LENGTH = 16;

    public int vLength = LENGTH;
    public byte[] value = new byte[LENGTH];

    public DataSetIdent() {}

    public DataSetIdent(byte[] value) {
        this.value = Arrays.copyOf(value, LENGTH);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof DataSetIdent && Arrays.equals(value, ((DataSetIdent) other).value);
    }

    @Override
    public int hashCode() {
        return Arrays.hashCode(value);
    }

    @Override
    public String toString() {
        return value == null ? "null" : new String(value, java.nio.charset.StandardCharsets.ISO_8859_1);
    }
}
