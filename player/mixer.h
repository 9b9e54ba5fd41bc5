// The software mixer: renders active voices into 16-bit or 8-bit, stereo or
// mono PCM and advances the sequencer between frames.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

// Scratch space of the mixer, owned by the player so that mixing allocates nothing.
struct TMixerScratch {};

}  // namespace zq
