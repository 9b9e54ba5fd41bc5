// Keys from a terminal in raw mode. A lone Esc is a key; the sequences that
// arrow and function keys send also start with Esc, so a sequence is read
// whole: the arrows become keys of ours, any other sequence is dropped rather
// than taken as Esc with its rest left behind.
#pragma once

#include <string_view>
#include <vector>

namespace zq::tool {

enum class TKey {
    Quit,           // q, lone Esc
    Interrupt,      // Ctrl-C arriving as a byte (signals off)
    Pause,          // space
    SeekBack,       // left arrow
    SeekForward,    // right arrow
    OrderNext,      // up arrow
    OrderPrevious,  // down arrow
    VolumeUp,       // + (also =, the same key unshifted)
    VolumeDown,     // -
    NextFile,       // n
    PreviousFile,   // p
    Repeat,         // r
    SubsongNext,    // > (also ., the same key unshifted)
    SubsongPrevious,  // < (also ,)
    PatternView,    // v: the pattern view on or off
};

// Every key in `bytes`, in order. Bytes and sequences that are no key of
// ours are skipped; an Esc at the very end counts as a lone Esc.
std::vector<TKey> KeysIn(std::string_view bytes);

// Reads what is waiting on `fd` (never blocks for long; waits briefly only
// when the bytes end in an Esc that may start a sequence still on its way)
// and returns its keys.
std::vector<TKey> ReadKeys(int fd);

}  // namespace zq::tool
