// `zqplay play FILE...` (and `zqplay FILE...`): modules through the sound
// device, one after the other, with a screen and keys on a terminal.
#pragma once

#include <cstdio>
#include <span>

namespace zq::tool {

int RunPlay(std::span<char* const> args);
void PrintPlayUsage(std::FILE* out);

}  // namespace zq::tool
