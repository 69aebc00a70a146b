// Time-stamp conversion of continuous results.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/log_capture.h"
#include "device/timestamp_converter.h"

namespace {

struct SFrame {
    uint32_t stamp;
    uint32_t index;
};

struct STimeStampCase {
    char const* name;
    uint32_t kind;
    bool sink;
    std::vector<SFrame> frames;
    std::vector<uint64_t> stamps;   // expected output stamp per frame
    std::vector<uint64_t> indices;  // expected output index per frame (empty: not checked)
    uint32_t interval;              // expected nominal interval at the end
    int backwardLines;
    int jumps;
};

const uint32_t kNoIndex = 0;

std::vector<STimeStampCase> Cases()
{
    return {
        {"Kind1FirstIntervalThenJump", 1, true, {{1000, 0}, {1500, 1}, {3000, 2}}, {20, 30, 60}, {0, 1, 2}, 500, 0, 1},
        {"JumpNotReportedWithoutSink", 1, false, {{1000, 0}, {1500, 1}, {3000, 2}}, {20, 30, 60}, {0, 1, 2}, 500, 0, 0},
        {"SteadyIntervalIsNoJump", 1, true, {{1000, 0}, {1500, 1}, {2000, 2}, {2600, 3}}, {20, 30, 40, 52}, {}, 500,
         0, 0},
        // Across the wrap the period is the wrap value itself: 0xFF + 0x100 = 511 ticks.
        {"Kind1StampWrap", 1, false, {{0xFFFFFF00u, kNoIndex}, {0x100, kNoIndex}},
         {85899341, 85899351}, {}, 511, 0, 0},
        // 0x7FFFF is the period for kind 2: 524287 - 524000 + 100 = 387.
        {"Kind2StampWrapUsesMaxAsPeriod", 2, false, {{524000, 0}, {100, 0}}, {524000, 524387}, {}, 387, 0, 0},
        // N = 1000; 5000 back is 5 intervals: followed, the value decreases.
        {"Kind2SmallStepBack", 2, true, {{49000, 0}, {50000, 1}, {45000, 2}}, {49000, 50000, 45000}, {}, 1000, 1, 1},
        // 30000 back is 30 intervals: taken as a forward wrap of 524287 - 50000 + 20000.
        {"Kind2LargeStepBackMovesForward", 2, false, {{49000, 0}, {50000, 1}, {20000, 2}},
         {49000, 50000, 50000 + 494287}, {}, 1000, 1, 0},
        // Without a nominal interval a step back is never followed.
        {"StepBackBeforeIntervalKnown", 2, false, {{50000, 0}, {45000, 1}}, {50000, 50000 + 519287}, {}, 519287, 1,
         0},
        {"FrameIndexWrap", 1, false, {{1000, 4094}, {1500, 4095}, {2000, 2}}, {20, 30, 40}, {4094, 4095, 4098}, 500,
         0, 0},
        // A raw stamp of 0xFFFFFFFF makes the next frame a first frame again.
        {"AllOnesStampRestarts", 1, false, {{1000, 7}, {0xFFFFFFFFu, 8}, {500, 3}}, {20, 85899346, 10}, {7, 8, 3},
         0xFFFFFFFFu - 1000, 1, 0},
        // Kind 0 counts in ticks times a million.
        {"Kind0TicksTimesMillion", 0, false, {{5, 0}, {7, 1}}, {5000000, 7000000}, {0, 1}, 2, 0, 0},
        // Kinds beyond the tables fall back to kind 0.
        {"UnknownKindFallsBackToKind0", 9, false, {{5, 0}, {7, 1}}, {5000000, 7000000}, {0, 1}, 2, 0, 0},
    };
}

class TimeStampConversion : public ::testing::TestWithParam<STimeStampCase> {};

TEST_P(TimeStampConversion, FollowsTheRawSequence)
{
    STimeStampCase const& c = GetParam();
    CLogCapture log;
    CKoTimeStampConverter converter(c.kind);
    int jumps = 0;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        uint64_t stamp = 0, index = 0;
        if (converter.Process(c.frames[i].stamp, c.frames[i].index, stamp, index, &converter, c.sink)) {
            ++jumps;
        }
        EXPECT_EQ(stamp, c.stamps[i]) << "frame " << i;
        if (!c.indices.empty()) {
            EXPECT_EQ(index, c.indices[i]) << "frame " << i;
        }
    }
    EXPECT_EQ(converter.GetInterval(), c.interval);
    EXPECT_EQ(log.Count("ErrorData TimeStamp", KoLogUtils::c_nLogWarning), c.backwardLines);
    EXPECT_EQ(log.Count(": ErrorTimeStamp ", KoLogUtils::c_nLogWarning), c.jumps);
    EXPECT_EQ(jumps, c.jumps);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeStampConversion, ::testing::ValuesIn(Cases()),
                         [](::testing::TestParamInfo<STimeStampCase> const& info) { return info.param.name; });

TEST(TimeStampConverter, BackwardLineNamesPreviousAndNewStamp)
{
    CLogCapture log;
    CKoTimeStampConverter converter(2);
    uint64_t s, i;
    converter.Process(50000, 0, s, i, &converter, false);
    converter.Process(45000, 0, s, i, &converter, false);
    auto lines = log.Lines("ErrorData TimeStamp");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ErrorData TimeStamp 50000, OriTimeStamp 45000"), std::string::npos) << lines[0];
}

TEST(TimeStampConverter, ResetAndIntervalReset)
{
    CKoTimeStampConverter converter(1);
    uint64_t s, i;
    converter.Process(1000, 1, s, i, nullptr, false);
    converter.Process(1500, 2, s, i, nullptr, false);
    ASSERT_EQ(converter.GetInterval(), 500u);

    // Capture start: only the interval is forgotten; the next step becomes it.
    converter.ResetInterval();
    converter.Process(2500, 3, s, i, nullptr, false);
    EXPECT_EQ(converter.GetInterval(), 1000u);
    EXPECT_EQ(s, 50u);
    EXPECT_EQ(i, 3u);

    // Detection start: everything, so the next frame is a first frame.
    converter.Reset();
    EXPECT_EQ(converter.GetLastStamp(), 0xFFFFFFFFu);
    EXPECT_EQ(converter.GetLastFrameIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(converter.GetTicks(), 0u);
    EXPECT_EQ(converter.GetFrameIndex(), 0u);
    converter.Process(100, 9, s, i, nullptr, false);
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(i, 9u);
    EXPECT_EQ(converter.GetInterval(), 0u);
}

TEST(TimeStampConverter, ConvertRoundsAndSaturates)
{
    CKoTimeStampConverter kind2(2);
    EXPECT_EQ(kind2.Convert(0), 0u);
    CKoTimeStampConverter kind1(1);
    EXPECT_EQ(kind1.Convert(25), 1u);  // 0.5 us rounds up
    EXPECT_EQ(kind1.Convert(24), 0u);  // 0.48 us rounds down
    // Kind 0 multiplies by a million: beyond 2^64 the value saturates
    // instead of an undefined conversion.
    CKoTimeStampConverter kind0(0);
    EXPECT_EQ(kind0.Convert(100000000000000ull), UINT64_MAX);
}

}  // namespace
