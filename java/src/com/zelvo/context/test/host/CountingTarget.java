package com.zelvo.context.test.host;

import com.zelvo.context.provider.cxx.cdf.PublishTarget;
import com.zelvo.context.service.DataSetIdent;
import com.zelvo.context.service.Item;
import java.util.concurrent.atomic.AtomicLong;

/** A publish target that only counts what it receives; for measuring the publish path. */
public final class CountingTarget implements PublishTarget {
    private final AtomicLong count = new AtomicLong();

    @Override
    public void PublishContextUpdate(DataSetIdent ident, Item item) {
        count.incrementAndGet();
    }

    public long count() {
        return count.get();
    }

    public void reset() {
        count.set(0);
    }
}
