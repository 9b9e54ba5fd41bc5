// The memory stream. Growth is exact: a module is written once, so one
// reallocation per load is all it costs.
#include "player/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zq {

// One byte is allocated while Size stays 0, so a new stream has a non-null Data. After Clear or
// Borrow it is null instead, which free and realloc both accept.
TDatenStream::TDatenStream() : Data(static_cast<uint8_t*>(std::malloc(1))) {
    if (Data == nullptr) throw std::bad_alloc();
}

TDatenStream::~TDatenStream() {
    std::free(Data);
    Data = nullptr;
    Position = 0;
    Size = 0;
}

void TDatenStream::Clear() {
    std::free(Data);
    Data = nullptr;
    Borrowed = nullptr;
    Position = 0;
    Size = 0;
}

// Clear runs first, so a null pointer or a size of zero or less leaves an empty stream, not the
// previous contents.
void TDatenStream::Borrow(const uint8_t* bytes, int32_t size) {
    Clear();
    if (bytes == nullptr || size <= 0) return;
    Borrowed = bytes;
    Size = size;
}

// Position and Size stay as they are, so a write after Borrow carries on at the same offset in the
// copy.
void TDatenStream::OwnBytes() {
    if (Borrowed == nullptr) return;
    auto* own = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max(Size, 1))));
    if (own == nullptr) throw std::bad_alloc();
    std::memcpy(own, Borrowed, static_cast<size_t>(Size));
    std::free(Data);
    Data = own;
    Borrowed = nullptr;
}

int32_t TDatenStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return count;
    const int32_t n = std::min(count, Size - Position);
    if (n > 0) {
        std::memcpy(buffer, Bytes() + Position, static_cast<size_t>(n));
        Position += n;
    }
    return n;
}

// Seek clamps, so a different result means the position lay outside 0..Size. Nothing is read then,
// but Position has still moved to the nearer end.
int32_t TDatenStream::ReadAt(int32_t position, void* buffer, int32_t count) {
    if (Seek(position) != position) return 0;
    return Read(buffer, count);
}

int32_t TDatenStream::Write(const void* buffer, int32_t count) {
    OwnBytes();
    const auto* src = static_cast<const uint8_t*>(buffer);
    const int32_t n = std::min(count, Size - Position);
    if (n > 0) {
        std::memcpy(Data + Position, src, static_cast<size_t>(n));
        Position += n;
    }
    // Whatever did not fit is appended. With Size 10, Position 8 and count 5, two bytes are
    // overwritten, Position reaches 10, and the other three grow the stream to 13.
    const int32_t rest = count - std::max(n, 0);
    if (rest > 0) {
        const int32_t newSize = Size + rest;
        auto* grown = static_cast<uint8_t*>(std::realloc(Data, static_cast<size_t>(newSize)));
        if (grown == nullptr) throw std::bad_alloc();
        Data = grown;
        Size = newSize;
        std::memcpy(Data + Position, src + std::max(n, 0), static_cast<size_t>(rest));
        Position += rest;
    }
    return count;
}

int32_t TDatenStream::Seek(int32_t position) {
    Position = std::clamp(position, 0, Size);
    return Position;
}

int32_t TDatenStream::GetPosition() { return Position; }

int32_t TDatenStream::GetSize() { return Size; }

}  // namespace zq
