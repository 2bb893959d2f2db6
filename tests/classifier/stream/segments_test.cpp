// The segment joiner that the streaming API and tarnel-classify share: runs of
// speech frames, pauses shorter than the merge gap joined, short runs dropped,
// each segment handed out at the first frame that makes it final.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classifier/speech_segments.h"

namespace {

struct Out {
    int64_t atFrame;  // the decision (or -1: the finish) that handed it out
    int64_t first;
    int64_t end;
    bool operator==(const Out&) const = default;
};

std::vector<Out> run(const std::string& decisions, int32_t mergeGap, int32_t minFrames) {
    ClassifierSegmentJoiner j;
    classifierSegmentsInit(&j, mergeGap, minFrames);
    std::vector<Out> out;
    ClassifierSegment s;
    for (size_t f = 0; f < decisions.size(); ++f) {
        if (classifierSegmentsPush(&j, decisions[f] == '1', &s)) {
            out.push_back({static_cast<int64_t>(f), s.firstFrame, s.endFrame});
        }
    }
    if (classifierSegmentsFinish(&j, &s)) {
        out.push_back({-1, s.firstFrame, s.endFrame});
    }
    return out;
}

TEST(SegmentJoinerTest, JoinsDropsAndHandsOutAtTheEarliestFrame) {
    struct Case {
        const char* name;
        std::string decisions;
        int32_t mergeGap, minFrames;
        std::vector<Out> want;
    };
    const Case cases[] = {
        {"nothing", "", 3, 1, {}},
        {"silence", "0000", 3, 1, {}},
        {"open at the end closes at finish", "0111", 3, 1, {{-1, 1, 4}}},
        // A pause of 2 < 3 is joined; the third pause frame makes it final.
        {"short pause joined", "1100110000", 3, 1, {{8, 0, 6}}},
        {"pause of the merge gap splits", "11000110", 3, 1, {{4, 0, 2}, {-1, 5, 7}}},
        {"too short dropped", "1000011100", 2, 2, {{9, 5, 8}}},
        {"gap 0 never joins, closes at once", "1010", 0, 1, {{1, 0, 1}, {3, 2, 3}}},
        {"gap 1 joins only adjacent frames", "1101", 1, 1, {{2, 0, 2}, {-1, 3, 4}}},
        {"min 0 keeps a single frame", "010", 1, 0, {{2, 1, 2}}},
        {"negative settings count as 0", "10", -5, -1, {{1, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.decisions, c.mergeGap, c.minFrames), c.want);
    }
}

TEST(SegmentJoinerTest, NullArgumentsChangeNothingAndFinishEmpties) {
    ClassifierSegmentJoiner j;
    classifierSegmentsInit(&j, 2, 1);
    classifierSegmentsInit(nullptr, 2, 1);
    EXPECT_EQ(classifierSegmentsPush(nullptr, 1, nullptr), 0);
    EXPECT_EQ(classifierSegmentsPush(&j, 1, nullptr), 0);
    EXPECT_EQ(j.nextFrame, 0);
    ClassifierSegment s;
    EXPECT_EQ(classifierSegmentsPush(&j, 1, &s), 0);
    EXPECT_EQ(classifierSegmentsFinish(&j, &s), 1);
    EXPECT_EQ(classifierSegmentsFinish(&j, &s), 0);  // already closed
}

TEST(SegmentJoinerTest, MillisecondsRoundToTheNearestFrame) {
    struct Case {
        int32_t ms, frames;
    };
    // 16 ms frames; the tool's defaults 300 and 100 ms are 19 and 6 frames.
    for (const Case c : {Case{0, 0}, Case{-16, 0}, Case{7, 0}, Case{8, 1}, Case{16, 1}, Case{100, 6},
                         Case{300, 19}, Case{60000, 3750}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(classifierSegmentsMsToFrames(c.ms), c.frames);
    }
}

}  // namespace
