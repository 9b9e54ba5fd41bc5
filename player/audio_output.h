// Audio output: the ring of four 16,384-byte buffers, the device they go to,
// and the per-frame pump that mixes one buffer and sends one finished buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "player/wave_out.h"

namespace zq {

struct Player;
class TDatenStream;

inline constexpr uint32_t WaveBufferCount = 4;
inline constexpr uint32_t WaveBufferBytes = 16384;

struct TAudioOutput {
    TWaveFormat WaveFormat;
    IWaveOut* WaveDevice = nullptr;  // not owned; set by OpenPlayer
    bool DeviceOpen = false;

    // One block for the four buffers, taken once at open so the pump never allocates.
    std::unique_ptr<uint8_t[]> WaveBuffers;
    // A buffer's "done" flag: set at creation and whenever the device has
    // played it, cleared when it is sent.
    std::array<bool, WaveBufferCount> BufferDone{};

    uint32_t FillIndex = 0;  // the buffer to mix next
    uint32_t SendIndex = 0;  // the buffer to hand to the device next

    uint8_t* Buffer(uint32_t index) { return WaveBuffers.get() + static_cast<size_t>(index % WaveBufferCount) * WaveBufferBytes; }
};

// Opens the device, creates the ring, loads the song and schedules the first
// tick. Always true: a failed load or device shows only as silence.
bool OpenPlayer(Player& p, uint16_t rate, bool stereo, bool sixteenBit, TDatenStream& stream, IWaveOut& device);
// The same without a device, for a host that mixes the frames itself
// (MixBuffer, MixFrames) and plays them its own way: no buffer ring, and
// PumpAudio does nothing.
bool OpenSong(Player& p, uint16_t rate, bool stereo, bool sixteenBit, TDatenStream& stream);

// Mixes at most one buffer and sends at most one finished buffer. Never blocks,
// never allocates; does nothing before OpenPlayer.
void PumpAudio(Player& p);

// The output mode of the mixer for the open flags.
uint8_t OutputModeFor(bool stereo, bool sixteenBit);

}  // namespace zq
