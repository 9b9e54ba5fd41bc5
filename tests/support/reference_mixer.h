// The plain frame-by-frame mixer: every frame visits all 256 records in order,
// steps and reads each sounding voice, sums, scales, clips, converts, then
// counts the frame and asks the sequencer for a tick. It is the rule the fast
// mixer must match bit for bit in the design's mode (nearest frame, no
// ramps), with the same safety choices written out plainly (64-bit stepping
// and sums, a modulo wrap, guarded reads). An active voice without volume is
// stepped every frame like the others, only not summed.
#pragma once

#include <cstdint>

namespace zq {
struct Player;
}

namespace zq::test {

void ReferenceMixBuffer(Player& p, uint8_t* destination);

}  // namespace zq::test
