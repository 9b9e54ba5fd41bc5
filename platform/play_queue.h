// The buffers handed to a sound device, in the order it plays them. The
// device's own thread reads them out of the caller's memory when it needs
// sound (Read), and a buffer is done once all its bytes have been read. The
// queue does no locking: the device that owns it serialises the two sides.
//
// The newest buffer is held back until the next one arrives. The player's
// pump mixes into a buffer right after handing it over and only then hands
// over the next, so the next hand-over is the sign that the mixing is
// finished: the device never reads a buffer while it is still being written,
// and the first thing it plays is the first mixed buffer, not the zeros it
// held when it was sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq {

class TPlayQueue {
public:
    // Buffer indices run 0 .. MaxBuffers - 1; that many may wait at once.
    static constexpr int MaxBuffers = 16;

    // Forgets every buffer: nothing waits, nothing is done.
    void Reset();

    // Hands over `bytes` bytes at `data` under `index`; the memory must stay
    // valid until the buffer is done. False (and the buffer counts as done at
    // once, so a ring keeps its pace) for an index out of range or a full queue.
    bool Push(int index, const uint8_t* data, uint32_t bytes);

    // What the device does when it needs `length` bytes of sound: copies them
    // from the playable buffers in order, marking each done once read to its
    // end, and fills what they cannot give with `silence`.
    void Read(uint8_t* out, size_t length, uint8_t silence);

    // True once the buffer last pushed under `index` has been read to its end.
    bool IsDone(int index) const;

    // Bytes handed over so far; of them the bytes released for playing (all
    // but the held-back newest buffer); and of those the bytes read.
    uint64_t QueuedBytes() const { return Queued; }
    uint64_t ReleasedBytes() const { return Released; }
    uint64_t ConsumedBytes() const { return Consumed; }

private:
    struct TEntry {
        const uint8_t* Data = nullptr;
        uint32_t Bytes = 0;
        int Index = 0;
    };

    std::array<TEntry, MaxBuffers> Entries{};
    size_t Head = 0;        // the oldest waiting buffer
    size_t Count = 0;       // buffers waiting, the held-back newest one included
    uint32_t ReadOffset = 0;  // bytes of the oldest buffer already read
    std::array<bool, MaxBuffers> Done{};
    uint64_t Queued = 0;
    uint64_t Released = 0;
    uint64_t Consumed = 0;
};

}  // namespace zq
