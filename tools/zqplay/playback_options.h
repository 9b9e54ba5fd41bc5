// The playback settings that `render` and `play` share: interpolation,
// ramping, stereo separation, output rate, and --exact for the sound the
// intro itself makes. The tool's defaults are what a listener wants.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <zqplayer/zqplayer.hpp>

#include "tools/zqplay/arguments.h"

namespace zq::tool {

// --subsong N|all, which play and render share: one sub-song, numbered from
// 1 (the song from the first order), or all of them in turn.
struct TSubsongChoice {
    int Number = 1;
    bool All = false;
};

// Parses "N" (1 up) or "all"; false when it is neither.
bool ParseSubsong(std::string_view text, TSubsongChoice& choice);

struct TPlaybackOptions {
    int Interpolation = ZQP_INTERPOLATION_SINC;
    bool Ramping = true;
    int Separation = 100;
    long Rate = 44100;
    bool Exact = false;
};

// If the current argument is a playback option, takes it (and its value).
// Returns true when it was one; `error` is set when its value is bad.
bool ParsePlaybackOption(TArguments& args, TPlaybackOptions& o, std::optional<std::string>& error);

// Gives the settings to the player (before its song is loaded).
void ApplyPlaybackOptions(const TPlaybackOptions& o, zqplayer::Player& player);

// The output rate the settings give, as the library tells it (--exact
// plays at the rate the library keeps for it).
long OutputRate(const TPlaybackOptions& o);

// The options' lines for a command's --help.
void PrintPlaybackOptions(std::FILE* out);

}  // namespace zq::tool
