// Period to step, and sample rate to relative note and finetune.
#include "player/channels/pitch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "player/channels/row_processing.h"
#include "tests/support/song_builder.h"

namespace zq {
namespace {

using test::SongBuilder;

struct StepCase {
    int32_t period;
    uint8_t linear;
    uint32_t increment;
};

// The cache of recent steps answers what the formula gives, for any order
// of periods and rules: periods that share a slot, the same period under
// another frequency rule, rate or clock.
TEST(Pitch, CachedStepsAreTheFormulasWhateverCameBefore) {
    struct TLookup {
        int32_t Period;
        uint8_t Linear;
        uint16_t Rate;
        TPeriodClock Clock;
    };
    const TLookup lookups[] = {
        {1712, 0, 44100, TPeriodClock::Design},
        {1712 + TPeriodStepMemo::Entries, 0, 44100, TPeriodClock::Design},  // the same slot
        {1712, 0, 44100, TPeriodClock::Design},
        {1712, 1, 44100, TPeriodClock::Design},  // linear periods
        {1712, 0, 44100, TPeriodClock::Pal},
        {1712, 0, 48000, TPeriodClock::Pal},
        {1712, 0, 44100, TPeriodClock::Design},
        {0, 0, 44100, TPeriodClock::Design},   // no step
        {-5, 1, 44100, TPeriodClock::Design},
        {1, 0, 8000, TPeriodClock::Design},
        {65535, 1, 65535, TPeriodClock::Design},
    };
    TPeriodStepMemo memo;
    for (int pass = 0; pass < 2; ++pass) {
        for (const TLookup& l : lookups) {
            SCOPED_TRACE(testing::Message() << "period " << l.Period << " linear " << int{l.Linear} << " rate " << l.Rate);
            EXPECT_EQ(memo.StepFor(l.Period, l.Linear, l.Rate, l.Clock),
                      IncrementForPeriod(l.Period, l.Linear, l.Rate, l.Clock));
        }
    }
}

TEST(Pitch, StepFromPeriodAtMixRate) {
    const StepCase cases[] = {
        {1712, 0, 777},   // 8363 Hz, 776.75 before rounding
        {856, 0, 1554},   // an octave up
        {4608, 1, 777},   // linear reference period, 8363 Hz
        {3840, 1, 1554},  // 768 units lower doubles the rate: 16726 Hz
        {5376, 1, 388},   // and 768 higher halves it
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(IncrementForPeriod(c.period, c.linear, 44100), c.increment);
        SongBuilder b(mtXm, 4, c.linear);
        b.Ch(0).Active = 1;
        b.Ch(0).Period = c.period;
        UpdateFrequency(b.P(), 0);
        EXPECT_EQ(b.Ch(0).Increment, c.increment);
        EXPECT_EQ(b.Ch(0).Active, 1);
    }
}

TEST(Pitch, PeriodZeroOrBelowStopsTheVoiceAndKeepsTheStep) {
    for (uint8_t linear : std::initializer_list<uint8_t>{0, 1}) {
        for (int32_t period : {0, -1, -5000}) {
            SongBuilder b(mtXm, 4, linear);
            TChannel& ch = b.Ch(0);
            ch.Active = 1;
            ch.Increment = 321;
            ch.Period = period;
            UpdateFrequency(b.P(), 0);
            EXPECT_EQ(ch.Active, 0) << "linear " << int(linear) << " period " << period;
            EXPECT_EQ(ch.Increment, 321u);
        }
    }
}

TEST(Pitch, NothingChangesWithoutSongOrWithUnknownFrequencyMode) {
    SongBuilder b;
    TChannel& ch = b.Ch(0);
    ch.Active = 1;
    ch.Period = 0;
    ch.Increment = 5;
    b.P().SongReady = false;
    UpdateFrequency(b.P(), 0);
    EXPECT_EQ(ch.Active, 1);
    EXPECT_EQ(ch.Increment, 5u);

    b.P().SongReady = true;
    b.P().Song.LinearSlides = 2;
    ch.Period = 1712;
    UpdateFrequency(b.P(), 0);
    EXPECT_EQ(ch.Increment, 5u);
}

TEST(Pitch, HugeStepsFromTinyPeriodsStayDefined) {
    EXPECT_EQ(IncrementForPeriod(1, 0, 44100), 1329803u);  // 14317456 * 4096 / 44100
    EXPECT_GT(IncrementForPeriod(1, 1, 44100), 0u);
    EXPECT_EQ(IncrementForPeriod(1712, 0, 0), 0u);
}

// Power(exponent, base): the exponent comes first.
TEST(Pitch, PowerRaisesTheBaseToTheExponent) {
    struct Case {
        double exponent;
        double base;
        double value;
    };
    const Case cases[] = {
        {3.0, 2.0, 8.0},
        {2.0, 3.0, 9.0},
        {0.5, 16.0, 4.0},
        {-1.0, 2.0, 0.5},
        {0.0, 8363.0, 1.0},
        {1.0 / 12.0, 2.0, 1.0594630943592953},  // a semitone
        {-48.0 / 12.0, 2.0, 0.0625},            // four octaves down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << "^" << c.exponent);
        EXPECT_NEAR(Power(c.exponent, c.base), c.value, c.value * 1e-14);
    }
}

struct TuningCase {
    uint32_t rate;
    int8_t relativeNote;
    int8_t finetune;
};

TEST(Pitch, C5SpeedToTuning) {
    const TuningCase cases[] = {
        {8363, 0, 0},
        {16726, 12, 0},
        {44100, 29, -27},
        {0, -48, -128},
    };
    for (const TuningCase& c : cases) {
        TSample s;
        s.C5Speed = c.rate;
        C5SpeedToTuning(s);
        EXPECT_EQ(s.RelativeNote, c.relativeNote) << c.rate;
        EXPECT_EQ(s.Finetune, c.finetune) << c.rate;
    }
}

// Converted tuning plays note 61 at the first 1/128-semitone step that is not
// below the sample's rate, through the linear period formula of the note trigger.
TEST(Pitch, ConvertedTuningPlaysMiddleNoteAtOrJustAboveTheRate) {
    SongBuilder b(mtIt, 4, 1);
    for (uint32_t rate : {8000u, 8363u, 11025u, 22050u, 32000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        TSample s;
        s.C5Speed = rate;
        C5SpeedToTuning(s);
        const double tuned = 8363.0 * std::pow(2.0, (s.RelativeNote * 64 + s.Finetune / 2.0) / 768.0);
        const double oneStepLower = 8363.0 * std::pow(2.0, (s.RelativeNote * 64 + (s.Finetune - 1) / 2.0) / 768.0);
        EXPECT_GE(tuned, rate - 1e-6);
        if (s.Finetune > -128) {
            EXPECT_LT(oneStepLower, rate);
        }

        int32_t period = 0;
        ASSERT_TRUE(NotePeriod(b.P(), s, 61, period));
        const double played = 8363.0 * std::pow(2.0, (4608.0 - period) / 768.0);
        EXPECT_NEAR(played / rate, 1.0, 0.0008);  // within one 1/128 semitone (and the rounding of odd finetunes)
    }
}

}  // namespace
}  // namespace zq
