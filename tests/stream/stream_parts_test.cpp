// The plain parts of the stream recovery: the reconnect backoff, the frames
// lost across an outage, the setting journal and the watchdog's clock.
#include <gtest/gtest.h>

#include <vector>

#include "stream/outage_tracker.h"
#include "stream/reconnect_backoff.h"
#include "stream/setting_journal.h"
#include "stream/stream_watchdog.h"

namespace {

std::vector<uint32_t> Delays(CKoReconnectBackoff& backoff, int count)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(backoff.NextDelayMs());
    }
    return out;
}

TEST(ReconnectBackoff, FirstAtOnceThenDoublingToTheCeilingAndAgainAfterReset)
{
    CKoReconnectBackoff backoff(50, 300);
    EXPECT_EQ(Delays(backoff, 6), (std::vector<uint32_t>{0, 50, 100, 200, 300, 300}));
    backoff.Reset();
    EXPECT_EQ(Delays(backoff, 2), (std::vector<uint32_t>{0, 50}));
    // A ceiling near the top of the range is reached without overflow.
    CKoReconnectBackoff wide(3000000000u, 4000000000u);
    EXPECT_EQ(Delays(wide, 4), (std::vector<uint32_t>{0, 3000000000u, 4000000000u, 4000000000u}));
    // Degenerate settings still give a delay that grows, never 0 after the first.
    CKoReconnectBackoff zero(0, 0);
    EXPECT_EQ(Delays(zero, 3), (std::vector<uint32_t>{0, 1, 1}));
}

TEST(OutageTracker, FramesLostFromTheIndexGapTheTurnChosenByTheRate)
{
    struct Case {
        char const* name;
        uint32_t last, index;
        bool hasIndex;
        double expected;
        uint64_t lost;
    };
    const Case cases[] = {
        {"plain gap", 100, 200, true, 98.0, 99},
        {"gap across the wrap", 4090, 5, true, 10.0, 10},
        {"no rate known", 10, 20, true, -1.0, 9},
        {"a whole turn and more", 100, 200, true, 4195.0, 4195},
        {"next frame", 7, 8, true, 0.0, 0},
        {"no index: the rate alone", 0, 0, false, 41.6, 42},
        {"no index, no rate", 0, 0, false, -1.0, 0},
        {"count started again: the rate", 3000, 2, true, 500.0, 500},
        {"indices beyond the wrap are taken modulo", 4096 + 10, 4096 + 20, true, 9.0, 9},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(CKoOutageTracker::FramesLost(c.last, c.index, c.hasIndex, c.expected), c.lost) << c.name;
    }
}

TEST(OutageTracker, MeasuresTheLengthAndTheRateBeforeTheOutage)
{
    const int64_t ms = 1000000;
    CKoOutageTracker tracker;
    // 100 frames a second, indices 0..9, then 500 ms without a link.
    for (uint32_t i = 0; i < 10; ++i) {
        tracker.OnFrame(i * 10 * ms, i, true);
    }
    tracker.BeginOutage(95 * ms);
    // The device's count went on: frame 60 is the first after the outage.
    const CKoOutageTracker::SKoOutage outage = tracker.EndOutage(600 * ms, 60, true);
    EXPECT_EQ(outage.nLengthMs, 505u);
    EXPECT_EQ(outage.nFramesLost, 50u);
    // The tracking goes on from the resumed frame; the outage is no interval.
    tracker.OnFrame(610 * ms, 61, true);
    tracker.BeginOutage(615 * ms);
    EXPECT_EQ(tracker.EndOutage(700 * ms, 70, true).nFramesLost, 8u);

    // Without indices the loss comes from the rate.
    CKoOutageTracker plain;
    for (uint32_t i = 0; i < 5; ++i) {
        plain.OnFrame(i * 2 * ms, 0, false);
    }
    plain.BeginOutage(9 * ms);
    EXPECT_EQ(plain.EndOutage(28 * ms, 0, false).nFramesLost, 9u);
    // A stream lost before its first frame knows of no loss.
    CKoOutageTracker empty;
    empty.BeginOutage(0);
    EXPECT_EQ(empty.EndOutage(100 * ms, 5, true).nFramesLost, 0u);
}

TEST(SettingJournal, KeepsTheLastPayloadOfEachCommandInTheOrderTheyLastSucceeded)
{
    CKoSettingJournal journal;
    const unsigned char a[] = {1, 0, 0, 0};
    const unsigned char b[] = {2, 0, 0, 0};
    journal.Record(KoTarsaCmd_SwitchDetectType, a, sizeof(a));
    journal.Record(KoTarsaCmd_SetGap, a, sizeof(a));
    journal.Record(KoTarsaCmd_SetDetectROI, nullptr, 0);
    journal.Record(KoTarsaCmd_SetGap, b, sizeof(b));
    const auto entries = journal.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].eCmd, KoTarsaCmd_SwitchDetectType);
    EXPECT_EQ(entries[1].eCmd, KoTarsaCmd_SetDetectROI);
    EXPECT_TRUE(entries[1].Payload.empty());
    EXPECT_EQ(entries[2].eCmd, KoTarsaCmd_SetGap);
    EXPECT_EQ(entries[2].Payload, (std::vector<unsigned char>{2, 0, 0, 0}));
    std::vector<unsigned char> last;
    EXPECT_TRUE(journal.Last(KoTarsaCmd_SetGap, &last));
    EXPECT_EQ(last[0], 2);
    EXPECT_FALSE(journal.Last(KoTarsaCmd_SetTriggerMode, &last));
    journal.Clear();
    EXPECT_EQ(journal.Size(), 0u);
}

TEST(StreamWatchdog, FiresOnceTheSilenceHasPassedAndNeverWhenOff)
{
    const int64_t ms = 1000000;
    CKoStreamWatchdog watchdog(100);
    watchdog.Feed(1000 * ms);
    int64_t due = 0;
    EXPECT_FALSE(watchdog.Expired(1099 * ms, &due));
    EXPECT_EQ(due, 1100 * ms);
    EXPECT_TRUE(watchdog.Expired(1100 * ms, &due));
    watchdog.Feed(1100 * ms);
    EXPECT_FALSE(watchdog.Expired(1150 * ms, nullptr));
    watchdog.SetSilenceMs(0);
    EXPECT_FALSE(watchdog.Expired(100000 * ms, nullptr));
}

}  // namespace
