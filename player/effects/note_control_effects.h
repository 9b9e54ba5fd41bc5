// Note control effects: sample offset, retrigger, note cut and delay, key off,
// envelope position, instrument control, filter.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

void SampleOffset(Player& p, uint8_t channel, uint8_t param);       // O
void HighSampleOffset(Player& p, uint8_t channel, uint8_t param);   // SAy
void Retrigger(Player& p, uint8_t channel, uint8_t param);          // Q, E9y
void RetrigVolume(Player& p, uint8_t channel, uint8_t param);       // code 31
void NoteCutEffect(Player& p, uint8_t channel, uint8_t param);            // SCy, ECy; NoteFade without volume envelope
void NoteDelay(Player& p, uint8_t channel, uint8_t param);          // SDy, EDy
void KeyOff(Player& p, uint8_t channel, uint8_t param);             // code 29
void SetEnvelopePos(Player& p, uint8_t channel, uint8_t param);     // code 30
void InstrumentControl(Player& p, uint8_t channel, uint8_t param);  // S7y
void FilterEffect(Player& p, uint8_t channel, uint8_t param);       // Z
void NoEffect(Player& p, uint8_t channel, uint8_t param);           // S0y, E0y

}  // namespace zq
