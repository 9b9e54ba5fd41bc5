// A module file as the tool reads it: once, whatever it is (a plain file, a
// pipe, a FIFO), into memory, with the identity of what was read so that
// `render` can refuse to write over its own input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <zqplayer/zqplayer.hpp>

namespace zq::tool {

struct TInputFile {
    std::string Path;
    std::vector<unsigned char> Bytes;  // kept only when asked for
    dev_t Device = 0;
    ino_t Inode = 0;
};

// Reads the file (at most ZQP_MAX_MODULE_BYTES) and loads it into `player`;
// with keepBytes the bytes also stay in input.Bytes, to load them again.
// On failure prints the tool's message and returns the exit status (1);
// returns 0 on success.
int OpenModule(const std::string& path, TInputFile& input, zqplayer::Player& player, bool keepBytes = false);

// Whether the file is there to be read, as far as can be told without
// reading it; prints the tool's message and returns 1 when it is not.
int CheckReadable(const std::string& path);

// True when `path` names the same file as the input (also through links).
bool IsSameFile(const TInputFile& input, const std::string& path);

}  // namespace zq::tool
