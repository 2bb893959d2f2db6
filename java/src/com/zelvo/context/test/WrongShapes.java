package com.zelvo.context.test;

import com.zelvo.context.service.CFException;
import com.zelvo.context.service.CFExceptionContainer;
import com.zelvo.context.service.CFSubscriptionState;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.DateTime;

/**
 * Value classes with a member missing, as an older or newer Java side might have
 * them: the native conversion must skip what it cannot find and go on.
 */
public final class WrongShapes {
    private WrongShapes() {}

    /** An Item without "referenceLocation". */
    public static class ItemWithoutLocation {
        public DataSetIdent dataSet = new DataSetIdent();
        public DateTime referenceTime = new DateTime();
        public DateTime createdTime = new DateTime();
        public DateTime receivedTime = new DateTime();
        public String value = "";
    }

    /** A DateTime without "offset". */
    public static class DateTimeWithoutOffset {
        public boolean unknown = true;
        public long gmtTime;
    }

    /** A LocationCoordinate without "latitude". */
    public static class LocationWithoutLatitude {
        public boolean unknown = true;
        public double longitude;
        public double altitude;
    }

    /** A DataSetIdent without "vLength". */
    public static class IdentWithoutLength {
        public byte[] value = new byte[DataSetIdent.LENGTH];
    }

    /** A SubscriptionTuplet without "options": reading stops there. */
    public static class TupletWithoutOptions {
        public String identifier = "";
        public boolean includeAllData;
    }

    /** A CFSubscriptionState without "status_code". */
    public static class StateWithoutStatus {
        public String message = "";
        public CFSubscriptionState.CFActionCode action_code = CFSubscriptionState.CFActionCode.UNKNOWN;
    }

    /** A CFException without "source". */
    public static class ExceptionWithoutSource {
        public String message = "";
        public CFException.ErrorCode errCode = new CFException.ErrorCode();
    }

    /** A container that says it holds an exception but hands out none. */
    public static class ContainerWithoutException extends CFExceptionContainer {
        @Override
        public boolean isEmpty() {
            return false;
        }
    }
}
