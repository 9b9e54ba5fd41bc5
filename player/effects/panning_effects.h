// Panning effects.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

void SetPanning(Player& p, uint8_t channel, uint8_t param);         // X
void CoarsePanning(Player& p, uint8_t channel, uint8_t param);      // S8y, E8y; XM volume column
void CentreOrDefaultPanning(Player& p, uint8_t channel, uint8_t param);  // S9y
void PanbrelloWaveform(Player& p, uint8_t channel, uint8_t param);  // S5y
void PanningSlide(Player& p, uint8_t channel, uint8_t param);       // P

}  // namespace zq
