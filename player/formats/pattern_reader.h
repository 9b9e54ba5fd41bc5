// The byte reader that every loader decodes packed pattern data with. It takes
// the bytes from the stream in chunks (one virtual call per chunk, not per
// byte) and never more than the limit it was given.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "player/stream.h"

namespace zq {

class TPatternReader {
public:
    static constexpr uint32_t NoLimit = std::numeric_limits<uint32_t>::max();

    // Reads from the stream's position on, at most `limit` bytes.
    explicit TPatternReader(TDatenStream& stream, uint32_t limit = NoLimit) : Stream(stream), Left(limit) {}

    // The next byte; false at the end of the data (the stream's or the limit's).
    bool Next(uint8_t& value) {
        if (Pos == Filled && !Refill()) return false;
        value = Buffer[static_cast<size_t>(Pos++)];
        return true;
    }
    // The next byte, or 0 past the end: bytes a file does not have read as 0.
    uint8_t Byte() {
        uint8_t v = 0;
        Next(v);
        return v;
    }
    // The next two bytes, little-endian.
    uint16_t Word();
    // Leaves the stream where it would be had every byte up to the limit been
    // read (at its end, when it ends first).
    void SkipRest();

private:
    static constexpr int32_t ChunkBytes = 4096;

    // The next chunk from the stream; false when there is none.
    bool Refill();

    TDatenStream& Stream;
    std::array<uint8_t, ChunkBytes> Buffer;  // only the first Filled bytes are read; never cleared
    int32_t Pos = 0;
    int32_t Filled = 0;
    uint32_t Left;  // bytes of the limit not yet taken from the stream
};

}  // namespace zq
