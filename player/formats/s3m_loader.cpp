// The S3M loader: ScreamTracker 3 modules. Samples and patterns are found
// through 16-bit paragraph pointers; effect letters A..Z are the internal
// codes 1..26 already, so they pass through unchanged.
#include <algorithm>
#include <array>
#include <cstring>

#include "player/effects/effect_codes.h"
#include "player/formats/loader_io.h"
#include "player/formats/loaders.h"
#include "player/formats/pattern_reader.h"

namespace zq {

namespace {

constexpr int S3mHeaderSize = 96;
constexpr int S3mTitleSize = 28;
constexpr int S3mChannelSettings = 32;
constexpr int S3mSampleHeaderSize = 80;
constexpr int S3mMaxInstruments = 256;
constexpr int S3mRows = 64;
constexpr uint32_t S3mParagraph = 16;
constexpr uint8_t S3mMaxVolume = 64;
constexpr uint8_t S3mUnsignedFormat = 2;
constexpr uint8_t S3mChannelUnused = 255;
constexpr uint8_t S3mStereoBit = 0x80;

// Pattern entry flags and the special note bytes.
constexpr uint8_t S3mChannelMask = 31;
constexpr uint8_t S3mHasNote = 0x20;
constexpr uint8_t S3mHasVolume = 0x40;
constexpr uint8_t S3mHasEffect = 0x80;
constexpr uint8_t S3mNoteEmpty = 255;
constexpr uint8_t S3mFirstSpecialNote = 250;
constexpr uint8_t S3mSemitones = 12;
constexpr uint8_t S3mNoteBase = 13;  // note byte 0x00 (octave 0, C) is note 13
constexpr uint8_t S3mVolumeBias = 0x10;

// Sample header flags.
constexpr uint8_t S3mFlagLoop = 0x01;
constexpr uint8_t S3mFlag16Bit = 0x04;
constexpr uint8_t S3mFirstAdlibType = 2;  // record type: 0 empty, 1 sample, 2.. AdLib

constexpr int S3mPanLeft = -128;
constexpr int S3mPanRight = 128;
constexpr int S3mPanCentre = 0;


void ApplyChannelSettings(const uint8_t* settings, bool stereo, TLoadTarget& target) {
    uint8_t count = 0;
    for (int i = 0; i < S3mChannelSettings; ++i) {
        if (settings[i] == S3mChannelUnused) continue;
        const uint8_t s = settings[i] & 0x7F;
        TChannel& ch = target.Channels[count];
        if (s < 8)
            ch.DefaultPanning = S3mPanLeft;
        else if (s < 16)
            ch.DefaultPanning = S3mPanRight;
        else if (s < 32)
            ch.DefaultPanning = S3mPanCentre;
        ++count;
    }
    target.Globals.ChannelCount = count;
    if (!stereo)
        for (auto& ch : target.Channels) ch.DefaultPanning = S3mPanCentre;
}

void LoadSample(TDatenStream& stream, TSong& song, int k, uint16_t pointer, bool unsignedData) {
    TInstrument& ins = song.InstrumentTable.Writable(static_cast<size_t>(k));
    ins.NoteMap.fill(255);
    ins.SampleMap.fill(static_cast<uint8_t>(k));
    ins.NewNoteAction = ins.DuplicateCheckType = ins.DuplicateCheckAction = 0;
    ins.FilterCutoff = ins.FilterResonance = 255;

    TSample& s = song.SampleTable[static_cast<size_t>(k)];
    s.SampleName.clear();
    s.SampleFileName.clear();
    s.SampleGlobalVolume = 64;

    // Pointer 0 would be the song header; such a record holds no sample.
    std::array<uint8_t, S3mSampleHeaderSize> h{};
    if (pointer == 0 || !io::SeekTo(stream, static_cast<uint64_t>(pointer) * S3mParagraph)) return;
    stream.Read(h.data(), S3mSampleHeaderSize);

    io::AppendAll(s.SampleFileName, h.data(), 13);
    io::AppendAll(s.SampleName, h.data() + 48, 28);
    // AdLib records hold synthesiser registers where a sample keeps its
    // length and data pointer; played as sample data they would only be noise.
    if (h[0] >= S3mFirstAdlibType) return;
    s.Length = io::Le32(h.data() + 16);
    if (s.Length >= MaxSampleFrames) {
        s.Length = 0;
        return;
    }

    ins.Present = 1;
    ins.VolEnvOn = ins.PanEnvOn = 0;
    s.LoopStart = io::Le32(h.data() + 20);
    s.LoopEnd = io::Le32(h.data() + 24);
    s.DefaultVolume = h[28];
    s.C5Speed = io::Le16(h.data() + 32);
    s.Is16Bit = (h[31] & S3mFlag16Bit) ? 1 : 0;
    s.Finetune = 0;
    s.LoopType = (h[31] & S3mFlagLoop) ? LoopForward : LoopNone;
    if (s.LoopType == LoopNone || s.LoopEnd == s.LoopStart) {
        s.LoopEnd = s.Length;
        s.LoopType = LoopNone;
    }

    // Data that lies outside the file is not there: the sample becomes shorter
    // (or empty) rather than being allocated from a stated size.
    const bool dataFound = io::SeekTo(stream, static_cast<uint64_t>(io::Le16(h.data() + 14)) * S3mParagraph);
    const uint32_t bytesPerFrame = s.Is16Bit ? 2 : 1;
    const uint32_t available = dataFound ? io::CapToStream(stream, static_cast<uint64_t>(s.Length) * bytesPerFrame) : 0;
    s.Length = available / bytesPerFrame;

    if (s.Length == 0) {
        s.LoopEnd = 0;
        ReserveSampleData(song, static_cast<uint16_t>(k), 2);
    } else {
        // The length field counts frames for 16-bit data too: the file holds
        // two bytes for each of them, and the loop points are in frames.
        const uint32_t bytes = s.Length * bytesPerFrame;
        ReserveSampleData(song, static_cast<uint16_t>(k), static_cast<int32_t>(s.Length + 1));
        std::memset(s.SampleData, 0, bytes);
        stream.Read(s.SampleData, static_cast<int32_t>(bytes));
        if (s.Is16Bit) {
            io::ConvertFrames16(s.SampleData, s.Length, !unsignedData, false);
        } else {
            if (unsignedData) {
                auto* raw = reinterpret_cast<uint8_t*>(s.SampleData);
                for (uint32_t j = 0; j < s.Length; ++j) raw[j] = static_cast<uint8_t>(raw[j] - 128);
            }
            io::WidenSigned8(s.SampleData, s.Length);
        }
    }
    s.LoopEnd = std::min(s.LoopEnd, s.Length);
    s.LoopStart = std::min(s.LoopStart, s.LoopEnd);
    if (s.LoopStart >= s.LoopEnd) s.LoopType = LoopNone;
}

// Octave in the high nibble, semitone in the low one: 0x40 becomes note 61.
uint8_t ConvertNote(uint8_t n) { return static_cast<uint8_t>((n & 15) + (n >> 4) * S3mSemitones + S3mNoteBase); }

void LoadPattern(TDatenStream& stream, TSong& song, int p, uint16_t pointer, int channels) {
    song.PatternRows[static_cast<size_t>(p)] = S3mRows;
    song.CreateBlankTracks(p, channels);
    // Pointer 0 would be the song header: an empty pattern.
    if (pointer == 0 || !io::SeekTo(stream, static_cast<uint64_t>(pointer) * S3mParagraph)) return;
    io::Skip(stream, 2);  // packed length; the row ends delimit the data

    // Past the end of the data bytes read as zeros, which end rows, so
    // decoding a truncated pattern always finishes.
    TPatternReader window(stream);
    for (int row = 1; row <= S3mRows;) {
        const uint8_t w = window.Byte();
        if (w == 0) {
            ++row;
            continue;
        }
        const int channel = w & S3mChannelMask;
        // A channel's track takes its rows when a cell of it is written.
        const bool writes = (w & (S3mHasNote | S3mHasVolume | S3mHasEffect)) != 0;
        TTrack* track = channel < channels && writes ? &song.WritableTrack(p, channel) : nullptr;
        const auto r = static_cast<size_t>(row - 1);
        if (w & S3mHasNote) {
            const uint8_t n = window.Byte();
            const uint8_t instrument = window.Byte();
            if (track) {
                uint8_t note = NoteNone;
                uint8_t inst = instrument;
                if (n == S3mNoteEmpty) {
                    note = NoteNone;
                } else if (n >= S3mFirstSpecialNote) {
                    note = n;
                    inst = 0;
                } else {
                    note = ConvertNote(n);
                }
                track->NoteColumn[r] = note;
                track->RawNoteColumn[r] = note;
                track->InstrumentColumn[r] = inst;
            }
        }
        if (w & S3mHasVolume) {
            const uint8_t v = window.Byte();
            if (track) track->VolumeColumn[r] = static_cast<uint8_t>(v + S3mVolumeBias);
        }
        if (w & S3mHasEffect) {
            const uint8_t e = window.Byte();
            const uint8_t param = window.Byte();
            if (track) {
                // Letters beyond Z (255 = no effect among them) vanish with their parameter.
                const bool known = e <= LastLetterEffect;
                track->EffectColumn[r] = known ? e : TEffectCode{fxNone};
                track->ParamColumn[r] = known ? param : 0;
            }
        }
    }
}

}  // namespace

bool LoadS3m(TDatenStream& stream, TLoadTarget& target) {
    TSong& song = target.Song;
    TSongGlobals& g = target.Globals;

    std::array<uint8_t, S3mHeaderSize> header{};
    stream.Seek(0);
    stream.Read(header.data(), S3mHeaderSize);
    song.SongTitle.clear();
    song.SongMessage.clear();
    io::AppendNonZero(song.SongTitle, header.data(), S3mTitleSize);
    song.LinearSlides = 0;

    const uint16_t statedOrders = io::Le16(header.data() + 32);
    const uint16_t instrumentCount = io::Le16(header.data() + 34);
    const uint16_t patternCount = io::Le16(header.data() + 36);
    const bool unsignedData = header[42] == S3mUnsignedFormat;
    const uint32_t orderBytes = std::min<uint32_t>(statedOrders, MaxOrders);
    g.OrderCount = io::OrderCountFromLength(orderBytes);
    InitSamplesForLoading(song, MaxSamples, 0);
    if (instrumentCount > S3mMaxInstruments) return false;
    // Counts the file cannot hold the header and pointer tables for are
    // damage: loading on would make a song out of zeros.
    if (!io::Holds(stream, uint64_t{S3mHeaderSize} + statedOrders + 2 * (uint64_t{instrumentCount} + patternCount)))
        return false;

    g.GlobalVolume = std::min(header[48], S3mMaxVolume);
    g.Speed = header[49];
    g.Tempo = header[50];
    g.MixingVolume = header[51] & 0x7F;
    ApplyChannelSettings(header.data() + 64, (header[51] & S3mStereoBit) != 0, target);

    // Orders. Zeros stand for bytes the file does not have.
    std::array<uint8_t, MaxOrders> orders{};
    stream.Read(orders.data(), static_cast<int32_t>(orderBytes));
    io::Skip(stream, statedOrders - static_cast<int64_t>(orderBytes));
    song.StoredOrders = 0;
    for (int i = 0; i < MaxOrders; ++i) {
        const uint8_t o = orders[static_cast<size_t>(i)];
        if (o == OrderEnd && i > 0) {
            g.OrderCount = static_cast<uint8_t>(i);
            // The rest of the list, as stored: further songs of a game.
            for (int k = i; k < static_cast<int>(orderBytes) && k < MaxOrders; ++k)
                song.OrderList[static_cast<size_t>(k)] = orders[static_cast<size_t>(k)];
            song.StoredOrders = static_cast<uint16_t>(std::min<uint32_t>(orderBytes, MaxOrders));
            break;
        }
        song.OrderList[static_cast<size_t>(i)] = (o == OrderEnd) ? OrderSkip : o;
    }

    std::array<uint8_t, 2 * S3mMaxInstruments> instrumentPointers{};
    stream.Read(instrumentPointers.data(), 2 * instrumentCount);
    const int32_t patternPointerPos = stream.GetPosition();

    for (int k = 1; k <= instrumentCount; ++k) {
        song.ResetInstrument(k);
        LoadSample(stream, song, k, io::Le16(instrumentPointers.data() + 2 * (k - 1)), unsignedData);
    }

    // Patterns past the table's 256 are not loaded.
    const int patterns = std::min<int>(patternCount, MaxPatterns);
    std::array<uint8_t, 2 * MaxPatterns> patternPointers{};
    stream.Seek(patternPointerPos);
    stream.Read(patternPointers.data(), 2 * patterns);
    for (int p = 0; p < patterns; ++p) {
        LoadPattern(stream, song, p, io::Le16(patternPointers.data() + 2 * p), g.ChannelCount);
        song.TrimTracks(p);
    }

    ReserveSampleData(song, 0, 2);
    g.SampleCount = static_cast<uint16_t>(instrumentCount + 1);
    return IsPlayableSong(song, g);
}

}  // namespace zq
