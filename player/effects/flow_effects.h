// Flow and timing effects: they set play-state fields that the sequencer
// consumes at the next row; they run even during the load driver's priming run.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

void SetSpeed(Player& p, uint8_t channel, uint8_t param);       // A
void PositionJump(Player& p, uint8_t channel, uint8_t param);   // B
void PatternBreak(Player& p, uint8_t channel, uint8_t param);   // C
void SetTempoEffect(Player& p, uint8_t channel, uint8_t param); // T
void PatternLoop(Player& p, uint8_t channel, uint8_t param);    // SBy, E6y
void PatternDelayEffect(Player& p, uint8_t channel, uint8_t param);  // SEy, S6y, EEy

// Tempo := value and the tick length recomputed from the running tick on.
void SetTempo(Player& p, uint8_t tempo);

}  // namespace zq
