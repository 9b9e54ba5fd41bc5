// Builds VATM files in memory from a description, for loader tests: the fixed
// part, the five offset tables, the song message and the blocks they point to.
// Blocks are laid out after the message in table order; any table entry can be
// overridden afterwards to point somewhere odd (past the end, into another block).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/stream.h"
#include "tests/support/byte_writer.h"

namespace zq::test {

// Tests fill a VatmModule with plain descriptions, turn cells into bytes with PackVatmPattern, and
// hand the module to WriteVatm, which returns the file. Counts, lengths and flags go out as set
// and are not derived from the maps, so a description can contradict itself on purpose. WriteVatm
// first makes the zero-filled fixed part and tables, then appends blocks and fills in their table
// entries as their positions become known.
struct VatmSampleHeader {
    std::string FileName{};
    // Written as given: WriteVatm does not take it from SampleData, so a test that adds data sets
    // this too.
    uint32_t Length = 0;
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 0;
    uint32_t SustainStart = 0;
    uint32_t SustainEnd = 0;
    uint8_t LoopType = 0;
    uint8_t SustainType = 0;
    uint8_t DefaultVolume = 64;
    std::string Name{};
    uint8_t SampleGlobalVolume = 64;
    int8_t Finetune = 0;
    int8_t RelativeNote = 0;
    uint32_t C5Speed = 8363;
    int32_t DefaultPan = 0;
    uint8_t Is16Bit = 0;
    uint8_t IsCompressed = 0;
    uint8_t IsSigned = 0;
    uint8_t IsDelta = 0;
};

// WriteVatm turns this into an 873-byte block. Both maps start as all zeros, so a test that needs
// real key mappings fills them.
struct VatmInstrument {
    uint8_t Present = 1;
    std::string FileName{};
    std::array<uint8_t, 241> NoteMap{};
    std::array<uint8_t, 241> SampleMap{};
    std::string Name{};
    uint8_t InstSampleCount = 0;
    uint32_t FadeOut = 0;
    uint8_t VolEnvOn = 0, VolSustainOn = 0, VolLoopOn = 0;
    uint16_t VolLoopStart = 0, VolLoopEnd = 0;
    uint8_t VolSustainPoint = 0, VolPointCount = 0;
    // Volume envelope ticks are single bytes in the file, while the pan envelope's ticks take two.
    std::array<uint8_t, 64> VolEnvTick{};
    std::array<uint8_t, 64> VolEnvValue{};
    uint8_t PanEnvOn = 0, PanSustainOn = 0, PanLoopOn = 0;
    uint16_t PanLoopStart = 0, PanLoopEnd = 0;
    uint8_t PanSustainPoint = 0, PanPointCount = 0;
    std::array<uint16_t, 64> PanEnvTick{};
    std::array<int8_t, 64> PanEnvValue{};
    uint8_t NewNoteAction = 0, DuplicateCheckType = 0, DuplicateCheckAction = 0;
    uint8_t FilterCutoff = 255, FilterResonance = 255;
};

// One packed cell: the fields are written for the bits set in Flags (0xFF: all).
struct VatmCell {
    // Also the cell's first byte. Bits 0x40 and 0x80 bring no field with them, so 0x30 gives three
    // bytes (flags, effect, param) and 0xFF gives nine.
    uint8_t Flags = 0;
    uint16_t Instrument = 0;
    uint16_t Note = 0;
    uint8_t RawNote = 0;
    uint8_t Volume = 0;
    uint8_t Effect = 0;
    uint8_t Param = 0;
};

// A channel block: the number byte it starts with and its cells.
struct VatmBlock {
    // Goes out as given; order and repeats are not checked.
    uint8_t Number = 0;
    std::vector<VatmCell> Cells;
};

// Pattern bytes: the row count, then the blocks as given.
inline std::vector<uint8_t> PackVatmPattern(uint16_t rows, const std::vector<VatmBlock>& blocks) {
    // The row count is stored low byte first: 64 becomes 0x40, 0x00. It is not compared with the
    // cells that follow.
    std::vector<uint8_t> out{static_cast<uint8_t>(rows), static_cast<uint8_t>(rows >> 8)};
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Nothing marks the end of a block or of the pattern here; a caller that wants a closing cell
    // lists it, as StatedTimingVatm does with its 0xFF cell.
    for (const VatmBlock& b : blocks) {
        out.push_back(b.Number);
        for (const VatmCell& c : b.Cells) {
            out.push_back(c.Flags);
            // Fields follow in rising bit order, so the instrument comes before the note.
            if (c.Flags & 0x01) put16(c.Instrument);
            if (c.Flags & 0x02) put16(c.Note);
            if (c.Flags & 0x04) out.push_back(c.RawNote);
            if (c.Flags & 0x08) out.push_back(c.Volume);
            if (c.Flags & 0x10) out.push_back(c.Effect);
            if (c.Flags & 0x20) out.push_back(c.Param);
        }
    }
    return out;
}

// The values are positions in the file: WriteVatm multiplies them by 256 entries to find a table,
// and OffsetOverrides uses them as the first half of its key.
enum VatmTable { vtSampleHeaders = 0, vtInstruments = 1, vtPatterns = 2, vtSampleData = 3, vtExtraBlocks = 4 };

struct VatmModule {
    char Signature[4] = {'V', 'A', 'T', 'M'};
    std::string Title;  // up to 255 bytes written as given (zeros included)
    uint8_t OrderCount = 1;
    uint8_t RestartPosition = 0;
    uint16_t Version = 256;
    // Not counted from the Instruments map; a test that adds instruments sets it as well. The same
    // holds for SampleCount.
    uint16_t InstrumentCount = 0;
    uint16_t SampleCount = 0;
    uint8_t GlobalVolume = 64;
    uint8_t MixingVolume = 64;
    uint8_t Speed = 6;
    uint8_t Tempo = 125;
    uint8_t Rules = 3;
    uint8_t ChannelCount = 0;
    uint8_t Separation = 8;
    uint8_t FrequencyMode = 1;
    std::array<int16_t, 256> Panning{};
    // Filled by a lambda because a braced {64} would set the first channel only and leave the
    // other 255 at zero.
    std::array<int16_t, 256> ChannelVolume = [] {
        std::array<int16_t, 256> v{};
        v.fill(64);
        return v;
    }();
    // Every order starts as 255, so even with OrderCount at 1 a test has to set Orders[0] to name
    // a pattern.
    std::array<uint8_t, 256> Orders = [] {
        std::array<uint8_t, 256> o{};
        o.fill(255);
        return o;
    }();
    std::string Message;
    std::optional<uint16_t> MessageLength;  // the stated length; default: Message.size()

    // Keys are table entries and must stay within 0 to 255: entry 256 of one table would land on
    // entry 0 of the next. Blocks are written in ascending key order.
    std::map<int, VatmSampleHeader> Samples;
    std::map<int, VatmInstrument> Instruments;
    std::map<int, std::vector<uint8_t>> Patterns;    // from PackVatmPattern, or raw bytes
    std::map<int, std::vector<uint8_t>> Extras;      // block contents; the writer adds the length
    std::map<int, std::vector<uint8_t>> SampleData;  // raw bytes as stored in the file
    std::map<std::pair<int, int>, uint32_t> OffsetOverrides;  // (table, entry) → offset
};

namespace vatm_detail {
// The byte must already exist, since this does not grow the vector.
inline void Put8(std::vector<uint8_t>& f, size_t at, uint8_t v) { f[at] = v; }
// Returns the start of the new zeroed block as an index, which stays valid when a later resize
// moves the storage; a pointer would not.
inline size_t Append(std::vector<uint8_t>& f, size_t size) {
    const size_t at = f.size();
    f.resize(at + size, 0);
    return at;
}
}  // namespace vatm_detail

inline std::vector<uint8_t> WriteVatm(const VatmModule& m) {
    using namespace vatm_detail;
    // The tables start right after the 256 orders at 1303. Five tables of 256 four-byte offsets
    // take 5120 bytes, which puts the message at 6679.
    constexpr size_t TablesAt = 1559;
    constexpr size_t MessageAt = TablesAt + 5 * 256 * 4;
    // Zero filling matters: bytes not written below, such as 260 and 262, and table entries
    // without a block stay 0.
    std::vector<uint8_t> f(MessageAt, 0);
    std::memcpy(f.data(), m.Signature, 4);
    PutText(f, 4, m.Title, 255);
    Put8(f, 259, m.OrderCount);
    Put8(f, 261, m.RestartPosition);
    PutLe16(f, 263, m.Version);
    PutLe16(f, 265, m.InstrumentCount);
    PutLe16(f, 267, m.SampleCount);
    Put8(f, 269, m.GlobalVolume);
    Put8(f, 270, m.MixingVolume);
    Put8(f, 271, m.Speed);
    Put8(f, 272, m.Tempo);
    Put8(f, 273, m.Rules);
    Put8(f, 274, m.ChannelCount);
    Put8(f, 275, m.Separation);
    Put8(f, 276, m.FrequencyMode);
    // Only the stated length can differ. The blocks follow the real message bytes, so a false
    // length does not move them.
    PutLe16(f, 277, m.MessageLength.value_or(static_cast<uint16_t>(m.Message.size())));
    for (size_t c = 0; c < 256; ++c) {
        PutLe16(f, 279 + 2 * c, static_cast<uint16_t>(m.Panning[c]));
        PutLe16(f, 791 + 2 * c, static_cast<uint16_t>(m.ChannelVolume[c]));
    }
    std::memcpy(f.data() + 1303, m.Orders.data(), 256);
    f.insert(f.end(), m.Message.begin(), m.Message.end());

    // Example: instrument 3 has its entry at 1559 + 4 * (1 * 256 + 3) = 2595. Offsets count from
    // the start of the file.
    auto setOffset = [&](int table, int entry, size_t at) {
        PutLe32(f, TablesAt + 4 * (static_cast<size_t>(table) * 256 + static_cast<size_t>(entry)),
              static_cast<uint32_t>(at));
    };

    for (const auto& [s, h] : m.Samples) {
        // The first four bytes of the block stay zero, as the fields begin at 4. With an empty
        // message the first header sits at 6679 and the next block at 6759.
        const size_t at = Append(f, 80);
        setOffset(vtSampleHeaders, s, at);
        PutText(f, at + 4, h.FileName, 12);
        PutLe32(f, at + 16, h.Length);
        PutLe32(f, at + 20, h.LoopStart);
        PutLe32(f, at + 24, h.LoopEnd);
        PutLe32(f, at + 28, h.SustainStart);
        PutLe32(f, at + 32, h.SustainEnd);
        Put8(f, at + 36, h.LoopType);
        Put8(f, at + 37, h.SustainType);
        Put8(f, at + 38, h.DefaultVolume);
        PutText(f, at + 39, h.Name, 26);
        Put8(f, at + 65, h.SampleGlobalVolume);
        // The cast keeps the bit pattern, so a finetune of -16 is stored as 0xF0.
        Put8(f, at + 66, static_cast<uint8_t>(h.Finetune));
        Put8(f, at + 67, static_cast<uint8_t>(h.RelativeNote));
        PutLe32(f, at + 68, h.C5Speed);
        PutLe32(f, at + 72, static_cast<uint32_t>(h.DefaultPan));
        Put8(f, at + 76, h.Is16Bit);
        Put8(f, at + 77, h.IsCompressed);
        Put8(f, at + 78, h.IsSigned);
        Put8(f, at + 79, h.IsDelta);
    }

    for (const auto& [i, ins] : m.Instruments) {
        const size_t at = Append(f, 873);
        setOffset(vtInstruments, i, at);
        Put8(f, at + 4, ins.Present);
        PutText(f, at + 5, ins.FileName, 12);
        // Single-byte arrays can be copied whole; data() is read again after Append, which may
        // have moved the buffer.
        std::memcpy(f.data() + at + 17, ins.NoteMap.data(), 241);
        std::memcpy(f.data() + at + 258, ins.SampleMap.data(), 241);
        PutText(f, at + 499, ins.Name, 26);
        Put8(f, at + 525, ins.InstSampleCount);
        PutLe32(f, at + 526, ins.FadeOut);
        Put8(f, at + 530, ins.VolEnvOn);
        Put8(f, at + 531, ins.VolSustainOn);
        Put8(f, at + 532, ins.VolLoopOn);
        PutLe16(f, at + 533, ins.VolLoopStart);
        PutLe16(f, at + 535, ins.VolLoopEnd);
        Put8(f, at + 537, ins.VolSustainPoint);
        Put8(f, at + 538, ins.VolPointCount);
        std::memcpy(f.data() + at + 539, ins.VolEnvTick.data(), 64);
        std::memcpy(f.data() + at + 603, ins.VolEnvValue.data(), 64);
        Put8(f, at + 667, ins.PanEnvOn);
        Put8(f, at + 668, ins.PanSustainOn);
        Put8(f, at + 669, ins.PanLoopOn);
        PutLe16(f, at + 670, ins.PanLoopStart);
        PutLe16(f, at + 672, ins.PanLoopEnd);
        Put8(f, at + 674, ins.PanSustainPoint);
        Put8(f, at + 675, ins.PanPointCount);
        // One loop fills two separate runs: 64 two-byte ticks at 676 to 803, then 64 one-byte
        // values at 804 to 867.
        for (size_t k = 0; k < 64; ++k) {
            PutLe16(f, at + 676 + 2 * k, ins.PanEnvTick[k]);
            Put8(f, at + 804 + k, static_cast<uint8_t>(ins.PanEnvValue[k]));
        }
        Put8(f, at + 868, ins.NewNoteAction);
        Put8(f, at + 869, ins.DuplicateCheckType);
        Put8(f, at + 870, ins.DuplicateCheckAction);
        Put8(f, at + 871, ins.FilterCutoff);
        Put8(f, at + 872, ins.FilterResonance);
    }

    for (const auto& [p, bytes] : m.Patterns) {
        // The offset is taken before the insert, while the size still equals the start of the
        // pattern.
        setOffset(vtPatterns, p, f.size());
        f.insert(f.end(), bytes.begin(), bytes.end());
    }

    for (const auto& [e, bytes] : m.Extras) {
        const size_t at = Append(f, 4);
        setOffset(vtExtraBlocks, e, at);
        // The length leaves out its own four bytes: 10 bytes of content store 10 and take up 14.
        PutLe32(f, at, static_cast<uint32_t>(bytes.size()));
        f.insert(f.end(), bytes.begin(), bytes.end());
    }

    for (const auto& [s, bytes] : m.SampleData) {
        setOffset(vtSampleData, s, f.size());
        f.insert(f.end(), bytes.begin(), bytes.end());
    }

    // Runs last so that an override wins over the real offset. It can also fill an entry that has
    // no block, and it changes the table alone, not the block.
    for (const auto& [where, offset] : m.OffsetOverrides)
        PutLe32(f, TablesAt + 4 * (static_cast<size_t>(where.first) * 256 + static_cast<size_t>(where.second)), offset);
    return f;
}

}  // namespace zq::test
