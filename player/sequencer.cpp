// The sequencer (placeholder until the clock lands).
#include "player/sequencer.h"

#include <cmath>

#include "player/player.h"

namespace zq {

uint32_t SamplesPerTickFor(uint8_t tempo, uint16_t mixRate) {
    double divisor = tempo * 2.0 / 5.0;
    if (divisor == 0.0) divisor = 300.0;
    return static_cast<uint32_t>(std::nearbyint(mixRate / divisor * 256.0));
}

void CheckTick(Player&) {}
void RunTick(Player&) {}
void FindPlayableOrder(Player&) {}
void DetectLoop(Player&) {}
void NewRowAllChannels(Player&) {}
int OrderPositions(const Player& p) { return p.PlayState.OrderCount == 0 ? 256 : p.PlayState.OrderCount; }

}  // namespace zq
