// The wave-out device on SDL2 audio. Buffers are queued with SDL_QueueAudio
// (no callback, no thread of ours); a buffer counts as played once the device
// has consumed all bytes queued up to and including it, which is read from
// the running total of queued bytes against what SDL still holds.
#pragma once

#include <array>
#include <cstdint>

#include "player/wave_out.h"

namespace zq {

class TSdlWaveOut final : public IWaveOut {
public:
    TSdlWaveOut() = default;
    TSdlWaveOut(const TSdlWaveOut&) = delete;
    TSdlWaveOut& operator=(const TSdlWaveOut&) = delete;
    ~TSdlWaveOut() override;

    bool Open(const TWaveFormat& format) override;
    void Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) override;
    bool IsDone(int bufferIndex) override;

    // Bytes handed to SDL so far and bytes it has played of them.
    uint64_t QueuedBytes() const { return TotalQueued; }
    uint64_t ConsumedBytes() const;

    static constexpr int MaxBuffers = 16;

private:
    void Close();

    uint32_t Device = 0;  // SDL_AudioDeviceID; 0 = not open
    bool SubsystemStarted = false;
    uint64_t TotalQueued = 0;
    // Running total at which each buffer's last byte was queued.
    std::array<uint64_t, MaxBuffers> BufferEnd{};
};

}  // namespace zq
