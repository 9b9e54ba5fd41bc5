// SDL2 audio as the wave-out device.
#include "platform/sdl_wave_out.h"

#include <SDL.h>

namespace zq {

namespace {

// Frames per callback: about 23 ms at 44,100 Hz, a quarter of one ring buffer.
constexpr Uint16 CallbackFrames = 1024;

// Holds SDL's audio lock for a scope (when the device runs): the callback
// cannot run meanwhile.
class TAudioLock {
public:
    explicit TAudioLock(SDL_AudioDeviceID device) : Device(device) {
        if (Device != 0) SDL_LockAudioDevice(Device);
    }
    ~TAudioLock() {
        if (Device != 0) SDL_UnlockAudioDevice(Device);
    }
    TAudioLock(const TAudioLock&) = delete;
    TAudioLock& operator=(const TAudioLock&) = delete;

private:
    SDL_AudioDeviceID Device;
};

}  // namespace

TSdlWaveOut::~TSdlWaveOut() { Close(); }

void TSdlWaveOut::Close() {
    if (Device != 0) {
        // Waits for the audio thread to end.
        SDL_CloseAudioDevice(Device);
        Device = 0;
    }
    if (SubsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SubsystemStarted = false;
    }
    Opened = false;
    Buffers.Reset();
}

void TSdlWaveOut::Callback(void* self, uint8_t* stream, int length) {
    auto& device = *static_cast<TSdlWaveOut*>(self);
    // SDL holds the audio lock around this call.
    device.Buffers.Read(stream, static_cast<size_t>(length), device.Silence);
}

uint32_t TSdlWaveOut::OpenDevice() {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(Format.Rate);
    // The player's 8-bit output is unsigned, its 16-bit output signed little-endian.
    want.format = Format.BitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = static_cast<Uint8>(Format.Channels);
    want.samples = CallbackFrames;
    want.callback = &TSdlWaveOut::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts if the hardware wants another format,
    // so the callback is asked for bytes of our own format.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device != 0) Silence = have.silence;
    return device;
}

bool TSdlWaveOut::Open(const TWaveFormat& format) {
    Close();
    if (format.FormatTag != WaveFormatPcm || (format.Channels != 1 && format.Channels != 2) ||
        (format.BitsPerSample != 8 && format.BitsPerSample != 16) || format.Rate == 0)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SubsystemStarted = true;
    Format = format;
    // Only a try: a running device plays (or records) silence until the
    // first buffer is mixed, so it is opened for good when there is one.
    const uint32_t trial = OpenDevice();
    if (trial == 0) {
        Close();
        return false;
    }
    SDL_CloseAudioDevice(trial);
    Opened = true;
    return true;
}

void TSdlWaveOut::Queue(int bufferIndex, const uint8_t* data, uint32_t bytes) {
    if (!Opened) return;
    {
        TAudioLock lock(Device);
        Buffers.Push(bufferIndex, data, bytes);
    }
    if (Device != 0 || Buffers.ReleasedBytes() == 0) return;
    // The first buffer may play: start. A device that cannot start now
    // finishes nothing, and the ring stands still as with one never opened.
    Device = OpenDevice();
    if (Device == 0) {
        Opened = false;
        return;
    }
    SDL_PauseAudioDevice(Device, 0);
}

bool TSdlWaveOut::IsDone(int bufferIndex) {
    if (!Opened) return false;
    TAudioLock lock(Device);
    return Buffers.IsDone(bufferIndex);
}

uint64_t TSdlWaveOut::QueuedBytes() {
    TAudioLock lock(Device);
    return Buffers.ReleasedBytes();
}

uint64_t TSdlWaveOut::ConsumedBytes() {
    TAudioLock lock(Device);
    return Buffers.ConsumedBytes();
}

}  // namespace zq
