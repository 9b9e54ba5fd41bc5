// Channel record helpers.
#include "player/channels/channel.h"

namespace zq {

void ResetChannelFilter(TChannel& channel) {
    channel.Cutoff = NoFilterCutoff;
    channel.Resonance = 0;
    channel.FilterY1 = 0;
    channel.FilterY2 = 0;
    channel.FilterOn = 0;
}

}  // namespace zq
