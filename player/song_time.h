// Song time without mixing: runs the sequencer's clock tick by tick, exactly
// where the mixer would run the ticks, to find how long a song plays before
// it comes back to an order it already played.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

struct TSongTime {
    bool Looped = false;  // the loop count was reached before the cap
    uint64_t Frames = 0;  // frames played up to the tick that detected the last loop (or the cap)
};

// Advances a freshly loaded (LoadModule) player until its loop detection has
// fired `loops` times or `capFrames` frames have passed. The player's song
// position moves; its voices are updated but nothing is mixed.
TSongTime RunUntilLoop(Player& p, uint32_t loops, uint64_t capFrames);

}  // namespace zq
