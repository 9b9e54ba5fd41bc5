// libFuzzer target: arbitrary bytes through format detection and the load
// driver only, with no playback. Thousands of inputs a second instead of the
// load-and-play target's few hundred, so a short session goes far deeper into
// the loaders' branches. Any crash, hang, sanitizer report or runaway
// allocation is a bug.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/load_driver.h"
#include "player/player.h"
#include "player/random.h"
#include "player/stream.h"

namespace {

// The stream's sizes are 32-bit; no module comes near this.
constexpr size_t MaxInput = 64u * 1024 * 1024;

struct TFuzzPlayer {
    zq::TRandom Random;
    // Reused across inputs: a load resets everything a previous one left.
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
    zq::LoadSong(*fuzz.P, stream, true, 255);
    return 0;
}
