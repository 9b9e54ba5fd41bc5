// Pitch effects: portamentos, tone portamento, vibrato, arpeggio, glissando
// and finetune.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

void PortaDown(Player& p, uint8_t channel, uint8_t param);          // E; IT volume column
void PortaUp(Player& p, uint8_t channel, uint8_t param);            // F; IT volume column
void FinePortaUp(Player& p, uint8_t channel, uint8_t param);        // E1y
void FinePortaDown(Player& p, uint8_t channel, uint8_t param);      // E2y
void ExtraFinePortaUp(Player& p, uint8_t channel, uint8_t param);   // code 32, x = 1
void ExtraFinePortaDown(Player& p, uint8_t channel, uint8_t param); // code 32, x = 2
void TonePorta(Player& p, uint8_t channel, uint8_t param);          // G; L with 0; volume columns
void Vibrato(Player& p, uint8_t channel, uint8_t param);            // H; K with 0; volume columns
void FineVibrato(Player& p, uint8_t channel, uint8_t param);        // U
void Arpeggio(Player& p, uint8_t channel, uint8_t param);           // J
void GlissandoControl(Player& p, uint8_t channel, uint8_t param);   // S1y, E3y
void SetFinetune(Player& p, uint8_t channel, uint8_t param);        // S2y, E5y
void VibratoWaveform(Player& p, uint8_t channel, uint8_t param);    // S3y, E4y

}  // namespace zq
