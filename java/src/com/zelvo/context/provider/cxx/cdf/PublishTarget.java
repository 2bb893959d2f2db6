package com.zelvo.context.provider.cxx.cdf;

import android.os.DeadObjectException;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;

/**
 * Receives every item a native context source publishes. Called on the source's
 * own threads, possibly several at once. Throwing DeadObjectException tells the
 * native side that the receiver is gone: that source's items stop for good.
 * Any other exception is dropped and publishing goes on.
 */
public interface PublishTarget {
    void PublishContextUpdate(DataSetIdent ident, Item item) throws DeadObjectException;
}
