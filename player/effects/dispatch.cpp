// Effect dispatch (placeholder: only the restore of code 0 so far).
#include "player/effects/dispatch.h"

#include "player/channels/row_processing.h"
#include "player/effects/effect_codes.h"
#include "player/player.h"

namespace zq {

void ProcessChannelEffects(Player& p) { ApplyEffect(p, StoredValue, StoredValue); }

void ApplyEffect(Player& p, uint16_t code, uint16_t param) {
    const auto channel = static_cast<uint8_t>(p.CurrentChannel & 0xFF);
    const TChannel& ch = p.Channels[channel];
    if (code == StoredValue) code = ch.Effect;
    if (param == StoredValue) param = ch.EffectParam;
    DispatchEffect(p, channel, code, param);
}

void DispatchEffect(Player& p, uint8_t channel, uint16_t code, uint16_t /*param*/) {
    if (code == fxNone) RestoreChannel(p, channel);
}

}  // namespace zq
