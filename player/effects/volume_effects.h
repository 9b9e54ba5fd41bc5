// Volume effects: volume slides, tremolo, tremor, channel and global volume.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

void VolumeSlide(Player& p, uint8_t channel, uint8_t param);        // D; second half of K and L
void SetChannelVolume(Player& p, uint8_t channel, uint8_t param);   // M
void ChannelVolSlide(Player& p, uint8_t channel, uint8_t param);    // N
void Tremolo(Player& p, uint8_t channel, uint8_t param);            // R
void Tremor(Player& p, uint8_t channel, uint8_t param);             // I
void SetVolume(Player& p, uint8_t channel, uint8_t param);          // code 27; volume columns
void FineVolSlideUp(Player& p, uint8_t channel, uint8_t param);     // EAy
void FineVolSlideDown(Player& p, uint8_t channel, uint8_t param);   // EBy
void SetGlobalVolume(Player& p, uint8_t channel, uint8_t param);    // V
void GlobalVolSlide(Player& p, uint8_t channel, uint8_t param);     // W
void TremoloWaveform(Player& p, uint8_t channel, uint8_t param);    // S4y, E7y

}  // namespace zq
