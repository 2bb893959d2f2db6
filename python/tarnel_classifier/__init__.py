"""Speech segments and sound context from audio at any rate, in pieces of any size.

A thin layer over libClassifier's streaming API::

    import numpy as np
    import tarnel_classifier as tc

    stream = tc.Stream("models/demo", 48000)
    for chunk in chunks:                # numpy int16, float32 or float64, mono
        stream.push(chunk)
        for seg in stream.segments():   # finished speech segments so far
            print(seg.start_seconds, seg.end_seconds)
    stream.flush()                      # ends the stream, closes an open segment

    segments, blocks = tc.classify_file("talk.flac", "models/demo")

Float samples have full scale +-1.0. Levels are dBFS (20 log10(rms / 32768) of
the 8 kHz signal the engine sees: a full-scale sine is -3.01 dBFS); NaN stands
for no level yet.
"""

from ._native import (  # noqa: F401
    Block,
    Segment,
    Stream,
    StreamError,
    classify_file,
    DBFS_SHIFT,
    MIN_RATE,
    MAX_RATE,
)

__all__ = ["Block", "Segment", "Stream", "StreamError", "classify_file", "DBFS_SHIFT", "MIN_RATE", "MAX_RATE"]
