// Song time without mixing.
#include "player/song_time.h"

#include "player/player.h"
#include "player/sequencer.h"

namespace zq {

TSongTime RunUntilLoop(Player& p, uint32_t loops, uint64_t capFrames) {
    TSongTime result;
    uint32_t seen = 0;
    uint8_t lastCount = p.LoopCount;
    TPlayState& s = p.PlayState;
    while (result.Frames < capFrames) {
        // Frames until CheckTick would fire, counted as the mixer counts them.
        const uint32_t step = FramesUntilTick(s);
        result.Frames += step;
        s.FramesSinceTick += step;
        CheckTick(p);
        if (p.LoopCount != lastCount) {
            seen += static_cast<uint8_t>(p.LoopCount - lastCount);
            lastCount = p.LoopCount;
            if (seen >= loops) {
                result.Looped = true;
                return result;
            }
        }
    }
    result.Frames = capFrames;
    return result;
}

}  // namespace zq
