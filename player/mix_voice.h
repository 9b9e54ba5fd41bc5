// What every mixing mode shares about one voice: where it may read, the
// filter's per-frame step and the run of frames it is added into.
#pragma once

#include <cstdint>

#include "player/channels/channel.h"

namespace zq {

struct Player;

// A stretch of frames between two ticks, summed per side in 64 bits (kept
// unsigned, so even absurd channel states wrap instead of overflowing).
// Centre holds voices with equal left and right volumes, added to both sides.
struct TMixRun {
    uint64_t* Left;
    uint64_t* Right;
    uint64_t* Centre;
    uint32_t Frames;
};

// Where a voice may read: its frame data and how many frames the store holds
// beyond the 16-frame guards on each side. Data is null when nothing may be
// read (a null or foreign sample pointer).
struct TVoiceSource {
    const uint16_t* Data = nullptr;
    uint32_t Capacity = 0;
};
TVoiceSource SourceOf(const Player& p, const TChannel& ch);

// The two-pole resonant filter on one frame value, its products in 64 bits.
inline int32_t FilterFrame(TChannel& ch, int32_t x) {
    constexpr int64_t FilterScale = 4096;
    const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(x) * ch.FilterA0) +
                         static_cast<uint64_t>(static_cast<int64_t>(ch.FilterY1) * ch.FilterB1) +
                         static_cast<uint64_t>(static_cast<int64_t>(ch.FilterY2) * ch.FilterB2);
    const auto y = static_cast<int32_t>(static_cast<int64_t>(sum) / FilterScale);
    ch.FilterY2 = ch.FilterY1;
    ch.FilterY1 = y;
    return y;
}

// True when the mixer adds the voice into the output (otherwise an active
// voice only moves on).
inline bool VoiceSounds(const TChannel& ch) {
    return ch.Active != 0 && ch.FadeVolume > 0 && (ch.LeftVolume > 0 || ch.RightVolume > 0);
}

}  // namespace zq
