// Shared pieces of the robustness sweeps: the corpus file list, loading raw
// bytes the way the player does, and a note of the input being loaded that a
// sanitizer report leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/random.h"
#include "player/stream.h"

namespace zq::robustness {

struct TCorpusFile {
    std::string Folder;  // "mod", "s3m", "xm", "it" or "vatm": the format the file is in
    std::filesystem::path Path;
};

// Every file in the corpus format folders, in a fixed order. Empty when the
// corpus is missing (a separate test insists that it is there).
const std::vector<TCorpusFile>& CorpusFiles();

// The module type a corpus file is in: its folder's, except for files whose
// package shipped them under another format's name.
bool ExpectedModuleType(const TCorpusFile& file, uint8_t& type);

// gtest prints parameters through this (the folder and file name).
void PrintTo(const TCorpusFile& file, std::ostream* os);

std::vector<uint8_t> ReadAll(const std::filesystem::path& path);

// A test name made of the folder and file name (letters, digits, underscores).
std::string CaseName(const TCorpusFile& file);

// The facts of a loaded song that a reused player must reproduce exactly
// (globals, order list, pattern rows, sample and instrument summaries).
std::string Fingerprint(const Player& p);

// One player and one stream reused for many loads: a load fully resets the song.
class TLoadBench {
public:
    TLoadBench();
    // Loads the bytes through LoadSong and plays briefly when that succeeds.
    // `label` names the case; if a sanitizer stops the process during this
    // load, the label is printed and the input saved for fuzz/regressions.
    bool Load(const uint8_t* bytes, size_t n, const std::string& label);
    const Player& Loaded() const { return *P; }

private:
    TRandom Random;
    std::unique_ptr<Player> P;
    TDatenStream Stream;
};

}  // namespace zq::robustness
