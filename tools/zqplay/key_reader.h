// Keys from a terminal in raw mode. A lone Esc is a key; the sequences that
// arrow and function keys send also start with Esc, so a sequence is read
// whole and dropped rather than taken as Esc with its rest left behind.
#pragma once

#include <string>

namespace zq::tool {

enum class TKey { None, Quit, Next, Other };

// Reads what is waiting on `fd` (never blocks for long) and returns the
// first key in it.
TKey ReadKey(int fd);

// The key of the first byte of `bytes` (a lone Esc quits; an Esc with more
// after it starts a sequence, which is no key of ours).
TKey KeyOf(const std::string& bytes);

}  // namespace zq::tool
