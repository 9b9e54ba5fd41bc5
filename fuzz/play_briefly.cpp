// Playback after a load, for the fuzzer and the sweeps. Nothing plays yet:
// the mixer is still to come; until then a load is the whole check.
#include "fuzz/play_briefly.h"

namespace zq {

void PlayBriefly(Player& /*p*/) {}

}  // namespace zq
