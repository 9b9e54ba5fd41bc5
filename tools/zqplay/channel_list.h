// Lists of pattern channels as users write them for --mute and --solo:
// numbers from 1, separated by commas, with ranges ("1,3-5").
#pragma once

#include <bitset>
#include <string_view>

namespace zq::tool {

// The most pattern channels a song can have; channel numbers run 1..this.
inline constexpr int MaxPatternChannels = 256;

// Bit i stands for channel i + 1 (the library counts from 0).
using TChannelSet = std::bitset<MaxPatternChannels>;

// Adds the channels of `text` to `set`. False (and `set` unchanged) for an
// empty list or item, a number outside 1..256, a backwards range, or
// anything but digits, commas and range dashes.
bool ParseChannelList(std::string_view text, TChannelSet& set);

}  // namespace zq::tool
