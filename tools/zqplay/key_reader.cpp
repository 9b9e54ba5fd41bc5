// Reading keys and escape sequences.
#include "tools/zqplay/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <string>

namespace zq::tool {

namespace {

constexpr char Escape = 27;
constexpr char CtrlC = 3;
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

bool PlainKey(char c, TKey& key) {
    switch (c) {
        case 'q': case 'Q': key = TKey::Quit; return true;
        case CtrlC: key = TKey::Interrupt; return true;
        case ' ': key = TKey::Pause; return true;
        case '+': case '=': key = TKey::VolumeUp; return true;
        case '-': case '_': key = TKey::VolumeDown; return true;
        case 'n': case 'N': key = TKey::NextFile; return true;
        case 'p': case 'P': key = TKey::PreviousFile; return true;
        case 'r': case 'R': key = TKey::Repeat; return true;
        case 'v': case 'V': key = TKey::PatternView; return true;
        case '>': case '.': key = TKey::SubsongNext; return true;
        case '<': case ',': key = TKey::SubsongPrevious; return true;
        default: return false;
    }
}

// The arrows end their sequence with A..D, whatever modifiers come before.
bool ArrowKey(char final, TKey& key) {
    switch (final) {
        case 'A': key = TKey::OrderNext; return true;
        case 'B': key = TKey::OrderPrevious; return true;
        case 'C': key = TKey::SeekForward; return true;
        case 'D': key = TKey::SeekBack; return true;
        default: return false;
    }
}

}  // namespace

std::vector<TKey> KeysIn(std::string_view bytes) {
    std::vector<TKey> keys;
    TKey key{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != Escape) {
            if (PlainKey(bytes[i], key)) keys.push_back(key);
            continue;
        }
        if (i + 1 == bytes.size() || bytes[i + 1] == Escape) {
            keys.push_back(TKey::Quit);
            continue;
        }
        // A sequence: Esc [ parameters final, Esc O final, or Esc x (Alt+x).
        size_t j = i + 1;
        if (bytes[j] == '[') {
            ++j;
            while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
            if (j < bytes.size() && ArrowKey(bytes[j], key)) keys.push_back(key);
        } else if (bytes[j] == 'O') {
            ++j;
            if (j < bytes.size() && ArrowKey(bytes[j], key)) keys.push_back(key);
        }
        i = j;
    }
    return keys;
}

std::vector<TKey> ReadKeys(int fd) {
    std::string bytes;
    ReadWaiting(fd, bytes, 0);
    // An Esc at the end may be the start of a sequence still on its way.
    if (!bytes.empty() && bytes.back() == Escape) ReadWaiting(fd, bytes, SequenceGapMs);
    return KeysIn(bytes);
}

}  // namespace zq::tool
