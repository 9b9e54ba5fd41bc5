// Period → step, and C5 speed → tuning.
#include "player/channels/pitch.h"

#include <algorithm>
#include <cmath>

#include "player/float_to_int.h"
#include "player/player.h"

namespace zq {

namespace {
// Amiga periods: the frequency is this clock divided by the period (period
// 1712 plays at 8363 Hz).
constexpr long double AmigaClock = 14317456.0L;
// The trackers' MOD clock: the Amiga's PAL clock, 7,093,789.2 Hz, over two
// per hardware period, with four of our period units to a hardware period.
constexpr long double PalAmigaClock = 4.0L * 7093789.2L / 2.0L;
// Linear periods: period 4608 plays at 8363 Hz, and 768 periods are an octave.
constexpr long double LinearBaseRate = 8363.0L;
constexpr int32_t LinearBasePeriod = 4608;
constexpr int32_t PeriodsPerOctave = 768;
constexpr long double StepOne = 4096.0L;  // one frame per output frame in 20.12

// The tuning search of C5SpeedToTuning: semitone steps of 64 periods counted
// up from 48 semitones below the 8363 Hz note (period 7680), then finetunes
// from −128 in 1/128 semitone (half a period each).
constexpr double LowestSearchPeriod = 7680.0;
constexpr double PeriodsPerSemitone = 64.0;
constexpr int32_t SemitonesBelowBase = 48;
constexpr int32_t LowestFinetune = -128;
constexpr double FinetunePerPeriod = 2.0;
}  // namespace

TPeriodClock PeriodClockOf(const Player& p) {
    // Only MOD periods were Amiga hardware periods; S3M and IT take theirs
    // on the PC clock in every mode.
    return p.ModuleType == mtMod && !p.Settings.DesignTiming ? TPeriodClock::Pal : TPeriodClock::Design;
}

double Power(double exponent, double base) { return std::exp(exponent * std::log(base)); }

uint32_t IncrementForPeriod(int32_t period, uint8_t linearSlides, uint16_t mixRate, TPeriodClock clock) {
    if (period <= 0 || mixRate == 0) return 0;
    if (linearSlides == 0) {
        const long double amigaClock = clock == TPeriodClock::Pal ? PalAmigaClock : AmigaClock;
        const long double v = amigaClock / static_cast<long double>(period) * StepOne / static_cast<long double>(mixRate);
        return NearestInteger<uint32_t>(v);
    }
    const float e = static_cast<float>(static_cast<double>(LinearBasePeriod - period) / PeriodsPerOctave);
    const long double twoToE = std::exp(static_cast<long double>(e) * std::log(2.0L));
    const long double v = twoToE * LinearBaseRate * StepOne / static_cast<long double>(mixRate);
    return NearestInteger<uint32_t>(v);
}

uint32_t TPeriodStepMemo::StepFor(int32_t period, uint8_t linearSlides, uint16_t mixRate, TPeriodClock clock) {
    if (period <= 0) return IncrementForPeriod(period, linearSlides, mixRate, clock);
    if (linearSlides != LinearSlides || mixRate != MixRate || clock != Clock) {
        Period.fill(0);
        LinearSlides = linearSlides;
        MixRate = mixRate;
        Clock = clock;
    }
    const size_t slot = static_cast<uint32_t>(period) % Entries;
    if (Period[slot] != period) {
        Period[slot] = period;
        Step[slot] = IncrementForPeriod(period, linearSlides, mixRate, clock);
    }
    return Step[slot];
}

void UpdateFrequency(Player& p, uint8_t channel) {
    if (!p.SongReady) return;
    TChannel& ch = p.Channels[channel];
    // A period slid below 0 has no meaningful pitch; it ends the voice as 0 does.
    if (ch.Period <= 0) {
        ch.Active = 0;
        return;
    }
    if (p.Song.LinearSlides > 1) return;
    ch.Increment = p.PeriodSteps.StepFor(ch.Period, p.Song.LinearSlides, p.MixRate, PeriodClockOf(p));
    if (p.PitchFactorApplied != 1.0)
        ch.Increment = NearestInteger<uint32_t>(std::min(ch.Increment * p.PitchFactorApplied, 4294967295.0));
}

void C5SpeedToTuning(TSample& sample) {
    const double rate = static_cast<double>(sample.C5Speed);
    auto f = [](double period) {
        return static_cast<double>(LinearBaseRate) *
               Power((LinearBasePeriod - period) / static_cast<double>(PeriodsPerOctave), 2.0);
    };
    int32_t b = 0;
    while (rate > f(LowestSearchPeriod - PeriodsPerSemitone * b)) ++b;
    int32_t d = LowestFinetune;
    while (d < 0 && rate > f(LowestSearchPeriod - PeriodsPerSemitone * b - d / FinetunePerPeriod)) ++d;
    sample.Finetune = static_cast<int8_t>(d);
    // Stored as a signed 8-bit value; very high rates wrap.
    sample.RelativeNote = static_cast<int8_t>(static_cast<uint8_t>((b - SemitonesBelowBase) & 0xFF));
}

}  // namespace zq
