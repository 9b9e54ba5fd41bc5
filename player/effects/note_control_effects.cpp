// Note control effects (placeholders: only the first-tick restore so far).
#include "player/effects/note_control_effects.h"

#include "player/channels/row_processing.h"
#include "player/channels/envelopes.h"
#include "player/effects/effect_common.h"

namespace zq {

namespace {
void RestoreOnFirstTick(Player& p, uint8_t channel) {
    if (p.SongReady && fx::FirstTick(p)) RestoreChannel(p, channel);
}
}  // namespace

void SampleOffset(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void HighSampleOffset(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void Retrigger(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void RetrigVolume(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void NoteDelay(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void KeyOff(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void SetEnvelopePos(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void InstrumentControl(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void FilterEffect(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void NoEffect(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }

void NoteCutEffect(Player& p, uint8_t channel, uint8_t param) {
    if (!p.SongReady) return;
    if (fx::FirstTick(p)) RestoreChannel(p, channel);
    if (p.PlayState.TickCounter != fx::LowNibble(param)) return;
    // The sounding note dies away in a virtual channel; the pattern channel
    // stays active at volume 0.
    RestoreChannel(p, channel);
    MoveToBackground(p, channel);
    p.Channels[channel].Volume = 0;
    p.PlayState.BaseVolume[channel] = 0;
}

}  // namespace zq
