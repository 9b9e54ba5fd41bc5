// The buffers waiting for the sound device.
#include "platform/play_queue.h"

#include <algorithm>
#include <cstring>

namespace zq {

// Clears the ring and its totals together. Entries keeps its old contents, which is harmless to
// the logic because Head and Count alone decide which entries are waiting.
void TPlayQueue::Reset() {
    Head = 0;
    Count = 0;
    ReadOffset = 0;
    Done.fill(false);
    Queued = 0;
    Released = 0;
    Consumed = 0;
}

bool TPlayQueue::Push(int index, const uint8_t* data, uint32_t bytes) {
    if (index < 0 || index >= MaxBuffers) return false;
    const auto slot = static_cast<size_t>(index);
    if (Count == Entries.size()) {
        Done[slot] = true;
        return false;
    }
    // The buffer held back so far is mixed now: it may play.
    if (Count > 0) Released += Entries[(Head + Count - 1) % Entries.size()].Bytes;
    // The ring position is separate from the caller's index: with Head 14 and Count 3 the new
    // entry lands in position 17 % 16 = 1.
    Entries[(Head + Count) % Entries.size()] = TEntry{data, bytes, index};
    ++Count;
    Done[slot] = false;
    Queued += bytes;
    return true;
}

void TPlayQueue::Read(uint8_t* out, size_t length, uint8_t silence) {
    size_t written = 0;
    // All but the newest buffer are playable.
    while (written < length && Count > 1) {
        const TEntry& entry = Entries[Head];
        // A buffer may span several reads: with 1000 bytes, 600 already read and 1000 wanted, this
        // takes 400 and the loop moves on.
        const size_t take = std::min<size_t>(entry.Bytes - ReadOffset, length - written);
        if (take > 0) std::memcpy(out + written, entry.Data + ReadOffset, take);
        written += take;
        ReadOffset += static_cast<uint32_t>(take);
        Consumed += take;
        // An empty buffer also passes this test at once, so it cannot stall the loop.
        if (ReadOffset == entry.Bytes) {
            Done[static_cast<size_t>(entry.Index)] = true;
            Head = (Head + 1) % Entries.size();
            --Count;
            ReadOffset = 0;
        }
    }
    std::memset(out + written, silence, length - written);
}

bool TPlayQueue::IsDone(int index) const { return index >= 0 && index < MaxBuffers && Done[static_cast<size_t>(index)]; }

}  // namespace zq
