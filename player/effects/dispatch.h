// Effect dispatch: one switch from effect code to the handlers of the effect
// families, with the S and E sub-command tables.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

// Stands for the channel's stored Effect or EffectParam in ApplyEffect.
inline constexpr uint16_t StoredValue = 511;

// Volume column, then the channel's own effect, for p.CurrentChannel.
void ProcessChannelEffects(Player& p);
void ApplyEffect(Player& p, uint16_t code, uint16_t param);
void DispatchEffect(Player& p, uint8_t channel, uint16_t code, uint16_t param);

}  // namespace zq
