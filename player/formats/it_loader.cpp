// The IT loader: reads an Impulse Tracker module into the song model. Header,
// sample headers, instruments and patterns are reached through the offset
// tables that follow the header; sample data may be stored plain or compressed.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "player/channels/pitch.h"
#include "player/effects/effect_codes.h"
#include "player/formats/it_sample_decoder.h"
#include "player/formats/loader_io.h"
#include "player/formats/loaders.h"
#include "player/formats/pattern_reader.h"

namespace zq {
namespace {

constexpr int ItChannels = 64;

// Highest record numbers the tables take (samples and instruments count from 1).
constexpr uint32_t MaxItSamples = MaxSamples - 1;
constexpr uint32_t MaxItInstruments = MaxInstruments - 1;
constexpr uint32_t MaxItPatterns = MaxPatterns;

// File header.
constexpr int HeaderSize = 0xC0;
constexpr int HdrSongName = 0x04;
constexpr int SongNameSize = 26;
constexpr int HdrOrderCount = 0x20;
constexpr int HdrInstrumentCount = 0x22;
constexpr int HdrSampleCount = 0x24;
constexpr int HdrPatternCount = 0x26;
constexpr int HdrTrackerVersion = 0x28;
constexpr int HdrFlags = 0x2C;
constexpr int HdrSpecial = 0x2E;
constexpr int HdrGlobalVolume = 0x30;
constexpr int HdrMixingVolume = 0x31;
constexpr int HdrSpeed = 0x32;
constexpr int HdrTempo = 0x33;
constexpr int HdrMessageLength = 0x36;
constexpr int HdrMessageOffset = 0x38;
constexpr int HdrChannelPan = 0x40;
constexpr int HdrChannelVolume = 0x80;

constexpr uint16_t FlagStereo = 0x01;
constexpr uint16_t FlagInstrumentMode = 0x04;
constexpr uint16_t FlagLinearSlides = 0x08;
constexpr uint16_t SpecialMessage = 0x01;
constexpr char MessageLineEnd = '\r';

// The tracker versions from which the format grew new features.
constexpr uint16_t VersionNewInstruments = 0x200;  // also the sample conversion flags
constexpr uint16_t VersionCompression = 0x214;

// Channel pan bytes.
constexpr uint8_t ChannelPanRight = 64;
constexpr uint8_t ChannelPanDisabled = 127;
constexpr int32_t DisabledChannelPanning = 9;

// Order bytes from this value on are markers (skip, end).
constexpr uint8_t FirstOrderMarker = 250;

// Sample header.
constexpr int SampleHeaderSize = 80;
constexpr int SmpGlobalVolume = 0x11;
constexpr int SmpFlags = 0x12;
constexpr int SmpDefaultVolume = 0x13;
constexpr int SmpName = 0x14;
constexpr int SmpNameSize = 26;
constexpr int SmpConvert = 0x2E;
constexpr int SmpDefaultPan = 0x2F;
constexpr int SmpLength = 0x30;
constexpr int SmpLoopBegin = 0x34;
constexpr int SmpLoopEnd = 0x38;
constexpr int SmpC5Speed = 0x3C;
constexpr int SmpSustainBegin = 0x40;
constexpr int SmpSustainEnd = 0x44;
constexpr int SmpDataOffset = 0x48;

constexpr uint8_t SmpFlag16Bit = 0x02;
constexpr uint8_t SmpFlagCompressed = 0x08;
constexpr uint8_t SmpFlagLoop = 0x10;
constexpr uint8_t SmpFlagSustain = 0x20;
constexpr uint8_t SmpFlagPingPong = 0x40;
constexpr uint8_t SmpFlagPingPongSustain = 0x80;
constexpr uint8_t ConvertSigned = 0x01;
constexpr uint8_t ConvertDelta = 0x04;
constexpr uint8_t SamplePanRight = 64;

// Samples this short hold nothing worth playing and get no sample-mode instrument.
constexpr uint32_t MinPlayedLength = 2;

// Instruments, both formats.
constexpr int NewInstrumentSize = 547;
constexpr int OldInstrumentSize = 554;
constexpr int InsKeyboard = 0x40;
constexpr int KeyboardPairs = 120;
constexpr uint8_t KeyboardNoteLimit = 128;
constexpr uint8_t KeyboardNoteCut = 254;
constexpr uint8_t KeyboardNoteOff = 255;
constexpr uint8_t NoteMapUnchanged = 255;

constexpr int InsNewNoteAction = 0x11;
constexpr int InsDuplicateCheckType = 0x12;
constexpr int InsDuplicateCheckAction = 0x13;
constexpr int InsFadeOut = 0x14;
constexpr int InsSampleCount = 0x1E;
constexpr int InsFilterCutoff = 0x3A;
constexpr int InsFilterResonance = 0x3B;
constexpr int InsVolumeEnvelope = 0x130;
constexpr int InsPanningEnvelope = 0x182;
// IT fades a released note from 1024 down by the instrument's fade-out
// value on every tick (from 512 for instruments of the old format); on the
// player's 65536 fade scale each unit of the value is therefore 64 (128).
constexpr int64_t NewFadeOutScale = 65536 / 1024;

constexpr int OldInsFlags = 0x11;
constexpr int OldInsLoopBegin = 0x12;
constexpr int OldInsLoopEnd = 0x13;
constexpr int OldInsSustainBegin = 0x14;
constexpr int OldInsFadeOut = 0x18;
constexpr int OldInsNewNoteAction = 0x1A;
constexpr int OldInsDuplicateCheck = 0x1B;
constexpr int OldInsNodes = 0x1F8;
constexpr uint8_t OldNodeEnd = 0xFF;
constexpr int64_t OldFadeOutScale = 65536 / 512;
constexpr uint8_t NoFilter = 255;

// Envelope block: flags, node count, loop begin/end, sustain begin/end, then
// 25 nodes of (value, 16-bit tick).
constexpr int EnvFlags = 0;
constexpr int EnvNodeCount = 1;
constexpr int EnvLoopBegin = 2;
constexpr int EnvLoopEnd = 3;
constexpr int EnvSustainBegin = 4;
constexpr int EnvNodes = 6;
constexpr int EnvNodeSize = 3;
constexpr int ItEnvelopeNodes = 25;
constexpr uint8_t EnvFlagOn = 0x01;
constexpr uint8_t EnvFlagLoop = 0x02;
constexpr uint8_t EnvFlagSustain = 0x04;

// Packed patterns.
constexpr int PatternHeaderSize = 8;
constexpr int PatRows = 2;
constexpr uint8_t PackNewMask = 0x80;
constexpr uint8_t MaskNote = 0x01;
constexpr uint8_t MaskInstrument = 0x02;
constexpr uint8_t MaskVolume = 0x04;
constexpr uint8_t MaskCommand = 0x08;
constexpr uint8_t MaskLastNote = 0x10;
constexpr uint8_t MaskLastInstrument = 0x20;
constexpr uint8_t MaskLastVolume = 0x40;
constexpr uint8_t MaskLastCommand = 0x80;
constexpr uint8_t ItNoteCount = 120;
constexpr uint8_t ItNoteOff = 255;
constexpr uint8_t ItNoteCut = 254;
constexpr uint8_t ItInstrumentLimit = 100;
constexpr uint8_t ItVolumeLimit = 213;
constexpr uint8_t VolumeColumnBias = 0x10;
constexpr uint8_t ItCommandLimit = 213;

struct TItHeader {
    uint16_t OrderCount = 0;
    uint16_t InstrumentCount = 0;
    uint16_t SampleCount = 0;
    uint16_t PatternCount = 0;
    uint16_t Version = 0;
    uint16_t Flags = 0;

    // Bytes of the header and of the order and offset tables after it.
    uint64_t TablesEnd() const {
        const uint64_t instruments = (Flags & FlagInstrumentMode) ? InstrumentCount : 0;
        return uint64_t{HeaderSize} + OrderCount + 4 * (instruments + SampleCount + PatternCount);
    }
};

// Offsets of the records the tables take; those beyond are read past and dropped.
struct TItOffsets {
    std::array<uint32_t, MaxItInstruments + 1> Instrument{};  // index = instrument number
    std::array<uint32_t, MaxItSamples + 1> Sample{};          // index = sample number
    std::array<uint32_t, MaxItPatterns> Pattern{};
    uint32_t Instruments = 0;
    uint32_t Samples = 0;
    uint32_t Patterns = 0;
};

// Reads count 32-bit offsets; the first `keep` go to table[first ..].
template <size_t N>
uint32_t ReadOffsets(TDatenStream& stream, uint32_t count, std::array<uint32_t, N>& table, size_t first) {
    const uint32_t keep = std::min<uint32_t>(count, static_cast<uint32_t>(N - first));
    for (uint32_t i = 0; i < keep; ++i) {
        uint8_t b[4] = {};
        stream.Read(b, 4);
        table[first + i] = io::Le32(b);
    }
    // The offsets beyond the table are passed over (a damaged count may state 65,535).
    io::Skip(stream, int64_t{4} * (count - keep));
    return keep;
}

// The sample initialisation all loaders share, for every record this loader may
// write. The load driver resets records 0..255 only, so the last one starts from
// a full reset here.
void InitSamples(TSong& song) {
    song.ResetSample(MaxItSamples);
    InitSamplesForLoading(song, MaxItSamples + 1, 0);
}

int32_t ChannelPanning(uint8_t byte) {
    const uint8_t v = byte & 0x7F;
    if (v < ChannelPanRight) return v * 4 - 127;
    if (v == ChannelPanRight) return 127;
    if (v == ChannelPanDisabled) return DisabledChannelPanning;
    return v;  // surround (100) and the unused values pass through
}

void ReadOrders(TDatenStream& stream, uint16_t count, TLoadTarget& t) {
    t.Song.OrderList.fill(OrderEnd);
    int lastPattern = -1;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = OrderEnd;
        if (stream.Read(&b, 1) < 1) b = OrderEnd;
        if (i < MaxOrders && b < FirstOrderMarker) {
            t.Song.OrderList[i] = b;
            lastPattern = static_cast<int>(i);
        }
    }
    t.Globals.OrderCount = io::OrderCountFromLength(static_cast<uint32_t>(lastPattern + 1));
}

// Flags and loop kinds of one sample header; later loop bits win.
void ApplySampleFlags(TSample& s, uint8_t flags, uint16_t version) {
    s.Is16Bit = (flags & SmpFlag16Bit) != 0;
    if (version >= VersionCompression) s.IsCompressed = (flags & SmpFlagCompressed) != 0;
    if (flags & SmpFlagLoop) s.LoopType = LoopForward;
    if (flags & SmpFlagSustain) s.LoopType = s.SustainType = LoopForward;
    if (flags & SmpFlagPingPong) s.LoopType = LoopPingPong;
    if (flags & SmpFlagPingPongSustain) s.LoopType = s.SustainType = LoopPingPong;
}

// Keeps both loops inside the sample; a loop without frames is no loop.
void SettleLoops(TSample& s) {
    if (s.LoopType == LoopNone) {
        s.LoopStart = 0;
        s.LoopEnd = s.Length;
    }
    if (s.SustainType == LoopNone) {
        s.SustainStart = 0;
        s.SustainEnd = s.Length;
    }
    s.LoopEnd = std::min(s.LoopEnd, s.Length);
    s.SustainEnd = std::min(s.SustainEnd, s.Length);
    if (s.LoopType != LoopNone && s.LoopStart >= s.LoopEnd) {
        s.LoopType = LoopNone;
        s.LoopStart = std::min(s.LoopStart, s.Length);
        s.LoopEnd = s.Length;
    }
    if (s.SustainType != LoopNone && s.SustainStart >= s.SustainEnd) {
        s.SustainType = LoopNone;
        s.SustainStart = std::min(s.SustainStart, s.Length);
        s.SustainEnd = s.Length;
    }
}

// Reads one sample header into s and returns the offset of its data.
uint32_t ReadSampleHeader(TDatenStream& stream, uint32_t offset, uint16_t version, TSample& s) {
    s.IsCompressed = s.IsSigned = s.IsDelta = 0;
    std::array<uint8_t, SampleHeaderSize> h{};
    if (io::SeekTo(stream, offset)) stream.Read(h.data(), SampleHeaderSize);
    s.SampleGlobalVolume = static_cast<int8_t>(h[SmpGlobalVolume]);
    s.DefaultVolume = h[SmpDefaultVolume];
    io::AppendNonZero(s.SampleName, h.data() + SmpName, SmpNameSize);
    if (version >= VersionNewInstruments) {
        s.IsSigned = (h[SmpConvert] & ConvertSigned) != 0;
        s.IsDelta = (h[SmpConvert] & ConvertDelta) != 0;
    }
    const uint8_t pan = h[SmpDefaultPan] & 0x7F;
    s.DefaultPan = pan == SamplePanRight ? 128 : pan * 4 - 128;
    s.Length = io::Le32(&h[SmpLength]);
    s.LoopStart = io::Le32(&h[SmpLoopBegin]);
    s.LoopEnd = io::Le32(&h[SmpLoopEnd]);
    s.C5Speed = io::Le32(&h[SmpC5Speed]);
    s.SustainStart = io::Le32(&h[SmpSustainBegin]);
    s.SustainEnd = io::Le32(&h[SmpSustainEnd]);
    ApplySampleFlags(s, h[SmpFlags], version);
    C5SpeedToTuning(s);
    return io::Le32(&h[SmpDataOffset]);
}

// The most frames the data at the stream's position can hold. Plain data are
// bounded by their bytes; packed data spend at least one bit per frame.
uint32_t DeliverableFrames(TDatenStream& stream, const TSample& s) {
    const uint64_t bytes = io::Remaining(stream);
    if (s.IsCompressed) return static_cast<uint32_t>(std::min<uint64_t>(bytes * 8, MaxPlayableFrames));
    const uint64_t frames = s.Is16Bit ? bytes / 2 : bytes;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, MaxPlayableFrames));
}

// Reads the frames of sample k; gives it the sample-mode instrument when it has any.
void ReadSampleData(TDatenStream& stream, uint32_t dataOffset, uint16_t k, TLoadTarget& t) {
    TSample& s = t.Song.SampleTable[k];
    TInstrument& ins = t.Song.InstrumentTable.Writable(k);
    const bool reachable = io::SeekTo(stream, dataOffset);
    if (s.Length > MinPlayedLength) {
        // A stated length is only believed as far as the file can back it up.
        s.Length = reachable ? std::min(s.Length, DeliverableFrames(stream, s)) : 0;
    }
    if (s.Length <= MinPlayedLength) {
        ins.Present = 0;
        ReserveSampleData(t.Song, k, 2);
        s.LoopStart = s.LoopEnd = 0;
        s.LoopType = LoopNone;
        s.SustainEnd = std::min(s.SustainEnd, s.Length);
        if (s.SustainStart >= s.SustainEnd) s.SustainType = LoopNone;
        return;
    }
    ins.VolEnvOn = ins.PanEnvOn = 0;
    ins.Present = 1;
    ins.FadeOut = 0;
    ReserveSampleData(t.Song, k, static_cast<int32_t>(s.Length + 1));
    uint16_t* frames = s.SampleData;
    if (s.IsCompressed) {
        DecodeItSample(stream, frames, s.Length, s.Is16Bit != 0, s.IsDelta != 0);
    } else if (s.Is16Bit) {
        const int32_t got = std::max(0, stream.Read(frames, static_cast<int32_t>(s.Length * 2)));
        const auto whole = static_cast<size_t>(got / 2);
        io::ConvertFrames16(frames, whole, true, false);
        std::fill(frames + whole, frames + s.Length, SilentFrame);
    } else {
        const int32_t got = std::max(0, stream.Read(frames, static_cast<int32_t>(s.Length)));
        io::WidenSigned8(frames, static_cast<size_t>(got));
        std::fill(frames + got, frames + s.Length, SilentFrame);
    }
    SettleLoops(s);
}

void ClearEnvelopes(TInstrument& ins) {
    ins.VolEnvTick.fill(0);
    ins.VolEnvValue.fill(0);
    ins.PanEnvTick.fill(0);
    ins.PanEnvValue.fill(0);
}

void ReadKeyboard(const uint8_t* keyboard, TInstrument& ins) {
    std::iota(ins.NoteMap.begin(), ins.NoteMap.end(), uint8_t{0});
    ins.SampleMap.fill(0);
    for (int i = 0; i < KeyboardPairs; ++i) {
        const uint8_t n = keyboard[2 * i];
        uint8_t mapped = NoteMapUnchanged;
        if (n < KeyboardNoteLimit) mapped = static_cast<uint8_t>(n + 1);
        if (n == KeyboardNoteCut || n == KeyboardNoteOff) mapped = n;
        ins.NoteMap[static_cast<size_t>(i)] = mapped;
        ins.SampleMap[static_cast<size_t>(i)] = keyboard[2 * i + 1];
    }
}

uint8_t NodeCount(uint8_t stated) { return std::min<uint8_t>(stated, ItEnvelopeNodes); }

void ReadNewInstrument(const uint8_t* r, TInstrument& ins) {
    ins.NewNoteAction = r[InsNewNoteAction];
    ins.DuplicateCheckType = r[InsDuplicateCheckType];
    ins.DuplicateCheckAction = r[InsDuplicateCheckAction];
    ins.FadeOut = static_cast<int64_t>(io::Le16(r + InsFadeOut)) * NewFadeOutScale;
    ins.InstSampleCount = r[InsSampleCount];
    ins.FilterCutoff = r[InsFilterCutoff];
    ins.FilterResonance = r[InsFilterResonance];

    const uint8_t* vol = r + InsVolumeEnvelope;
    ins.VolEnvOn = (vol[EnvFlags] & EnvFlagOn) != 0;
    ins.VolLoopOn = (vol[EnvFlags] & EnvFlagLoop) != 0;
    ins.VolSustainOn = (vol[EnvFlags] & EnvFlagSustain) != 0;
    ins.VolLoopStart = vol[EnvLoopBegin];
    ins.VolLoopEnd = vol[EnvLoopEnd];
    ins.VolSustainPoint = vol[EnvSustainBegin];
    if (ins.VolEnvOn) {
        ins.VolPointCount = NodeCount(vol[EnvNodeCount]);
        for (size_t j = 0; j < ins.VolPointCount; ++j) {
            const uint8_t* node = vol + EnvNodes + EnvNodeSize * j;
            ins.VolEnvValue[j] = node[0];
            ins.VolEnvTick[j] = static_cast<uint8_t>(io::Le16(node + 1) & 0xFF);
        }
    }

    const uint8_t* pan = r + InsPanningEnvelope;
    ins.PanEnvOn = (pan[EnvFlags] & EnvFlagOn) != 0;
    ins.PanLoopOn = (pan[EnvFlags] & EnvFlagLoop) != 0;
    ins.PanSustainOn = 0;
    ins.PanLoopStart = pan[EnvLoopBegin];
    ins.PanLoopEnd = pan[EnvLoopEnd];
    ins.PanSustainPoint = pan[EnvSustainBegin];
    if (ins.PanEnvOn) {
        ins.PanPointCount = NodeCount(pan[EnvNodeCount]);
        for (size_t j = 0; j < ins.PanPointCount; ++j) {
            const uint8_t* node = pan + EnvNodes + EnvNodeSize * j;
            ins.PanEnvValue[j] = static_cast<int8_t>(node[0]);
            ins.PanEnvTick[j] = io::Le16(node + 1);
        }
    }
}

void ReadOldInstrument(const uint8_t* r, TInstrument& ins) {
    ins.FadeOut = static_cast<int64_t>(io::Le16(r + OldInsFadeOut)) * OldFadeOutScale;
    ins.NewNoteAction = r[OldInsNewNoteAction];
    ins.DuplicateCheckType = r[OldInsDuplicateCheck] != 0 ? 1 : 0;
    ins.DuplicateCheckAction = 0;
    const uint8_t flags = r[OldInsFlags];
    ins.VolEnvOn = (flags & EnvFlagOn) != 0;
    ins.VolLoopOn = (flags & EnvFlagLoop) != 0;
    ins.VolSustainOn = (flags & EnvFlagSustain) != 0;
    ins.VolLoopStart = r[OldInsLoopBegin];
    ins.VolLoopEnd = r[OldInsLoopEnd];
    ins.VolSustainPoint = r[OldInsSustainBegin];
    // The old records keep their nodes as (tick, value) byte pairs, ended by a
    // tick of 0xFF; without them a switched-on envelope would have no points.
    uint8_t count = 0;
    while (count < ItEnvelopeNodes && r[OldInsNodes + 2 * count] != OldNodeEnd) {
        ins.VolEnvTick[count] = r[OldInsNodes + 2 * count];
        ins.VolEnvValue[count] = r[OldInsNodes + 2 * count + 1];
        ++count;
    }
    ins.VolPointCount = count;
    ins.PanEnvOn = ins.PanLoopOn = ins.PanSustainOn = 0;
    ins.FilterCutoff = ins.FilterResonance = NoFilter;
}

void ReadInstrument(TDatenStream& stream, uint32_t offset, uint16_t version, TInstrument& ins) {
    std::array<uint8_t, std::max(NewInstrumentSize, OldInstrumentSize)> r{};
    const bool newFormat = version >= VersionNewInstruments;
    if (io::SeekTo(stream, offset)) stream.Read(r.data(), newFormat ? NewInstrumentSize : OldInstrumentSize);
    ClearEnvelopes(ins);
    ins.Present = 1;
    ReadKeyboard(r.data() + InsKeyboard, ins);
    if (newFormat) {
        ReadNewInstrument(r.data(), ins);
    } else {
        ReadOldInstrument(r.data(), ins);
    }
}

// The last values of each channel, for the repeat bits of the packed data.
struct TPackMemory {
    std::array<uint8_t, ItChannels> Mask{};
    std::array<uint8_t, ItChannels> Note{};
    std::array<uint8_t, ItChannels> Instrument{};
    std::array<uint8_t, ItChannels> Volume{};
    std::array<uint8_t, ItChannels> Command{};
    std::array<uint8_t, ItChannels> Param{};
};

uint8_t ConvertNote(uint8_t n) {
    if (n < ItNoteCount) return static_cast<uint8_t>(n + 1);
    if (n == ItNoteOff) return NoteOff;
    if (n == ItNoteCut) return NoteCut;
    return NoteNone;
}

// The letters A..Z are the internal codes themselves; nothing beyond them exists in IT.
void StoreCommand(TTrack& track, size_t row, uint8_t command, uint8_t param) {
    const bool known = command <= LastLetterEffect;
    track.EffectColumn[row] = known ? command : TEffectCode{fxNone};
    track.ParamColumn[row] = known ? param : 0;
}

// The song message: its line ends are carriage returns, and the text may end
// early with a zero byte inside the stated length.
void ReadMessage(TDatenStream& stream, const uint8_t* h, std::string& message) {
    message.clear();
    if ((io::Le16(h + HdrSpecial) & SpecialMessage) == 0) return;
    if (!io::SeekTo(stream, io::Le32(h + HdrMessageOffset))) return;
    std::string raw(io::CapToStream(stream, io::Le16(h + HdrMessageLength)), '\0');
    raw.resize(static_cast<size_t>(std::max(0, stream.Read(raw.data(), static_cast<int32_t>(raw.size())))));
    for (size_t i = 0; i < raw.size() && raw[i] != '\0'; ++i) {
        if (raw[i] != MessageLineEnd) {
            message.push_back(raw[i]);
        } else if (i + 1 >= raw.size() || raw[i + 1] != '\n') {  // a CR LF pair is one line end
            message.push_back('\n');
        }
    }
}

// The instrument numbers a song's cells name.
using TNamedInstruments = std::bitset<ItInstrumentLimit>;

// Decodes one packed pattern from the stream's position; false when the row
// count is impossible. Raises `usedChannels` to one past the highest channel
// whose cells carry anything, and marks the instruments the cells name.
bool ReadPattern(TDatenStream& stream, uint32_t offset, int p, TLoadTarget& t, size_t& usedChannels,
                 TNamedInstruments& named) {
    std::array<uint8_t, PatternHeaderSize> h{};
    if (io::SeekTo(stream, offset)) stream.Read(h.data(), PatternHeaderSize);
    const uint16_t rows = io::Le16(&h[PatRows]);
    if (rows == 0 || rows > MaxRows) return false;
    t.Song.PatternRows[static_cast<size_t>(p)] = rows;

    // A channel's track takes its rows when a cell of it is written.
    t.Song.CreateBlankTracks(p, ItChannels);
    TPatternReader in(stream);
    TPackMemory mem;
    size_t row = 0;  // entry index: row 1 is entry 0
    while (row < rows) {
        uint8_t channelByte = 0;
        if (!in.Next(channelByte)) break;  // the data end early: the rest stays empty
        if (channelByte == 0) {
            ++row;
            continue;
        }
        const size_t ch = static_cast<size_t>((channelByte - 1) & (ItChannels - 1));
        if ((channelByte & PackNewMask) && !in.Next(mem.Mask[ch])) break;
        const uint8_t mask = mem.Mask[ch];
        if (mask == 0) continue;
        usedChannels = std::max(usedChannels, ch + 1);
        TTrack& track = t.Song.WritableTrack(p, static_cast<int>(ch));
        uint8_t b = 0;
        if (mask & MaskNote) {
            if (!in.Next(b)) break;
            mem.Note[ch] = ConvertNote(b);
            track.NoteColumn[row] = track.RawNoteColumn[row] = mem.Note[ch];
        }
        if (mask & MaskInstrument) {
            if (!in.Next(b)) break;
            mem.Instrument[ch] = b < ItInstrumentLimit ? b : 0;
            named.set(mem.Instrument[ch]);
            track.InstrumentColumn[row] = mem.Instrument[ch];
        }
        if (mask & MaskVolume) {
            if (!in.Next(b)) break;
            mem.Volume[ch] = b < ItVolumeLimit ? static_cast<uint8_t>(b + VolumeColumnBias) : 0;
            track.VolumeColumn[row] = mem.Volume[ch];
        }
        if (mask & MaskCommand) {
            uint8_t param = 0;
            if (!in.Next(b) || !in.Next(param)) break;
            mem.Command[ch] = b < ItCommandLimit ? b : 0;
            mem.Param[ch] = param;
            StoreCommand(track, row, mem.Command[ch], param);
        }
        if (mask & MaskLastNote) track.NoteColumn[row] = track.RawNoteColumn[row] = mem.Note[ch];
        if (mask & MaskLastInstrument) track.InstrumentColumn[row] = mem.Instrument[ch];
        if (mask & MaskLastVolume) track.VolumeColumn[row] = mem.Volume[ch];
        if (mask & MaskLastCommand) StoreCommand(track, row, mem.Command[ch], mem.Param[ch]);
    }
    return true;
}

}  // namespace

bool LoadIt(TDatenStream& stream, TLoadTarget& t) {
    TSong& song = t.Song;
    InitSamples(song);
    // The load driver resets records 0..255; this loader may also fill the last one.
    song.ResetInstrument(MaxItInstruments);

    std::array<uint8_t, HeaderSize> h{};
    stream.Seek(0);
    stream.Read(h.data(), HeaderSize);
    TItHeader hdr;
    hdr.OrderCount = io::Le16(&h[HdrOrderCount]);
    hdr.InstrumentCount = io::Le16(&h[HdrInstrumentCount]);
    hdr.SampleCount = io::Le16(&h[HdrSampleCount]);
    hdr.PatternCount = io::Le16(&h[HdrPatternCount]);
    hdr.Version = io::Le16(&h[HdrTrackerVersion]);
    hdr.Flags = io::Le16(&h[HdrFlags]);

    t.Globals.RestartPosition = 0;
    t.Globals.Speed = h[HdrSpeed];
    t.Globals.Tempo = h[HdrTempo];
    t.Globals.GlobalVolume = h[HdrGlobalVolume];
    t.Globals.MixingVolume = h[HdrMixingVolume];
    song.LinearSlides = (hdr.Flags & FlagLinearSlides) != 0;
    song.SongTitle.clear();
    io::AppendNonZero(song.SongTitle, &h[HdrSongName], SongNameSize);
    ReadMessage(stream, h.data(), song.SongMessage);

    t.Globals.ChannelCount = ItChannels;
    const bool stereo = (hdr.Flags & FlagStereo) != 0;
    for (size_t k = 0; k < ItChannels; ++k) {
        t.Channels[k].DefaultPanning = stereo ? ChannelPanning(h[HdrChannelPan + k]) : 0;
        t.Channels[k].DefaultChannelVolume = h[HdrChannelVolume + k];
    }

    // Counts the file cannot even hold the tables for are damage: loading on
    // would make a song out of zeros (a bare signature would pass as one).
    if (!io::Holds(stream, hdr.TablesEnd())) return false;
    stream.Seek(HeaderSize);
    ReadOrders(stream, hdr.OrderCount, t);

    const bool instrumentMode = (hdr.Flags & FlagInstrumentMode) != 0;
    if (!instrumentMode && hdr.InstrumentCount != 0) return false;

    TItOffsets off;
    if (instrumentMode) off.Instruments = ReadOffsets(stream, hdr.InstrumentCount, off.Instrument, 1);
    off.Samples = ReadOffsets(stream, hdr.SampleCount, off.Sample, 1);
    off.Patterns = ReadOffsets(stream, hdr.PatternCount, off.Pattern, 0);
    t.Globals.SampleCount = static_cast<uint16_t>(off.Samples + 1);

    // An instrument the file does not describe plays the sample of its own
    // number at the note as it is. The slots the file describes get those
    // maps before it does; of the others, only those its cells name are ever
    // read, so only those are given them, once the patterns are read.
    const auto mapToItself = [&song](uint32_t k) {
        TInstrument& ins = song.InstrumentTable.Writable(k);
        ins.NoteMap.fill(NoteMapUnchanged);
        ins.SampleMap.fill(static_cast<uint8_t>(k));
    };
    const uint32_t described = std::max(off.Samples, off.Instruments);
    for (uint32_t k = 1; k <= described; ++k) mapToItself(k);

    std::array<uint32_t, MaxItSamples + 1> dataOffset{};
    for (uint32_t k = 1; k <= off.Samples; ++k)
        dataOffset[k] = ReadSampleHeader(stream, off.Sample[k], hdr.Version, song.SampleTable[k]);
    for (uint32_t k = 1; k <= off.Samples; ++k) ReadSampleData(stream, dataOffset[k], static_cast<uint16_t>(k), t);

    for (uint32_t k = 1; k <= off.Instruments; ++k)
        ReadInstrument(stream, off.Instrument[k], hdr.Version, song.InstrumentTable.Writable(k));

    // Every song plays on 64 channel slots; what it reports is the channels
    // its cells reach (at least one), which is what a host shows or renders.
    // Every pattern the file counts is present, with the tracks of all 64
    // channels; the rows of each are made once they are known and written.
    size_t usedChannels = 1;
    TNamedInstruments named;
    for (uint32_t p = 0; p < off.Patterns; ++p) {
        // Offset 0 is an empty pattern of 64 rows.
        if (off.Pattern[p] == 0)
            song.CreateBlankTracks(static_cast<int>(p), ItChannels);
        else if (!ReadPattern(stream, off.Pattern[p], static_cast<int>(p), t, usedChannels, named))
            return false;
        // Cells that write only zeros leave a track with nothing in it.
        song.TrimTracks(static_cast<int>(p));
    }
    song.UsedChannels = static_cast<uint8_t>(usedChannels);
    for (uint32_t k = described + 1; k < named.size(); ++k)
        if (named.test(k)) mapToItself(k);
    return IsPlayableSong(song, t.Globals);
}

}  // namespace zq
