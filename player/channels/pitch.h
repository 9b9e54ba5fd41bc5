// Pitch: turns a channel's period into the mixer's 20.12 step, and expresses a
// sample rate as relative note + finetune for the linear-period formula.
#pragma once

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

// Writes RelativeNote and Finetune of a sample from its C5Speed.
void C5SpeedToTuning(TSample& sample);

}  // namespace zq
