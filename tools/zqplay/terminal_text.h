// Texts from outside (module titles, names, file names) made safe to print
// on a terminal: no byte of theirs may start an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace zq::tool {

// A text from a module: control bytes (C0, DEL and C1) become dots, the rest
// is taken as Latin-1 and written as UTF-8 (or '?' without UTF-8).
std::string ModuleText(std::string_view text, bool utf8);
// A file name as the bytes it is, but with control bytes made dots.
std::string FileNameText(std::string_view name);

}  // namespace zq::tool
