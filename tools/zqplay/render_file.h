// Rendering one module file to its sound file, or to one sound file per
// pattern channel (stems), on the caller's library handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <zqplayer/zqplayer.hpp>

#include "tools/zqplay/render_options.h"

namespace zq::tool {

// What the renders of one command share: a stop request (Ctrl-C) and the
// frames of music rendered so far, for the progress line.
struct TRenderProgress {
    std::atomic<bool> Stop{false};
    std::atomic<uint64_t> Frames{0};
};

struct TFileOutcome {
    bool Ok = false;
    uint64_t Frames = 0;  // of the song (a file's stems count once)
};

// Renders `input` to `output` (for stems: NAME.chNN.EXT beside it). The
// handle must carry the playback settings; its song and mutes are replaced.
// Prints the file's own error messages and, when asked, what it wrote.
TFileOutcome RenderFile(zqplayer::Player& player, const TRenderOptions& o, const std::string& input,
                        const std::string& output, TRenderProgress& progress);

// NAME.chNN.EXT for channel `channel` (from 1) of `output` (NAME.EXT).
std::string StemName(const std::string& output, int channel);

}  // namespace zq::tool
