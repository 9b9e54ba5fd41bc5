// A short stretch of playback after a successful load, shared by the load
// fuzzer and the robustness sweeps: loading alone does not reach the code that
// walks the loaded song (sequencer, channel engine, effects, mixer).
#pragma once

#include <cstdint>

#include "player/player.h"

namespace zq {

// Starts the song loaded by LoadSong and mixes `buffers` 16,384-byte buffers
// (4,096 frames, about 93 ms each) in the given output mode.
void PlayBriefly(Player& p, uint32_t buffers = 2, uint8_t outputMode = 4);

}  // namespace zq
