// Filter coefficients and the per-tick filter switch.
#include "player/channels/filter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/song_builder.h"

namespace zq {
namespace {

using test::SongBuilder;

TEST(FilterTables, FollowTheirRules) {
    for (int i = 0; i < 256; ++i) {
        const long double hz = 110.0L * std::exp2l(0.25L + i / 48.0L);
        const long double damping = 131072.0L * std::pow(10.0L, -24.0L * i / 2560.0L);
        EXPECT_EQ(CutoffHz[static_cast<size_t>(i)], static_cast<uint16_t>(hz + 1e-9L)) << i;
        EXPECT_EQ(DampingTable[static_cast<size_t>(i)], static_cast<uint32_t>(damping + 1e-9L)) << i;
    }
    EXPECT_EQ(CutoffHz[0], 130);
    EXPECT_EQ(CutoffHz[127], 818);
    EXPECT_EQ(CutoffHz[254], 5123);
    EXPECT_EQ(CutoffHz[255], 5198);
    EXPECT_EQ(DampingTable[0], 131072u);
    EXPECT_EQ(DampingTable[128], 8270u);
    EXPECT_EQ(DampingTable[254], 544u);
    EXPECT_EQ(DampingTable[255], 533u);
}

TEST(ComputeFilter, CoefficientsAt44100) {
    struct Case {
        int32_t cutoff;
        int32_t resonance;
        int32_t a0;
    };
    for (const Case c : {Case{254, 0, 360}, Case{127, 0, 36}, Case{127, 254, 55}, Case{64, 128, 8}, Case{0, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.cutoff << "/" << c.resonance);
        SongBuilder b;
        b.Ch(0).Cutoff = c.cutoff;
        b.Ch(0).Resonance = c.resonance;
        ComputeFilter(b.P(), 0, 44100.0f);
        EXPECT_EQ(b.Ch(0).FilterA0, c.a0);
        EXPECT_GT(b.Ch(0).FilterB1, 0);
        EXPECT_LT(b.Ch(0).FilterB2, 0);
        // About unit gain for a constant input.
        EXPECT_NEAR(b.Ch(0).FilterA0 + b.Ch(0).FilterB1 + b.Ch(0).FilterB2, 4096, 3);
    }
}

TEST(ComputeFilter, ConstantInputSettlesJustBelowItself) {
    SongBuilder b;
    b.Ch(0).Cutoff = 254;
    b.Ch(0).Resonance = 0;
    ComputeFilter(b.P(), 0, 44100.0f);
    const TChannel& ch = b.Ch(0);
    int32_t y1 = 0, y2 = 0;
    for (int i = 0; i < 5000; ++i) {
        const int32_t y = (1000 * ch.FilterA0 + y1 * ch.FilterB1 + y2 * ch.FilterB2) / 4096;
        y2 = y1;
        y1 = y;
    }
    EXPECT_EQ(y1, 991);
}

TEST(ComputeFilter, SettingsOutsideTheTablesAndRateZeroStayDefined) {
    SongBuilder b;
    b.Ch(0).Cutoff = 1000;
    b.Ch(0).Resonance = -7;
    ComputeFilter(b.P(), 0, 44100.0f);
    const int32_t a0 = b.Ch(0).FilterA0;
    b.Ch(0).Cutoff = 255;
    b.Ch(0).Resonance = 0;
    ComputeFilter(b.P(), 0, 44100.0f);
    EXPECT_EQ(b.Ch(0).FilterA0, a0);  // held at the tables' ends
    ComputeFilter(b.P(), 0, 0.0f);
    ComputeFilter(b.P(), 0, -1.0f);
}

TEST(UpdateFilters, SwitchesPatternChannelsAndClearsHistoryWhenSwitchingOn) {
    SongBuilder b(mtIt, 4);
    TChannel& ch = b.Ch(0);
    ch.FilterY1 = 50;
    ch.FilterY2 = 60;
    UpdateFilters(b.P());  // cutoff 255: off, history gone
    EXPECT_EQ(ch.FilterOn, 0);
    EXPECT_EQ(ch.FilterY1, 0);

    ch.Cutoff = 254;
    ch.FilterY1 = 50;
    UpdateFilters(b.P());
    EXPECT_EQ(ch.FilterOn, 1);
    EXPECT_EQ(ch.FilterY1, 0);
    EXPECT_EQ(ch.FilterA0, 360);

    ch.FilterY1 = 70;  // the mixer's history carries on while the filter stays on
    ch.FilterY2 = 80;
    UpdateFilters(b.P());
    EXPECT_EQ(ch.FilterY1, 70);
    EXPECT_EQ(ch.FilterY2, 80);

    // Virtual channels keep what they were copied with.
    b.Ch(4).Cutoff = 254;
    UpdateFilters(b.P());
    EXPECT_EQ(b.Ch(4).FilterOn, 0);
    EXPECT_EQ(b.Ch(4).FilterA0, 0);
}

}  // namespace
}  // namespace zq
