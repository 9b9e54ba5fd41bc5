// Playback after a load, for the fuzzer and the sweeps.
#include "fuzz/play_briefly.h"

#include <array>

#include "player/load_driver.h"
#include "player/mixer.h"
#include "player/sequencer.h"

namespace zq {

void PlayBriefly(Player& p, uint32_t buffers, uint8_t outputMode) {
    StartSong(p);
    TPlayState& s = p.PlayState;
    s.OutputMode = outputMode;
    StartTickClock(p);
    s.FramesSinceTick = 1;
    static std::array<uint8_t, MixBufferBytes> out;
    for (uint32_t i = 0; i < buffers; ++i) MixBuffer(p, out.data());
}

}  // namespace zq
