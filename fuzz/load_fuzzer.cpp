// libFuzzer target: arbitrary bytes go through format detection and the load
// driver exactly as a module file would, and a song that loads is played for
// a moment. Any crash, hang, sanitizer report or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/play_briefly.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "player/random.h"
#include "player/stream.h"

namespace {

// The stream's sizes are 32-bit; no module comes near this.
constexpr size_t MaxInput = 64u * 1024 * 1024;

struct TFuzzPlayer {
    zq::TRandom Random;
    // Reused across inputs: constructing a player clears 64K track pointers and
    // 257 frame stores, and a load resets all of that anyway.
    std::unique_ptr<zq::Player> P = std::make_unique<zq::Player>(Random);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzPlayer fuzz;
    if (size > MaxInput) return -1;
    zq::TDatenStream stream;
    if (size > 0) stream.Write(data, static_cast<int32_t>(size));
    stream.Seek(0);
    zq::DetectFormat(stream);
    // About two seconds of playback, in all four output modes across inputs.
    if (zq::LoadSong(*fuzz.P, stream, true, 255))
        zq::PlayBriefly(*fuzz.P, 22, static_cast<uint8_t>(1 + size % 4));
    return 0;
}
