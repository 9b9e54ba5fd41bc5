// Row processing (placeholder until the channel engine lands).
#include "player/channels/row_processing.h"

#include "player/channels/pitch.h"
#include "player/player.h"

namespace zq {

void ProcessRow(Player&, uint8_t, uint8_t, uint16_t) {}

void RestoreChannel(Player& p, uint8_t channel) {
    TChannel& ch = p.Channels[channel];
    if (!ch.Active) return;
    ch.Period = p.PlayState.BasePeriod[channel];
    ch.Volume = static_cast<uint8_t>(p.PlayState.BaseVolume[channel] & 0xFF);
    UpdateFrequency(p, channel);
}

void TickChannels(Player&) {}

}  // namespace zq
