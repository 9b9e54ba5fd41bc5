// Volume effects (placeholders: only the first-tick restore so far).
#include "player/effects/volume_effects.h"

#include "player/channels/row_processing.h"
#include "player/effects/effect_common.h"

namespace zq {

namespace {
void RestoreOnFirstTick(Player& p, uint8_t channel) {
    if (p.SongReady && fx::FirstTick(p)) RestoreChannel(p, channel);
}
}  // namespace

void VolumeSlide(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void SetChannelVolume(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void ChannelVolSlide(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void Tremolo(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void Tremor(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void SetVolume(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void FineVolSlideUp(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void FineVolSlideDown(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void SetGlobalVolume(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void GlobalVolSlide(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }
void TremoloWaveform(Player& p, uint8_t channel, uint8_t /*param*/) { RestoreOnFirstTick(p, channel); }

}  // namespace zq
