// The volume column of S3M, XM and IT patterns. S3M stores a plain volume;
// XM and IT store small commands that run through the effect handlers, so
// they follow the same tick rules and share the same memories as the effect
// column. MOD and VATM songs have no volume column (a VATM song plays by the
// rules of the format it names, so it arrives here as that format).
#include "player/effects/volume_column.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "player/channels/row_processing.h"
#include "player/effects/effect_common.h"
#include "player/effects/panning_effects.h"
#include "player/effects/pitch_effects.h"
#include "player/effects/volume_effects.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr uint8_t MaxVolume = 64;
constexpr int32_t PanLeft = -128;
constexpr int32_t PanRight = 128;

// S3M: the volume plus 16; 0 means no volume on the row.
constexpr uint8_t S3mVolumeBias = 16;

// XM volume-column ranges: the high nibble selects, the low nibble is the argument.
namespace xm {
constexpr uint8_t SetVolumeFirst = 0x10;
constexpr uint8_t SetVolumeLast = 0x50;
constexpr uint8_t SlideDown = 0x6;
constexpr uint8_t SlideUp = 0x7;
constexpr uint8_t FineSlideDown = 0x8;
constexpr uint8_t FineSlideUp = 0x9;
constexpr uint8_t VibratoSpeed = 0xA;
constexpr uint8_t Vibrato = 0xB;
constexpr uint8_t SetPanning = 0xC;
constexpr uint8_t PanSlideLeft = 0xD;
constexpr uint8_t PanSlideRight = 0xE;
constexpr uint8_t TonePorta = 0xF;
}  // namespace xm

// IT volume-column ranges, as stored (the IT value plus 16).
namespace it {
constexpr uint8_t SetVolumeFirst = 16;
constexpr uint8_t SetVolumeLast = 80;
constexpr uint8_t FineUpFirst = 81;
constexpr uint8_t FineUpLast = 90;
constexpr uint8_t FineDownFirst = 91;
constexpr uint8_t FineDownLast = 100;
constexpr uint8_t SlideUpFirst = 101;
constexpr uint8_t SlideUpLast = 110;
constexpr uint8_t SlideDownFirst = 111;
constexpr uint8_t SlideDownLast = 120;
constexpr uint8_t PortaDownFirst = 121;
constexpr uint8_t PortaDownLast = 130;
constexpr uint8_t PortaUpFirst = 131;
constexpr uint8_t PortaUpLast = 140;
constexpr uint8_t TonePortaFirst = 209;
constexpr uint8_t TonePortaLast = 218;
constexpr uint8_t VibratoFirst = 219;
constexpr uint8_t VibratoLast = 228;
constexpr uint8_t FineNibble = 0x0F;      // D with xF or Fy is a fine slide
constexpr uint8_t PortaStep = 4;          // portamento amounts count four units per step
}  // namespace it

// Tone-portamento speeds of the IT volume column. Its ten values map to
// "keep the last speed" followed by these nine entries, so every entry is
// reachable and the lowest value repeats the channel's speed as G00 does.
constexpr std::array<uint8_t, 9> ItVolumeColumnPortaSpeeds = {1, 4, 8, 16, 32, 64, 96, 128, 255};

uint8_t ItPortaSpeedParam(uint8_t v) {
    const int index = v - it::TonePortaFirst;
    if (index <= 0) return 0;
    const size_t entry = std::min<size_t>(static_cast<size_t>(index - 1), ItVolumeColumnPortaSpeeds.size() - 1);
    return ItVolumeColumnPortaSpeeds[entry];
}

bool InRange(uint8_t v, uint8_t first, uint8_t last) { return v >= first && v <= last; }

// The two XM volume-column panning slides keep memories of their own and act
// on the later ticks of the row only.
void SlidePanLeftColumn(Player& p, uint8_t channel, uint8_t amount) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (amount != 0) s.VolColPanLeftMemory[channel] = amount;
    const int32_t a = fx::LowNibble(s.VolColPanLeftMemory[channel]);
    if (fx::FirstTick(p)) {
        RestoreChannel(p, channel);
        return;
    }
    TChannel& ch = p.Channels[channel];
    ch.Panning = ch.Panning - a <= PanLeft ? PanLeft : ch.Panning - a;
}

void SlidePanRightColumn(Player& p, uint8_t channel, uint8_t amount) {
    if (!p.SongReady) return;
    TPlayState& s = p.PlayState;
    if (amount != 0) s.VolColPanRightMemory[channel] = amount;
    const int32_t a = fx::LowNibble(s.VolColPanRightMemory[channel]);
    if (fx::FirstTick(p)) {
        RestoreChannel(p, channel);
        return;
    }
    TChannel& ch = p.Channels[channel];
    ch.Panning = ch.Panning + a >= PanRight ? PanRight : ch.Panning + a;
}

// S3M: a volume on the row is set on its first tick; out-of-range bytes
// (which wrap below 0 in 8 bits) give full volume.
void S3mVolumeColumn(Player& p, uint8_t channel) {
    const TPlayState& s = p.PlayState;
    if (s.TickCounter != 0 || s.CurrentRow == 0 || s.CurrentRow > MaxRows) return;
    const TTrack* track = p.Song.Track(s.CurrentPattern, channel);
    if (track == nullptr) return;
    const uint8_t v = track->VolumeColumn[s.CurrentRow - 1u];
    if (v == 0) return;
    const auto volume = std::min(static_cast<uint8_t>(v - S3mVolumeBias), MaxVolume);
    p.Channels[channel].Volume = volume;
    p.PlayState.BaseVolume[channel] = volume;
}

void XmVolumeColumn(Player& p, uint8_t channel, uint8_t v) {
    if (InRange(v, xm::SetVolumeFirst, xm::SetVolumeLast)) {
        SetVolume(p, channel, static_cast<uint8_t>(v - xm::SetVolumeFirst));
        return;
    }
    const uint8_t a = fx::LowNibble(v);
    switch (fx::HighNibble(v)) {
        case xm::SlideDown: VolumeSlide(p, channel, a); break;
        case xm::SlideUp: VolumeSlide(p, channel, static_cast<uint8_t>(a << 4)); break;
        case xm::FineSlideDown: FineVolSlideDown(p, channel, a); break;
        case xm::FineSlideUp: FineVolSlideUp(p, channel, a); break;
        case xm::VibratoSpeed: p.PlayState.VibratoSpeed[channel] = a; break;
        case xm::Vibrato: Vibrato(p, channel, a); break;
        case xm::SetPanning: CoarsePanning(p, channel, a); break;
        case xm::PanSlideLeft: SlidePanLeftColumn(p, channel, a); break;
        case xm::PanSlideRight: SlidePanRightColumn(p, channel, a); break;
        // The column's digit is the high digit of the effect column's speed
        // (Fx plays as 3x0), and the two share their memory.
        case xm::TonePorta: TonePorta(p, channel, static_cast<uint8_t>(a << 4)); break;
        default: break;  // empty, or 0x51..0x5F
    }
}

void ItVolumeColumn(Player& p, uint8_t channel, uint8_t v) {
    if (InRange(v, it::SetVolumeFirst, it::SetVolumeLast)) {
        SetVolume(p, channel, static_cast<uint8_t>(v - it::SetVolumeFirst));
    } else if (InRange(v, it::FineUpFirst, it::FineUpLast)) {
        VolumeSlide(p, channel, static_cast<uint8_t>(((v - it::FineUpFirst) << 4) | it::FineNibble));
    } else if (InRange(v, it::FineDownFirst, it::FineDownLast)) {
        VolumeSlide(p, channel, static_cast<uint8_t>((it::FineNibble << 4) | (v - it::FineDownFirst)));
    } else if (InRange(v, it::SlideUpFirst, it::SlideUpLast)) {
        VolumeSlide(p, channel, static_cast<uint8_t>((v - it::SlideUpFirst) << 4));
    } else if (InRange(v, it::SlideDownFirst, it::SlideDownLast)) {
        VolumeSlide(p, channel, static_cast<uint8_t>(v - it::SlideDownFirst));
    } else if (InRange(v, it::PortaDownFirst, it::PortaDownLast)) {
        PortaDown(p, channel, static_cast<uint8_t>((v - it::PortaDownFirst) * it::PortaStep));
    } else if (InRange(v, it::PortaUpFirst, it::PortaUpLast)) {
        PortaUp(p, channel, static_cast<uint8_t>((v - it::PortaUpFirst) * it::PortaStep));
    } else if (InRange(v, it::TonePortaFirst, it::TonePortaLast)) {
        TonePorta(p, channel, ItPortaSpeedParam(v));
    } else if (InRange(v, it::VibratoFirst, it::VibratoLast)) {
        Vibrato(p, channel, static_cast<uint8_t>(v - it::VibratoFirst));
    }
    // Everything else, the IT panning range among it, does nothing here.
}

}  // namespace

bool IsVolumeColumnTonePorta(uint8_t moduleType, uint8_t v) {
    if (moduleType == mtXm) return fx::HighNibble(v) == xm::TonePorta;
    return moduleType == mtIt && InRange(v, it::TonePortaFirst, it::TonePortaLast);
}

void ProcessVolumeColumn(Player& p) {
    const auto channel = static_cast<uint8_t>(p.CurrentChannel & 0xFF);
    const uint8_t v = p.Channels[channel].VolumeCmd;
    switch (p.ModuleType) {
        case mtS3m: S3mVolumeColumn(p, channel); break;
        case mtXm: XmVolumeColumn(p, channel, v); break;
        case mtIt: ItVolumeColumn(p, channel, v); break;
        default: break;
    }
}

}  // namespace zq
