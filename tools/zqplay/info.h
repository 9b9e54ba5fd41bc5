// `zqplay info`: what a module file holds, as text for a person or as one
// JSON object for scripts.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "player/player.h"

namespace zq::tool {

int RunInfo(std::span<char* const> args);
void PrintInfoUsage(std::FILE* out);

// The two renderings of a loaded song; `format` is the detected file format.
std::string InfoText(const Player& p, uint8_t format, const std::string& path);
// durationSeconds: time until the song first loops, or none (JSON null) when
// it has not looped within MaxSongSeconds.
std::string InfoJson(const Player& p, uint8_t format, std::optional<double> durationSeconds);

inline constexpr double MaxSongSeconds = 30.0 * 60.0;

}  // namespace zq::tool
