// Reading module files for zqplay and the plausibility test for data that
// carries no signature.
#include "tools/zqplay/module_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "player/formats/loaders.h"
#include "player/load_driver.h"

namespace zq::tool {

namespace {

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The 15-sample layout: 20-byte title, 15 sample headers of 30 bytes, song
// length, restart byte, 128 order entries, then 4-channel patterns.
constexpr int32_t Mod15HeaderBytes = 20;
constexpr int32_t Mod15SampleCount = 15;
constexpr int32_t ModSampleHeaderBytes = 30;
constexpr int32_t ModVolumeOffset = 25;  // inside a sample header
constexpr int32_t Mod15SongLengthOffset = Mod15HeaderBytes + Mod15SampleCount * ModSampleHeaderBytes;  // 470
constexpr int32_t Mod15OrderOffset = Mod15SongLengthOffset + 2;                                         // 472
constexpr int32_t ModOrderEntries = 128;
constexpr int32_t Mod15PatternOffset = Mod15OrderOffset + ModOrderEntries;  // 600
constexpr int32_t Mod15PatternBytes = 64 * 4 * 4;                           // rows × channels × cell
constexpr uint8_t ModMaxVolume = 64;

constexpr int32_t ModTagOffset = 1080;
constexpr std::array<std::string_view, 19> Mod31Tags = {
    "FLT4", "FLT8", "M.K.", "M!K!", "4CHN", "6CHN", "8CHN", "10CH", "12CH", "14CH",
    "16CH", "18CH", "20CH", "22CH", "24CH", "26CH", "28CH", "30CH", "32CH",
};

std::string TooLargeReason() { return "larger than " + std::to_string(MaxModuleFileBytes / (1024 * 1024)) + " MiB"; }

}  // namespace

TReadResult ReadModuleFile(const std::string& path, TDatenStream& stream, std::string& reason) {
    // A plain file states its size: refuse a huge one before reading anything.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > MaxModuleFileBytes) {
            reason = TooLargeReason();
            return TReadResult::TooLarge;
        }
    }
    errno = 0;
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        reason = std::strerror(errno != 0 ? errno : ENOENT);
        return TReadResult::CannotOpen;
    }
    // Read in chunks up to one byte past the limit, so that pipes and devices
    // (whose size nobody states) are refused as surely as large plain files.
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 65536> chunk{};
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (got > 0) {
            if (bytes.size() + got > MaxModuleFileBytes) {
                reason = TooLargeReason();
                return TReadResult::TooLarge;
            }
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        }
        if (got < chunk.size()) break;
    }
    if (std::ferror(file.get())) {
        reason = std::strerror(errno != 0 ? errno : EIO);
        return TReadResult::CannotOpen;
    }
    stream.Clear();
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return TReadResult::Ok;
}

bool HasMod31Tag(TDatenStream& stream) {
    char tag[4] = {};
    if (stream.ReadAt(ModTagOffset, tag, 4) != 4) return false;
    const std::string_view found(tag, 4);
    for (const auto known : Mod31Tags)
        if (found == known) return true;
    return false;
}

bool PlausibleMod15(TDatenStream& stream) {
    std::array<uint8_t, Mod15PatternOffset> head{};
    if (stream.ReadAt(0, head.data(), Mod15PatternOffset) != Mod15PatternOffset) return false;
    for (int32_t k = 0; k < Mod15SampleCount; ++k)
        if (head[static_cast<size_t>(Mod15HeaderBytes + k * ModSampleHeaderBytes + ModVolumeOffset)] > ModMaxVolume)
            return false;
    const uint8_t songLength = head[Mod15SongLengthOffset];
    if (songLength < 1 || songLength > ModOrderEntries) return false;
    // The loader reads patterns up to the highest entry of all 128, used or not.
    int32_t highest = 0;
    for (int32_t i = 0; i < ModOrderEntries; ++i) {
        const uint8_t entry = head[static_cast<size_t>(Mod15OrderOffset + i)];
        if (entry >= ModOrderEntries) return false;
        highest = std::max<int32_t>(highest, entry);
    }
    const int64_t needed = Mod15PatternOffset + static_cast<int64_t>(highest + 1) * Mod15PatternBytes;
    return stream.GetSize() >= needed;
}

bool LooksLikeModule(TDatenStream& stream) {
    const bool ok = DetectFormat(stream) != mtMod || HasMod31Tag(stream) || PlausibleMod15(stream);
    stream.Seek(0);
    return ok;
}

}  // namespace zq::tool
