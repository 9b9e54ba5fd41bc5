// The per-tick channel update: envelopes, effects, filters and the left and
// right mixing volumes, then the switch between sustain and normal loops.
#pragma once

#include <cstdint>

namespace zq {

struct Player;
struct TChannel;

void UpdateChannels(Player& p);
void UpdateLoopPoints(Player& p);

// LeftVolume and RightVolume of one pattern channel from its volume factors,
// the song's global volume and the stereo separation.
void ComputeMixVolumes(Player& p, TChannel& ch);

}  // namespace zq
