// What `zqplay render` was asked to do, as its command line says it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zqplay/channel_list.h"
#include "tools/zqplay/playback_options.h"
#include "tools/zqplay/sound_file_writer.h"

namespace zq::tool {

struct TRenderOptions {
    std::vector<std::string> Inputs;
    // -o as given: a file, a folder (OutputIsFolder), "-" or empty (the
    // current folder).
    std::string Output;
    bool OutputIsFolder = false;
    TSoundFormat Format = TSoundFormat::Wav;
    bool Float = false;
    bool Stems = false;
    bool Verbose = false;
    TChannelSet Muted;
    std::optional<TChannelSet> Solo;
    double Start = 0;
    std::optional<double> Seconds;
    long Loops = 0;
    TSubsongChoice Subsong;
    long Jobs = 1;
    TPlaybackOptions Playback;

    long Rate = 0;  // of the output, as the library has it for Playback
};

}  // namespace zq::tool
