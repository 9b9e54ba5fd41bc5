// Pitch: turns a channel's period into the mixer's 20.12 step, and expresses a
// sample rate as relative note + finetune for the linear-period formula.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq {

struct Player;
struct TSample;

// base raised to exponent, as e^(exponent × ln base).
double Power(double exponent, double base);

// The clock that Amiga-style periods divide: the design's 14,317,456 Hz, or
// the Amiga PAL clock that MOD songs were written for.
enum class TPeriodClock : uint8_t { Design, Pal };

// The clock for the song's format and the player's timing setting.
TPeriodClock PeriodClockOf(const Player& p);

// Increment from Period for the song's frequency mode. A period of 0 or below
// stops the voice.
void UpdateFrequency(Player& p, uint8_t channel);

// The step for one period, or 0 when the period does not give one
// (shared by UpdateFrequency and the tests).
uint32_t IncrementForPeriod(int32_t period, uint8_t linearSlides, uint16_t mixRate,
                            TPeriodClock clock = TPeriodClock::Design);

// The steps of the periods met lately, for the frequency rules in force:
// slides, vibratos and arpeggios turn the same periods into steps tick after
// tick, and each turn costs two extended-precision divisions or an
// exponential. A cache of a pure function, so what it holds never changes a
// step (and a seek need not restore it).
struct TPeriodStepMemo {
    static constexpr size_t Entries = 1024;
    std::array<int32_t, Entries> Period{};  // 0: empty (no period ≤ 0 is stored)
    std::array<uint32_t, Entries> Step{};
    uint8_t LinearSlides = 0;
    uint16_t MixRate = 0;
    TPeriodClock Clock = TPeriodClock::Design;

    // IncrementForPeriod(period, linearSlides, mixRate, clock).
    uint32_t StepFor(int32_t period, uint8_t linearSlides, uint16_t mixRate, TPeriodClock clock);
};

// Writes RelativeNote and Finetune of a sample from its C5Speed.
void C5SpeedToTuning(TSample& sample);

}  // namespace zq
