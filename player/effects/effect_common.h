// Small helpers shared by the effect handlers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "player/player.h"

namespace zq::fx {

inline uint8_t HighNibble(uint8_t param) { return static_cast<uint8_t>(param >> 4); }
inline uint8_t LowNibble(uint8_t param) { return static_cast<uint8_t>(param & 0x0F); }

inline bool FirstTick(const Player& p) { return p.PlayState.TickCounter == 0; }

// The last tick of a row. A speed of 0 (only malformed files give one) plays
// rows of one tick, as the sequencer does, so that tick is also the last.
inline bool LastTick(const Player& p) {
    const int speed = std::max<int>(p.PlayState.Speed, 1);
    return p.PlayState.TickCounter == speed - 1;
}

}  // namespace zq::fx
