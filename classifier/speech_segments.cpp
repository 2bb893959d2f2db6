// The segment joiner: a run grows while speech frames come closer than the
// merge gap to its end, and is closed (kept or dropped by its length) once the
// gap behind it reaches the merge gap.
#include "classifier/speech_segments.h"

#include <algorithm>
#include <cmath>

namespace {

// Closes the open run; 1 when it is long enough to keep.
int32_t closeRun(ClassifierSegmentJoiner* j, ClassifierSegment* out) {
    const bool keep = j->open != 0 && j->run.endFrame - j->run.firstFrame >= j->minFrames;
    j->open = 0;
    if (keep) {
        *out = j->run;
    }
    return keep ? 1 : 0;
}

}  // namespace

extern "C" {

void classifierSegmentsInit(ClassifierSegmentJoiner* j, int32_t mergeGapFrames, int32_t minFrames) {
    if (j == nullptr) {
        return;
    }
    *j = ClassifierSegmentJoiner{};
    j->mergeGapFrames = std::max(mergeGapFrames, 0);
    j->minFrames = std::max(minFrames, 0);
}

int32_t classifierSegmentsPush(ClassifierSegmentJoiner* j, int32_t speech, ClassifierSegment* out) {
    if (j == nullptr || out == nullptr) {
        return 0;
    }
    const int64_t f = j->nextFrame++;
    if (speech != 0) {
        // Adjacent, or after a pause shorter than the merge gap: the run grows.
        if (j->open != 0 && (f == j->run.endFrame || f - j->run.endFrame < j->mergeGapFrames)) {
            j->run.endFrame = f + 1;
            return 0;
        }
        const int32_t closed = closeRun(j, out);
        j->run = ClassifierSegment{f, f + 1};
        j->open = 1;
        return closed;
    }
    // A pause as long as the merge gap: no later frame can join the run.
    if (j->open != 0 && f + 1 - j->run.endFrame >= j->mergeGapFrames) {
        return closeRun(j, out);
    }
    return 0;
}

int32_t classifierSegmentsFinish(ClassifierSegmentJoiner* j, ClassifierSegment* out) {
    if (j == nullptr || out == nullptr) {
        return 0;
    }
    return closeRun(j, out);
}

int32_t classifierSegmentsMsToFrames(int32_t ms) {
    // 16 ms frames: 128 samples at 8000 Hz.
    return ms <= 0 ? 0 : static_cast<int32_t>(std::lround(ms / 16.0));
}

}  // extern "C"
