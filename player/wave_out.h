// The wave-out device as the player sees it: open with a PCM format, queue a
// buffer, learn whether a queued buffer has been played. Implementations live
// in platform/ (SDL2 audio, a null device whose open fails) and in the tests
// (a double that finishes buffers when the test says so).
#pragma once

#include <cstdint>

namespace zq {

inline constexpr uint16_t WaveFormatPcm = 1;

// The PCM format handed to the device, laid out like the classic wave-out
// format record so that its arithmetic can be checked field by field.
struct TWaveFormat {
    uint16_t FormatTag = WaveFormatPcm;
    uint16_t Channels = 2;
    uint32_t Rate = 44100;  // frames per second
    uint32_t AvgBytesPerSec = 4 * 44100;
    uint16_t BlockAlign = 4;  // bytes per frame
    uint16_t BitsPerSample = 16;
    uint16_t ExtraSize = 0;
};

// The format the player opens the device with. The rate is a 16-bit value
// widened, as the player's own setting is.
constexpr TWaveFormat MakeWaveFormat(uint16_t rate, bool stereo, bool sixteenBit) {
    TWaveFormat f;
    f.FormatTag = WaveFormatPcm;
    f.Channels = stereo ? 2 : 1;
    f.BitsPerSample = sixteenBit ? 16 : 8;
    f.BlockAlign = static_cast<uint16_t>(f.Channels * f.BitsPerSample / 8);
    f.Rate = rate;
    f.AvgBytesPerSec = static_cast<uint32_t>(f.BlockAlign) * rate;
    f.ExtraSize = 0;
    return f;
}

class IWaveOut {
public:
    virtual ~IWaveOut() = default;
    // False when the device cannot be opened; the player then stays silent.
    virtual bool Open(const TWaveFormat& format) = 0;
    // Hands a buffer to the device. A device may keep reading the bytes until
    // the buffer is done, so the caller leaves them alone until then.
    virtual void Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) = 0;
    // True once the device has played the buffer last queued under that index.
    virtual bool IsDone(int bufferIndex) = 0;
};

}  // namespace zq
