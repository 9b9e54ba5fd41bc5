// TDatenStream: the growable in-memory byte stream through which every module
// reaches the player. Reads never fail; they return fewer bytes at the end of
// the data, and seeks are clamped into the data.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace zq {

class TDatenStream {
public:
    TDatenStream();
    virtual ~TDatenStream();
    TDatenStream(const TDatenStream&) = delete;
    TDatenStream& operator=(const TDatenStream&) = delete;

    virtual void Clear();
    virtual int32_t Read(void* buffer, int32_t count);
    virtual int32_t ReadAt(int32_t position, void* buffer, int32_t count);
    virtual int32_t Write(const void* buffer, int32_t count);
    virtual int32_t Seek(int32_t position);
    virtual int32_t GetPosition();
    virtual int32_t GetSize();

    // Reads `size` bytes that the caller owns, without copying them, from
    // the start; they must stay unchanged while the stream reads them. A
    // write first copies them into the stream's own memory.
    void Borrow(const uint8_t* bytes, int32_t size);

    // Read-only view of the valid bytes (for tools that inspect a loaded file).
    const uint8_t* Bytes() const { return Borrowed != nullptr ? Borrowed : Data; }

private:
    void OwnBytes();

    int32_t Position = 0;
    int32_t Size = 0;
    uint8_t* Data = nullptr;  // exactly Size bytes (1 byte right after construction)
    const uint8_t* Borrowed = nullptr;  // the caller's bytes, while reading them in place
};

}  // namespace zq
