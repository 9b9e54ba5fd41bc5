// Pitch effects (placeholders: only the first-tick restore so far).
#include "player/effects/pitch_effects.h"

#include "player/channels/row_processing.h"
#include "player/effects/effect_common.h"

namespace zq {

namespace {
void RestoreOnFirstTick(Player& p, uint8_t channel) {
    if (p.SongReady && fx::FirstTick(p)) RestoreChannel(p, channel);
}
}  // namespace

void PortaDown(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void PortaUp(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void FinePortaUp(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void FinePortaDown(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void ExtraFinePortaUp(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void ExtraFinePortaDown(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void TonePorta(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void Vibrato(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void FineVibrato(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void Arpeggio(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void GlissandoControl(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void SetFinetune(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void VibratoWaveform(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }

}  // namespace zq
