// A short stretch of playback after a successful load, shared by the load
// fuzzer and the robustness sweeps: loading alone does not reach the code that
// walks the loaded song (sequencer, channel engine, mixer).
#pragma once

#include "player/player.h"

namespace zq {

// Plays the loaded song for a moment. Keep it short: the sweeps call it after
// every one of many thousands of loads.
void PlayBriefly(Player& p);

}  // namespace zq
