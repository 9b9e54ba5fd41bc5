// ALSA prints its own errors to stderr (a machine without a sound card
// gets a screenful of "ALSA lib ..." lines while SDL looks for a device).
// zqplay says in one line of its own what went wrong, so those are dropped.
#pragma once

namespace zq::tool {

// Replaces ALSA's error handler with one that prints nothing, if ALSA is on
// the machine at all. Call before SDL opens its audio.
void SilenceAlsaMessages();

}  // namespace zq::tool
