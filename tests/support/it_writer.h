// Builds IT modules in memory for tests and fuzzing: header, orders, offset
// tables, new- and old-format instruments, sample headers and data, packed
// patterns, and an encoder for compressed sample data that inverts the
// player's decoding rules. Header-only and free of any test framework.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/stream.h"
#include "tests/support/byte_writer.h"

namespace zq::test {

// ---------------------------------------------------------------- records

struct ItEnvelope {
    uint8_t Flags = 0;  // bit 0 on, bit 1 loop, bit 2 sustain loop
    uint8_t NodeCount = 0;
    uint8_t LoopBegin = 0;
    uint8_t LoopEnd = 0;
    uint8_t SustainBegin = 0;
    uint8_t SustainEnd = 0;
    std::vector<std::pair<uint8_t, uint16_t>> Nodes;  // (value, tick); at most 25 are written
};

// Written in the new layout for tracker versions from 0x200 on, else in the old one.
struct ItInstrument {
    std::string Name;
    uint8_t NewNoteAction = 0;
    uint8_t DuplicateCheckType = 0;    // old layout: the duplicate note check byte
    uint8_t DuplicateCheckAction = 0;  // new layout only
    uint16_t FadeOut = 0;
    uint8_t SampleCount = 1;  // new layout only
    uint8_t FilterCutoff = 0;
    uint8_t FilterResonance = 0;
    std::array<std::pair<uint8_t, uint8_t>, 120> Keyboard{};  // (note, sample)
    ItEnvelope Volume;   // old layout: Flags, LoopBegin, LoopEnd, SustainBegin only
    ItEnvelope Panning;  // new layout only
    std::vector<std::pair<uint8_t, uint8_t>> OldNodes;  // old layout: (tick, value); ended by tick 0xFF

    // Every note plays itself on one sample.
    static ItInstrument OnSample(uint8_t sample) {
        ItInstrument ins;
        for (size_t i = 0; i < ins.Keyboard.size(); ++i) ins.Keyboard[i] = {static_cast<uint8_t>(i), sample};
        return ins;
    }
};

struct ItSample {
    std::string Name;
    uint8_t GlobalVolume = 64;
    uint8_t Flags = 0x01;  // bit 1 16-bit, bit 3 compressed, bits 4..7 loops
    uint8_t DefaultVolume = 64;
    uint8_t Convert = 0x01;  // bit 0 signed, bit 2 delta
    uint8_t DefaultPan = 32;
    uint32_t Length = 0;
    uint32_t LoopBegin = 0;
    uint32_t LoopEnd = 0;
    uint32_t C5Speed = 8363;
    uint32_t SustainBegin = 0;
    uint32_t SustainEnd = 0;
    std::vector<uint8_t> Data;            // the bytes at the data offset, exactly as stored
    std::optional<uint32_t> DataOffset;   // forced data offset (damaged files)

    // An 8-bit sample of `length` frames at one level, looped whole.
    static ItSample LoopedLevel(uint32_t length, int32_t level);
};

struct ItPattern {
    uint16_t Rows = 64;
    std::vector<uint8_t> Packed;
    std::optional<uint32_t> Offset;  // forced offset (0 = empty pattern, or past the end)
};

struct ItModule {
    std::string Name = "test song";
    uint16_t Version = 0x214;
    uint16_t Flags = 0x09;  // stereo, linear slides
    uint8_t GlobalVolume = 128;
    uint8_t MixingVolume = 48;
    uint8_t Speed = 6;
    uint8_t Tempo = 125;
    std::array<uint8_t, 64> ChannelPan = Filled(32);
    std::array<uint8_t, 64> ChannelVolume = Filled(64);
    std::vector<uint8_t> Orders{0, 255};
    std::vector<ItInstrument> Instruments;
    std::vector<ItSample> Samples;
    std::vector<ItPattern> Patterns;
    // Counts stated in the header when they are to differ from the records.
    // Offset entries beyond the records repeat the last record's offset (0 when there is none).
    std::optional<uint16_t> StatedInstruments;
    std::optional<uint16_t> StatedSamples;
    std::optional<uint16_t> StatedPatterns;
    // The song message, stored after everything else as written here (line
    // ends and all) and flagged in the header; none when empty.
    std::string Message;
    std::optional<uint16_t> StatedMessageLength;  // differs from the bytes written (damaged files)

    static std::array<uint8_t, 64> Filled(uint8_t v) {
        std::array<uint8_t, 64> a{};
        a.fill(v);
        return a;
    }
};

// ---------------------------------------------------------------- byte helpers

// Packed pattern data, written byte by byte as the format stores it.
class ItPacker {
public:
    // A channel byte with a new mask (channel 0..63).
    ItPacker& Mask(int channel, uint8_t mask) {
        Out.push_back(static_cast<uint8_t>((channel + 1) | 0x80));
        Out.push_back(mask);
        return *this;
    }
    // A channel byte that keeps the channel's previous mask.
    ItPacker& Again(int channel) {
        Out.push_back(static_cast<uint8_t>(channel + 1));
        return *this;
    }
    ItPacker& Bytes(std::initializer_list<uint8_t> bytes) {
        Out.insert(Out.end(), bytes);
        return *this;
    }
    ItPacker& EndRow(int count = 1) {
        Out.insert(Out.end(), static_cast<size_t>(count), uint8_t{0});
        return *this;
    }
    std::vector<uint8_t> Done() const { return Out; }

private:
    std::vector<uint8_t> Out;
};

// ---------------------------------------------------------------- the file

inline constexpr size_t ItHeaderSize = 0xC0;
inline constexpr size_t ItSampleHeaderSize = 80;
inline constexpr size_t ItNewInstrumentSize = 554;  // 547 read; the pitch envelope runs on
inline constexpr size_t ItOldInstrumentSize = 554;

inline void WriteEnvelope(std::vector<uint8_t>& out, size_t at, const ItEnvelope& e) {
    out[at] = e.Flags;
    out[at + 1] = e.NodeCount;
    out[at + 2] = e.LoopBegin;
    out[at + 3] = e.LoopEnd;
    out[at + 4] = e.SustainBegin;
    out[at + 5] = e.SustainEnd;
    for (size_t j = 0; j < e.Nodes.size() && j < 25; ++j) {
        out[at + 6 + 3 * j] = e.Nodes[j].first;
        PutLe16(out, at + 7 + 3 * j, e.Nodes[j].second);
    }
}

inline void WriteInstrument(std::vector<uint8_t>& out, size_t at, const ItInstrument& ins, bool newFormat) {
    PutText(out, at, "IMPI", 4);
    for (size_t i = 0; i < ins.Keyboard.size(); ++i) {
        out[at + 0x40 + 2 * i] = ins.Keyboard[i].first;
        out[at + 0x41 + 2 * i] = ins.Keyboard[i].second;
    }
    if (newFormat) {
        out[at + 0x11] = ins.NewNoteAction;
        out[at + 0x12] = ins.DuplicateCheckType;
        out[at + 0x13] = ins.DuplicateCheckAction;
        PutLe16(out, at + 0x14, ins.FadeOut);
        out[at + 0x1E] = ins.SampleCount;
        PutText(out, at + 0x20, ins.Name, 26);
        out[at + 0x3A] = ins.FilterCutoff;
        out[at + 0x3B] = ins.FilterResonance;
        WriteEnvelope(out, at + 0x130, ins.Volume);
        WriteEnvelope(out, at + 0x182, ins.Panning);
    } else {
        out[at + 0x11] = ins.Volume.Flags;
        out[at + 0x12] = ins.Volume.LoopBegin;
        out[at + 0x13] = ins.Volume.LoopEnd;
        out[at + 0x14] = ins.Volume.SustainBegin;
        PutLe16(out, at + 0x18, ins.FadeOut);
        out[at + 0x1A] = ins.NewNoteAction;
        out[at + 0x1B] = ins.DuplicateCheckType;
        PutText(out, at + 0x20, ins.Name, 26);
        for (size_t j = 0; j < 25; ++j) out[at + 0x1F8 + 2 * j] = 0xFF;
        for (size_t j = 0; j < ins.OldNodes.size() && j < 25; ++j) {
            out[at + 0x1F8 + 2 * j] = ins.OldNodes[j].first;
            out[at + 0x1F9 + 2 * j] = ins.OldNodes[j].second;
        }
    }
}

inline std::vector<uint8_t> BuildIt(const ItModule& m) {
    const size_t insCount = m.StatedInstruments.value_or(static_cast<uint16_t>(m.Instruments.size()));
    const size_t smpCount = m.StatedSamples.value_or(static_cast<uint16_t>(m.Samples.size()));
    const size_t patCount = m.StatedPatterns.value_or(static_cast<uint16_t>(m.Patterns.size()));
    const bool newFormat = m.Version >= 0x200;
    const size_t insSize = newFormat ? ItNewInstrumentSize : ItOldInstrumentSize;

    const size_t tables = ItHeaderSize + m.Orders.size();
    size_t at = tables + 4 * (insCount + smpCount + patCount);
    // Where each record is written, and the offsets the tables state for them.
    std::vector<uint32_t> insAt, smpAt, patAt, patWrite, dataAt, dataWrite;
    for (size_t i = 0; i < m.Instruments.size(); ++i, at += insSize) insAt.push_back(static_cast<uint32_t>(at));
    for (size_t i = 0; i < m.Samples.size(); ++i, at += ItSampleHeaderSize) smpAt.push_back(static_cast<uint32_t>(at));
    for (const auto& p : m.Patterns) {
        patWrite.push_back(static_cast<uint32_t>(at));
        patAt.push_back(p.Offset.value_or(static_cast<uint32_t>(at)));
        at += 8 + p.Packed.size();
    }
    for (const auto& s : m.Samples) {
        dataWrite.push_back(static_cast<uint32_t>(at));
        dataAt.push_back(s.DataOffset.value_or(static_cast<uint32_t>(at)));
        at += s.Data.size();
    }

    const size_t messageAt = at;
    at += m.Message.size();

    std::vector<uint8_t> out(at, 0);
    PutText(out, 0, "IMPM", 4);
    if (!m.Message.empty()) {
        PutLe16(out, 0x2E, 0x01);
        PutLe16(out, 0x36, m.StatedMessageLength.value_or(static_cast<uint16_t>(m.Message.size())));
        PutLe32(out, 0x38, static_cast<uint32_t>(messageAt));
        std::copy(m.Message.begin(), m.Message.end(), out.begin() + static_cast<std::ptrdiff_t>(messageAt));
    }
    PutText(out, 4, m.Name, 26);
    PutLe16(out, 0x20, static_cast<uint32_t>(m.Orders.size()));
    PutLe16(out, 0x22, static_cast<uint32_t>(insCount));
    PutLe16(out, 0x24, static_cast<uint32_t>(smpCount));
    PutLe16(out, 0x26, static_cast<uint32_t>(patCount));
    PutLe16(out, 0x28, m.Version);
    PutLe16(out, 0x2A, 0x200);
    PutLe16(out, 0x2C, m.Flags);
    out[0x30] = m.GlobalVolume;
    out[0x31] = m.MixingVolume;
    out[0x32] = m.Speed;
    out[0x33] = m.Tempo;
    out[0x34] = 128;
    std::copy(m.ChannelPan.begin(), m.ChannelPan.end(), out.begin() + 0x40);
    std::copy(m.ChannelVolume.begin(), m.ChannelVolume.end(), out.begin() + 0x80);
    std::copy(m.Orders.begin(), m.Orders.end(), out.begin() + ItHeaderSize);

    size_t table = tables;
    auto writeTable = [&](const std::vector<uint32_t>& offsets, size_t count) {
        for (size_t i = 0; i < count; ++i, table += 4)
            PutLe32(out, table, offsets.empty() ? 0 : offsets[std::min(i, offsets.size() - 1)]);
    };
    writeTable(insAt, insCount);
    writeTable(smpAt, smpCount);
    writeTable(patAt, patCount);

    for (size_t i = 0; i < m.Instruments.size(); ++i) WriteInstrument(out, insAt[i], m.Instruments[i], newFormat);
    for (size_t i = 0; i < m.Samples.size(); ++i) {
        const ItSample& s = m.Samples[i];
        const size_t h = smpAt[i];
        PutText(out, h, "IMPS", 4);
        out[h + 0x11] = s.GlobalVolume;
        out[h + 0x12] = s.Flags;
        out[h + 0x13] = s.DefaultVolume;
        PutText(out, h + 0x14, s.Name, 26);
        out[h + 0x2E] = s.Convert;
        out[h + 0x2F] = s.DefaultPan;
        PutLe32(out, h + 0x30, s.Length);
        PutLe32(out, h + 0x34, s.LoopBegin);
        PutLe32(out, h + 0x38, s.LoopEnd);
        PutLe32(out, h + 0x3C, s.C5Speed);
        PutLe32(out, h + 0x40, s.SustainBegin);
        PutLe32(out, h + 0x44, s.SustainEnd);
        PutLe32(out, h + 0x48, dataAt[i]);
    }
    for (size_t i = 0; i < m.Patterns.size(); ++i) {
        const ItPattern& pat = m.Patterns[i];
        PutLe16(out, patWrite[i], static_cast<uint32_t>(pat.Packed.size()));
        PutLe16(out, patWrite[i] + 2, pat.Rows);
        std::copy(pat.Packed.begin(), pat.Packed.end(), out.begin() + static_cast<std::ptrdiff_t>(patWrite[i] + 8));
    }
    for (size_t i = 0; i < m.Samples.size(); ++i) {
        const auto& data = m.Samples[i].Data;
        std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(dataWrite[i]));
    }
    return out;
}

// Plain sample data as the format stores it: signed bytes or signed 16-bit little-endian.
inline std::vector<uint8_t> PlainData(const std::vector<int32_t>& frames, bool is16Bit) {
    std::vector<uint8_t> out;
    for (int32_t f : frames) {
        out.push_back(static_cast<uint8_t>(f));
        if (is16Bit) out.push_back(static_cast<uint8_t>(f >> 8));
    }
    return out;
}

inline ItSample ItSample::LoopedLevel(uint32_t length, int32_t level) {
    constexpr uint8_t PresentAndLooped = 0x11;
    ItSample s;
    s.Flags = PresentAndLooped;
    s.Length = length;
    s.LoopEnd = length;
    s.Data = PlainData(std::vector<int32_t>(length, level), false);
    return s;
}

// The model's form of a signed frame (signed value + 0x8000, 8-bit values in the high byte).
inline uint16_t ModelFrame(int32_t frame, bool is16Bit) {
    return is16Bit ? static_cast<uint16_t>(frame + 0x8000) : static_cast<uint16_t>(((frame + 128) & 0xFF) << 8);
}

// ---------------------------------------------------------------- compression

// How often the encoder used each of the three kinds of width change.
struct ItEncodeStats {
    int Blocks = 0;
    int NarrowChanges = 0;  // escape value plus a few bits (widths 1..6)
    int MiddleChanges = 0;  // one of the values just around the sign boundary (widths 7 .. top - 1)
    int TopChanges = 0;     // a value beyond the sample bits (the widest width)
};

namespace detail {

struct ItCodec {
    uint32_t Top, SampleBits, ChangeBits, ChangeRange, FullMask, BlockFrames;
};
inline ItCodec CodecFor(bool is16Bit) {
    return is16Bit ? ItCodec{17, 16, 4, 16, 0xFFFF, 0x4000} : ItCodec{9, 8, 3, 8, 0xFF, 0x8000};
}

class BitWriter {
public:
    void Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = 0; i < bits; ++i, ++Count) {
            if (Count % 8 == 0) Bytes.push_back(0);
            if ((value >> i) & 1) Bytes.back() = static_cast<uint8_t>(Bytes.back() | (1u << (Count % 8)));
        }
    }
    std::vector<uint8_t> Bytes;

private:
    uint64_t Count = 0;
};

// The w-bit code of delta d, or nothing when d cannot be written at width w.
inline std::optional<uint32_t> CodeAt(int32_t d, uint32_t w, const ItCodec& c) {
    if (w >= c.Top) return static_cast<uint32_t>(d) & c.FullMask;
    const int32_t half = 1 << (w - 1);
    if (w < c.SampleBits && (d < -half || d >= half)) return std::nullopt;
    const uint32_t v = static_cast<uint32_t>(d) & ((1u << w) - 1);
    if (w < 7) {
        if (v == 1u << (w - 1)) return std::nullopt;
    } else {
        const uint32_t base = (c.FullMask >> (c.Top - w)) - c.ChangeRange / 2;
        if (v > base && v <= base + c.ChangeRange) return std::nullopt;
    }
    return v;
}

inline void ChangeWidth(BitWriter& bits, uint32_t& w, uint32_t target, const ItCodec& c, ItEncodeStats& stats) {
    const uint32_t k = target < w ? target : target - 1;
    if (w < 7) {
        bits.Put(1u << (w - 1), w);
        bits.Put(k - 1, c.ChangeBits);
        ++stats.NarrowChanges;
    } else if (w < c.Top) {
        bits.Put((c.FullMask >> (c.Top - w)) - c.ChangeRange / 2 + k, w);
        ++stats.MiddleChanges;
    } else {
        bits.Put((1u << c.SampleBits) + target - 1, w);
        ++stats.TopChanges;
    }
    w = target;
}

}  // namespace detail

// Compresses signed frames (−128..127 or −32768..32767) into the block layout:
// each block a 16-bit byte count and its bit stream. The width follows each
// delta down to the narrowest that holds it, so all three kinds of change occur.
inline std::vector<uint8_t> EncodeItSample(const std::vector<int32_t>& frames, bool is16Bit, bool isDelta,
                                           ItEncodeStats* stats = nullptr) {
    const detail::ItCodec c = detail::CodecFor(is16Bit);
    ItEncodeStats local;
    ItEncodeStats& st = stats ? *stats : local;
    std::vector<uint8_t> out;
    for (size_t start = 0; start < frames.size(); start += c.BlockFrames) {
        const size_t end = std::min(frames.size(), start + c.BlockFrames);
        detail::BitWriter bits;
        uint32_t w = c.Top;
        uint32_t sum1 = 0;
        uint32_t sum2 = 0;
        for (size_t i = start; i < end; ++i) {
            const uint32_t x = static_cast<uint32_t>(frames[i]) & c.FullMask;
            const uint32_t newSum1 = isDelta ? (x - sum2) & c.FullMask : x;
            uint32_t raw = (newSum1 - sum1) & c.FullMask;
            // As a signed value of the sample width.
            const int32_t d = raw >= (c.FullMask + 1) / 2 ? static_cast<int32_t>(raw) - static_cast<int32_t>(c.FullMask + 1)
                                                         : static_cast<int32_t>(raw);
            uint32_t need = 1;
            while (!detail::CodeAt(d, need, c)) ++need;
            if (need != w) detail::ChangeWidth(bits, w, need, c, st);
            bits.Put(*detail::CodeAt(d, w, c), w);
            sum1 = newSum1;
            sum2 = (sum2 + sum1) & c.FullMask;
        }
        const auto n = static_cast<uint32_t>(bits.Bytes.size());
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.insert(out.end(), bits.Bytes.begin(), bits.Bytes.end());
        ++st.Blocks;
    }
    return out;
}

// A waveform that needs every width: a sine of changing loudness, stretches of
// silence, steady ramps and sudden full-scale jumps.
inline std::vector<int32_t> TestWave(size_t n, bool is16Bit) {
    const double full = is16Bit ? 32767.0 : 127.0;
    std::vector<int32_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t phase = (i / 500) % 4;
        double v = 0;
        if (phase == 0) v = full * std::sin(static_cast<double>(i) * 0.05) * (0.2 + 0.8 * static_cast<double>(i % 500) / 500.0);
        if (phase == 2) v = static_cast<double>(i % 97) * full / 200.0;
        if (phase == 3) v = (i % 7 == 0) ? full : -full - 1;
        out[i] = static_cast<int32_t>(std::lround(v));
    }
    return out;
}

// A small module whose two samples are compressed (8-bit plain, 16-bit
// delta-flagged), with a pattern that plays both; for loader tests, fuzzing and
// truncation sweeps. Expected holds each sample's frames in the model's form.
struct ItCompressedFixture {
    std::vector<uint8_t> File;
    std::vector<std::vector<uint16_t>> Expected;  // [0] sample 1, [1] sample 2
};

inline ItCompressedFixture MakeCompressedItFixture(size_t frames8 = 1200, size_t frames16 = 900) {
    ItModule m;
    m.Version = 0x214;
    m.Flags = 0x0D;  // stereo, instruments, linear slides
    const std::vector<std::pair<bool, size_t>> kinds{{false, frames8}, {true, frames16}};
    ItCompressedFixture fx;
    for (const auto& [is16, n] : kinds) {
        const std::vector<int32_t> wave = TestWave(n, is16);
        ItSample s;
        s.Name = is16 ? "packed 16" : "packed 8";
        s.Flags = static_cast<uint8_t>(0x01 | 0x08 | 0x10 | (is16 ? 0x02 : 0));
        s.Convert = static_cast<uint8_t>(0x01 | (is16 ? 0x04 : 0));
        s.Length = static_cast<uint32_t>(n);
        s.LoopBegin = static_cast<uint32_t>(n / 4);
        s.LoopEnd = static_cast<uint32_t>(n);
        s.Data = EncodeItSample(wave, is16, is16);
        m.Samples.push_back(s);
        std::vector<uint16_t> expected;
        for (int32_t f : wave) expected.push_back(ModelFrame(f, is16));
        fx.Expected.push_back(expected);
    }
    m.Instruments = {ItInstrument::OnSample(1), ItInstrument::OnSample(2)};
    ItPattern p;
    p.Rows = 4;
    p.Packed = ItPacker().Mask(0, 0x03).Bytes({60, 1}).Mask(1, 0x03).Bytes({67, 2}).EndRow(4).Done();
    m.Patterns = {p};
    fx.File = BuildIt(m);
    return fx;
}

}  // namespace zq::test
