// The load driver: format detection, the reset of model, play state and
// channels, the call of one loader, the rewind, the priming run and the
// StartState snapshot.
#pragma once

#include <cstdint>
#include <string>

#include "player/player.h"
#include "player/stream.h"

namespace zq {

// ModuleType from the signature bytes; anything unrecognised is MOD.
uint8_t DetectFormat(TDatenStream& stream);

// Removes leading and trailing characters with codes 0..32.
std::string TrimText(const std::string& text);

// Calls the loader for one module type (no reset, no rewind).
bool CallLoader(Player& p, uint8_t moduleType, TDatenStream& stream);

void ResetPlayState(Player& p);
void RewindSong(Player& p);
void ClearPatternTable(Player& p);
void StopAllVoices(Player& p);
void ResetChannelPanning(Player& p);
void ResetChannels(Player& p);

bool LoadSong(Player& p, TDatenStream& stream, bool chooseAmplification, uint8_t maxLoops);
void LoadModule(Player& p, TDatenStream& stream);

// What LoadModule does after a successful LoadSong: voices stopped, channels
// reset, the first playable order set up with no row started, sequencer on.
void StartSong(Player& p);

}  // namespace zq
