// Builds MOD files in memory for loader tests: 31-sample files with a channel
// tag or untagged 15-sample files, with chosen headers, orders, cells and data.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byte_writer.h"

namespace zq::test {

// Lengths and loop bounds count 16-bit words, so LengthWords = 3 stands for 6 data bytes. Build
// writes the header values as given and does not check that the loop fits the length.
struct ModSampleSpec {
    std::string Name;
    uint16_t LengthWords = 0;
    uint8_t Finetune = 0;
    uint8_t Volume = 64;
    uint16_t LoopStartWords = 0;
    uint16_t LoopLengthWords = 1;
    std::vector<uint8_t> Data;  // padded with zeros (or cut) to LengthWords * 2 bytes
};

struct ModCell {
    uint8_t Sample = 0;
    uint16_t Period = 0;  // 12 bits
    uint8_t Effect = 0;   // 4 bits
    uint8_t Param = 0;
};

// Fill in the public fields and cells, then call Build, which changes nothing and can be repeated.
// Channels must be final before the first SetCell, since a pattern's cell storage is sized from it
// at that moment.
class ModWriter {
public:
    std::string Title;
    std::string Tag = "M.K.";  // empty: an untagged 15-sample file
    int Channels = 4;          // cells per row written; should match the tag
    uint8_t SongLength = 1;
    uint8_t RestartByte = 0x7F;
    std::array<uint8_t, 128> Orders{};
    std::vector<ModSampleSpec> Samples;  // sample 1 first; missing ones are empty

    int SampleSlots() const { return Tag.empty() ? 15 : 31; }
    // Looks at all 128 order entries, even those past SongLength, so there is at least one
    // pattern. Cells set for a pattern above the highest order value are not written.
    int PatternCount() const { return *std::max_element(Orders.begin(), Orders.end()) + 1; }

    // Row counts from 1 as in the player.
    void SetCell(int pattern, int row, int channel, const ModCell& cell) {
        // Nothing checks the range here: row must be 1..64 and channel 0..Channels - 1.
        Cells(pattern)[CellIndex(row, channel)] = cell;
    }

    // Offset of the first pattern byte in the built file.
    size_t PatternOffset() const { return 20 + 30 * static_cast<size_t>(SampleSlots()) + 130 + (Tag.empty() ? 0 : 4); }
    // A tagged file with one pattern of 4 channels has its patterns at 1084 and its sample data at
    // 1084 + 1024 = 2108.
    size_t SampleDataOffset() const {
        return PatternOffset() + static_cast<size_t>(PatternCount()) * 64 * static_cast<size_t>(Channels) * 4;
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        auto put = [&](uint8_t b) { out.push_back(b); };
        AppendText(out, Title, 20);
        for (int k = 0; k < SampleSlots(); ++k) {
            const ModSampleSpec s = k < static_cast<int>(Samples.size()) ? Samples[static_cast<size_t>(k)] : ModSampleSpec{};
            AppendText(out, s.Name, 22);
            AppendBe16(out, s.LengthWords);
            put(s.Finetune);
            put(s.Volume);
            AppendBe16(out, s.LoopStartWords);
            AppendBe16(out, s.LoopLengthWords);
        }
        put(SongLength);
        put(RestartByte);
        for (uint8_t o : Orders) put(o);
        // A short tag is filled with spaces and a long one cut, so it takes the 4 bytes
        // PatternOffset counts on.
        if (!Tag.empty())
            for (size_t i = 0; i < 4; ++i) put(i < Tag.size() ? static_cast<uint8_t>(Tag[i]) : ' ');
        for (int p = 0; p < PatternCount(); ++p) {
            // A pattern without stored cells is still written, as zeros, which keeps later
            // patterns and the sample data at their computed offsets.
            const auto it = std::find_if(PatternCells.begin(), PatternCells.end(),
                                         [&](const auto& entry) { return entry.first == p; });
            for (int i = 0; i < 64 * Channels; ++i) {
                const ModCell c = it != PatternCells.end() ? it->second[static_cast<size_t>(i)] : ModCell{};
                // The sample number is split over two bytes: sample 0x11, period 0x1AC, effect 0xC
                // and parameter 0x20 become 11 AC 1C 20.
                put(static_cast<uint8_t>((c.Sample & 0xF0) | ((c.Period >> 8) & 0x0F)));
                put(static_cast<uint8_t>(c.Period));
                put(static_cast<uint8_t>(((c.Sample & 0x0F) << 4) | (c.Effect & 0x0F)));
                put(c.Param);
            }
        }
        for (int k = 0; k < SampleSlots() && k < static_cast<int>(Samples.size()); ++k) {
            const ModSampleSpec& s = Samples[static_cast<size_t>(k)];
            const size_t bytes = static_cast<size_t>(s.LengthWords) * 2;
            for (size_t i = 0; i < bytes; ++i) put(i < s.Data.size() ? s.Data[i] : 0);
        }
        return out;
    }

private:
    size_t CellIndex(int row, int channel) const { return static_cast<size_t>((row - 1) * Channels + channel); }
    std::vector<ModCell>& Cells(int pattern) {
        for (auto& entry : PatternCells)
            if (entry.first == pattern) return entry.second;
        // Adding a pattern can move the others, so a reference returned earlier must not be kept
        // across this call.
        PatternCells.emplace_back(pattern, std::vector<ModCell>(static_cast<size_t>(64 * Channels)));
        return PatternCells.back().second;
    }
    std::vector<std::pair<int, std::vector<ModCell>>> PatternCells;
};

}  // namespace zq::test
