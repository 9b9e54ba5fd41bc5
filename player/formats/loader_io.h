// Shared helpers of the format loaders: little- and big-endian fields, text
// fields, bounded reads and the sample-format conversions into the model's
// unsigned 16-bit frames (signed value + 0x8000).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/stream.h"

namespace zq::io {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Appends every nonzero byte (zeros are skipped, not taken as the end).
inline void AppendNonZero(std::string& text, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) text.push_back(static_cast<char>(p[i]));
}
// Appends all bytes, zeros included (the load driver trims later where it must).
inline void AppendAll(std::string& text, const uint8_t* p, size_t n) { text.append(reinterpret_cast<const char*>(p), n); }
// Appends up to the first zero byte.
inline void AppendUntilZero(std::string& text, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n && p[i] != 0; ++i) text.push_back(static_cast<char>(p[i]));
}

// Bytes the stream can still deliver from its current position.
inline uint32_t Remaining(TDatenStream& s) { return static_cast<uint32_t>(std::max(0, s.GetSize() - s.GetPosition())); }

// Whether the file reaches offset `end`: the tables a header's counts call
// for must fit in the file, or the counts are damage, not a song.
inline bool Holds(TDatenStream& s, uint64_t end) { return end <= static_cast<uint64_t>(std::max(0, s.GetSize())); }

// Skip n bytes forward (clamped at the end).
inline void Skip(TDatenStream& s, int64_t n) {
    const int64_t target = std::clamp<int64_t>(s.GetPosition() + n, 0, s.GetSize());
    s.Seek(static_cast<int32_t>(target));
}

// Seek to an absolute offset from the file; false when it lies beyond the data.
inline bool SeekTo(TDatenStream& s, uint64_t offset) {
    if (offset > static_cast<uint64_t>(s.GetSize())) {
        s.Seek(s.GetSize());
        return false;
    }
    s.Seek(static_cast<int32_t>(offset));
    return true;
}

// OrderCount is 8 bits wide: a song of 256 positions is stored as 0, which the
// sequencer reads as 256 (its order counter wraps there). A stated length of 0
// would leave nothing to play and is taken as 1.
inline uint8_t OrderCountFromLength(uint32_t length) {
    if (length == 0) return 1;
    if (length >= 256) return 0;
    return static_cast<uint8_t>(length);
}

// A stated data size, lowered to what the stream can still deliver, so that no
// file can make a loader allocate more than the file itself holds.
inline uint32_t CapToStream(TDatenStream& s, uint64_t statedBytes) {
    return static_cast<uint32_t>(std::min<uint64_t>(statedBytes, Remaining(s)));
}

// Undo delta coding with an 8-bit running sum, in place.
inline void Undelta8(uint8_t* bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
        bytes[i] = sum;
    }
}

// Signed 8-bit bytes held at the start of the frame store become frames,
// widened from the last to the first so nothing is overwritten before it is read.
inline void WidenSigned8(uint16_t* frames, size_t n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
    for (size_t j = n; j-- > 0;) frames[j] = static_cast<uint16_t>(((bytes[j] + 128) & 0xFF) << 8);
}

// Little-endian 16-bit values held in the frame store: signed (add 0x8000) or
// already unsigned; optionally delta-coded with a 16-bit running sum.
inline void ConvertFrames16(uint16_t* frames, size_t n, bool isSigned, bool isDelta) {
    auto* bytes = reinterpret_cast<uint8_t*>(frames);
    uint16_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t v = Le16(bytes + 2 * i);
        if (isDelta) {
            sum = static_cast<uint16_t>(sum + v);
            v = sum;
        }
        frames[i] = isSigned ? static_cast<uint16_t>(v + 0x8000) : v;
    }
}

}  // namespace zq::io
