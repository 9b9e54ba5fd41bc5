// The intro's tune, track/zolquenttro.xm, linked into the program as a
// constant byte array (the build generates the definition; see track/README.md).
#pragma once

#include <cstddef>

namespace zq {

extern const unsigned char EmbeddedModule[];
extern const std::size_t EmbeddedModule_size;

// The size the intro hands to its stream; the composer writes the file to
// exactly this many bytes.
inline constexpr std::size_t EmbeddedModuleBytes = 26106;

}  // namespace zq
