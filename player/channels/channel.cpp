// Channel record helpers.
#include "player/channels/channel.h"

namespace zq {

void ResetChannelFilter(TChannel& channel) {
    // Anything below 255 would make UpdateFilters switch the filter on again.
    channel.Cutoff = NoFilterCutoff;
    channel.Resonance = 0;
    channel.FilterY1 = 0;
    channel.FilterY2 = 0;
    channel.FilterOn = 0;
}

void EndVoice(TChannel& channel) {
    channel.Active = 0;
    channel.SamplePos = SampleStartPos;
    // Cleared here because UpdateChannels recomputes volumes only for active voices.
    channel.LeftVolume = 0;
    channel.RightVolume = 0;
}

}  // namespace zq
