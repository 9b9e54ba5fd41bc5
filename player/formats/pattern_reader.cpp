// Chunked, bounded reading of packed pattern bytes.
#include "player/formats/pattern_reader.h"

#include <algorithm>

#include "player/formats/loader_io.h"

namespace zq {

bool TPatternReader::Refill() {
    const auto want = static_cast<int32_t>(std::min<uint32_t>(Left, ChunkBytes));
    // A negative read result counts as no bytes, so Left never grows.
    Filled = want > 0 ? std::max(Stream.Read(Buffer.data(), want), 0) : 0;
    Left -= static_cast<uint32_t>(Filled);
    Pos = 0;
    return Filled > 0;
}

uint16_t TPatternReader::Word() {
    // Separate statements keep the low byte first; one expression could evaluate either call
    // first.
    const uint8_t lo = Byte();
    const uint8_t hi = Byte();
    return static_cast<uint16_t>(lo | (hi << 8));
}

void TPatternReader::SkipRest() {
    // Bytes already buffered have left the stream, so only Left remains to skip.
    io::Skip(Stream, Left);
    Left = 0;
}

}  // namespace zq
