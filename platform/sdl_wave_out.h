// The wave-out device on SDL2 audio. SDL's audio thread calls back for sound
// and is given the sent buffers' own memory, read when it is played (see
// TPlayQueue): a buffer is done once the callback has read it to its end.
// Sending and asking happen on the caller's thread under SDL's audio lock,
// which the callback runs under too; the pump and the mixer stay there.
//
// Opening only tries the device; it starts when the first buffer may play
// (the second one sent), so the sound begins with the music rather than with
// the silence of the frames before it.
#pragma once

#include <cstdint>

#include "platform/play_queue.h"
#include "player/wave_out.h"

namespace zq {

class TSdlWaveOut final : public IWaveOut {
public:
    TSdlWaveOut() = default;
    TSdlWaveOut(const TSdlWaveOut&) = delete;
    TSdlWaveOut& operator=(const TSdlWaveOut&) = delete;
    // Closes the device first: after that nothing reads the sent buffers.
    ~TSdlWaveOut() override;

    bool Open(const TWaveFormat& format) override;
    // The bytes are read when the device plays them; the caller keeps them
    // alive (and the device open no longer than they live).
    void Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) override;
    bool IsDone(int bufferIndex) override;

    // Bytes the device will play (every sent buffer but the newest, which
    // waits for its mixing) and bytes it has played of them: once they are
    // equal, everything mixed has been heard.
    uint64_t QueuedBytes();
    uint64_t ConsumedBytes();

    static constexpr int MaxBuffers = TPlayQueue::MaxBuffers;

private:
    void Close();
    // Opens SDL's device for Format; 0 when it cannot.
    uint32_t OpenDevice();
    static void Callback(void* self, uint8_t* stream, int length);

    TWaveFormat Format{};
    bool Opened = false;  // Open succeeded; the device may not run yet
    uint32_t Device = 0;  // SDL_AudioDeviceID of the running device; 0 = not running
    bool SubsystemStarted = false;
    uint8_t Silence = 0;  // the byte value of silence in the opened format
    TPlayQueue Buffers;
};

}  // namespace zq
