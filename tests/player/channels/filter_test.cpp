// Filter coefficients and the per-tick filter switch.
#include "player/channels/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "player/random.h"
#include "player/settings.h"
#include "tests/support/song_builder.h"

namespace zq {
namespace {

using test::SongBuilder;

constexpr int64_t FullScale = 32768;
// Far beyond anything a stable filter makes of 16-bit input; the noise run
// stops there, before a diverging filter could overflow even 64 bits.
constexpr int64_t Diverged = int64_t{1} << 40;

// Full-scale white noise through the channel's coefficients, frame by frame
// as the mixer filters (in 64 bits here, so that divergence shows as size
// rather than wrap-around); returns the largest output magnitude.
int64_t LargestNoiseOutput(const TChannel& ch, int frames) {
    TRandom noise;
    int64_t y1 = 0, y2 = 0, largest = 0;
    for (int i = 0; i < frames && largest < Diverged; ++i) {
        const int64_t x = static_cast<int64_t>(noise.RandomBelow(2 * FullScale)) - FullScale;
        const int64_t y = (x * ch.FilterA0 + y1 * ch.FilterB1 + y2 * ch.FilterB2) / 4096;
        y2 = y1;
        y1 = y;
        largest = std::max(largest, std::abs(y));
    }
    return largest;
}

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

    // Without a rate the formula has no value (infinities, then NaN): the
    // coefficients become 0, a filter that passes nothing, not garbage.
    ComputeFilter(b.P(), 0, 0.0f);
    EXPECT_EQ(b.Ch(0).FilterA0, 0);
    EXPECT_EQ(b.Ch(0).FilterB1, 0);
    EXPECT_EQ(b.Ch(0).FilterB2, 0);

    // A negative rate gives finite numbers; they must still make a stable filter.
    b.Ch(0).FilterA0 = b.Ch(0).FilterB1 = b.Ch(0).FilterB2 = 12345;
    ComputeFilter(b.P(), 0, -1.0f);
    EXPECT_NE(b.Ch(0).FilterA0, 12345);
    EXPECT_LT(LargestNoiseOutput(b.Ch(0), 100000), 8 * FullScale);
}

// At the lowest output rate the highest cutoffs lie near half the rate, where
// the damping term passes its limit of 2. Held there, the filter stays
// stable; without the limit its feedback exceeds unity and it runs away.
TEST(ComputeFilter, DampingIsClampedAtTheLowestRate) {
    struct Case {
        int32_t cutoff;
        int32_t resonance;
        int32_t a0, b1, b2;
    };
    for (const Case c : {Case{254, 255, 7201, -2660, -444}, Case{254, 128, 6528, -2029, -403}}) {
        SCOPED_TRACE(testing::Message() << c.cutoff << "/" << c.resonance);
        SongBuilder b;
        b.P().MixRate = MinMixRate;
        b.Ch(0).Cutoff = c.cutoff;
        b.Ch(0).Resonance = c.resonance;
        UpdateFilters(b.P());
        const TChannel& ch = b.Ch(0);
        EXPECT_EQ(ch.FilterOn, 1);
        EXPECT_EQ(ch.FilterA0, c.a0);
        EXPECT_EQ(ch.FilterB1, c.b1);
        EXPECT_EQ(ch.FilterB2, c.b2);
        // A minute of full-scale noise: the gain peaks near 4 at the top of
        // the band, so the output stays within a few times full scale.
        EXPECT_LT(LargestNoiseOutput(ch, 60 * MinMixRate), 8 * FullScale);
    }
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
