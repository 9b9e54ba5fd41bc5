// Panning effects (placeholders: only the first-tick restore so far).
#include "player/effects/panning_effects.h"

#include "player/channels/row_processing.h"
#include "player/effects/effect_common.h"

namespace zq {

namespace {
void RestoreOnFirstTick(Player& p, uint8_t channel) {
    if (p.SongReady && fx::FirstTick(p)) RestoreChannel(p, channel);
}
}  // namespace

void SetPanning(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void CoarsePanning(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void CentreOrDefaultPanning(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void PanbrelloWaveform(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void PanningSlide(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }

}  // namespace zq
