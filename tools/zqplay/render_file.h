// Rendering one module file to its sound file, or to one sound file per
// pattern channel (stems), each on the caller's library handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zqplayer/zqplayer.hpp>

#include "tools/zqplay/input_file.h"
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

// One sound file to write: the sub-song (from 0, as the library counts
// them) and the pattern channels that sound in it. The first part of each
// sub-song counts its frames (its stems are as long).
struct TRenderPart {
    std::string Output;
    TChannelSet Sounding;
    int Subsong = 0;
    bool CountsFrames = true;
};

// A module file read (once) and checked, with the files it renders to: the
// mix, or one part per stem. Parts may render on different threads, each
// on its own handle from the same bytes.
struct TFileJob {
    std::string Input;
    TInputFile File;
    std::vector<TRenderPart> Parts;
    std::atomic<size_t> PartsLeft{0};
    std::atomic<bool> Failed{false};
    std::atomic<bool> Written{false};  // some part kept its file
    std::atomic<uint64_t> Frames{0};  // of the sub-songs rendered, each once
};

// Reads and loads `input` on the handle and plans its parts (`output`, or
// for stems NAME.chNN.EXT beside it). The handle must carry the playback
// settings; its song and mutes are replaced. Null when the file fails (the
// message is printed).
std::shared_ptr<TFileJob> PrepareFile(zqplayer::Player& player, const TRenderOptions& o, const std::string& input,
                                      const std::string& output);

// Renders one part. `loaded`: the handle holds the song just as PrepareFile
// left it (nothing rendered yet); otherwise it is loaded again. Prints the
// part's messages; false when it failed (or another part of the file had).
bool RenderPart(zqplayer::Player& player, const TRenderOptions& o, TFileJob& job, size_t part, bool loaded,
                TRenderProgress& progress);

// NAME.chNN.EXT for channel `channel` (from 1) of `output` (NAME.EXT).
std::string StemName(const std::string& output, int channel);
// NAME.sNN.EXT for sub-song `number` (from 1) of `output` (NAME.EXT).
std::string SubsongName(const std::string& output, int number);

}  // namespace zq::tool
