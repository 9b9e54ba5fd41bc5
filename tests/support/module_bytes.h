// A module's bytes into a memory stream, and a module loaded from its bytes
// the way the player loads a file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/load_driver.h"
#include "player/player.h"
#include "player/stream.h"

namespace zq::test {

// Leaves the stream at its start, where a reader begins.
template <class Byte>
void WriteTo(TDatenStream& stream, const std::vector<Byte>& bytes) {
    static_assert(sizeof(Byte) == 1);
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
}

// Through the load driver, with the player's own amplification choice and 255 loops.
inline bool LoadBytes(Player& p, const std::vector<uint8_t>& bytes) {
    TDatenStream stream;
    WriteTo(stream, bytes);
    return LoadSong(p, stream, true, 255);
}

// A player with its own random source, its song loaded as above and started.
struct TStartedSong {
    TRandom Random;
    std::unique_ptr<Player> P = std::make_unique<Player>(Random);
};

// Null when the bytes do not load.
inline std::unique_ptr<TStartedSong> LoadStarted(const std::vector<uint8_t>& bytes) {
    auto song = std::make_unique<TStartedSong>();
    if (!LoadBytes(*song->P, bytes)) return nullptr;
    StartSong(*song->P);
    return song;
}

}  // namespace zq::test
