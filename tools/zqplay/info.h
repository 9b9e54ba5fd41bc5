// `zqplay info`: what a module file holds, as text for a person or as one
// JSON object for scripts.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "player/player.h"

namespace zq::tool {

int RunInfo(std::span<char* const> args);
void PrintInfoUsage(std::FILE* out);

// The two renderings of a loaded song; `format` is the detected file format.
std::string InfoText(const Player& p, uint8_t format, const std::string& path);
std::string InfoJson(const Player& p, uint8_t format);

}  // namespace zq::tool
