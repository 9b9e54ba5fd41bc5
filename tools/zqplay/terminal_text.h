// Texts from outside (module titles, names, file names) made safe to print
// on a terminal: no byte of theirs may start an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace zq::tool {

// A name as a module stores it: a NUL ends it, whatever the field's bytes
// after it hold (trackers leave old text there).
std::string_view ModuleName(std::string_view field);
// A text from a module: control bytes (C0, DEL and C1) become dots, the rest
// is taken as Latin-1 and written as UTF-8 (or '?' without UTF-8).
std::string ModuleText(std::string_view text, bool utf8);
// A file name (or any text of this system, such as a message naming one) as
// the bytes it is, but with every control character made a dot: C0 and DEL,
// and C1 both as a raw byte (0x9B is CSI to an 8-bit terminal) and as UTF-8
// (U+009B is CSI to some UTF-8 terminals). Other UTF-8 stays as it is.
std::string FileNameText(std::string_view name);

}  // namespace zq::tool
