// The sequencer: the song's clock. Counts frames into ticks, ticks into rows,
// rows into orders, follows jumps and breaks, skips markers and missing
// patterns, wraps at the song end and counts loops.
#pragma once

#include <cstdint>

namespace zq {

struct Player;
struct TPlayState;

// Tick length in frames × 256 for a tempo (nearest, ties to even): the
// design's exact fractional ticks.
uint32_t SamplesPerTickFor(uint8_t tempo, uint16_t mixRate);
// The same in whole frames, the remainder dropped, as the trackers counted
// their ticks (still frames × 256, so the clock's bookkeeping is one).
uint32_t WholeFrameTickFor(uint8_t tempo, uint16_t mixRate);
// The tick length for the player's timing setting.
uint32_t TickLengthFor(const Player& p, uint8_t tempo);

// The tick clock. Everything that starts it over or changes the tick length
// goes through these three, so the 24.8 bookkeeping has one home.
//
// The tick length from the tempo, and the next tick one tick length away
// (load, rewind, open; FramesSinceTick is the caller's).
void StartTickClock(Player& p);
// The next tick one tick length from the last one, with the length unchanged
// (the song moves to another order or row).
void RestartTickClock(Player& p);
// The tick length from the tempo, from the running tick on: the next tick
// falls at the new distance from the tick that is running now (tempo effects).
void RetuneTickClock(Player& p);
// Puts a freshly loaded song at its start for the output: with the design's
// timing the first tick comes one frame early and the first row one row in;
// with the trackers' timing the first row's first tick runs now, at frame 0,
// and the next one whole tick later.
void StartSongClock(Player& p);

// Frames after the last tick at which the next one is due: CheckTick runs
// the tick once FramesSinceTick has reached it.
uint32_t TickDueFrames(const TPlayState& state);

// Frames still to mix until the tick test first passes (at least 1): the
// mixer mixes that many before it asks, and song time skips them unmixed.
uint32_t FramesUntilTick(const TPlayState& state);

void CheckTick(Player& p);
void RunTick(Player& p);
void FindPlayableOrder(Player& p);
void DetectLoop(Player& p);
void NewRowAllChannels(Player& p);

// Order count as a number of positions (a stored 0 stands for 256).
int OrderPositions(const Player& p);

}  // namespace zq
