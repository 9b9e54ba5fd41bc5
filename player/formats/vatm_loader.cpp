// The VATM loader: the player's own format, an image of the song model itself.
// Records are copied field by field and pattern cells already carry internal
// note codes, effect codes and volume-column bytes, so nothing is converted;
// the work here is keeping every value the file states inside the tables.
// Every block is found through tables of absolute offsets after the fixed part.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/formats/loader_io.h"
#include "player/formats/loaders.h"
#include "player/formats/pattern_reader.h"

namespace zq {
namespace {

constexpr uint16_t VatmVersion = 256;
constexpr size_t FixedPartSize = 1559;
constexpr int OffsetEntries = 256;
constexpr int OffsetTableCount = 5;
constexpr size_t OffsetTablesSize = OffsetTableCount * OffsetEntries * 4;
constexpr uint32_t MessageOffset = FixedPartSize + OffsetTablesSize;  // 6679
constexpr size_t SampleHeaderSize = 80;
constexpr size_t InstrumentRecordSize = 873;
// Only the first entries of the extra-block table have ever been used.
constexpr int ExtraBlocksLookedAt = 38;

enum TOffsetTable { otSampleHeaders = 0, otInstruments = 1, otPatterns = 2, otSampleData = 3, otExtraBlocks = 4 };

// Flags byte of a packed cell: which fields follow; clear bits repeat the
// previous cell of the same block. A flags byte of 0xFF carries all six fields
// and is the last cell of its block.
constexpr uint8_t cfInstrument = 0x01;
constexpr uint8_t cfNote = 0x02;
constexpr uint8_t cfRawNote = 0x04;
constexpr uint8_t cfVolume = 0x08;
constexpr uint8_t cfEffect = 0x10;
constexpr uint8_t cfParam = 0x20;
constexpr uint8_t cfLastCell = 0xFF;

// Playing-rules byte → ModuleType.
constexpr uint8_t RulesMod = 1;
constexpr uint8_t RulesS3m = 2;
constexpr uint8_t RulesIt = 4;

constexpr int32_t PanLeft = -128;
constexpr int32_t PanRight = 128;
constexpr int32_t MaxChannelVolume = 64;
// Instrument numbers a channel can hold (its field is 8 bits wide).
constexpr uint16_t MaxCellInstrument = 255;

using TOffsets = std::array<std::array<uint32_t, OffsetEntries>, OffsetTableCount>;

int16_t Le16Signed(const uint8_t* p) { return static_cast<int16_t>(io::Le16(p)); }

uint8_t ModuleTypeFromRules(uint8_t rules) {
    switch (rules) {
        case RulesMod: return mtMod;
        case RulesS3m: return mtS3m;
        case RulesIt: return mtIt;
        default: return mtXm;  // 3, and anything unknown
    }
}

// A fixed-size record at an absolute offset. False when the offset lies at or
// beyond the end of the data (nothing is read); a record cut short by the end
// of the file reads as zeros from there on.
template <size_t N>
bool ReadRecord(TDatenStream& stream, uint32_t offset, std::array<uint8_t, N>& record) {
    record.fill(0);
    if (offset >= static_cast<uint32_t>(std::max(stream.GetSize(), 0))) return false;
    stream.Seek(static_cast<int32_t>(offset));
    stream.Read(record.data(), static_cast<int32_t>(N));
    return true;
}

// Fields of the fixed part and of the records, by offset.
namespace fp {
constexpr size_t Title = 4, TitleSize = 255, OrderCount = 259, RestartPosition = 261, Version = 263,
                 InstrumentCount = 265, SampleCount = 267, GlobalVolume = 269, MixingVolume = 270, Speed = 271,
                 Tempo = 272, Rules = 273, ChannelCount = 274, Separation = 275, FrequencyMode = 276,
                 MessageLength = 277, Panning = 279, ChannelVolume = 791, Orders = 1303;
}
namespace sh {
constexpr size_t FileName = 4, FileNameSize = 12, Length = 16, LoopStart = 20, LoopEnd = 24, SustainStart = 28,
                 SustainEnd = 32, LoopType = 36, SustainType = 37, DefaultVolume = 38, Name = 39, NameSize = 26,
                 GlobalVolume = 65, Finetune = 66, RelativeNote = 67, C5Speed = 68, DefaultPan = 72, Is16Bit = 76,
                 IsCompressed = 77, IsSigned = 78, IsDelta = 79;
}
namespace ir {
constexpr size_t Present = 4, FileName = 5, FileNameSize = 12, NoteMap = 17, SampleMap = 258, Name = 499,
                 NameSize = 26, InstSampleCount = 525, FadeOut = 526, VolEnvOn = 530, VolSustainOn = 531,
                 VolLoopOn = 532, VolLoopStart = 533, VolLoopEnd = 535, VolSustainPoint = 537, VolPointCount = 538,
                 VolEnvTick = 539, VolEnvValue = 603, PanEnvOn = 667, PanSustainOn = 668, PanLoopOn = 669,
                 PanLoopStart = 670, PanLoopEnd = 672, PanSustainPoint = 674, PanPointCount = 675, PanEnvTick = 676,
                 PanEnvValue = 804, NewNoteAction = 868, DuplicateCheckType = 869, DuplicateCheckAction = 870,
                 FilterCutoff = 871, FilterResonance = 872;
}

void ResetSampleRecords(TSong& song) { InitSamplesForLoading(song, 256, 1); }

void StoreFixedPart(const std::array<uint8_t, FixedPartSize>& h, TLoadTarget& t) {
    TSong& song = t.Song;
    TSongGlobals& g = t.Globals;
    song.SongTitle.clear();
    io::AppendUntilZero(song.SongTitle, h.data() + fp::Title, fp::TitleSize);
    g.OrderCount = io::OrderCountFromLength(h[fp::OrderCount]);
    g.RestartPosition = h[fp::RestartPosition];
    // Counts are informational here (the tables are filled by offset), but
    // nothing that walks them may go past the 256 records a song can have.
    g.InstrumentCount = std::min<uint16_t>(io::Le16(h.data() + fp::InstrumentCount), 256);
    g.SampleCount = std::min<uint16_t>(io::Le16(h.data() + fp::SampleCount), 256);
    g.GlobalVolume = h[fp::GlobalVolume];
    g.MixingVolume = h[fp::MixingVolume];
    g.Speed = h[fp::Speed];
    g.Tempo = h[fp::Tempo];
    t.ModuleType = ModuleTypeFromRules(h[fp::Rules]);
    g.ChannelCount = h[fp::ChannelCount];
    t.Separation = h[fp::Separation];
    // A flag: anything other than 0 selects the linear table.
    song.LinearSlides = h[fp::FrequencyMode] != 0 ? 1 : 0;
    for (size_t c = 0; c < t.Channels.size(); ++c) {
        TChannel& ch = t.Channels[c];
        ch.DefaultPanning = std::clamp<int32_t>(Le16Signed(h.data() + fp::Panning + 2 * c), PanLeft, PanRight);
        ch.DefaultChannelVolume =
            std::clamp<int32_t>(Le16Signed(h.data() + fp::ChannelVolume + 2 * c), 0, MaxChannelVolume);
    }
    std::memcpy(song.OrderList.data(), h.data() + fp::Orders, song.OrderList.size());
}

void ReadSongMessage(TDatenStream& stream, uint16_t length, std::string& message) {
    message.clear();
    if (!io::SeekTo(stream, MessageOffset)) return;
    message.resize(length);
    const int32_t got = std::max(stream.Read(message.data(), length), 0);
    message.resize(static_cast<size_t>(got));
}

// Frames of a sample the file can actually deliver from its data offset: the
// stated length is never trusted further than that, so no file makes the
// loader reserve more than it holds, and never beyond what playback can address.
uint32_t DeliverableLength(TDatenStream& stream, uint32_t statedLength, uint32_t dataOffset, bool is16Bit) {
    if (dataOffset == 0 || !io::SeekTo(stream, dataOffset)) return 0;
    const uint64_t bytesPerFrame = is16Bit ? 2 : 1;
    const uint32_t bytes = io::CapToStream(stream, statedLength * bytesPerFrame);
    return std::min<uint32_t>(static_cast<uint32_t>(bytes / bytesPerFrame), MaxPlayableFrames);
}

// The frame store a sample of this length needs: one frame beyond the last for
// the guard frame written at rewind, and a 2-frame block for 0 or 1 frames.
int32_t StoreFrames(uint32_t length) { return length >= 2 ? static_cast<int32_t>(length + 1) : 2; }

void StoreSampleHeader(const std::array<uint8_t, SampleHeaderSize>& r, TDatenStream& stream, TSong& song, int s,
                       uint32_t dataOffset) {
    TSample& smp = song.SampleTable[static_cast<size_t>(s)];
    smp.SampleFileName.clear();
    io::AppendUntilZero(smp.SampleFileName, r.data() + sh::FileName, sh::FileNameSize);
    smp.LoopStart = io::Le32(r.data() + sh::LoopStart);
    smp.LoopEnd = io::Le32(r.data() + sh::LoopEnd);
    smp.SustainStart = io::Le32(r.data() + sh::SustainStart);
    smp.SustainEnd = io::Le32(r.data() + sh::SustainEnd);
    smp.LoopType = r[sh::LoopType];
    smp.SustainType = r[sh::SustainType];
    smp.DefaultVolume = r[sh::DefaultVolume];
    smp.SampleName.clear();
    io::AppendUntilZero(smp.SampleName, r.data() + sh::Name, sh::NameSize);
    smp.SampleGlobalVolume = static_cast<int8_t>(r[sh::GlobalVolume]);
    smp.Finetune = static_cast<int8_t>(r[sh::Finetune]);
    smp.RelativeNote = static_cast<int8_t>(r[sh::RelativeNote]);
    smp.C5Speed = io::Le32(r.data() + sh::C5Speed);
    smp.DefaultPan = static_cast<int32_t>(io::Le32(r.data() + sh::DefaultPan));
    smp.Is16Bit = r[sh::Is16Bit];
    smp.IsCompressed = r[sh::IsCompressed];
    smp.IsSigned = r[sh::IsSigned];
    smp.IsDelta = r[sh::IsDelta];

    smp.Length = DeliverableLength(stream, io::Le32(r.data() + sh::Length), dataOffset, smp.Is16Bit != 0);
    ReserveSampleData(song, static_cast<uint16_t>(s), StoreFrames(smp.Length));
    // The block may keep frames of an earlier song; until the data is read the
    // sample is silence.
    std::fill_n(smp.SampleData, smp.Length, SilentFrame);
    // Loop and sustain points the file states past the (capped) length are
    // brought inside it, so nothing beyond the frame store is ever addressed.
    ClampSampleToStore(smp);
}

void StoreInstrument(const std::array<uint8_t, InstrumentRecordSize>& r, TInstrument& ins) {
    const uint8_t* p = r.data();
    ins.Present = r[ir::Present];
    ins.InstrumentFileName.clear();
    io::AppendUntilZero(ins.InstrumentFileName, p + ir::FileName, ir::FileNameSize);
    std::memcpy(ins.NoteMap.data(), p + ir::NoteMap, ins.NoteMap.size());
    std::memcpy(ins.SampleMap.data(), p + ir::SampleMap, ins.SampleMap.size());
    ins.InstrumentName.clear();
    io::AppendUntilZero(ins.InstrumentName, p + ir::Name, ir::NameSize);
    ins.InstSampleCount = r[ir::InstSampleCount];
    ins.FadeOut = static_cast<int64_t>(io::Le32(p + ir::FadeOut));

    ins.VolEnvOn = r[ir::VolEnvOn];
    ins.VolSustainOn = r[ir::VolSustainOn];
    ins.VolLoopOn = r[ir::VolLoopOn];
    ins.VolLoopStart = io::Le16(p + ir::VolLoopStart);
    ins.VolLoopEnd = io::Le16(p + ir::VolLoopEnd);
    ins.VolSustainPoint = r[ir::VolSustainPoint];
    ins.VolPointCount = std::min<uint8_t>(r[ir::VolPointCount], EnvelopePoints);
    std::memcpy(ins.VolEnvTick.data(), p + ir::VolEnvTick, EnvelopePoints);
    std::memcpy(ins.VolEnvValue.data(), p + ir::VolEnvValue, EnvelopePoints);

    ins.PanEnvOn = r[ir::PanEnvOn];
    ins.PanSustainOn = r[ir::PanSustainOn];
    ins.PanLoopOn = r[ir::PanLoopOn];
    ins.PanLoopStart = io::Le16(p + ir::PanLoopStart);
    ins.PanLoopEnd = io::Le16(p + ir::PanLoopEnd);
    ins.PanSustainPoint = r[ir::PanSustainPoint];
    ins.PanPointCount = std::min<uint8_t>(r[ir::PanPointCount], EnvelopePoints);
    for (size_t k = 0; k < EnvelopePoints; ++k) {
        ins.PanEnvTick[k] = io::Le16(p + ir::PanEnvTick + 2 * k);
        ins.PanEnvValue[k] = static_cast<int8_t>(r[ir::PanEnvValue + k]);
    }

    ins.NewNoteAction = r[ir::NewNoteAction];
    ins.DuplicateCheckType = r[ir::DuplicateCheckType];
    ins.DuplicateCheckAction = r[ir::DuplicateCheckAction];
    ins.FilterCutoff = r[ir::FilterCutoff];
    ins.FilterResonance = r[ir::FilterResonance];
}

// One channel's block: its number byte, then packed cells for rows 1, 2, ...
// False when the number byte is missing or names another channel.
bool ReadChannelBlock(TPatternReader& in, TTrack& track, int channel, int rows) {
    uint8_t number = 0;
    if (!in.Next(number) || number != channel) return false;
    uint16_t instrument = 0, note = 0;
    uint8_t rawNote = 0, volume = 0, effect = 0, param = 0;
    for (size_t row = 0; row < static_cast<size_t>(rows); ++row) {
        uint8_t flags = 0;
        if (!in.Next(flags)) break;  // data cut short: the remaining rows stay empty
        if (flags & cfInstrument) instrument = in.Word();
        if (flags & cfNote) note = in.Word();
        if (flags & cfRawNote) rawNote = in.Byte();
        if (flags & cfVolume) volume = in.Byte();
        if (flags & cfEffect) effect = in.Byte();
        if (flags & cfParam) param = in.Byte();
        // A number the channel's 8-bit instrument field cannot hold names no instrument.
        track.InstrumentColumn[row] = instrument <= MaxCellInstrument ? instrument : 0;
        track.NoteColumn[row] = note;
        track.RawNoteColumn[row] = rawNote;
        track.VolumeColumn[row] = volume;
        track.EffectColumn[row] = effect;
        track.ParamColumn[row] = param;
        if (flags == cfLastCell) break;
    }
    return true;
}

// False for a row count outside 1..256 or a channel block that does not match.
bool ReadPattern(TDatenStream& stream, TLoadTarget& t, int p, uint32_t offset) {
    if (offset >= static_cast<uint32_t>(std::max(stream.GetSize(), 0))) return true;  // nothing there: absent
    stream.Seek(static_cast<int32_t>(offset));
    TPatternReader in(stream);
    const uint16_t rows = in.Word();
    if (rows == 0 || rows > MaxRows) return false;
    t.Song.PatternRows[static_cast<size_t>(p)] = rows;
    const int channels = t.Globals.ChannelCount;
    const auto tracks = t.Song.CreateTracks(p, channels);
    for (int ch = 0; ch < channels; ++ch) {
        TTrack& track = *tracks[static_cast<size_t>(ch)];
        if (!ReadChannelBlock(in, track, ch, rows)) return false;
    }
    return true;
}

void PassExtraBlocks(TDatenStream& stream, const std::array<uint32_t, OffsetEntries>& offsets) {
    for (int e = 0; e < ExtraBlocksLookedAt; ++e) {
        std::array<uint8_t, 4> length;
        if (offsets[static_cast<size_t>(e)] == 0 || !ReadRecord(stream, offsets[static_cast<size_t>(e)], length))
            continue;
        io::Skip(stream, io::Le32(length.data()));
    }
}

// 8-bit unsigned bytes held at the start of the frame store become frames,
// widened from the last to the first so nothing is overwritten before it is read.
void WidenUnsigned8(uint16_t* frames, size_t n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
    for (size_t j = n; j-- > 0;) frames[j] = static_cast<uint16_t>(bytes[j] << 8);
}

void ReadSampleData(TDatenStream& stream, TSong& song, int s, uint32_t offset) {
    TSample& smp = song.SampleTable[static_cast<size_t>(s)];
    const int32_t frames = StoreFrames(smp.Length);
    if (smp.Capacity != static_cast<uint32_t>(frames)) ReserveSampleData(song, static_cast<uint16_t>(s), frames);
    // The header capped Length to what lies at this offset, so the seek
    // succeeds and the read is complete whenever there is anything to read.
    if (smp.Length == 0 || !io::SeekTo(stream, offset)) return;
    const size_t n = smp.Length;
    const size_t bytes = smp.Is16Bit ? 2 * n : n;
    stream.Read(smp.SampleData, static_cast<int32_t>(bytes));
    if (smp.Is16Bit)
        io::ConvertFrames16(smp.SampleData, n, false, false);
    else
        WidenUnsigned8(smp.SampleData, n);
}

}  // namespace

bool LoadVatm(TDatenStream& stream, TLoadTarget& target) {
    TSong& song = target.Song;
    ResetSampleRecords(song);

    std::array<uint8_t, FixedPartSize> fixed{};
    stream.Seek(0);
    stream.Read(fixed.data(), static_cast<int32_t>(fixed.size()));
    if (std::memcmp(fixed.data(), "VATM", 4) != 0 || io::Le16(fixed.data() + fp::Version) != VatmVersion) return false;
    // The offset tables every song has must be in the file, or it is damaged.
    if (!io::Holds(stream, MessageOffset)) return false;
    StoreFixedPart(fixed, target);

    std::array<uint8_t, OffsetTablesSize> tableBytes{};
    stream.Seek(static_cast<int32_t>(FixedPartSize));
    stream.Read(tableBytes.data(), static_cast<int32_t>(tableBytes.size()));
    TOffsets offsets{};
    for (size_t t = 0; t < OffsetTableCount; ++t)
        for (size_t e = 0; e < OffsetEntries; ++e)
            offsets[t][e] = io::Le32(tableBytes.data() + 4 * (t * OffsetEntries + e));
    ReadSongMessage(stream, io::Le16(fixed.data() + fp::MessageLength), song.SongMessage);

    song.PatternRows.fill(0);
    song.ClearPatternTable();

    for (int s = 0; s < 256; ++s) {
        std::array<uint8_t, SampleHeaderSize> header;
        const uint32_t offset = offsets[otSampleHeaders][static_cast<size_t>(s)];
        if (offset == 0 || !ReadRecord(stream, offset, header)) continue;
        StoreSampleHeader(header, stream, song, s, offsets[otSampleData][static_cast<size_t>(s)]);
    }

    // Instrument 0 is "no instrument" in every cell, so its record stays empty.
    for (int i = 1; i < 256; ++i) {
        std::array<uint8_t, InstrumentRecordSize> record;
        const uint32_t offset = offsets[otInstruments][static_cast<size_t>(i)];
        if (offset == 0 || !ReadRecord(stream, offset, record)) continue;
        StoreInstrument(record, song.InstrumentTable.Writable(static_cast<size_t>(i)));
    }

    for (int p = 0; p < MaxPatterns; ++p) {
        const uint32_t offset = offsets[otPatterns][static_cast<size_t>(p)];
        if (offset != 0 && !ReadPattern(stream, target, p, offset)) return false;
    }

    PassExtraBlocks(stream, offsets[otExtraBlocks]);

    for (int s = 0; s < 256; ++s) {
        const uint32_t offset = offsets[otSampleData][static_cast<size_t>(s)];
        if (offset != 0) ReadSampleData(stream, song, s, offset);
    }
    return IsPlayableSong(song, target.Globals);
}

}  // namespace zq
