// `zqplay info`: what a module file holds, as text for a person or as one
// JSON object for scripts.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include <zqplayer/zqplayer.hpp>

namespace zq::tool {

int RunInfo(std::span<char* const> args);
void PrintInfoUsage(std::FILE* out);

// The two renderings of a loaded song. The JSON's duration_seconds is the
// time until the song first loops, or null when it has not looped within
// ZQP_MAX_PASS_SECONDS.
std::string InfoText(const zqplayer::Player& p, const std::string& path);
std::string InfoJson(const zqplayer::Player& p);

}  // namespace zq::tool
