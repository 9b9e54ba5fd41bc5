// SDL2 audio as the wave-out device.
#include "platform/sdl_wave_out.h"

#include <SDL.h>

namespace zq {

TSdlWaveOut::~TSdlWaveOut() { Close(); }

void TSdlWaveOut::Close() {
    if (Device != 0) {
        SDL_CloseAudioDevice(Device);
        Device = 0;
    }
    if (SubsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SubsystemStarted = false;
    }
    TotalQueued = 0;
    BufferEnd.fill(0);
}

bool TSdlWaveOut::Open(const TWaveFormat& format) {
    Close();
    if (format.FormatTag != WaveFormatPcm || (format.Channels != 1 && format.Channels != 2) ||
        (format.BitsPerSample != 8 && format.BitsPerSample != 16) || format.Rate == 0)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SubsystemStarted = true;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.Rate);
    // The player's 8-bit output is unsigned, its 16-bit output signed little-endian.
    want.format = format.BitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = static_cast<Uint8>(format.Channels);
    want.samples = 1024;
    want.callback = nullptr;  // queued audio
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts if the hardware wants another format, so
    // the byte counts we track stay those of our own format.
    Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (Device == 0) {
        Close();
        return false;
    }
    SDL_PauseAudioDevice(Device, 0);
    return true;
}

void TSdlWaveOut::Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) {
    if (Device == 0 || bufferIndex < 0 || bufferIndex >= MaxBuffers) return;
    // A buffer SDL refused counts as played once everything before it has
    // been: the ring keeps its pace instead of racing or stalling.
    if (SDL_QueueAudio(Device, data, bytes) == 0) TotalQueued += bytes;
    BufferEnd[static_cast<size_t>(bufferIndex)] = TotalQueued;
}

uint64_t TSdlWaveOut::ConsumedBytes() const {
    if (Device == 0) return 0;
    const uint64_t pending = SDL_GetQueuedAudioSize(Device);
    return pending >= TotalQueued ? 0 : TotalQueued - pending;
}

bool TSdlWaveOut::IsDone(int bufferIndex) {
    if (Device == 0 || bufferIndex < 0 || bufferIndex >= MaxBuffers) return false;
    return ConsumedBytes() >= BufferEnd[static_cast<size_t>(bufferIndex)];
}

}  // namespace zq
