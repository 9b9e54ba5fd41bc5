// Volume effects: the note volume (volume slides, set volume, fine slides,
// tremolo, tremor), the channel volume (M, N) and the song's global volume
// (V, W). Every level they produce stays in 0..64.
#include "player/effects/volume_effects.h"

#include <algorithm>
#include <cstdint>

#include "player/channels/row_processing.h"
#include "player/effects/effect_codes.h"
#include "player/effects/effect_common.h"
#include "player/effects/waveforms.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr int32_t MaxVolume = 64;
constexpr uint8_t FineNibble = 0x0F;   // S3M/IT: DxF and DFy are fine slides
constexpr uint8_t FineStep = 15;       // D0F and DF0 slide by a whole nibble
constexpr uint8_t BaseVolumeMask = 0xFF;

// Tremolo offsets are half the size of vibrato's: depth × entry / 64.
constexpr int TremoloScaleShift = 6;
constexpr int32_t TremoloRampSecondHalf = 64;
// The random shape draws 0..255 once per tick and centres the draw, so it
// swings about ±4 × depth like the square wave instead of pinning every note
// to full volume.
constexpr uint32_t RandomWaveRange = 256;
constexpr int32_t RandomWaveCentre = 128;
constexpr int RandomWaveShift = 5;

int32_t ClampVolume(int32_t v) { return std::clamp<int32_t>(v, 0, MaxVolume); }

uint8_t StoredBaseVolume(const Player& p, uint8_t channel) {
    return static_cast<uint8_t>(p.PlayState.BaseVolume[channel] & BaseVolumeMask);
}

void SetBaseFromVolume(Player& p, uint8_t channel) { p.PlayState.BaseVolume[channel] = p.Channels[channel].Volume; }

// The plain slide of MOD and XM (and every later tick of N and W): one
// nibble moves the level, both nibbles together do nothing.
int32_t SlideLevel(int32_t level, uint8_t memory) {
    const uint8_t up = fx::HighNibble(memory);
    const uint8_t down = fx::LowNibble(memory);
    if (up > 0 && down == 0) return std::min(level + up, MaxVolume);
    if (up == 0 && down > 0) return level < down ? 0 : level - down;
    return level;
}

// S3M/IT steps: the limit test reads the current volume, the new value
// comes from the stored base volume.
void StepUp(Player& p, uint8_t channel, uint8_t amount) {
    TChannel& ch = p.Channels[channel];
    const int32_t next = ch.Volume + amount > MaxVolume ? MaxVolume : StoredBaseVolume(p, channel) + amount;
    ch.Volume = static_cast<uint8_t>(ClampVolume(next));
}

void StepDown(Player& p, uint8_t channel, uint8_t amount) {
    TChannel& ch = p.Channels[channel];
    const int32_t next = ch.Volume < amount ? 0 : StoredBaseVolume(p, channel) - amount;
    ch.Volume = static_cast<uint8_t>(ClampVolume(next));
}

void S3mItVolumeSlide(Player& p, uint8_t channel, uint8_t memory) {
    const uint8_t mx = fx::HighNibble(memory);
    const uint8_t my = fx::LowNibble(memory);
    if (!fx::FirstTick(p)) {
        if (mx > 0 && my == 0) StepUp(p, channel, mx);
        else if (mx == 0 && my > 0) StepDown(p, channel, my);
        return;
    }
    // Fine slides act on the first tick; D0F and DF0 slide here and on every
    // later tick as well; DFF takes both branches.
    if (my == FineNibble) {
        if (mx != 0) StepUp(p, channel, mx);
        else StepDown(p, channel, FineStep);
    }
    if (mx == FineNibble) {
        if (my != 0) StepDown(p, channel, my);
        else StepUp(p, channel, FineStep);
    }
}

int32_t TremoloOffset(Player& p, uint8_t channel, int32_t depth) {
    const TPlayState& s = p.PlayState;
    const size_t i = s.TremoloPos[channel] & WavePositionMask;
    const bool secondHalf = (s.TremoloHalf[channel] & 1) != 0;
    switch (s.TremoloWave[channel] & WaveShapeMask) {
        case WaveSine: {
            const int32_t v = (depth * SineTable[i]) >> TremoloScaleShift;
            return secondHalf ? -v : v;
        }
        case WaveRamp: {
            const int32_t v = (depth * RampTable[i]) >> TremoloScaleShift;
            return secondHalf ? v - TremoloRampSecondHalf : v;
        }
        case WaveSquare: {
            const int32_t v = (depth * SquareLevel) >> TremoloScaleShift;
            return secondHalf ? -v : v;
        }
        default: {
            const auto draw = static_cast<int32_t>(p.Random.RandomBelow(RandomWaveRange));
            return (depth * (draw - RandomWaveCentre)) >> RandomWaveShift;
        }
    }
}

}  // namespace

void VolumeSlide(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (p.ModuleType == mtMod) s.VolSlideMemory[channel] = 0;  // MOD's D00 does nothing
    if (param != 0) s.VolSlideMemory[channel] = param;
    const uint8_t memory = s.VolSlideMemory[channel];
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    TChannel& ch = p.Channels[channel];
    switch (p.ModuleType) {
        case mtMod:
        case mtXm:
            if (!fx::FirstTick(p)) ch.Volume = static_cast<uint8_t>(ClampVolume(SlideLevel(ch.Volume, memory)));
            break;
        case mtS3m:
        case mtIt: S3mItVolumeSlide(p, channel, memory); break;
        default: break;  // VATM songs play their own rules: no slide
    }
    SetBaseFromVolume(p, channel);
}

void SetChannelVolume(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p)) return;
    RestoreChannel(p, channel);
    p.Channels[channel].ChannelVolume = std::min<int32_t>(param, MaxVolume);
}

// N works on the channel volume alone, so it never restores the note volume.
void ChannelVolSlide(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (param != 0) s.ChanVolSlideMemory[channel] = param;
    const uint8_t memory = s.ChanVolSlideMemory[channel];
    const uint8_t mx = fx::HighNibble(memory);
    const uint8_t my = fx::LowNibble(memory);
    // The level may come from anywhere (a file's default); work on a clamped copy.
    int32_t level = ClampVolume(p.Channels[channel].ChannelVolume);
    if (!fx::FirstTick(p)) {
        level = SlideLevel(level, memory);
    } else {
        // Each step works on the level the previous one left (NFF raises,
        // then lowers); the limit applies once at the end.
        if (my == FineNibble) level = mx != 0 ? level + mx : std::max(level - FineStep, 0);
        if (mx == FineNibble) level = my != 0 ? std::max(level - my, 0) : level + FineStep;
    }
    p.Channels[channel].ChannelVolume = ClampVolume(level);
}

void Tremolo(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (fx::FirstTick(p)) {
        if (param != 0) s.TremoloParam[channel] = param;
        if (s.PrevEffect[channel] == fxTremolo) return;  // carries on where the last row stopped
        RestoreChannel(p, channel);
        if ((s.TremoloWave[channel] & WaveNoRestart) == 0) {
            s.TremoloPos[channel] = 0;
            s.TremoloHalf[channel] = 0;
        }
        return;
    }
    const auto tremoloParam = static_cast<uint8_t>(s.TremoloParam[channel] & 0xFF);
    uint16_t speed = fx::HighNibble(tremoloParam);
    if (speed == 0) speed = s.TremoloSpeed[channel];
    else s.TremoloSpeed[channel] = speed;
    uint16_t depth = fx::LowNibble(tremoloParam);
    if (depth == 0) depth = s.TremoloDepth[channel];
    else s.TremoloDepth[channel] = depth;

    const int32_t v = TremoloOffset(p, channel, depth);
    p.Channels[channel].Volume = static_cast<uint8_t>(ClampVolume(StoredBaseVolume(p, channel) + v));

    // The memories hold nibbles, but keep the position inside the table
    // whatever they contain.
    uint32_t pos = (s.TremoloPos[channel] & WavePositionMask) + (speed & 0xFFu);
    uint8_t half = s.TremoloHalf[channel] & 1;
    while (pos >= static_cast<uint32_t>(WaveSteps)) {
        half ^= 1;
        pos -= WaveSteps;
    }
    s.TremoloPos[channel] = static_cast<uint8_t>(pos);
    s.TremoloHalf[channel] = half;
}

void Tremor(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    const int on = fx::HighNibble(param);
    const int cycle = on + fx::LowNibble(param);
    if (cycle == 0) return;  // I00 leaves the row alone, without even a restore
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    // The cycle follows the tick counter, so it starts again with every row.
    const int t = p.PlayState.TickCounter % cycle;
    TChannel& ch = p.Channels[channel];
    if (t == 0) ch.Volume = StoredBaseVolume(p, channel);
    if (t == on) ch.Volume = 0;
}

void SetVolume(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p)) return;
    RestoreChannel(p, channel);
    p.Channels[channel].Volume = static_cast<uint8_t>(std::min<int32_t>(param, MaxVolume));
    SetBaseFromVolume(p, channel);
}

void FineVolSlideUp(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    if (fx::FirstTick(p)) {
        RestoreChannel(p, channel);
        TChannel& ch = p.Channels[channel];
        ch.Volume = static_cast<uint8_t>(std::min<int32_t>(ch.Volume + fx::LowNibble(param), MaxVolume));
    }
    SetBaseFromVolume(p, channel);
}

void FineVolSlideDown(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p)) return;
    RestoreChannel(p, channel);
    TChannel& ch = p.Channels[channel];
    const uint8_t y = fx::LowNibble(param);
    ch.Volume = static_cast<uint8_t>(ch.Volume < y ? 0 : ch.Volume - y);
    SetBaseFromVolume(p, channel);
}

// When the song ends, the sequencer silences it through the global volume;
// V and W must not bring the sound back while it keeps running.
void SetGlobalVolume(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady || !fx::FirstTick(p) || p.SongEnded) return;
    RestoreChannel(p, channel);
    p.PlayState.GlobalVolume = static_cast<uint8_t>(std::min<int32_t>(param, MaxVolume));
}

void GlobalVolSlide(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    if (p.SongEnded) return;
    TPlayState& s = p.PlayState;
    if (param != 0) s.GlobalVolSlideMemory[channel] = param;
    // No fine variants: every tick slides, the first included. An IT header
    // volume above 64 is pulled to 64 by an up-slide and slides down from
    // where it is.
    s.GlobalVolume = static_cast<uint8_t>(SlideLevel(s.GlobalVolume, s.GlobalVolSlideMemory[channel]));
}

void TremoloWaveform(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    p.PlayState.TremoloWave[channel] = fx::LowNibble(param);
}

}  // namespace zq
