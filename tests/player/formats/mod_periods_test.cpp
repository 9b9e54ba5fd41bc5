// The MOD period-to-note lookup must answer exactly as the plain rule does:
// clamp into the trackers' range, then take the first table entry at or below.
#include <gtest/gtest.h>

#include <algorithm>

#include "player/formats/mod_periods.h"

namespace zq {
namespace {

// The rule written out the slow way, independent of the table's builder.
int NoteByScan(int period) {
    if (period == 0) return NoteNone;
    const int clamped = std::clamp(period, 54, 1814);
    for (int i = 1; i < static_cast<int>(ModPeriods.size()); ++i)
        if (ModPeriods[static_cast<size_t>(i)] <= clamped) return i + 36;
    return NoteNone;
}

TEST(ModPeriods, EveryTwelveBitPeriodMatchesTheScan) {
    for (int period = 0; period < 4096; ++period)
        ASSERT_EQ(ModPeriodToNote(period), NoteByScan(period)) << "period " << period;
}

TEST(ModPeriods, KnownPeriods) {
    struct TCase {
        int Period;
        int Note;
    };
    constexpr TCase cases[] = {
        {0, NoteNone}, {856, 49}, {428, 61}, {1712, 37}, {4095, 37}, {1713, 37}, {1711, 38},
        {60, 95},      {59, NoteNone}, {1, NoteNone}, {855, 50},
    };
    for (const auto& c : cases) EXPECT_EQ(ModPeriodToNote(c.Period), c.Note) << "period " << c.Period;
}

TEST(ModPeriods, BitsAboveTwelveAreIgnored) {
    EXPECT_EQ(ModPeriodToNote(0x1000 | 856), ModPeriodToNote(856));
}

}  // namespace
}  // namespace zq
