// A wave-out device that is never there: its open fails, it takes nothing and
// finishes nothing. With it the player runs exactly as with a sound card that
// could not be opened: four buffers are sent, four are mixed, then silence.
#pragma once

#include "player/wave_out.h"

namespace zq {

class TNullWaveOut final : public IWaveOut {
public:
    bool Open(const TWaveFormat& format) override;
    void Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) override;
    bool IsDone(int bufferIndex) override;
};

}  // namespace zq
