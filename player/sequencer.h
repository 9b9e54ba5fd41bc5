// The sequencer: the song's clock. Counts frames into ticks, ticks into rows,
// rows into orders, follows jumps and breaks, skips markers and missing
// patterns, wraps at the song end and counts loops.
#pragma once

#include <cstdint>

namespace zq {

struct Player;
struct TPlayState;

// Tick length in frames × 256 for a tempo (nearest, ties to even).
uint32_t SamplesPerTickFor(uint8_t tempo, uint16_t mixRate);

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
