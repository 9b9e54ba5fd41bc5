// The MOD loader: Amiga-style modules with a channel tag at offset 1080 (31
// samples) and untagged 15-sample files. Every file nobody else recognises
// lands here, so this loader takes any bytes and never fails.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "player/effects/effect_codes.h"
#include "player/formats/loader_io.h"
#include "player/formats/loaders.h"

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

// Index 1..59 (descending); index 0 is a placeholder so note = index + 36.
constexpr std::array<uint16_t, 60> ModPeriods = {
    0,    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906, 856, 808,
    762,  720,  678,  640,  604,  570,  538,  508,  480,  453,  428,  404, 381, 360, 339,
    320,  302,  285,  269,  254,  240,  226,  214,  202,  190,  180,  170, 160, 151, 143,
    135,  127,  120,  113,  107,  101,  95,   90,   85,   80,   75,   71,  67,  63,  60,
};

// C5Speed per finetune -8..7 (entry finetune + 8).
constexpr std::array<uint32_t, 16> ModFinetuneC5Speed = {
    7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280, 8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
};

// MOD effect 0x0..0xF → internal code (arpeggio with parameter 0 is no effect).
constexpr std::array<TEffectCode, 16> ModEffectCodes = {
    fxArpeggio,   fxPortaUp,         fxPortaDown,   fxTonePorta,     fxVibrato,    fxTonePortaVolSlide,
    fxVibratoVolSlide, fxTremolo,    fxSetPanning,  fxSampleOffset,  fxVolumeSlide, fxPositionJump,
    fxSetVolume,  fxPatternBreak,    fxExtended,    fxSetSpeed,
};

constexpr int ModTagOffset = 1080;
constexpr int ModProbeSize = 1084;
constexpr int ModTitleSize = 20;
constexpr int ModSampleHeaderSize = 30;
constexpr int ModOrderBlockSize = 130;  // song length, restart byte, 128 orders
constexpr int ModOrderPositions = 128;
constexpr int ModRows = 64;
constexpr int ModCellSize = 4;
constexpr int ModMaxChannels = 32;
constexpr int ModMinPeriod = 54;
constexpr int ModMaxPeriod = 1814;
constexpr int ModNoteOffset = 36;
constexpr int ModPanLeft = -128;
constexpr int ModPanRight = 128;

uint8_t FindChannelTag(const uint8_t* tag) {
    const std::string_view text(reinterpret_cast<const char*>(tag), 4);
    for (const auto& entry : ModChannelTags)
        if (entry.Tag == text) return entry.Channels;
    return 0;
}

// Periods map onto the same note scale as the other formats: 856 → 49, 428 → 61.
uint8_t PeriodToNote(int period) {
    if (period == 0) return NoteNone;
    period = std::clamp(period, ModMinPeriod, ModMaxPeriod);
    for (size_t i = 1; i < ModPeriods.size(); ++i)
        if (ModPeriods[i] <= period) return static_cast<uint8_t>(i + ModNoteOffset);
    return NoteNone;
}

// The finetune lives in the low nibble; a byte with stray high bits must not
// reach past the 16-entry speed table, so only the nibble is taken.
int8_t FinetuneFromByte(uint8_t value) {
    const int nibble = value & 0x0F;
    return static_cast<int8_t>(nibble > 7 ? nibble - 16 : nibble);
}


void DecodeCell(const uint8_t* cell, int row, uint8_t sampleMask, TTrack& track) {
    const auto r = static_cast<size_t>(row - 1);
    const uint8_t sample = static_cast<uint8_t>(((cell[0] & 0xF0) + (cell[2] >> 4)) & sampleMask);
    const int period = ((cell[0] & 0x0F) << 8) | cell[1];
    const uint8_t effect = cell[2] & 0x0F;
    const uint8_t param = cell[3];
    const uint8_t note = PeriodToNote(period);
    track.InstrumentColumn[r] = sample;
    track.NoteColumn[r] = note;
    track.RawNoteColumn[r] = note;
    track.VolumeColumn[r] = 0;
    track.EffectColumn[r] = (effect == 0 && param == 0) ? TEffectCode{fxNone} : ModEffectCodes[effect];
    track.ParamColumn[r] = param;
}

}  // namespace

bool LoadMod(TDatenStream& stream, TLoadTarget& target) {
    TSong& song = target.Song;
    TSongGlobals& g = target.Globals;

    InitSamplesForLoading(song, MaxSamples, 1);
    for (int i = 0; i < MaxInstruments; ++i) {
        TInstrument& ins = song.InstrumentTable[static_cast<size_t>(i)];
        ins.Present = 0;
        ins.InstrumentName.clear();
        ins.InstrumentFileName.clear();
    }
    song.LinearSlides = 0;

    std::array<uint8_t, ModProbeSize> probe{};
    stream.Seek(0);
    stream.Read(probe.data(), ModProbeSize);
    const uint8_t tagged = FindChannelTag(probe.data() + ModTagOffset);
    const int sampleCount = tagged ? 31 : 15;
    const uint8_t sampleMask = tagged ? 31 : 15;
    g.ChannelCount = tagged ? tagged : 4;
    const int channels = std::min<int>(g.ChannelCount, ModMaxChannels);

    for (int i = 0; i < channels; ++i) {
        const int lane = i % 4;
        target.Channels[static_cast<size_t>(i)].DefaultPanning = (lane == 0 || lane == 3) ? ModPanLeft : ModPanRight;
    }

    stream.Seek(0);
    std::array<uint8_t, ModTitleSize> title{};
    stream.Read(title.data(), ModTitleSize);
    song.SongTitle.clear();
    song.SongMessage.clear();
    io::AppendNonZero(song.SongTitle, title.data(), title.size());
    for (int i = 0; i < MaxSamples; ++i) {
        song.SampleTable[static_cast<size_t>(i)].Length = 0;
        song.SampleTable[static_cast<size_t>(i)].LoopEnd = 0;
        ReserveSampleData(song, static_cast<uint16_t>(i), 2);
    }

    // Sample headers. The buffer keeps its last contents across short reads.
    std::array<uint8_t, ModSampleHeaderSize> header{};
    for (int k = 1; k <= sampleCount; ++k) {
        TInstrument& ins = song.InstrumentTable[static_cast<size_t>(k)];
        ins.NoteMap.fill(255);
        ins.SampleMap.fill(static_cast<uint8_t>(k));
        ins.NewNoteAction = ins.DuplicateCheckType = ins.DuplicateCheckAction = 0;
        ins.FilterCutoff = ins.FilterResonance = 255;

        stream.Read(header.data(), ModSampleHeaderSize);
        TSample& s = song.SampleTable[static_cast<size_t>(k)];
        s.Is16Bit = 0;
        s.SampleName.clear();
        s.SampleFileName.clear();
        io::AppendAll(s.SampleName, header.data(), 22);
        s.Length = static_cast<uint32_t>(io::Be16(header.data() + 22)) * 2;
        s.Finetune = FinetuneFromByte(header[24]);
        ins.VolEnvOn = ins.PanEnvOn = 0;
        ins.Present = 1;
        if (s.Length > 0) {
            const uint32_t loopStartWords = io::Be16(header.data() + 26);
            const uint32_t loopLengthWords = io::Be16(header.data() + 28);
            if (loopStartWords != 0 || loopLengthWords > 1) {
                s.LoopType = LoopForward;
                s.LoopStart = loopStartWords * 2;
                s.LoopEnd = std::min(s.LoopStart + loopLengthWords * 2, s.Length);
            } else {
                s.LoopType = LoopNone;
                s.LoopEnd = s.Length;
            }
            s.C5Speed = ModFinetuneC5Speed[static_cast<size_t>(s.Finetune + 8)];
            s.DefaultVolume = header[25];
        } else {
            s.LoopEnd = 0;
        }
    }

    std::array<uint8_t, ModOrderBlockSize> orders{};
    stream.Read(orders.data(), ModOrderBlockSize);
    // Only 128 positions are stored: a longer stated length would play
    // whatever the order list held before this song.
    g.OrderCount = io::OrderCountFromLength(std::min<uint32_t>(orders[0], ModOrderPositions));
    std::copy_n(orders.begin() + 2, ModOrderPositions, song.OrderList.begin());
    const int highest = *std::max_element(orders.begin() + 2, orders.end());
    if (tagged) io::Skip(stream, 4);

    // Patterns: 64 rows of ChannelCount cells. A short read repeats the previous row.
    std::array<uint8_t, ModMaxChannels * ModCellSize> rowBytes{};
    const int rowSize = channels * ModCellSize;
    for (int p = 0; p <= highest; ++p) {
        for (int c = 0; c < channels; ++c) song.CreateTrack(p, c).ClearRows(ModRows);
        for (int row = 1; row <= ModRows; ++row) {
            stream.Read(rowBytes.data(), rowSize);
            for (int c = 0; c < channels; ++c)
                DecodeCell(rowBytes.data() + c * ModCellSize, row, sampleMask,
                           *song.PatternTable[static_cast<size_t>(p)][static_cast<size_t>(c)]);
        }
    }

    // Sample data, 8-bit signed, in sample order.
    ReserveSampleData(song, 0, 2);
    for (int k = 1; k <= sampleCount; ++k) {
        TSample& s = song.SampleTable[static_cast<size_t>(k)];
        s.SampleGlobalVolume = 64;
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
    return true;
}

// The tests a host makes before it hands unrecognised bytes to this loader
// (which takes anything): the layout constants above are their one home.
uint8_t ModTagChannels(TDatenStream& stream) {
    std::array<uint8_t, 4> tag{};
    if (stream.ReadAt(ModTagOffset, tag.data(), 4) != 4) return 0;
    return FindChannelTag(tag.data());
}

bool PlausibleMod15(TDatenStream& stream) {
    constexpr int sampleCount = 15;
    constexpr int volumeInHeader = 25;
    constexpr int songLengthAt = ModTitleSize + sampleCount * ModSampleHeaderSize;
    constexpr int ordersAt = songLengthAt + 2;
    constexpr int patternsAt = songLengthAt + ModOrderBlockSize;
    constexpr int64_t patternBytes = int64_t{ModRows} * 4 * ModCellSize;
    constexpr uint8_t maxVolume = 64;
    std::array<uint8_t, patternsAt> head{};
    if (stream.ReadAt(0, head.data(), patternsAt) != patternsAt) return false;
    for (int k = 0; k < sampleCount; ++k)
        if (head[static_cast<size_t>(ModTitleSize + k * ModSampleHeaderSize + volumeInHeader)] > maxVolume) return false;
    const uint8_t songLength = head[songLengthAt];
    if (songLength < 1 || songLength > ModOrderPositions) return false;
    // The loader reads patterns up to the highest entry of all 128, used or not.
    int highest = 0;
    for (int i = 0; i < ModOrderPositions; ++i) {
        const uint8_t entry = head[static_cast<size_t>(ordersAt + i)];
        if (entry >= ModOrderPositions) return false;
        highest = std::max<int>(highest, entry);
    }
    return stream.GetSize() >= patternsAt + (highest + 1) * patternBytes;
}

}  // namespace zq
