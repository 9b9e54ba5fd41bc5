// The audio output and the player's open operation.
//
// The ring is polled, not called back: each pump first mixes the buffer that
// was sent last time (it waits in the device queue behind the ones sent
// before it), then sends the next buffer if the device has finished with it.
// So mixing trails sending by one buffer and the song advances one buffer per
// buffer the device plays.
#include "player/audio_output.h"

#include <algorithm>

#include "player/load_driver.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace zq {

namespace {

void CreateWaveBuffers(TAudioOutput& out) {
    const size_t bytes = static_cast<size_t>(WaveBufferCount) * WaveBufferBytes;
    // Cleared once here, for a new ring and for one used before alike.
    if (!out.WaveBuffers) out.WaveBuffers.reset(new uint8_t[bytes]);
    std::fill_n(out.WaveBuffers.get(), bytes, uint8_t{0});
    out.BufferDone.fill(true);
    out.FillIndex = 0;
    out.SendIndex = 0;
}

bool SendBufferDone(TAudioOutput& out) {
    const uint32_t index = out.SendIndex;
    // A device that failed to open never finishes anything: each buffer is
    // sent once and the ring then stands still, silently.
    if (!out.BufferDone[index] && out.DeviceOpen && out.WaveDevice->IsDone(static_cast<int>(index)))
        out.BufferDone[index] = true;
    return out.BufferDone[index];
}

}  // namespace

uint8_t OutputModeFor(bool stereo, bool sixteenBit) {
    if (sixteenBit) return stereo ? OutputStereo16 : OutputMono16;
    return stereo ? OutputStereo8 : OutputMono8;
}

bool OpenPlayer(Player& p, uint16_t rate, bool stereo, bool sixteenBit, TDatenStream& stream, IWaveOut& device) {
    // The mixer runs at the rate the device is opened with; a rate outside
    // what the player supports opens both at the design's 44,100 Hz.
    if (rate < MinMixRate) rate = DefaultMixRate;  // 16 bits hold no rate above the highest
    p.MixRate = rate;
    if (p.Mix.Quality) p.Mix.Quality->Primed = false;
    p.Stereo = stereo;
    p.SixteenBit = sixteenBit;
    p.PlayState.OutputMode = OutputModeFor(stereo, sixteenBit);

    TAudioOutput& out = p.Output;
    out.WaveFormat = MakeWaveFormat(rate, stereo, sixteenBit);
    out.WaveDevice = &device;
    out.DeviceOpen = device.Open(out.WaveFormat);
    CreateWaveBuffers(out);

    LoadModule(p, stream);

    TPlayState& ps = p.PlayState;
    // The load resets the play state; the output mode belongs to the open.
    ps.OutputMode = OutputModeFor(stereo, sixteenBit);
    StartSongClock(p);
    return true;
}

void PumpAudio(Player& p) {
    TAudioOutput& out = p.Output;
    if (!out.WaveBuffers || out.WaveDevice == nullptr) return;

    if (out.FillIndex != out.SendIndex) {
        MixBuffer(p, out.Buffer(out.FillIndex));
        out.FillIndex = (out.FillIndex + 1) % WaveBufferCount;
    }
    if (!SendBufferDone(out)) return;
    out.BufferDone[out.SendIndex] = false;
    if (out.DeviceOpen) out.WaveDevice->Queue(static_cast<int>(out.SendIndex), out.Buffer(out.SendIndex), WaveBufferBytes);
    out.SendIndex = (out.SendIndex + 1) % WaveBufferCount;
}

}  // namespace zq
