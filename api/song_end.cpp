// Where the song ends. A pass ends where the player's own loop detection
// fires (the song comes back to an order it already played), found by a
// second player that runs the sequencer alone; with a finite repeat count the
// passes are found as rendering approaches them, so a large count costs
// nothing up front.
#include <limits>

#include "api/handle.h"
#include "player/song_time.h"

namespace zq::api {

namespace {

constexpr uint64_t NoEnd = std::numeric_limits<uint64_t>::max();

bool AllPassesKnown(const zqp_player& h) {
    return h.Repeat != ZQP_REPEAT_FOREVER && h.Passes.Ends.size() >= static_cast<uint64_t>(h.Repeat) + 1;
}

// The measuring player is dropped as soon as it has nothing left to find.
void DropProbeWhenDone(const zqp_player& h) {
    if (h.Repeat == ZQP_REPEAT_FOREVER || AllPassesKnown(h)) h.Passes.Probe.reset();
}

void RunOnePass(const zqp_player& h) {
    TPasses& passes = h.Passes;
    if (!passes.Probe) {
        // Dropped earlier (the repeat count has grown since): measure again from the start.
        passes.Ends.clear();
        passes.Probe = NewInstance(h);
        if (!passes.Probe) {
            passes.Ends.push_back(0);
            return;
        }
    }
    const TSongTime t = RunUntilLoop(passes.Probe->P, 1, MaxPassFrames(h));
    if (passes.Ends.empty()) passes.FirstLooped = t.Looped;
    passes.Ends.push_back((passes.Ends.empty() ? 0 : passes.Ends.back()) + t.Frames);
}

}  // namespace

uint64_t MaxPassFrames(const zqp_player& h) { return static_cast<uint64_t>(ZQP_MAX_PASS_SECONDS) * h.Rate; }

void ResetPasses(const zqp_player& h) {
    h.Passes.Probe.reset();
    h.Passes.Ends.clear();
    h.Passes.FirstLooped = false;
}

void FindFirstPass(const zqp_player& h) {
    if (h.Passes.Ends.empty()) RunOnePass(h);
    DropProbeWhenDone(h);
}

uint64_t EndFrame(const zqp_player& h, uint64_t horizon) {
    if (h.Repeat == ZQP_REPEAT_FOREVER) return NoEnd;
    const uint64_t wanted = static_cast<uint64_t>(h.Repeat) + 1;
    while (h.Passes.Ends.size() < wanted) {
        if (!h.Passes.Ends.empty() && h.Passes.Ends.back() > horizon && h.Passes.Probe) return NoEnd;
        RunOnePass(h);
    }
    DropProbeWhenDone(h);
    return h.Passes.Ends[wanted - 1];
}

}  // namespace zq::api
