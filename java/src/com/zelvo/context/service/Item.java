package com.zelvo.context.service;

/** One context item: the data set it belongs to, reference data and a JSON payload. */
public class Item {
    public DataSetIdent dataSet = new DataSetIdent();
    public LocationCoordinate referenceLocation = new LocationCoordinate();
    public DateTime referenceTime = new DateTime();
    public DateTime createdTime = new DateTime();
    public DateTime receivedTime = new DateTime();
    /** The payload, a JSON text. */
    public String value = "";

    public Item() {}
}
