// Getting a module file into the player's memory stream, and the tool's own
// check that data without any signature is plausibly an old 15-sample MOD.
#pragma once

#include <cstdint>
#include <string>

#include "player/stream.h"

namespace zq::tool {

// Larger files are refused before they are read: no module comes near this,
// and the stream's sizes are 32-bit.
inline constexpr uint64_t MaxModuleFileBytes = 64ull * 1024 * 1024;

enum class TReadResult { Ok, CannotOpen, TooLarge };

// Reads the whole file into the stream (cleared first) and rewinds it. On
// failure, `reason` says why: the system's error text for CannotOpen.
TReadResult ReadModuleFile(const std::string& path, TDatenStream& stream, std::string& reason);

// One of the 31-sample MOD channel tags at offset 1080.
bool HasMod31Tag(TDatenStream& stream);

// The untagged 15-sample layout holds together: song length 1..128, every
// order entry below 128, every sample volume at most 64, and the file long
// enough for the patterns its order list names.
bool PlausibleMod15(TDatenStream& stream);

// What the tool accepts as a module: any recognised signature, a 31-sample
// MOD tag, or a plausible 15-sample MOD. (The player itself sends anything
// unrecognised to the MOD loader; this check is the tool's alone.)
bool LooksLikeModule(TDatenStream& stream);

}  // namespace zq::tool
