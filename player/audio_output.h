// Audio output: the ring of four 16,384-byte buffers and the per-frame pump
// that hands finished buffers to the wave-out device.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

struct TAudioOutput {};

}  // namespace zq
