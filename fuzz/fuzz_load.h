// What both load fuzzers do with an input: hand the bytes to format detection
// and the load driver exactly as a module file would reach them, on one
// player reused across inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/load_driver.h"
#include "player/player.h"
#include "player/random.h"
#include "player/stream.h"

namespace zq::fuzz {

// The stream's sizes are 32-bit; no module comes near this.
inline constexpr size_t MaxInput = 64u * 1024 * 1024;

struct TFuzzPlayer {
    TRandom Random;
    // Reused across inputs: constructing a player clears 64K track pointers and
    // 257 frame stores, and a load resets all of that anyway.
    std::unique_ptr<Player> P = std::make_unique<Player>(Random);
};

// Loads the input into the player; true when the song loaded. Inputs over
// MaxInput are the caller's to refuse.
inline bool LoadInput(Player& p, const uint8_t* data, size_t size) {
    TDatenStream stream;
    if (size > 0) stream.Write(data, static_cast<int32_t>(size));
    stream.Seek(0);
    DetectFormat(stream);
    return LoadSong(p, stream, true, 255);
}

}  // namespace zq::fuzz
