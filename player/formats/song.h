// The internal song model every loader converts into and everything that plays
// reads: samples with their frame store, instruments, pattern tracks, the order
// list and the song globals.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zq {

// Note codes shared by all formats.
inline constexpr uint16_t NoteNone = 0;
inline constexpr uint16_t NoteFirst = 1;
inline constexpr uint16_t NoteLast = 120;
inline constexpr uint16_t NoteOff = 252;
inline constexpr uint16_t NoteCut = 254;

// Order list markers.
inline constexpr uint8_t OrderSkip = 254;
inline constexpr uint8_t OrderEnd = 255;

inline constexpr int MaxSamples = 257;      // table size; playback reaches 0..255
inline constexpr int MaxInstruments = 257;  // table size; loaders fill from 1
inline constexpr int MaxPatterns = 256;
inline constexpr int MaxChannels = 256;
inline constexpr int MaxRows = 256;
inline constexpr int MaxOrders = 256;
inline constexpr int EnvelopePoints = 64;
inline constexpr int KeyboardSize = 241;

// Frames of guard space on each side of every sample's frames.
inline constexpr int32_t SampleGuardFrames = 16;
// The length cap some formats state for one sample (keeps allocations bounded).
inline constexpr uint32_t MaxSampleFrames = 1048576;
// Playing positions hold frame + 256 in 20 bits, so no sample may be longer
// than this if its end is to be representable; longer samples are cut here.
inline constexpr uint32_t MaxPlayableFrames = (1u << 20) - 256u - 1u;

// Loop kinds of TSample::LoopType / SustainType.
inline constexpr uint8_t LoopNone = 0;
inline constexpr uint8_t LoopForward = 1;
inline constexpr uint8_t LoopPingPong = 2;

inline constexpr uint16_t SilentFrame = 0x8000;

struct TSample {
    uint16_t* SampleData = nullptr;  // frame 0; 16 guard frames on each side
    uint32_t Length = 0;
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 0;
    uint32_t SustainStart = 0;
    uint32_t SustainEnd = 0;
    uint8_t LoopType = 0;
    uint8_t SustainType = 0;
    uint8_t DefaultVolume = 0;
    int8_t SampleGlobalVolume = 0;
    int8_t Finetune = 0;
    int8_t RelativeNote = 0;
    uint32_t C5Speed = 0;
    int32_t DefaultPan = 0;
    std::string SampleName;
    std::string SampleFileName;
    uint8_t Is16Bit = 0;
    uint8_t IsCompressed = 0;
    uint8_t IsSigned = 0;
    uint8_t IsDelta = 0;

    // The heap block behind SampleData and how many frames it can hold
    // (without the guards). Kept by ReserveSampleData.
    std::unique_ptr<uint16_t[]> Store;
    uint32_t Capacity = 0;

    // Zero every field except the frame store, as the model's reset does.
    void ClearFields();
};

struct TInstrument {
    uint8_t Present = 0;
    uint8_t InstSampleCount = 0;
    int64_t FadeOut = 0;
    uint8_t VolEnvOn = 0;
    uint8_t VolSustainOn = 0;
    uint8_t VolLoopOn = 0;
    uint16_t VolLoopStart = 0;
    uint16_t VolLoopEnd = 0;
    uint8_t VolSustainPoint = 0;
    uint8_t VolPointCount = 0;
    std::array<uint8_t, EnvelopePoints> VolEnvTick{};
    std::array<uint8_t, EnvelopePoints> VolEnvValue{};
    uint8_t PanEnvOn = 0;
    uint8_t PanSustainOn = 0;
    uint8_t PanLoopOn = 0;
    uint16_t PanLoopStart = 0;
    uint16_t PanLoopEnd = 0;
    uint8_t PanSustainPoint = 0;
    uint8_t PanPointCount = 0;
    std::array<uint16_t, EnvelopePoints> PanEnvTick{};
    std::array<int8_t, EnvelopePoints> PanEnvValue{};
    uint8_t NewNoteAction = 0;
    uint8_t DuplicateCheckType = 0;
    uint8_t DuplicateCheckAction = 0;
    uint8_t FilterCutoff = 0;
    uint8_t FilterResonance = 0;
    std::array<uint8_t, KeyboardSize> NoteMap{};
    std::array<uint8_t, KeyboardSize> SampleMap{};
    std::string InstrumentName;
    std::string InstrumentFileName;
};

// The instrument slots. Most songs use a few of them or none, so a slot has
// a record of its own only from its first write: until then it reads as the
// record a reset leaves (a slot never reset, as a default record), and a load
// touches the records of the instruments it reads, not 230 KB of them.
class TInstrumentTable {
public:
    // The slot as it reads now; a slot past the table reads as a default record.
    const TInstrument& operator[](size_t slot) const {
        if (slot >= Records.size()) return DefaultRecord();
        if (Records[slot]) return *Records[slot];
        return WasReset[slot] ? ResetRecord() : DefaultRecord();
    }
    // The slot's own record, made from what the slot reads as.
    TInstrument& Writable(size_t slot);
    // The slot reads as a reset record again; its own record is given back.
    void Reset(size_t slot);
    bool HasRecord(size_t slot) const { return slot < Records.size() && Records[slot] != nullptr; }
    static constexpr size_t size() { return MaxInstruments; }

    class TIterator {
    public:
        TIterator(const TInstrumentTable& table, size_t slot) : table_(&table), slot_(slot) {}
        const TInstrument& operator*() const { return (*table_)[slot_]; }
        TIterator& operator++() {
            ++slot_;
            return *this;
        }
        bool operator==(const TIterator& other) const { return slot_ == other.slot_; }

    private:
        const TInstrumentTable* table_;
        size_t slot_;
    };
    TIterator begin() const { return {*this, 0}; }
    TIterator end() const { return {*this, size()}; }

    // What a reset leaves (a new note sends the old one a note-off; cutoff
    // and resonance at their ends), and a record as it is made.
    static const TInstrument& ResetRecord();
    static const TInstrument& DefaultRecord();

private:
    std::array<std::unique_ptr<TInstrument>, MaxInstruments> Records;
    std::bitset<MaxInstruments> WasReset;
};

// One column of a track: an entry per row of its pattern (entry r - 1 is
// row r). A read past the rows is an empty cell, as the rows beyond a
// pattern's end always were; a write past them lands in the one spare entry
// after them, so a slip never reaches another track's memory.
template <typename T>
class TColumn {
public:
    T operator[](size_t entry) const { return entry < Rows ? Data[entry] : T{}; }
    T& operator[](size_t entry) { return Data[entry < Rows ? entry : Rows]; }
    size_t size() const { return Rows; }
    T* begin() { return Data; }
    T* end() { return Data + Rows; }
    const T* begin() const { return Data; }
    const T* end() const { return Data + Rows; }

private:
    friend struct TTrack;
    T* Data = nullptr;
    size_t Rows = 0;
};

// One channel of one pattern: six columns with an entry per row. A track
// holds only the rows its pattern has (a 64-row pattern's track is a
// quarter of one with room for 256), and a track the song never writes to
// holds none: loading a song then touches a fraction of the memory, which
// is most of what starting a short render costs. The cells follow the
// record in the same block, so a track cannot be copied; it is made by Make.
struct TTrack {
    TColumn<uint16_t> InstrumentColumn;
    TColumn<uint16_t> NoteColumn;
    TColumn<uint8_t> RawNoteColumn;
    TColumn<uint8_t> EffectColumn;
    TColumn<uint8_t> ParamColumn;
    TColumn<uint8_t> VolumeColumn;

    // A track of `rows` rows (at most 256), all empty.
    static std::unique_ptr<TTrack> Make(uint16_t rows);
    // A track of no rows, for a reader that needs one where a slot has none.
    static const TTrack& None();
    TTrack(const TTrack&) = delete;
    TTrack& operator=(const TTrack&) = delete;
    static void operator delete(void* block) { ::operator delete(block); }

    uint16_t Rows() const { return static_cast<uint16_t>(NoteColumn.Rows); }
    // The rows it has room for without a new block.
    uint16_t Capacity() const { return Room; }
    // All rows empty, `rows` of them (at most Capacity()).
    void Reset(uint16_t rows);
    // Whether no row holds anything.
    bool IsEmpty() const;

private:
    explicit TTrack(uint16_t capacity) : Room(capacity) {}
    uint16_t Room = 0;
};

// The tracks of one pattern, by channel. Its slots exist only up to the
// highest channel a loader asked for, so a player whose song uses a few
// patterns of a few channels keeps a few small blocks instead of 65,536
// pointers: a fresh player then touches a fraction of the memory.
class TPatternTracks {
public:
    // Writable slot; creates the pattern's (empty) slots up to it on first use.
    std::unique_ptr<TTrack>& operator[](size_t channel);
    // Slots 0 .. count - 1 (count at most 256) for writing, created on first
    // use. A later call for more slots may move them (not the tracks).
    std::span<std::unique_ptr<TTrack>> First(size_t count);
    // The slot, or an empty one when the pattern has none.
    const std::unique_ptr<TTrack>& operator[](size_t channel) const;
    // The track, or null; never creates anything.
    const TTrack* Track(size_t channel) const { return channel < Slots.size() ? Slots[channel].get() : nullptr; }
    // Every slot made so far.
    std::span<std::unique_ptr<TTrack>> All() { return Slots; }
    // Empties every slot, handing its track to `spare`.
    void Clear(std::vector<std::unique_ptr<TTrack>>& spare);

private:
    std::vector<std::unique_ptr<TTrack>> Slots;
};

// The song globals. They are the first part of the play state, so that the
// snapshot taken after loading carries them; loaders write them through this type.
struct TSongGlobals {
    uint8_t Speed = 0;
    uint8_t Tempo = 0;
    uint8_t GlobalVolume = 0;
    uint8_t MixingVolume = 0;
    uint8_t OrderCount = 0;
    uint8_t RestartPosition = 0;
    uint8_t ChannelCount = 0;
    uint16_t SampleCount = 0;
    uint16_t InstrumentCount = 0;  // only the VATM format states it; informational
};

// The tables of the song model. Owned by the player; one song at a time.
struct TSong {
    std::array<TSample, MaxSamples> SampleTable;
    TInstrumentTable InstrumentTable;
    std::array<TPatternTracks, MaxPatterns> PatternTable;
    std::array<uint16_t, MaxPatterns> PatternRows{};
    std::array<uint8_t, MaxOrders> OrderList{};
    uint8_t LinearSlides = 0;
    // Ticks per row and tempo as the file states them (a MOD states neither:
    // 6 and 125), kept apart from the play state, whose start already has
    // the first row's commands in force.
    // Order entries the file holds when an end marker cut the song's own
    // list short (S3M): the entries after the marker stay in OrderList, end
    // markers kept, for the further songs a game starts there. 0 when the
    // song plays every entry it has.
    uint16_t StoredOrders = 0;
    uint8_t StatedSpeed = 6;
    uint8_t StatedTempo = 125;
    std::string SongTitle;
    std::string SongMessage;
    // The pattern channels the song's cells reach, where that is fewer than
    // the slots it plays on (IT keeps 64 for every song); 0 when the song
    // uses all of ChannelCount. Goes with the patterns: cleared with them.
    uint8_t UsedChannels = 0;
    // Tracks of earlier songs, cleared again by CreateTrack before reuse:
    // a player that loads song after song (a tool's file list, a fuzzer)
    // then stops allocating and zeroing tracks for every load.
    std::vector<std::unique_ptr<TTrack>> SpareTracks;

    TSong();
    TSong(const TSong&) = delete;
    TSong& operator=(const TSong&) = delete;

    // The track of [pattern][channel] with room for all 256 rows, cleared;
    // made when absent or too small. For songs put together by hand, whose
    // row counts may change after their tracks are made.
    TTrack& CreateTrack(int pattern, int channel);
    // The tracks of channels 0 .. count - 1 of a pattern (count at most
    // 256) with the pattern's rows (PatternRows as it stands), all cleared;
    // made when absent or too small. What loaders use: a loader that makes 64
    // tracks for each of hundreds of patterns spends its time here
    // otherwise. The slots are returned, each holding its track.
    std::span<const std::unique_ptr<TTrack>> CreateTracks(int pattern, int count);
    // Tracks of no rows (they read as empty) for channels 0 .. count - 1
    // of a pattern, for a loader whose cells name their channel: it asks
    // for WritableTrack where a cell is written, and the channels the
    // pattern leaves empty never take the memory of their rows.
    void CreateBlankTracks(int pattern, int count);
    // The track of [pattern][channel] with the pattern's rows: as it is
    // when it has them, made (all cleared) when absent or blank.
    TTrack& WritableTrack(int pattern, int channel);
    // Gives the pattern's tracks that hold nothing back (each becomes a
    // track of no rows, which reads as empty): a loader calls it when a
    // pattern is filled, so that the next pattern reuses the memory. Most
    // songs leave most of their 32 or 64 channel slots empty.
    void TrimTracks(int pattern);
    bool PatternPresent(int pattern) const { return Track(pattern, 0) != nullptr; }
    // The track of [pattern][channel], or null; playback reads through this,
    // which never allocates.
    const TTrack* Track(int pattern, int channel) const {
        return PatternTable[static_cast<size_t>(pattern & 0xFF)].Track(static_cast<size_t>(channel & 0xFF));
    }
    void ClearPatternTable();

    // The model's reset of the first 256 samples and instruments (texts
    // released, defaults set, a 2-frame block for every sample).
    void ResetSample(int index);
    void ResetInstrument(int index);

private:
    // Gives every slot a track of `rows` rows, all cleared: its own, a spare
    // one or a new one.
    void FillSlots(std::span<std::unique_ptr<TTrack>> slots, uint16_t rows);
};

// What every loader asks before it reports success: a song needs a pattern
// channel and an order position below OrderCount (0 standing for all 256)
// that names a pattern present. Without them nothing would ever play, and a
// file that loads as such a song is junk, not music.
bool IsPlayableSong(const TSong& song, const TSongGlobals& globals);

// The sample records 0 .. count - 1 as a loader starts them: no frames (a
// 2-frame block), no loop, no tuning, default volume 64, empty texts, the
// source flags clear except IsDelta as the format has it.
void InitSamplesForLoading(TSong& song, int count, uint8_t isDelta);

// Frame store of one sample: capacity + 32 frames, SampleData 16 frames in.
// Existing frames are kept; new frames are silence. A negative capacity counts as 0.
void ReserveSampleData(TSong& song, uint16_t index, int32_t capacity);
void ReleaseSampleData(TSong& song, uint16_t index);

// Forces a sample's length and loop points inside its frame store so that
// playback (which reads up to the frame after the region) never leaves it.
// Run by the load driver after every loader.
void ClampSampleToStore(TSample& sample);

}  // namespace zq
