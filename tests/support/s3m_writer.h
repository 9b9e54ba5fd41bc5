// Builds S3M files in memory for loader tests: header, channel settings,
// orders, sample records with data and packed patterns, laid out on
// 16-byte paragraphs. The offsets of every block are kept so that a test can
// bend single bytes afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byte_writer.h"

namespace zq::test {

struct S3mSampleSpec {
    uint8_t Type = 1;
    std::string FileName;  // 12 bytes
    std::string Name;      // 28 bytes
    std::optional<uint32_t> Length;  // default: Data.size() (divided by 2 with the 16-bit flag)
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 0;
    uint8_t Volume = 64;
    uint8_t Flags = 0;  // bit 0 loop, bit 2 16-bit
    uint32_t C2Speed = 8363;
    std::vector<uint8_t> Data;
};

// A looped 64-frame saw: a sample that sounds for as long as a note lasts.
inline S3mSampleSpec LoopedSaw() {
    S3mSampleSpec s;
    s.Name = "saw";
    s.Flags = 1;
    for (int i = 0; i < 64; ++i) s.Data.push_back(static_cast<uint8_t>(i * 4));
    s.LoopEnd = 64;
    return s;
}

// One pattern entry; rows count from 1 as in the player.
struct S3mEntry {
    int Row = 1;
    uint8_t Channel = 0;
    std::optional<std::pair<uint8_t, uint8_t>> NoteInstrument;
    std::optional<uint8_t> Volume;
    std::optional<std::pair<uint8_t, uint8_t>> EffectParam;
};

// The packed form of 64 rows (without the 2-byte length): entries of a row in
// the order given, then the row end.
inline std::vector<uint8_t> PackS3mPattern(const std::vector<S3mEntry>& entries) {
    std::vector<uint8_t> out;
    for (int row = 1; row <= 64; ++row) {
        for (const S3mEntry& e : entries) {
            if (e.Row != row) continue;
            uint8_t w = e.Channel & 31;
            if (e.NoteInstrument) w |= 0x20;
            if (e.Volume) w |= 0x40;
            if (e.EffectParam) w |= 0x80;
            out.push_back(w);
            if (e.NoteInstrument) {
                out.push_back(e.NoteInstrument->first);
                out.push_back(e.NoteInstrument->second);
            }
            if (e.Volume) out.push_back(*e.Volume);
            if (e.EffectParam) {
                out.push_back(e.EffectParam->first);
                out.push_back(e.EffectParam->second);
            }
        }
        out.push_back(0);
    }
    return out;
}

class S3mWriter {
public:
    std::string Title;
    uint8_t GlobalVolume = 64;
    uint8_t Speed = 6;
    uint8_t Tempo = 125;
    uint8_t MasterVolume = 0xB0;  // bit 7: stereo
    uint16_t SampleFormat = 2;    // 2 unsigned, 1 signed
    std::array<uint8_t, 32> ChannelSettings = ChannelsLR(4);
    std::vector<uint8_t> Orders = {0};
    std::vector<S3mSampleSpec> Samples;
    std::vector<std::vector<uint8_t>> Patterns;  // packed bytes (PackS3mPattern)

    // Header counts as stated; by default the sizes of the lists above.
    std::optional<uint16_t> OrderCountField;
    std::optional<uint16_t> InstrumentCountField;
    std::optional<uint16_t> PatternCountField;

    // Where Build() placed things.
    std::vector<size_t> SampleHeaderOffsets;
    std::vector<size_t> SampleDataOffsets;
    std::vector<size_t> PatternOffsets;
    size_t InstrumentPointerOffset = 0;
    size_t PatternPointerOffset = 0;

    // Settings 0, 8, 1, 9, ... (left, right, left, right) for n channels, the rest unused.
    static std::array<uint8_t, 32> ChannelsLR(int n) {
        std::array<uint8_t, 32> s{};
        s.fill(255);
        for (int i = 0; i < n && i < 32; ++i) s[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 2 ? 8 + i / 2 : i / 2);
        return s;
    }

    std::vector<uint8_t> Build() {
        std::vector<uint8_t> out(96, 0);
        PutText(out, 0, Title, 28);
        out[28] = 0x1A;
        out[29] = 16;
        PutLe16(out, 32, OrderCountField.value_or(static_cast<uint16_t>(Orders.size())));
        PutLe16(out, 34, InstrumentCountField.value_or(static_cast<uint16_t>(Samples.size())));
        PutLe16(out, 36, PatternCountField.value_or(static_cast<uint16_t>(Patterns.size())));
        PutLe16(out, 40, 0x1320);
        PutLe16(out, 42, SampleFormat);
        out[44] = 'S';
        out[45] = 'C';
        out[46] = 'R';
        out[47] = 'M';
        out[48] = GlobalVolume;
        out[49] = Speed;
        out[50] = Tempo;
        out[51] = MasterVolume;
        for (size_t i = 0; i < 32; ++i) out[64 + i] = ChannelSettings[i];
        out.insert(out.end(), Orders.begin(), Orders.end());
        InstrumentPointerOffset = out.size();
        out.resize(out.size() + 2 * Samples.size());
        PatternPointerOffset = out.size();
        out.resize(out.size() + 2 * Patterns.size());

        SampleHeaderOffsets.clear();
        SampleDataOffsets.clear();
        PatternOffsets.clear();
        for (size_t k = 0; k < Samples.size(); ++k) {
            Align(out);
            SampleHeaderOffsets.push_back(out.size());
            PutLe16(out, InstrumentPointerOffset + 2 * k, static_cast<uint16_t>(out.size() / 16));
            out.resize(out.size() + 80);
        }
        for (size_t p = 0; p < Patterns.size(); ++p) {
            Align(out);
            PatternOffsets.push_back(out.size());
            PutLe16(out, PatternPointerOffset + 2 * p, static_cast<uint16_t>(out.size() / 16));
            const auto& bytes = Patterns[p];
            out.push_back(static_cast<uint8_t>((bytes.size() + 2) & 0xFF));
            out.push_back(static_cast<uint8_t>((bytes.size() + 2) >> 8));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        for (size_t k = 0; k < Samples.size(); ++k) {
            const S3mSampleSpec& s = Samples[k];
            Align(out);
            SampleDataOffsets.push_back(out.size());
            const size_t h = SampleHeaderOffsets[k];
            out[h] = s.Type;
            PutText(out, h + 1, s.FileName, 12);
            PutLe16(out, h + 14, static_cast<uint16_t>(out.size() / 16));
            const uint32_t length =
                s.Length.value_or(static_cast<uint32_t>((s.Flags & 4) ? s.Data.size() / 2 : s.Data.size()));
            PutLe32(out, h + 16, length);
            PutLe32(out, h + 20, s.LoopStart);
            PutLe32(out, h + 24, s.LoopEnd);
            out[h + 28] = s.Volume;
            out[h + 31] = s.Flags;
            PutLe32(out, h + 32, s.C2Speed);
            PutText(out, h + 48, s.Name, 28);
            out[h + 76] = 'S';
            out[h + 77] = 'C';
            out[h + 78] = 'R';
            out[h + 79] = 'S';
            out.insert(out.end(), s.Data.begin(), s.Data.end());
        }
        return out;
    }

private:
    static void Align(std::vector<uint8_t>& out) { out.resize((out.size() + 15) / 16 * 16); }
};

}  // namespace zq::test
