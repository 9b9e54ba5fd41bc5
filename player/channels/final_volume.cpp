// Final volume and panning per tick, and the loop-point switch after key-off.
#include "player/channels/final_volume.h"

#include <algorithm>
#include <cmath>

#include "player/channels/envelopes.h"
#include "player/channels/filter.h"
#include "player/channels/row_processing.h"
#include "player/float_to_int.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr double VolumeUnit = 64.0;
constexpr double FadeUnit = 65536.0;
constexpr int64_t PanEnvelopeScale = 4;
constexpr int64_t PanScale = 2;
constexpr int64_t SeparationUnit = 8;
constexpr int64_t PercentUnit = 100;
constexpr int64_t MaxPanOffset = 256;
constexpr int MixVolumeShift = 17;

// Truncation toward zero into 32 bits; only damaged songs (volumes or fade
// levels far beyond their ranges) reach the ends.
int32_t TruncVolume(double v) { return TruncatedInteger<int32_t>(v); }

void RefreshSampleData(Player& p) {
    const int end = PatternChannelEnd(p);
    for (int c = 0; c < end; ++c) {
        TChannel& ch = p.Channels[static_cast<size_t>(c)];
        if (ch.Active) ch.SampleData = p.Song.SampleTable[ch.Sample].SampleData;
    }
}

// The pan offset before clamping. The design's rule scales by the song's
// separation (only VATM songs set one; every other song plays centred). A
// host's separation in percent scales the panning the song sets instead:
// 100 % plays the song's pan positions at full width (the design's
// separation 8), 0 % is mono, 200 % doubles every offset (clamped at the sides).
int64_t PanOffset(const Player& p, int64_t pan) {
    const int32_t percent = p.Settings.SeparationPercent;
    if (percent == SeparationDesign) return int64_t{p.Separation} * pan / SeparationUnit;
    return int64_t{percent} * pan / PercentUnit;
}

}  // namespace

void ComputeMixVolumes(Player& p, TChannel& ch) {
    const TSample& s = p.Song.SampleTable[ch.Sample];
    const double a = static_cast<double>(int64_t{ch.Volume} * ch.ChannelVolume) / VolumeUnit;
    const double b = s.SampleGlobalVolume * a / VolumeUnit;
    const double e = p.PlayState.GlobalVolume * b * ch.VolEnvLevel;
    const double d = (static_cast<double>(ch.FadeVolume) / FadeUnit) * e;
    const int32_t vol = TruncVolume(d);

    const int64_t pan = (int64_t{ch.PanEnvLevel} * PanEnvelopeScale + ch.Panning) * PanScale;
    const int64_t offset = std::clamp(PanOffset(p, pan), -MaxPanOffset, MaxPanOffset);
    // The products wrap at 32 bits and shift as unsigned numbers.
    const auto v = static_cast<uint32_t>(vol);
    ch.LeftVolume = static_cast<int32_t>((static_cast<uint32_t>(MaxPanOffset - offset) * v) >> MixVolumeShift);
    ch.RightVolume = static_cast<int32_t>((static_cast<uint32_t>(MaxPanOffset + offset) * v) >> MixVolumeShift);
    // ParentChannel numbers the pattern channel from 1, for its own record
    // and for the background voices it started.
    const uint32_t owner = ch.ParentChannel - 1u;
    if (owner < p.MutedChannels.size() && p.MutedChannels[owner]) ch.LeftVolume = ch.RightVolume = 0;
}

void SetChannelMuted(Player& p, int channel, bool muted) {
    if (channel < 0 || static_cast<size_t>(channel) >= p.MutedChannels.size()) return;
    p.MutedChannels[static_cast<size_t>(channel)] = muted;
    if (!p.SongReady) return;
    // The volumes as the last tick left them, with the new mute.
    const auto owner = static_cast<uint16_t>(channel + 1);
    const int end = VoiceEnd(p);
    for (int v = 0; v < end; ++v) {
        TChannel& ch = p.Channels[static_cast<size_t>(v)];
        if (ch.Active && ch.ParentChannel == owner) ComputeMixVolumes(p, ch);
    }
}

void UpdateChannels(Player& p) {
    RefreshSampleData(p);
    TickChannels(p);
    UpdateFilters(p);
    // A pattern loop taken on this tick starts its row on the next one.
    if (p.PlayState.PatternLoopJump) p.PlayState.TickCounter = static_cast<uint8_t>(p.PlayState.Speed - 1);
    if (!p.SongReady) return;
    RefreshSampleData(p);
    // Background voices too: their envelopes and fades advance every tick,
    // and a voice released into the background must follow them. Kept at the
    // level it had when it was moved, a note-off voice whose instrument has no
    // fade-out would sound on at full level for ever, and a song that moves
    // many notes into the background piles them up into clipping.
    const int end = VoiceEnd(p);
    for (int v = 0; v < end; ++v) {
        TChannel& ch = p.Channels[static_cast<size_t>(v)];
        if (ch.Active) ComputeMixVolumes(p, ch);
    }
}

void UpdateLoopPoints(Player& p) {
    const int end = PatternChannelEnd(p);
    for (int c = 0; c < end; ++c) {
        TChannel& ch = p.Channels[static_cast<size_t>(c)];
        if (ch.Sample == 0 || ch.SustainLoopOn == ch.SustainLoopApplied) continue;
        // The position stays: the mixer folds it into the new loop or ends the voice.
        SetLoopRegion(ch, p.Song.SampleTable[ch.Sample], ch.SustainLoopOn == 1);
        ch.SustainLoopApplied = ch.SustainLoopOn;
    }
}

}  // namespace zq
