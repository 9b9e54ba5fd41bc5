// Builds small XM files in memory for tests: the song header with its order
// table, packed patterns, instruments with envelopes and sample headers, and
// delta-coded 8- or 16-bit sample data. Every field a test may want to break
// is a plain member, so malformed files are built the same way as good ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/stream.h"
#include "tests/support/byte_writer.h"

namespace zq::test {

struct XmCell {
    uint8_t Note = 0;
    uint8_t Instrument = 0;
    uint8_t Volume = 0;
    uint8_t Effect = 0;
    uint8_t Param = 0;
};

struct XmPattern {
    uint16_t Rows = 64;
    // Packed cell bytes exactly as they go into the file.
    std::vector<uint8_t> Data;
    // Packed size written into the header; by default the size of Data.
    int32_t StatedSize = -1;

    // A cell in the five-byte form (note byte first, bit 7 clear).
    XmPattern& Full(const XmCell& c) {
        Data.insert(Data.end(), {c.Note, c.Instrument, c.Volume, c.Effect, c.Param});
        return *this;
    }
    // A cell in the packed form: the mask, then the fields of its set bits.
    XmPattern& Packed(uint8_t mask, const XmCell& c) {
        Data.push_back(static_cast<uint8_t>(0x80 | mask));
        if (mask & 0x01) Data.push_back(c.Note);
        if (mask & 0x02) Data.push_back(c.Instrument);
        if (mask & 0x04) Data.push_back(c.Volume);
        if (mask & 0x08) Data.push_back(c.Effect);
        if (mask & 0x10) Data.push_back(c.Param);
        return *this;
    }
    // Empty cells (a bare mask byte each).
    XmPattern& Empty(int count) {
        Data.insert(Data.end(), static_cast<size_t>(count), 0x80);
        return *this;
    }
};

struct XmEnvelopePoint {
    uint16_t X = 0;
    uint16_t Y = 0;
};

struct XmSampleDef {
    // Raw data bytes as stored in the file (already delta-coded).
    std::vector<uint8_t> Data;
    // Length in bytes written into the header; by default the size of Data.
    int64_t StatedLength = -1;
    uint32_t LoopStart = 0;   // bytes
    uint32_t LoopLength = 0;  // bytes
    uint8_t Volume = 64;
    int8_t Finetune = 0;
    uint8_t Type = 0;  // bits 0-1 loop kind, bit 4 16-bit
    uint8_t Panning = 128;
    int8_t RelativeNote = 0;
    std::string Name;
};

struct XmInstrumentDef {
    std::string Name;
    // Header size as stated; 0 lets the writer use 263 (29 + 214 + 20
    // reserved bytes) for instruments with samples and 29 for empty ones.
    uint32_t HeaderSize = 0;
    uint16_t StatedSampleCount = 0xFFFF;  // 0xFFFF: the number of Samples
    uint32_t SampleHeaderSize = 40;
    std::array<uint8_t, 96> SampleNumbers{};
    std::array<XmEnvelopePoint, 12> VolEnv{};
    std::array<XmEnvelopePoint, 12> PanEnv{};
    uint8_t VolPoints = 0;
    uint8_t PanPoints = 0;
    uint8_t VolSustain = 0, VolLoopStart = 0, VolLoopEnd = 0;
    uint8_t PanSustain = 0, PanLoopStart = 0, PanLoopEnd = 0;
    uint8_t VolType = 0;
    uint8_t PanType = 0;
    uint16_t FadeOut = 0;
    std::vector<XmSampleDef> Samples;
};

struct XmModuleDef {
    std::string Title = "test";  // up to 20 bytes; may hold zero bytes
    uint16_t SongLength = 1;
    uint16_t Restart = 0;
    uint16_t Channels = 4;
    uint16_t StatedPatternCount = 0xFFFF;     // 0xFFFF: the number of Patterns
    uint16_t StatedInstrumentCount = 0xFFFF;  // 0xFFFF: the number of Instruments
    uint16_t Flags = 1;
    uint16_t Speed = 6;
    uint16_t Bpm = 125;
    std::array<uint8_t, 256> Orders{};
    std::vector<XmPattern> Patterns;
    std::vector<XmInstrumentDef> Instruments;
};

// 8-bit signed sample values → delta-coded file bytes.
inline std::vector<uint8_t> Delta8(const std::vector<int8_t>& values) {
    std::vector<uint8_t> out;
    uint8_t prev = 0;
    for (int8_t v : values) {
        const auto b = static_cast<uint8_t>(v);
        out.push_back(static_cast<uint8_t>(b - prev));
        prev = b;
    }
    return out;
}

// 16-bit signed sample values → delta-coded little-endian file bytes.
inline std::vector<uint8_t> Delta16(const std::vector<int16_t>& values) {
    std::vector<uint8_t> out;
    uint16_t prev = 0;
    for (int16_t v : values) {
        const auto w = static_cast<uint16_t>(v);
        AppendLe16(out, static_cast<uint16_t>(w - prev));
        prev = w;
    }
    return out;
}

inline std::vector<uint8_t> BuildXm(const XmModuleDef& m) {
    std::vector<uint8_t> out;
    AppendText(out, "Extended Module: ", 17);
    AppendText(out, m.Title, 20);
    out.push_back(0x1A);
    AppendText(out, "test writer", 20);
    AppendLe16(out, 0x0104);
    AppendLe32(out, 276);
    AppendLe16(out, m.SongLength);
    AppendLe16(out, m.Restart);
    AppendLe16(out, m.Channels);
    AppendLe16(out, m.StatedPatternCount == 0xFFFF ? static_cast<uint16_t>(m.Patterns.size()) : m.StatedPatternCount);
    AppendLe16(out,
               m.StatedInstrumentCount == 0xFFFF ? static_cast<uint16_t>(m.Instruments.size()) : m.StatedInstrumentCount);
    AppendLe16(out, m.Flags);
    AppendLe16(out, m.Speed);
    AppendLe16(out, m.Bpm);
    out.insert(out.end(), m.Orders.begin(), m.Orders.end());

    for (const XmPattern& p : m.Patterns) {
        AppendLe32(out, 9);
        out.push_back(0);
        AppendLe16(out, p.Rows);
        AppendLe16(out, static_cast<uint16_t>(p.StatedSize < 0 ? p.Data.size() : static_cast<size_t>(p.StatedSize)));
        out.insert(out.end(), p.Data.begin(), p.Data.end());
    }

    for (const XmInstrumentDef& ins : m.Instruments) {
        const uint16_t count =
            ins.StatedSampleCount == 0xFFFF ? static_cast<uint16_t>(ins.Samples.size()) : ins.StatedSampleCount;
        const uint32_t headerSize = ins.HeaderSize != 0 ? ins.HeaderSize : (count == 0 ? 29u : 263u);
        const size_t start = out.size();
        AppendLe32(out, headerSize);
        AppendText(out, ins.Name, 22);
        out.push_back(0);
        AppendLe16(out, count);
        if (count != 0) {
            AppendLe32(out, ins.SampleHeaderSize);
            out.insert(out.end(), ins.SampleNumbers.begin(), ins.SampleNumbers.end());
            for (const auto& pt : ins.VolEnv) {
                AppendLe16(out, pt.X);
                AppendLe16(out, pt.Y);
            }
            for (const auto& pt : ins.PanEnv) {
                AppendLe16(out, pt.X);
                AppendLe16(out, pt.Y);
            }
            for (uint8_t b : {ins.VolPoints, ins.PanPoints, ins.VolSustain, ins.VolLoopStart, ins.VolLoopEnd,
                              ins.PanSustain, ins.PanLoopStart, ins.PanLoopEnd, ins.VolType, ins.PanType})
                out.push_back(b);
            AppendLe32(out, 0);  // vibrato type, sweep, depth, rate
            AppendLe16(out, ins.FadeOut);
            AppendLe16(out, 0);
        }
        // Pad (or leave short) up to the stated header size.
        while (out.size() - start < headerSize) out.push_back(0);

        for (size_t i = 0; i < count && i < ins.Samples.size(); ++i) {
            const XmSampleDef& s = ins.Samples[i];
            const size_t sampleStart = out.size();
            AppendLe32(out, static_cast<uint32_t>(s.StatedLength < 0 ? s.Data.size() : static_cast<size_t>(s.StatedLength)));
            AppendLe32(out, s.LoopStart);
            AppendLe32(out, s.LoopLength);
            out.push_back(s.Volume);
            out.push_back(static_cast<uint8_t>(s.Finetune));
            out.push_back(s.Type);
            out.push_back(s.Panning);
            out.push_back(static_cast<uint8_t>(s.RelativeNote));
            out.push_back(0);
            AppendText(out, s.Name, 22);
            while (out.size() - sampleStart < ins.SampleHeaderSize) out.push_back(0);
        }
        for (size_t i = 0; i < count && i < ins.Samples.size(); ++i)
            out.insert(out.end(), ins.Samples[i].Data.begin(), ins.Samples[i].Data.end());
    }
    return out;
}

}  // namespace zq::test
