// The wave-out device as the player sees it: open with a PCM format, queue a
// buffer, learn whether a queued buffer has been played. Implementations live
// in platform/ (SDL2 audio, a null device whose open fails, a test double).
#pragma once

#include <cstdint>

namespace zq {

struct TWaveFormat {
    uint32_t Rate = 44100;
    uint16_t Channels = 2;
    uint16_t BitsPerSample = 16;
};

class IWaveOut {
public:
    virtual ~IWaveOut() = default;
    // False when the device cannot be opened; the player then stays silent.
    virtual bool Open(const TWaveFormat& format) = 0;
    // Hands a buffer to the device; the bytes must stay valid until it is done.
    virtual void Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) = 0;
    // True once the device has played the buffer queued under that index.
    virtual bool IsDone(int bufferIndex) = 0;
};

}  // namespace zq
