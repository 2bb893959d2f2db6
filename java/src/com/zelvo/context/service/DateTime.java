package com.zelvo.context.service;

/** A point in time: milliseconds since the epoch (UTC) and the local offset. */
public class DateTime {
    public boolean unknown = true;
    public long gmtTime;
    public int offset;

    public DateTime() {}

    public DateTime(long gmtTime, int offset) {
        this.unknown = false;
        this.gmtTime = gmtTime;
        this.offset = offset;
    }
}
