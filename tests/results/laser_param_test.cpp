// Equality and reset of the after-processing parameters.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tarsa/results/laser_param.h"

namespace {

// Starts from default parameter sets, changes a field or two and checks what operator== makes of
// it, then checks what Reset puts back. The outcome matters to the laser result, which keeps its
// decoded points when it is given parameters equal to those it has. A field left out of the
// comparison therefore cannot cause a new decoding by itself.
struct EqualityCase {
    const char* name;
    std::function<void(SKoLaserResultAfterProcParam&)> change;
    bool equal;
};

TEST(LaserParam, EqualityRules)
{
    // The tolerance ends between the two offset cases: a difference of 1e-8 still counts as equal,
    // 2e-8 does not. Setting5 goes from its default 1 to 0 unnoticed, while the same change to
    // Setting1 makes the sets differ.
    const std::vector<EqualityCase> cases = {
        {"offset within tolerance", [](auto& p) { p.XOffset = 1e-8; }, true},
        {"offset beyond tolerance", [](auto& p) { p.XOffset = 2e-8; }, false},
        {"second offset", [](auto& p) { p.SecondOffset = 1.0; }, false},
        {"flip", [](auto& p) { p.FlipY = 1; }, false},
        {"reference line switch", [](auto& p) { p.EnableRefLine = true; }, false},
        {"rotation bytewise: -0.0 differs", [](auto& p) { p.RefLine.Rotation[4] = -0.0; }, false},
        {"rotation bytewise: tiny difference", [](auto& p) { p.RefLine.Rotation[0] = 1e-300; }, false},
        {"base height within tolerance", [](auto& p) { p.RefLine.BaseHeight = 5e-9; }, true},
        {"fake filter range", [](auto& p) { p.RefLine.FakeFilterRange = 1.0; }, false},
        {"filter flags", [](auto& p) { p.FilterFlags = 0x100; }, false},
        {"ranges without filters are not compared",
         [](auto& p) {
             p.YRange[0] = 1;
             p.ZRange[1] = 2;
             p.XRange[0] = 3;
         },
         true},
        {"fifth further setting never compared", [](auto& p) { p.Setting5 = 0; }, true},
        {"first further setting", [](auto& p) { p.Setting1 = 0; }, false},
        {"fourth further setting", [](auto& p) { p.Setting4 = 9; }, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SKoLaserResultAfterProcParam base;
        SKoLaserResultAfterProcParam other;
        c.change(other);
        EXPECT_EQ(base == other, c.equal);
        EXPECT_EQ(other == base, c.equal);
    }
}

// Only the ranges of the first filtered axis (y, then z, then x) take part.
TEST(LaserParam, OnlyTheFirstFilteredAxisRangesAreCompared)
{
    struct AxisCase {
        uint32_t flags;
        bool yCompared;
        bool zCompared;
        bool xCompared;
    };
    // 0x233 contains 0x30, which selects z when it stands alone, yet only y is compared because
    // 0x01 is set too. 0x04 selects no axis, so all three range changes go unnoticed.
    const AxisCase cases[] = {
        {0x01, true, false, false},  {0x233, true, false, false}, {0x30, false, true, false},
        {0x210, false, true, false}, {0x100, false, false, true}, {0x04, false, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.flags);
        SKoLaserResultAfterProcParam base;
        base.FilterFlags = c.flags;
        // Copied after the flags are set, so that each copy differs from base in a single range
        // value.
        SKoLaserResultAfterProcParam y = base, z = base, x = base;
        y.YRange[1] = 1.0;
        z.ZRange[0] = 1.0;
        x.XRange[1] = 1.0;
        EXPECT_EQ(base == y, !c.yCompared);
        EXPECT_EQ(base == z, !c.zCompared);
        EXPECT_EQ(base == x, !c.xCompared);
    }
}

TEST(LaserParam, ResetKeepsTheXRange)
{
    SKoLaserResultAfterProcParam p;
    EXPECT_EQ(p.Setting1, 1);
    EXPECT_EQ(p.Setting5, 1);
    p.XRange[0] = 3;
    p.XRange[1] = 4;
    p.YRange[0] = 5;
    p.FilterFlags = 7;
    p.Setting1 = 9;
    // Reset restores defaults, not zeros: Setting1 goes from 9 back to 1. Code that reuses a set
    // must write the x range itself, or the old 3 and 4 stay in force.
    p.Reset();
    EXPECT_EQ(p.XRange[0], 3.0);
    EXPECT_EQ(p.XRange[1], 4.0);
    EXPECT_EQ(p.YRange[0], 0.0);
    EXPECT_EQ(p.FilterFlags, 0u);
    EXPECT_EQ(p.Setting1, 1);
}

}  // namespace
