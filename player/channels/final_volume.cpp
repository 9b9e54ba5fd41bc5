// Final volume and panning (placeholder until the channel engine lands).
#include "player/channels/final_volume.h"

#include "player/player.h"

namespace zq {

void UpdateChannels(Player&) {}
void UpdateLoopPoints(Player&) {}

}  // namespace zq
