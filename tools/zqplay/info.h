// `zqplay info`: what module files hold, as text for a person or as JSON
// for scripts (one object per file).
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include <zqplayer/zqplayer.hpp>

namespace zq::tool {

int RunInfo(std::span<char* const> args);
void PrintInfoUsage(std::FILE* out);

// The two renderings of a loaded song read from `path`. The JSON's
// duration_seconds is the time until the song first loops, or null when it
// has not looped within ZQP_MAX_PASS_SECONDS. Samples and instruments keep
// their 0-based "index" (the library's slot) beside the "number" a tracker
// shows.
std::string InfoText(const zqplayer::Player& p, const std::string& path);
std::string InfoJson(const zqplayer::Player& p, const std::string& path);

}  // namespace zq::tool
