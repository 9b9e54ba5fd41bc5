// The MOD loader: Amiga-style modules with a channel tag at offset 1080 (31
// samples) and untagged 15-sample files. Every file nobody else recognises
// lands here, so this loader takes any bytes and never fails.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "player/effects/effect_codes.h"
#include "player/formats/finetune_speeds.h"
#include "player/formats/loader_io.h"
#include "player/formats/loaders.h"
#include "player/formats/mod_periods.h"

namespace zq {

namespace {

struct TModTag {
    std::string_view Tag;
    uint8_t Channels;
};

// Compared in this order; the first match wins.
constexpr std::array<TModTag, 19> ModChannelTags = {{
    {"FLT4", 4},  {"FLT8", 8},  {"M.K.", 4},  {"M!K!", 4},  {"4CHN", 4},  {"6CHN", 6},  {"8CHN", 8},
    {"10CH", 10}, {"12CH", 12}, {"14CH", 14}, {"16CH", 16}, {"18CH", 18}, {"20CH", 20}, {"22CH", 22},
    {"24CH", 24}, {"26CH", 26}, {"28CH", 28}, {"30CH", 30}, {"32CH", 32},
}};

// MOD effect 0x0..0xF → internal code (arpeggio with parameter 0 is no effect).
constexpr std::array<TEffectCode, 16> ModEffectCodes = {
    fxArpeggio,   fxPortaUp,         fxPortaDown,   fxTonePorta,     fxVibrato,    fxTonePortaVolSlide,
    fxVibratoVolSlide, fxTremolo,    fxSetPanning,  fxSampleOffset,  fxVolumeSlide, fxPositionJump,
    fxSetVolume,  fxPatternBreak,    fxExtended,    fxSetSpeed,
};

constexpr int ModTagOffset = 1080;
constexpr int ModTagSize = 4;
constexpr int TaggedSampleCount = 31;
constexpr int UntaggedSampleCount = 15;
constexpr int DefaultChannels = 4;
constexpr int PanLanes = 4;  // channels pan left, right, right, left, and again
constexpr int ModProbeSize = 1084;
constexpr int ModTitleSize = 20;
constexpr int ModSampleHeaderSize = 30;
// Sample header fields; lengths and loop points count 16-bit words.
constexpr size_t SmpName = 0;
constexpr size_t SmpNameSize = 22;
constexpr size_t SmpLengthWords = 22;
constexpr size_t SmpFinetune = 24;
constexpr size_t SmpVolume = 25;
constexpr size_t SmpLoopStartWords = 26;
constexpr size_t SmpLoopLengthWords = 28;
constexpr uint32_t BytesPerWord = 2;
constexpr uint32_t NoLoopLengthWords = 1;  // a loop of one word (or none) does not loop
constexpr uint8_t FullSampleGlobalVolume = 64;
constexpr uint8_t FilterOff = 255;
constexpr uint8_t NoteMapKeep = 255;
// Order block: song length, restart byte, then the orders.
constexpr size_t OrdSongLength = 0;
constexpr size_t OrdFirst = 2;
constexpr int ModOrderBlockSize = 130;  // song length, restart byte, 128 orders
constexpr int ModOrderPositions = 128;
constexpr int ModRows = 64;
constexpr int ModCellSize = 4;
// A cell: sample high nibble and period high nibble, period low byte, sample
// low nibble and effect, parameter.
constexpr uint8_t HighNibble = 0xF0;
constexpr uint8_t LowNibble = 0x0F;
constexpr int NibbleBits = 4;
constexpr int ByteBits = 8;
constexpr int ModMaxChannels = 32;
constexpr int ModPanLeft = -128;
constexpr int ModPanRight = 128;

uint8_t FindChannelTag(const uint8_t* tag) {
    const std::string_view text(reinterpret_cast<const char*>(tag), ModTagSize);
    for (const auto& entry : ModChannelTags)
        if (entry.Tag == text) return entry.Channels;
    return 0;
}

// The finetune lives in the low nibble as a signed value −8..+7; a byte with
// stray high bits must not reach past the 16-entry speed table, so only the
// nibble is taken.
int8_t FinetuneFromByte(uint8_t value) {
    constexpr int HighestFinetune = 7;
    constexpr int NibbleValues = 16;
    const int nibble = value & LowNibble;
    return static_cast<int8_t>(nibble > HighestFinetune ? nibble - NibbleValues : nibble);
}


// A cell as the track columns hold it (the volume column stays empty).
struct TModCell {
    uint8_t Instrument = 0;
    uint8_t Note = NoteNone;
    uint8_t Effect = 0;
    uint8_t Param = 0;
};

TModCell DecodeCell(const uint8_t* cell, uint8_t sampleMask) {
    TModCell out;
    out.Instrument = static_cast<uint8_t>(((cell[0] & HighNibble) + (cell[2] >> NibbleBits)) & sampleMask);
    out.Note = ModPeriodToNote(((cell[0] & LowNibble) << ByteBits) | cell[1]);
    const uint8_t effect = cell[2] & LowNibble;
    out.Param = cell[3];
    out.Effect = (effect == 0 && out.Param == 0) ? TEffectCode{fxNone} : ModEffectCodes[effect];
    return out;
}

// Rows first..last (counted from 1) of a freshly cleared track set to one cell.
void PutCells(TTrack& track, int first, int last, const TModCell& cell) {
    const auto fill = [first, last](auto& column, auto value) {
        const auto end = std::min(static_cast<size_t>(last), column.size());
        for (size_t r = static_cast<size_t>(first - 1); r < end; ++r)
            column[r] = static_cast<std::decay_t<decltype(column[0])>>(value);
    };
    fill(track.InstrumentColumn, cell.Instrument);
    fill(track.NoteColumn, cell.Note);
    fill(track.RawNoteColumn, cell.Note);
    fill(track.EffectColumn, cell.Effect);
    fill(track.ParamColumn, cell.Param);
}

// The first rows of every column of one track into another.
void CopyRows(const TTrack& from, TTrack& to, int rows) {
    const auto copy = [rows](const auto& source, auto& target) {
        std::copy_n(source.begin(), std::min({static_cast<size_t>(rows), source.size(), target.size()}), target.begin());
    };
    copy(from.InstrumentColumn, to.InstrumentColumn);
    copy(from.NoteColumn, to.NoteColumn);
    copy(from.RawNoteColumn, to.RawNoteColumn);
    copy(from.EffectColumn, to.EffectColumn);
    copy(from.ParamColumn, to.ParamColumn);
    copy(from.VolumeColumn, to.VolumeColumn);
}

// Whether the file, from the stream's position, holds every pattern the
// first `orderCount` orders name (0 standing for all); markers name none.
bool PlayedPatternsPresent(TDatenStream& stream, const std::array<uint8_t, ModOrderBlockSize>& orders,
                           uint8_t orderCount, int rowSize) {
    const int played = orderCount == 0 ? ModOrderPositions : orderCount;
    int highest = -1;
    for (int i = 0; i < played; ++i) {
        const uint8_t entry = orders[OrdFirst + static_cast<size_t>(i)];
        if (entry < OrderSkip) highest = std::max<int>(highest, entry);
    }
    const auto patternsAt = static_cast<uint64_t>(stream.GetPosition());
    const auto patternBytes = static_cast<uint64_t>(ModRows * rowSize);
    return io::Holds(stream, patternsAt + static_cast<uint64_t>(highest + 1) * patternBytes);
}

}  // namespace

bool LoadMod(TDatenStream& stream, TLoadTarget& target) {
    TSong& song = target.Song;
    TSongGlobals& g = target.Globals;

    InitSamplesForLoading(song, MaxSamples, 1);
    // A slot without a record of its own reads as absent and nameless already.
    for (size_t i = 0; i < song.InstrumentTable.size(); ++i) {
        if (!song.InstrumentTable.HasRecord(i)) continue;
        TInstrument& ins = song.InstrumentTable.Writable(i);
        ins.Present = 0;
        ins.InstrumentName.clear();
        ins.InstrumentFileName.clear();
    }
    song.LinearSlides = 0;

    std::array<uint8_t, ModProbeSize> probe{};
    stream.Seek(0);
    stream.Read(probe.data(), ModProbeSize);
    const uint8_t tagged = FindChannelTag(probe.data() + ModTagOffset);
    const int sampleCount = tagged ? TaggedSampleCount : UntaggedSampleCount;
    const auto sampleMask = static_cast<uint8_t>(sampleCount);  // 31 and 15 are also bit masks
    g.ChannelCount = tagged ? tagged : DefaultChannels;
    const int channels = std::min<int>(g.ChannelCount, ModMaxChannels);

    for (int i = 0; i < channels; ++i) {
        const int lane = i % PanLanes;
        target.Channels[static_cast<size_t>(i)].DefaultPanning = (lane == 0 || lane == 3) ? ModPanLeft : ModPanRight;
    }

    stream.Seek(0);
    std::array<uint8_t, ModTitleSize> title{};
    stream.Read(title.data(), ModTitleSize);
    song.SongTitle.clear();
    song.SongMessage.clear();
    // A zero byte ends the title, as trackers write and show it: what follows
    // is the rest of a field some editors never cleared.
    io::AppendUntilZero(song.SongTitle, title.data(), title.size());
    for (int i = 0; i < MaxSamples; ++i) {
        song.SampleTable[static_cast<size_t>(i)].Length = 0;
        song.SampleTable[static_cast<size_t>(i)].LoopEnd = 0;
        ReserveSampleData(song, static_cast<uint16_t>(i), 2);
    }

    // Sample headers. The buffer keeps its last contents across short reads.
    std::array<uint8_t, ModSampleHeaderSize> header{};
    for (int k = 1; k <= sampleCount; ++k) {
        TInstrument& ins = song.InstrumentTable.Writable(static_cast<size_t>(k));
        ins.NoteMap.fill(NoteMapKeep);
        ins.SampleMap.fill(static_cast<uint8_t>(k));
        ins.NewNoteAction = ins.DuplicateCheckType = ins.DuplicateCheckAction = 0;
        ins.FilterCutoff = ins.FilterResonance = FilterOff;

        stream.Read(header.data(), ModSampleHeaderSize);
        TSample& s = song.SampleTable[static_cast<size_t>(k)];
        s.Is16Bit = 0;
        s.SampleName.clear();
        s.SampleFileName.clear();
        io::AppendAll(s.SampleName, header.data() + SmpName, SmpNameSize);
        s.Length = static_cast<uint32_t>(io::Be16(header.data() + SmpLengthWords)) * BytesPerWord;
        s.Finetune = FinetuneFromByte(header[SmpFinetune]);
        ins.VolEnvOn = ins.PanEnvOn = 0;
        ins.Present = 1;
        if (s.Length > 0) {
            const uint32_t loopStartWords = io::Be16(header.data() + SmpLoopStartWords);
            const uint32_t loopLengthWords = io::Be16(header.data() + SmpLoopLengthWords);
            if (loopStartWords != 0 || loopLengthWords > NoLoopLengthWords) {
                s.LoopType = LoopForward;
                s.LoopStart = loopStartWords * BytesPerWord;
                s.LoopEnd = std::min(s.LoopStart + loopLengthWords * BytesPerWord, s.Length);
            } else {
                s.LoopType = LoopNone;
                s.LoopEnd = s.Length;
            }
            s.C5Speed = FinetuneC5Speeds[static_cast<size_t>(s.Finetune + FinetuneTableCentre)];
            s.DefaultVolume = header[SmpVolume];
        } else {
            s.LoopEnd = 0;
        }
    }

    std::array<uint8_t, ModOrderBlockSize> orders{};
    stream.Read(orders.data(), ModOrderBlockSize);
    // Only 128 positions are stored: a longer stated length would play
    // whatever the order list held before this song.
    g.OrderCount = io::OrderCountFromLength(std::min<uint32_t>(orders[OrdSongLength], ModOrderPositions));
    std::copy_n(orders.begin() + OrdFirst, ModOrderPositions, song.OrderList.begin());
    const int highest = *std::max_element(orders.begin() + OrdFirst, orders.end());
    if (tagged) io::Skip(stream, ModTagSize);

    // A tag claims a MOD, so the patterns its played orders name must be in
    // the file: one cut before them, or junk that happens to carry a tag, is
    // no song. Orders past the song length are often left over from editing
    // and may name patterns never stored, so they do not count. Untagged
    // data are this loader's by default (whatever nobody else recognises);
    // a host tells those apart itself (PlausibleMod15).
    const int rowSize = channels * ModCellSize;
    if (tagged && !PlayedPatternsPresent(stream, orders, g.OrderCount, rowSize)) return false;

    // Patterns: 64 rows of ChannelCount cells. A short read repeats the previous row.
    std::array<uint8_t, ModMaxChannels * ModCellSize> rowBytes{};
    std::array<TModCell, ModMaxChannels> lastRow{};  // rowBytes decoded
    std::array<const TTrack*, ModMaxChannels> repeated{};  // a whole pattern of lastRow, once there is one
    for (int c = 0; c < channels; ++c) lastRow[static_cast<size_t>(c)] = DecodeCell(rowBytes.data() + c * ModCellSize, sampleMask);
    for (int p = 0; p <= highest; ++p) {
        song.PatternRows[static_cast<size_t>(p)] = ModRows;
        const auto tracks = song.CreateTracks(p, channels);
        int row = 1;
        for (; row <= ModRows && io::Remaining(stream) > 0; ++row) {
            stream.Read(rowBytes.data(), rowSize);
            for (int c = 0; c < channels; ++c) {
                const auto i = static_cast<size_t>(c);
                lastRow[i] = DecodeCell(rowBytes.data() + c * ModCellSize, sampleMask);
                PutCells(*tracks[i], row, row, lastRow[i]);
            }
        }
        // Past the end of the file every read leaves the buffer as it was, so
        // the rows left (up to 128 patterns of them in a damaged or foreign
        // file) repeat the last row read: filled in, not decoded row by row,
        // and every whole pattern after the first is a copy of that one.
        if (row > ModRows) continue;
        for (int c = 0; c < channels; ++c) {
            const auto i = static_cast<size_t>(c);
            if (row == 1 && repeated[i]) {
                CopyRows(*repeated[i], *tracks[i], ModRows);
            } else {
                PutCells(*tracks[i], row, ModRows, lastRow[i]);
                if (row == 1) repeated[i] = tracks[i].get();
            }
        }
    }

    // Sample data, 8-bit signed, in sample order.
    ReserveSampleData(song, 0, 2);
    for (int k = 1; k <= sampleCount; ++k) {
        TSample& s = song.SampleTable[static_cast<size_t>(k)];
        s.SampleGlobalVolume = FullSampleGlobalVolume;
        // A file cut short gives shorter samples, never an allocation beyond its size.
        s.Length = io::CapToStream(stream, s.Length);
        if (s.Length > 0) {
            ReserveSampleData(song, static_cast<uint16_t>(k), static_cast<int32_t>(s.Length + 1));
            std::memset(s.SampleData, 0, s.Length);
            stream.Read(s.SampleData, static_cast<int32_t>(s.Length));
            io::WidenSigned8(s.SampleData, s.Length);
            s.LoopEnd = std::min(s.LoopEnd, s.Length);
        } else {
            s.LoopEnd = 0;
            ReserveSampleData(song, static_cast<uint16_t>(k), 2);
        }
        s.LoopStart = std::min(s.LoopStart, s.LoopEnd);
        if (s.LoopStart >= s.LoopEnd) s.LoopType = LoopNone;
    }

    g.SampleCount = static_cast<uint16_t>(sampleCount + 1);
    return IsPlayableSong(song, g);
}

// The tests a host makes before it hands unrecognised bytes to this loader
// (which takes anything): the layout constants above are their one home.
uint8_t ModTagChannels(TDatenStream& stream) {
    std::array<uint8_t, ModTagSize> tag{};
    if (stream.ReadAt(ModTagOffset, tag.data(), ModTagSize) != ModTagSize) return 0;
    return FindChannelTag(tag.data());
}

bool PlausibleMod15(TDatenStream& stream) {
    constexpr int songLengthAt = ModTitleSize + UntaggedSampleCount * ModSampleHeaderSize;
    constexpr int patternsAt = songLengthAt + ModOrderBlockSize;
    constexpr int64_t patternBytes = int64_t{ModRows} * DefaultChannels * ModCellSize;
    constexpr uint8_t maxVolume = 64;
    std::array<uint8_t, patternsAt> head{};
    if (stream.ReadAt(0, head.data(), patternsAt) != patternsAt) return false;
    for (int k = 0; k < UntaggedSampleCount; ++k)
        if (head[static_cast<size_t>(ModTitleSize + k * ModSampleHeaderSize) + SmpVolume] > maxVolume) return false;
    const uint8_t songLength = head[songLengthAt + OrdSongLength];
    if (songLength < 1 || songLength > ModOrderPositions) return false;
    // The loader reads patterns up to the highest entry of all 128, used or not.
    int highest = 0;
    for (int i = 0; i < ModOrderPositions; ++i) {
        const uint8_t entry = head[songLengthAt + OrdFirst + static_cast<size_t>(i)];
        if (entry >= ModOrderPositions) return false;
        highest = std::max<int>(highest, entry);
    }
    return stream.GetSize() >= patternsAt + (highest + 1) * patternBytes;
}

}  // namespace zq
