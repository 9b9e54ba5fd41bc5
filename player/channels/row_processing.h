// Row processing: turns a pattern cell into channel state (note, instrument,
// sample, period, loop points, volume) and runs the per-tick channel step.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

void ProcessRow(Player& p, uint8_t channel, uint8_t pattern, uint16_t row);
void RestoreChannel(Player& p, uint8_t channel);
void TickChannels(Player& p);

}  // namespace zq
