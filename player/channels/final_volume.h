// The per-tick channel update: envelopes, effects, filters and the left and
// right mixing volumes, then the switch between sustain and normal loops.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

void UpdateChannels(Player& p);
void UpdateLoopPoints(Player& p);

}  // namespace zq
