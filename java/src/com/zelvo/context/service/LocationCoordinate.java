package com.zelvo.context.service;

/** A geographic position: degrees of latitude and longitude, metres of altitude. */
public class LocationCoordinate {
    public boolean unknown = true;
    public double latitude;
    public double longitude;
    public double altitude;

    public LocationCoordinate() {}

    public LocationCoordinate(double latitude, double longitude, double altitude) {
        this.unknown = false;
        this.latitude = latitude;
        this.longitude = longitude;
        this.altitude = altitude;
    }
}
