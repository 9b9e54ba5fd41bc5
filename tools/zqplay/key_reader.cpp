// Reading keys and escape sequences.
#include "tools/zqplay/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>

namespace zq::tool {

namespace {

constexpr char Escape = 27;
// A terminal sends a whole sequence at once; what follows an Esc within this
// time belongs to it.
constexpr int SequenceGapMs = 30;

bool Waiting(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

void ReadWaiting(int fd, std::string& bytes, int timeoutMs) {
    std::array<char, 64> chunk{};
    while (Waiting(fd, timeoutMs)) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got <= 0) return;
        bytes.append(chunk.data(), static_cast<size_t>(got));
        timeoutMs = 0;
    }
}

}  // namespace

TKey KeyOf(const std::string& bytes) {
    if (bytes.empty()) return TKey::None;
    const char c = bytes[0];
    if (c == Escape) return bytes.size() == 1 ? TKey::Quit : TKey::Other;  // a sequence: dropped
    if (c == 'q' || c == 'Q') return TKey::Quit;
    if (c == 'n' || c == 'N') return TKey::Next;
    return TKey::Other;
}

TKey ReadKey(int fd) {
    std::string bytes;
    ReadWaiting(fd, bytes, 0);
    // An Esc at the end may be the start of a sequence still on its way.
    if (!bytes.empty() && bytes.back() == Escape) ReadWaiting(fd, bytes, SequenceGapMs);
    // A lone Esc among other keys read at once counts; the first key decides.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != Escape) return KeyOf(bytes.substr(i, 1));
        const bool lone = i + 1 == bytes.size() || bytes[i + 1] == Escape;
        if (lone) return TKey::Quit;
        // Skip the sequence: Esc [ parameters final, Esc O x, or Esc x (Alt+x).
        size_t j = i + 1;
        if (bytes[j] == '[') {
            ++j;
            while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
        } else if (bytes[j] == 'O') {
            ++j;
        }
        i = j;
    }
    return bytes.empty() ? TKey::None : TKey::Other;
}

}  // namespace zq::tool
