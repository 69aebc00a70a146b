// The device's result ring: order across the wrap, growth while wrapped, the
// two ends the queue policies drop from, the bytes its entries weigh, and the
// room it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "stream/result_ring.h"

namespace {

// Distinct fake pointers: the ring never looks through them.
IKoDetectResult* Fake(uintptr_t n) { return reinterpret_cast<IKoDetectResult*>(n * 16); }

std::vector<IKoDetectResult*> Contents(CKoResultRing const& ring)
{
    std::vector<IKoDetectResult*> out;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        out.push_back(ring[i]);
    }
    return out;
}

// Each step: 'p' pushes the next number, 'f' pops the front, 'b' pops the back,
// 'c' clears, 'w' weighs the middle entry anew. The ring must hold what a
// deque driven the same way holds, and its bytes the sum of their weights
// (each number weighs a different amount, so an entry's weight lost or
// taken from its neighbour in a growth, wrap or shrink shows).
TEST(ResultRing, HoldsWhatADequeHoldsWhateverTheSteps)
{
    struct Case {
        char const* name;
        std::string steps;
    };
    auto repeat = [](std::string const& part, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += part;
        }
        return out;
    };
    const std::vector<Case> cases = {
        {"fills past its first room", repeat("p", 40)},
        {"wraps many times at a steady depth", repeat("p", 10) + repeat("pf", 200)},
        {"grows while wrapped", repeat("p", 12) + repeat("f", 10) + repeat("p", 30)},
        {"grows twice while wrapped", repeat("p", 15) + repeat("pf", 7) + repeat("p", 60) + repeat("f", 50)},
        {"keep oldest drops the newest across the wrap", repeat("p", 14) + repeat("f", 12) + repeat("ppb", 9)},
        {"keep newest at a bound of 5", repeat("p", 5) + repeat("fp", 50)},
        {"drains to empty and fills again", repeat("p", 20) + repeat("f", 20) + repeat("p", 20)},
        {"pops the back down to empty and fills again", repeat("p", 9) + repeat("b", 9) + repeat("p", 3)},
        {"clear while wrapped", repeat("p", 16) + repeat("pf", 5) + "c" + repeat("p", 33)},
        {"wrapped, then grown, then popped at both ends", repeat("p", 12) + repeat("f", 10) + repeat("p", 36) +
                                                              repeat("fb", 10)},
    };
    auto weightOf = [](uintptr_t n) { return uint64_t{1000} * n + n % 7; };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CKoResultRing ring;
        std::deque<IKoDetectResult*> model;
        std::deque<uint64_t> weights;
        uintptr_t next = 1;
        for (char step : c.steps) {
            switch (step) {
            case 'p':
                ring.push_back(Fake(next), weightOf(next));
                model.push_back(Fake(next));
                weights.push_back(weightOf(next));
                ++next;
                break;
            case 'f':
                ASSERT_FALSE(model.empty());
                ASSERT_EQ(ring.front(), model.front());
                ring.pop_front();
                model.pop_front();
                weights.pop_front();
                break;
            case 'b':
                ASSERT_FALSE(model.empty());
                ASSERT_EQ(ring.back(), model.back());
                ring.pop_back();
                model.pop_back();
                weights.pop_back();
                break;
            case 'c':
                ring.clear();
                model.clear();
                weights.clear();
                break;
            default:
                break;
            }
            ASSERT_EQ(ring.size(), model.size());
            ASSERT_EQ(ring.empty(), model.empty());
            uint64_t sum = 0;
            for (std::size_t i = 0; i < weights.size(); ++i) {
                ASSERT_EQ(ring.weight(i), weights[i]) << "entry " << i;
                sum += weights[i];
            }
            ASSERT_EQ(ring.bytes(), sum);
        }
        EXPECT_EQ(Contents(ring), std::vector<IKoDetectResult*>(model.begin(), model.end()));
        // Room is a power of two and never less than what is held.
        EXPECT_GE(ring.capacity(), ring.size());
        EXPECT_EQ(ring.capacity() & (ring.capacity() - 1), 0u);
    }
}

TEST(ResultRing, KeepsItsRoomOnceGrownAndSwapMovesIt)
{
    CKoResultRing ring;
    for (uintptr_t i = 1; i <= 100; ++i) {
        ring.push_back(Fake(i));
    }
    const std::size_t room = ring.capacity();
    EXPECT_GE(room, 100u);
    // Rising and falling within that depth, wrapping all the while, never grows it.
    for (int round = 0; round < 50; ++round) {
        while (ring.size() > 3) {
            ring.pop_front();
        }
        for (uintptr_t i = 0; i < 90; ++i) {
            ring.push_back(Fake(i + 1));
        }
        ASSERT_EQ(ring.capacity(), room);
    }
    ring.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.capacity(), room);

    ring.push_back(Fake(7));
    CKoResultRing other;
    other.swap(ring);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.capacity(), 0u);
    EXPECT_EQ(other.capacity(), room);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other.front(), Fake(7));
}

// A stall grows the ring; whether the drains after it give the room back
// depends on how deep the rounds of the window went.
TEST(ResultRing, ADrainedRingGivesBackRoomOnlyFarAboveItsRecentPeaks)
{
    struct Case {
        char const* name;
        std::size_t stall;      // depth of the first round
        std::size_t round;      // depth of each later round
        std::size_t drains;     // later rounds, each ended by a drain
        std::size_t wantRoom;
    };
    const std::size_t window = CKoResultRing::c_nDrainWindow;
    const std::vector<Case> cases = {
        // The window holding the stall keeps its room; the next one weighs the shallow rounds.
        {"shallow rounds after a stall: down to the kept room", 10000, 3, 2 * window, CKoResultRing::c_nKeptCapacity},
        {"not before a whole window without the stall", 10000, 3, 2 * window - 2, 16384},
        {"rounds of 500 keep twice their peak", 10000, 500, 2 * window, 1024},
        {"rounds within an eighth of the room do not shrink it", 1000, 200, 3 * window, 1024},
        {"a small ring is never shrunk", 40, 1, 3 * window, 64},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CKoResultRing ring;
        auto round = [&](std::size_t depth) {
            for (std::size_t i = 0; i < depth; ++i) {
                ring.push_back(Fake(i + 1), i + 1);
            }
            // The weights come through the growth (and any earlier shrink) whole.
            ASSERT_EQ(ring.bytes(), uint64_t{depth} * (depth + 1) / 2);
            // Emptied from both ends, as the two policies and the host do.
            for (std::size_t i = 0; i + 1 < depth; ++i) {
                ASSERT_EQ(ring.front(), Fake(i + 1));
                ring.pop_front();
            }
            ASSERT_EQ(ring.back(), Fake(depth));
            ring.pop_back();
            ASSERT_TRUE(ring.empty());
            ASSERT_EQ(ring.bytes(), 0u);
        };
        round(c.stall);
        for (std::size_t d = 0; d < c.drains; ++d) {
            round(c.round);
        }
        EXPECT_EQ(ring.capacity(), c.wantRoom);
        // Shrunk or not, it still holds a deep round in order.
        round(c.stall);
    }
}

}  // namespace
