// Unpacking of compressed IT sample data. The data are a run of blocks, each a
// 16-bit little-endian byte count followed by that many bytes of bit stream;
// the bit stream holds variable-width deltas that are summed once (or twice for
// delta-flagged samples) into the frames.
#pragma once

#include <cstdint>
#include <vector>

#include "player/stream.h"

namespace zq {

// One block yields at most this many frames; the last block yields the rest.
inline constexpr uint32_t ItBlockFrames8 = 0x8000;
inline constexpr uint32_t ItBlockFrames16 = 0x4000;

// What one block held and how far its bit stream was used; for diagnostics.
struct TItBlockTrace {
    int32_t Offset = 0;         // stream position of the block's byte count
    uint16_t ByteCount = 0;     // byte count as stated
    uint32_t BytesPresent = 0;  // bytes the stream could deliver (at most ByteCount)
    uint64_t BitsUsed = 0;      // bits taken by the block's frames and width changes
    uint32_t Frames = 0;        // frames the block was to give
    uint32_t FramesDecoded = 0; // frames actually taken from the bits
    bool Damaged = false;       // the bits ran out or stated an impossible width
};

struct TItDecodeResult {
    uint32_t FramesDecoded = 0;  // frames taken from the data; all others were set to silence
    bool Damaged = false;        // some frame could not be decoded
};

// Decodes frameCount frames from the stream's current position into frames[0 ..
// frameCount - 1], in the model's form (signed value + 0x8000). Reads never go
// past the stream's data or a block's stated bytes, writes never past frameCount.
// A damaged block ends there and its remaining frames are silence; decoding goes
// on with the next block, which starts right after the damaged one's bytes. When
// the stream runs out, every frame not yet decoded is silence. The stream is left
// right after the last block read. trace, when given, receives one entry per block.
TItDecodeResult DecodeItSample(TDatenStream& stream, uint16_t* frames, uint32_t frameCount, bool is16Bit,
                               bool isDelta, std::vector<TItBlockTrace>* trace = nullptr);

}  // namespace zq
