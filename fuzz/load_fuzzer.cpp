// libFuzzer target: arbitrary bytes go through format detection and the load
// driver exactly as a module file would, and a song that loads is played for
// a moment. Any crash, hang, sanitizer report or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_load.h"
#include "fuzz/play_briefly.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zq::fuzz::TFuzzPlayer fuzz;
    if (size > zq::fuzz::MaxInput) return -1;
    // About two seconds of playback, in all four output modes across inputs.
    if (zq::fuzz::LoadInput(*fuzz.P, data, size))
        zq::PlayBriefly(*fuzz.P, 22, static_cast<uint8_t>(1 + size % 4));
    return 0;
}
