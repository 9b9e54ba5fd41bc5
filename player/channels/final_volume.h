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

// Silences a pattern channel and the background voices it started, or lets
// them sound again, from the next mixed frame on: the song's first row may
// already have run when a host mutes (it runs at the open, outside the
// design's timing), and a mute must not wait for the next tick to be heard.
void SetChannelMuted(Player& p, int channel, bool muted);

}  // namespace zq
