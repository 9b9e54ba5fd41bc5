// How a voice moves through its sample, frame by frame or a whole run at a
// time: the end of an unlooped sample, forward wraps and ping-pong turns.
// Shared by every mixing mode, so that all of them move a voice alike.
#pragma once

#include <cstdint>

namespace zq {

struct TChannel;

// One output frame of position stepping by the loop mode. Positions are
// stepped in 64 bits, so a big step near the top of the 32-bit range ends,
// wraps or turns the voice instead of wrapping the position round; a forward
// wrap is one modulo; an empty forward loop ends the voice like an unlooped
// sample; an unknown loop mode does not move.
void StepPosition(TChannel& ch);

// Frames from the current position that step strictly inside the region
// before the next loop event (the step that ends, wraps or turns), capped by limit.
uint32_t FramesBeforeEvent(const TChannel& ch, uint32_t limit);

// Moves an active voice `frames` frames on exactly as StepPosition would,
// without reading anything: a voice that is active but silent keeps its
// place in time. A straight stretch is one multiplication, a forward wrap one
// modulo, an unlooped end one comparison; a ping-pong loop is followed turn
// by turn and, once it bounces between its two turning points, by its period.
void AdvanceSilent(TChannel& ch, uint32_t frames);

}  // namespace zq
