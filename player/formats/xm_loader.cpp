// The XM loader: reads an Extended Module (the 0x0104 layout) strictly
// forward into the song model: header and order list, packed patterns,
// instruments with their envelopes, then each instrument's sample headers
// followed by its delta-coded 8- or 16-bit sample data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "player/effects/effect_codes.h"
#include "player/formats/loader_io.h"
#include "player/formats/loaders.h"
#include "player/formats/pattern_reader.h"

namespace zq {
namespace {

constexpr int32_t FileHeadBytes = 60;
constexpr int32_t SongHeaderBytes = 276;  // always taken as this long, whatever the file says
constexpr int32_t PatternHeaderBytes = 9;
constexpr int32_t InstrumentHeadBytes = 29;
constexpr int32_t InstrumentBodyBytes = 214;
constexpr int32_t SampleHeaderBytes = 40;
constexpr int32_t NameBytes = 22;

// Song header, counted from the start of the file (the song header proper
// begins at FileHeadBytes).
constexpr size_t HdrTitle = 17;
constexpr size_t TitleBytes = 20;
constexpr size_t HdrSongLength = 64;
constexpr size_t HdrRestart = 66;
constexpr size_t HdrChannels = 68;
constexpr size_t HdrPatterns = 70;
constexpr size_t HdrInstruments = 72;
constexpr size_t HdrFlags = 74;
constexpr size_t HdrSpeed = 76;
constexpr size_t HdrTempo = 78;
constexpr size_t HdrOrders = 80;
constexpr uint16_t FlagLinearSlides = 0x01;

// Pattern header.
constexpr size_t PatRows = 5;
constexpr size_t PatPackedSize = 7;

// Instrument head (its size comes first) and the body that follows it when
// the instrument has samples.
constexpr size_t InsName = 4;
constexpr size_t InsSampleCount = 27;
constexpr size_t BodySampleHeaderSize = 0;
constexpr size_t BodySampleNumbers = 4;
constexpr size_t BodyVolPoints = 100;
constexpr size_t BodyPanPoints = 148;
constexpr size_t PointBytes = 4;  // tick and value, 16 bits each
constexpr size_t PointTick = 0;
constexpr size_t PointValue = 2;
constexpr size_t BodyVolPointCount = 196;
constexpr size_t BodyPanPointCount = 197;
constexpr size_t BodyVolSustain = 198;
constexpr size_t BodyVolLoopStart = 199;
constexpr size_t BodyVolLoopEnd = 200;
constexpr size_t BodyPanSustain = 201;
constexpr size_t BodyPanLoopStart = 202;
constexpr size_t BodyPanLoopEnd = 203;
constexpr size_t BodyVolType = 204;
constexpr size_t BodyPanType = 205;
constexpr size_t BodyFadeOut = 210;
// Envelope type bits.
constexpr int EnvOnBit = 0;
constexpr int EnvSustainBit = 1;
constexpr int EnvLoopBit = 2;

// Sample header.
constexpr size_t SmpLength = 0;
constexpr size_t SmpLoopStart = 4;
constexpr size_t SmpLoopLength = 8;
constexpr size_t SmpVolume = 12;
constexpr size_t SmpFinetune = 13;
constexpr size_t SmpType = 14;
constexpr size_t SmpPanning = 15;
constexpr size_t SmpRelativeNote = 16;
constexpr size_t SmpName = 18;

// Instrument defaults the format has no field for.
constexpr uint8_t FullSampleGlobalVolume = 64;
constexpr uint8_t FilterOff = 255;
constexpr uint8_t NoteMapKeep = 255;

constexpr uint32_t MaxXmChannels = 64;
constexpr uint32_t MaxXmInstruments = 256;
constexpr uint32_t MaxSamplesPerInstrument = 255;
// The running sample index may not pass this, although only the first
// MaxSamples records fit the table.
constexpr uint32_t MaxRunningSample = 4095;
constexpr size_t XmEnvelopePoints = 12;
constexpr int XmNotes = 96;
constexpr uint8_t XmKeyOff = 97;
constexpr int XmNoteShift = 12;  // XM note 1 is one octave above the model's lowest C
constexpr int8_t XmPanEnvCentre = 32;
constexpr int32_t XmPanCentre = 128;

// Cell mask bits of a packed pattern cell (bit 7 marks the byte as a mask).
constexpr uint8_t CellPacked = 0x80;
constexpr uint8_t CellNote = 0x01;
constexpr uint8_t CellInstrument = 0x02;
constexpr uint8_t CellVolume = 0x04;
constexpr uint8_t CellEffect = 0x08;
constexpr uint8_t CellParam = 0x10;

// Sample type byte.
constexpr uint8_t SampleLoopBits = 0x03;
constexpr uint8_t Sample16BitFlag = 0x10;

// XM effect type (index) → internal code. fxNone here means the command has no
// meaning for the player: it vanishes together with its parameter.
constexpr std::array<TEffectCode, 36> XmEffectCodes = {
    fxArpeggio,           // 0
    fxPortaUp,            // 1
    fxPortaDown,          // 2
    fxTonePorta,          // 3
    fxVibrato,            // 4
    fxTonePortaVolSlide,  // 5
    fxVibratoVolSlide,    // 6
    fxTremolo,            // 7
    fxSetPanning,         // 8
    fxSampleOffset,       // 9
    fxVolumeSlide,        // A
    fxPositionJump,       // B
    fxSetVolume,          // C
    fxPatternBreak,       // D
    fxExtended,           // E
    fxSetSpeed,           // F
    fxSetGlobalVolume,    // G
    fxGlobalVolSlide,     // H
    fxNone,               // I
    fxNone,               // J
    fxKeyOff,             // K
    fxSetEnvelopePos,     // L
    fxNone,               // M
    fxNone,               // N
    fxNone,               // O
    fxPanningSlide,       // P
    fxNone,               // Q
    fxRetrigVolume,       // R
    fxNone,               // S
    fxTremor,             // T
    fxNone,               // U
    fxNone,               // V
    fxNone,               // W
    fxExtraFinePorta,     // X
    fxNone,               // Y
    fxFilter,             // Z
};

void ConvertEffect(uint8_t type, uint8_t param, uint8_t& code, uint8_t& outParam) {
    code = type < XmEffectCodes.size() ? XmEffectCodes[type] : TEffectCode{fxNone};
    // Arpeggio with 0 is the empty effect column of an XM cell.
    if (code == fxArpeggio && param == 0) code = fxNone;
    outParam = code == fxNone ? uint8_t{0} : param;
}

uint8_t ConvertNote(uint8_t note) {
    if (note >= 1 && note <= XmNotes) return static_cast<uint8_t>(note + XmNoteShift);
    if (note == XmKeyOff) return static_cast<uint8_t>(NoteOff);
    return static_cast<uint8_t>(NoteNone);
}

// Cells follow each other row by row, channel by channel. Past the end of the
// bytes the file delivered cells read as empty, instead of picking up whatever
// an earlier pattern left behind.
void DecodeCell(TPatternReader& in, TTrack& track, size_t row) {
    uint8_t b = in.Byte();
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
    if ((b & CellPacked) == 0) {
        note = b;
        instrument = in.Byte();
        volume = in.Byte();
        effect = in.Byte();
        param = in.Byte();
    } else {
        if (b & CellNote) note = in.Byte();
        if (b & CellInstrument) instrument = in.Byte();
        if (b & CellVolume) volume = in.Byte();
        if (b & CellEffect) effect = in.Byte();
        if (b & CellParam) param = in.Byte();
    }
    const uint8_t converted = ConvertNote(note);
    track.NoteColumn[row] = converted;
    track.RawNoteColumn[row] = converted;
    track.InstrumentColumn[row] = instrument;
    track.VolumeColumn[row] = volume;
    ConvertEffect(effect, param, track.EffectColumn[row], track.ParamColumn[row]);
}

bool LoadPatterns(TDatenStream& stream, TLoadTarget& t, uint32_t patternCount) {
    // A short read at the end of the file keeps the previous header's bytes.
    std::array<uint8_t, PatternHeaderBytes> head{};
    const int channels = t.Globals.ChannelCount;
    for (uint32_t p = 0; p < patternCount; ++p) {
        stream.Read(head.data(), PatternHeaderBytes);
        const uint32_t rows = io::Le16(head.data() + PatRows);
        const uint32_t packedSize = io::Le16(head.data() + PatPackedSize);
        if (rows == 0 || rows > static_cast<uint32_t>(MaxRows)) return false;
        if (p >= static_cast<uint32_t>(MaxPatterns)) {
            // No room in the table: pass the data over so the instruments line up.
            io::Skip(stream, packedSize);
            continue;
        }
        t.Song.PatternRows[p] = static_cast<uint16_t>(rows);
        const bool hasData = packedSize > 0 && io::Remaining(stream) > 0;

        const auto tracks = t.Song.CreateTracks(static_cast<int>(p), channels);
        if (hasData) {
            TPatternReader in(stream, packedSize);
            for (uint32_t r = 0; r < rows; ++r)
                for (int i = 0; i < channels; ++i) DecodeCell(in, *tracks[static_cast<size_t>(i)], r);
            // The next pattern header follows the stated data, however much of it the cells used.
            in.SkipRest();
        }
        t.Song.TrimTracks(static_cast<int>(p));
    }
    return true;
}

void ReadEnvelopes(TInstrument& ins, const uint8_t* body) {
    for (size_t n = 0; n < XmEnvelopePoints; ++n) {
        const uint8_t* v = body + BodyVolPoints + PointBytes * n;
        const uint8_t* q = body + BodyPanPoints + PointBytes * n;
        ins.VolEnvTick[n] = v[PointTick];
        ins.VolEnvValue[n] = v[PointValue];
        ins.PanEnvTick[n] = io::Le16(q + PointTick);
        ins.PanEnvValue[n] = static_cast<int8_t>(static_cast<uint8_t>(q[PointValue] - XmPanEnvCentre));
    }
    // The file has room for 12 points; a larger count would walk into
    // points the file never gave.
    ins.VolPointCount = std::min<uint8_t>(body[BodyVolPointCount], XmEnvelopePoints);
    ins.PanPointCount = std::min<uint8_t>(body[BodyPanPointCount], XmEnvelopePoints);
    ins.VolSustainPoint = body[BodyVolSustain];
    ins.VolLoopStart = body[BodyVolLoopStart];
    ins.VolLoopEnd = body[BodyVolLoopEnd];
    ins.PanSustainPoint = body[BodyPanSustain];
    ins.PanLoopStart = body[BodyPanLoopStart];
    ins.PanLoopEnd = body[BodyPanLoopEnd];
    auto bit = [](uint8_t type, int index) { return static_cast<uint8_t>((type >> index) & 1); };
    ins.VolEnvOn = bit(body[BodyVolType], EnvOnBit);
    ins.VolSustainOn = bit(body[BodyVolType], EnvSustainBit);
    ins.VolLoopOn = bit(body[BodyVolType], EnvLoopBit);
    ins.PanEnvOn = bit(body[BodyPanType], EnvOnBit);
    ins.PanSustainOn = bit(body[BodyPanType], EnvSustainBit);
    ins.PanLoopOn = bit(body[BodyPanType], EnvLoopBit);
    ins.FadeOut = io::Le16(body + BodyFadeOut);
}

// What the data step needs to know of a sample header.
struct TPendingSample {
    uint32_t Stated = 0;  // length in bytes as the file states it
    uint32_t LoopStart = 0;
    uint64_t LoopEnd = 0;  // loop start + loop length, in bytes, not yet lowered
    uint8_t LoopKind = LoopNone;
    bool SixteenBit = false;
};

// Length and loop points once the number of frames is known. A loop that
// does not lie inside the frames is switched off.
void FitLoop(TSample& smp, const TPendingSample& info, uint32_t frames, uint32_t unit) {
    smp.Length = frames;
    smp.LoopType = info.LoopKind;
    smp.LoopStart = info.LoopStart / unit;
    smp.LoopEnd =
        info.LoopKind == LoopNone ? frames : static_cast<uint32_t>(std::min<uint64_t>(info.LoopEnd / unit, frames));
    if (smp.LoopStart >= smp.LoopEnd) smp.LoopType = LoopNone;
    smp.LoopStart = std::min(smp.LoopStart, smp.LoopEnd);
}

void ReadSampleHeader(TSample& smp, const uint8_t* h, TPendingSample& info) {
    info.Stated = io::Le32(h + SmpLength);
    info.LoopStart = io::Le32(h + SmpLoopStart);
    info.LoopEnd = static_cast<uint64_t>(info.LoopStart) + io::Le32(h + SmpLoopLength);
    const uint8_t type = h[SmpType];
    const uint8_t kind = type & SampleLoopBits;
    info.LoopKind = kind == 0 ? LoopNone : kind == 1 ? LoopForward : LoopPingPong;
    info.SixteenBit = (type & Sample16BitFlag) != 0;

    smp.SampleGlobalVolume = FullSampleGlobalVolume;
    FitLoop(smp, info, std::min(info.Stated, MaxSampleFrames), 1);
    smp.DefaultVolume = h[SmpVolume];
    smp.Finetune = static_cast<int8_t>(h[SmpFinetune]);
    smp.Is16Bit = info.SixteenBit ? 1 : 0;
    smp.DefaultPan = static_cast<int32_t>(h[SmpPanning]) - XmPanCentre;
    smp.RelativeNote = static_cast<int8_t>(h[SmpRelativeNote]);
    smp.SampleName.clear();
    io::AppendAll(smp.SampleName, h + SmpName, NameBytes);
    smp.SustainType = LoopNone;
    smp.SampleFileName.clear();
}

// Reads one sample's data into its frame store. Nothing beyond what the file
// still holds is allocated or read; a cut-off sample keeps the frames it got.
void ReadSampleData(TDatenStream& stream, TSong& song, uint16_t index, const TPendingSample& info) {
    TSample& smp = song.SampleTable[index];
    uint32_t bytes = std::min(info.Stated, MaxSampleFrames);
    if (info.SixteenBit && info.Stated / 2 < MaxSampleFrames) bytes = info.Stated;
    bytes = io::CapToStream(stream, bytes);
    const uint32_t frames = info.SixteenBit ? bytes / 2 : bytes;
    if (frames == 0) {
        ReserveSampleData(song, index, 2);
        FitLoop(smp, info, 0, 1);
        io::Skip(stream, info.Stated);
        return;
    }
    ReserveSampleData(song, index, static_cast<int32_t>(frames + 1));
    stream.Read(smp.SampleData, static_cast<int32_t>(bytes));
    io::Skip(stream, static_cast<int64_t>(info.Stated) - bytes);
    if (info.SixteenBit) {
        io::ConvertFrames16(smp.SampleData, frames, true, true);
        FitLoop(smp, info, frames, 2);
    } else {
        io::Undelta8(reinterpret_cast<uint8_t*>(smp.SampleData), frames);
        io::WidenSigned8(smp.SampleData, frames);
        FitLoop(smp, info, frames, 1);
    }
}

bool LoadInstruments(TDatenStream& stream, TLoadTarget& t, uint32_t instrumentCount) {
    TSong& song = t.Song;
    t.Globals.SampleCount = 0;
    // Short reads at the end of the file keep the previous bytes.
    std::array<uint8_t, InstrumentHeadBytes> head{};
    std::array<uint8_t, InstrumentBodyBytes> body{};
    std::array<uint8_t, SampleHeaderBytes> sampleHead{};
    std::array<TPendingSample, MaxSamplesPerInstrument> pending{};
    uint32_t s = 0;  // running sample index across all instruments

    for (uint32_t k = 1; k <= instrumentCount; ++k) {
        song.ResetInstrument(static_cast<int>(k));
        TInstrument& ins = song.InstrumentTable.Writable(k);
        ins.NoteMap.fill(NoteMapKeep);
        ins.SampleMap.fill(static_cast<uint8_t>(k));

        stream.Read(head.data(), InstrumentHeadBytes);
        ins.NewNoteAction = 0;
        ins.DuplicateCheckType = 0;
        ins.DuplicateCheckAction = 0;
        ins.FilterCutoff = FilterOff;
        ins.FilterResonance = FilterOff;
        ins.InstrumentName.clear();
        ins.InstrumentFileName.clear();
        io::AppendAll(ins.InstrumentName, head.data() + InsName, NameBytes);
        int64_t remainder = static_cast<int64_t>(io::Le32(head.data())) - InstrumentHeadBytes;
        const uint32_t sampleCount = io::Le16(head.data() + InsSampleCount);
        if (sampleCount > MaxSamplesPerInstrument) return false;
        if (sampleCount == 0) {
            if (remainder > 0) io::Skip(stream, remainder);
            continue;
        }

        stream.Read(body.data(), InstrumentBodyBytes);
        remainder -= InstrumentBodyBytes;
        if (remainder > 0) io::Skip(stream, remainder);
        const uint32_t sampleHeaderSize = io::Le32(body.data() + BodySampleHeaderSize);

        for (int i = 0; i < XmNotes; ++i)
            ins.NoteMap[static_cast<size_t>(XmNoteShift + i)] = static_cast<uint8_t>(XmNoteShift + i + 1);
        std::fill(ins.SampleMap.begin() + XmNotes, ins.SampleMap.end(), static_cast<uint8_t>(k));
        for (int j = 0; j < XmNotes; ++j)
            ins.SampleMap[static_cast<size_t>(XmNoteShift + j)] =
                static_cast<uint8_t>((s + body[BodySampleNumbers + static_cast<size_t>(j)]) & 0xFF);
        ReadEnvelopes(ins, body.data());
        ins.Present = 1;

        const uint32_t first = s;
        for (uint32_t i = 0; i < sampleCount; ++i) {
            stream.Read(sampleHead.data(), SampleHeaderBytes);
            // Only forward: a stated header size below 40 does not move back.
            if (sampleHeaderSize > static_cast<uint32_t>(SampleHeaderBytes))
                io::Skip(stream, sampleHeaderSize - SampleHeaderBytes);
            TPendingSample& info = pending[i];
            info = TPendingSample{};
            if (s < static_cast<uint32_t>(MaxSamples)) {
                ReadSampleHeader(song.SampleTable[s], sampleHead.data(), info);
                t.Globals.SampleCount = static_cast<uint16_t>(s + 1);
            } else {
                // No record left: only the data's size matters, to pass it over.
                info.Stated = io::Le32(sampleHead.data() + SmpLength);
            }
            ++s;
            if (s > MaxRunningSample) return false;
        }

        for (uint32_t i = 0; i < sampleCount; ++i) {
            const uint32_t index = first + i;
            if (index < static_cast<uint32_t>(MaxSamples))
                ReadSampleData(stream, song, static_cast<uint16_t>(index), pending[i]);
            else
                io::Skip(stream, pending[i].Stated);
        }
    }
    return true;
}

}  // namespace

bool LoadXm(TDatenStream& stream, TLoadTarget& target) {
    TSong& song = target.Song;
    TSongGlobals& g = target.Globals;

    for (int i = 0; i < MaxSamples; ++i) {
        song.ResetSample(i);
        song.SampleTable[static_cast<size_t>(i)].IsDelta = 0;
    }

    std::array<uint8_t, FileHeadBytes + SongHeaderBytes> h{};
    stream.Seek(0);
    stream.Read(h.data(), FileHeadBytes);
    stream.Read(h.data() + FileHeadBytes, SongHeaderBytes);

    song.SongTitle.clear();
    io::AppendNonZero(song.SongTitle, h.data() + HdrTitle, TitleBytes);
    song.SongMessage.clear();

    const uint32_t songLength = io::Le16(h.data() + HdrSongLength);
    const uint32_t channels = io::Le16(h.data() + HdrChannels);
    const uint32_t patternCount = io::Le16(h.data() + HdrPatterns);
    const uint32_t instrumentCount = io::Le16(h.data() + HdrInstruments);
    g.OrderCount = io::OrderCountFromLength(songLength);
    g.RestartPosition = h[HdrRestart];
    g.ChannelCount = static_cast<uint8_t>(channels);
    song.LinearSlides = (h[HdrFlags] & FlagLinearSlides) ? 1 : 0;
    g.Speed = h[HdrSpeed];
    g.Tempo = h[HdrTempo];
    if (channels > MaxXmChannels || instrumentCount > MaxXmInstruments) return false;
    for (uint32_t i = 0; i < channels; ++i) target.Channels[i].DefaultPanning = 0;

    const uint8_t* orders = h.data() + HdrOrders;
    for (int i = 0; i < MaxOrders; ++i) {
        const uint8_t v = orders[i];
        if (v == OrderEnd && i > 0) {
            g.OrderCount = static_cast<uint8_t>(i);
            break;
        }
        song.OrderList[static_cast<size_t>(i)] = v == OrderEnd ? OrderSkip : v;
    }

    // Counts the file cannot hold the headers for are damage, not a song:
    // every pattern has its 9-byte header, every instrument its first 29 bytes.
    constexpr uint64_t songEnd = FileHeadBytes + SongHeaderBytes;
    if (!io::Holds(stream, songEnd + uint64_t{PatternHeaderBytes} * patternCount)) return false;
    stream.Seek(songEnd);
    if (!LoadPatterns(stream, target, patternCount)) return false;
    const auto patternsEnd = static_cast<uint64_t>(stream.GetPosition());
    if (!io::Holds(stream, patternsEnd + uint64_t{InstrumentHeadBytes} * instrumentCount)) return false;
    if (!LoadInstruments(stream, target, instrumentCount)) return false;
    return IsPlayableSong(song, g);
}

}  // namespace zq
