// libFuzzer target: arbitrary bytes through format detection and the load
// driver only, with no playback: many more inputs a second than the
// load-and-play target, so a short session goes far deeper into the loaders'
// branches. Any crash, hang, sanitizer report or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zq::fuzz::TFuzzPlayer fuzz;
    if (size > zq::fuzz::MaxInput) return -1;
    zq::fuzz::LoadInput(*fuzz.P, data, size);
    return 0;
}
