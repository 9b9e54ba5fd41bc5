// Panning effects: set panning, coarse panning, centre or default panning and
// the panning slide. They change Panning only; DefaultPanning stays for the
// next channel reset. (The XM volume column's own panning slides live with
// the volume column.)
#include "player/effects/panning_effects.h"

#include <algorithm>
#include <cstdint>

#include "player/channels/row_processing.h"
#include "player/effects/effect_common.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr int32_t PanLeft = -128;
constexpr int32_t PanRight = 128;
constexpr int32_t PanCentreOffset = 128;  // parameters count from full left
constexpr int32_t CoarseCentre = 8;        // S8y/E8y: y = 8 is the centre
constexpr int32_t CoarseStep = 16;
constexpr uint8_t CentreSelector = 1;      // S91 centres; any other S9y goes back to the default

// Restores on the first tick; false while the song is not ready.
bool Begin(Player& p, uint8_t channel) {
    if (!p.SongReady) return false;
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    return true;
}

}  // namespace

// XM spreads the byte over the whole range (0x80 the centre); the other
// formats use 0x00..0x80, so their upper half is full right.
void SetPanning(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    const int32_t scale = p.ModuleType == mtXm ? 1 : 2;
    p.Channels[channel].Panning = std::clamp(scale * param - PanCentreOffset, PanLeft, PanRight);
}

void CoarsePanning(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    p.Channels[channel].Panning = (fx::LowNibble(param) - CoarseCentre) * CoarseStep;
}

void CentreOrDefaultPanning(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    TChannel& ch = p.Channels[channel];
    ch.Panning = fx::LowNibble(param) == CentreSelector ? 0 : ch.DefaultPanning;
}

// The panbrello itself is not played; the command is accepted.
void PanbrelloWaveform(Player& p, uint8_t channel, uint8_t /*param*/) { Begin(p, channel); }

void PanningSlide(Player& p, uint8_t channel, uint8_t param) {
    if (!Begin(p, channel)) return;
    TPlayState& s = p.PlayState;
    if (param != 0) s.PanSlideMemory[channel] = param;
    if (fx::FirstTick(p)) return;  // no fine panning slides
    const auto memory = static_cast<uint8_t>(s.PanSlideMemory[channel] & 0xFF);
    const uint8_t right = fx::HighNibble(memory);
    const uint8_t left = fx::LowNibble(memory);
    TChannel& ch = p.Channels[channel];
    // Clamp first: the starting value may come from anywhere.
    const int32_t pan = std::clamp(ch.Panning, PanLeft, PanRight);
    if (right > 0 && left == 0) ch.Panning = std::min(pan + right, PanRight);
    else if (right == 0 && left > 0) ch.Panning = std::max(pan - left, PanLeft);
}

}  // namespace zq
