// Song model housekeeping: resets, the pattern table and the frame store.
#include "player/formats/song.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace zq {

void TSample::ClearFields() {
    Length = LoopStart = LoopEnd = SustainStart = SustainEnd = 0;
    LoopType = SustainType = 0;
    DefaultVolume = 0;
    SampleGlobalVolume = 0;
    Finetune = 0;
    RelativeNote = 0;
    C5Speed = 0;
    DefaultPan = 0;
    SampleName.clear();
    SampleName.shrink_to_fit();
    SampleFileName.clear();
    SampleFileName.shrink_to_fit();
    Is16Bit = IsCompressed = IsSigned = IsDelta = 0;
}

namespace {

// The cells behind a track of `capacity` rows: each column has one entry
// more, the spare that a write past the rows lands in.
constexpr size_t CellBytes(size_t capacity) { return (capacity + 1) * (2 * sizeof(uint16_t) + 4 * sizeof(uint8_t)); }

}  // namespace

std::unique_ptr<TTrack> TTrack::Make(uint16_t rows) {
    static_assert(sizeof(TTrack) % alignof(uint16_t) == 0 && std::is_trivially_destructible_v<TTrack>);
    rows = std::min<uint16_t>(rows, MaxRows);
    void* block = ::operator new(sizeof(TTrack) + CellBytes(rows));
    std::unique_ptr<TTrack> track(new (block) TTrack(rows));
    track->Reset(rows);
    return track;
}

const TTrack& TTrack::None() {
    static const std::unique_ptr<TTrack> none = Make(0);
    return *none;
}

// The columns lie one after another behind the record, laid out for the
// capacity, so that a reused track keeps its block whatever its rows.
void TTrack::Reset(uint16_t rows) {
    rows = std::min(rows, Room);
    auto* cells = reinterpret_cast<uint8_t*>(this + 1);
    // One block clear: every load clears thousands of tracks, and an element
    // loop is what the fuzz build's coverage tracing makes slowest.
    std::memset(cells, 0, CellBytes(Room));
    const size_t entries = static_cast<size_t>(Room) + 1;
    auto place = [&](auto& column) {
        using T = std::remove_reference_t<decltype(*column.Data)>;
        column.Data = reinterpret_cast<T*>(cells);
        column.Rows = rows;
        cells += entries * sizeof(T);
    };
    place(InstrumentColumn);
    place(NoteColumn);
    place(RawNoteColumn);
    place(EffectColumn);
    place(ParamColumn);
    place(VolumeColumn);
}

bool TTrack::IsEmpty() const {
    const auto blank = [](const auto& column) {
        return std::all_of(column.begin(), column.end(), [](auto v) { return v == 0; });
    };
    return blank(InstrumentColumn) && blank(NoteColumn) && blank(RawNoteColumn) && blank(EffectColumn) &&
           blank(ParamColumn) && blank(VolumeColumn);
}

std::unique_ptr<TTrack>& TPatternTracks::operator[](size_t channel) { return First(channel + 1)[channel]; }

std::span<std::unique_ptr<TTrack>> TPatternTracks::First(size_t count) {
    count = std::min<size_t>(count, MaxChannels);
    if (Slots.size() < count) Slots.resize(count);
    return {Slots.data(), count};
}

void TPatternTracks::Clear(std::vector<std::unique_ptr<TTrack>>& spare) {
    for (auto& slot : Slots)
        if (slot) spare.push_back(std::move(slot));
    Slots.clear();
}

const std::unique_ptr<TTrack>& TPatternTracks::operator[](size_t channel) const {
    static const std::unique_ptr<TTrack> none;
    return channel < Slots.size() ? Slots[channel] : none;
}

TSong::TSong() {
    PatternRows.fill(64);
    for (int i = 0; i < MaxSamples; ++i) {
        SampleTable[static_cast<size_t>(i)].ClearFields();
        ReserveSampleData(*this, static_cast<uint16_t>(i), 2);
    }
}

TTrack& TSong::CreateTrack(int pattern, int channel) {
    auto& slot = PatternTable[static_cast<size_t>(pattern & 0xFF)][static_cast<size_t>(channel & 0xFF)];
    FillSlots({&slot, 1}, MaxRows);
    return *slot;
}

std::span<const std::unique_ptr<TTrack>> TSong::CreateTracks(int pattern, int count) {
    const auto slots = PatternTable[static_cast<size_t>(pattern & 0xFF)].First(static_cast<size_t>(std::max(count, 0)));
    FillSlots(slots, PatternRows[static_cast<size_t>(pattern & 0xFF)]);
    return slots;
}

void TSong::CreateBlankTracks(int pattern, int count) {
    FillSlots(PatternTable[static_cast<size_t>(pattern & 0xFF)].First(static_cast<size_t>(std::max(count, 0))), 0);
}

TTrack& TSong::WritableTrack(int pattern, int channel) {
    auto& slot = PatternTable[static_cast<size_t>(pattern & 0xFF)][static_cast<size_t>(channel & 0xFF)];
    if (!slot || slot->Rows() == 0) FillSlots({&slot, 1}, PatternRows[static_cast<size_t>(pattern & 0xFF)]);
    return *slot;
}

void TSong::TrimTracks(int pattern) {
    for (auto& slot : PatternTable[static_cast<size_t>(pattern & 0xFF)].All())
        if (slot && slot->Rows() > 0 && slot->IsEmpty()) slot = TTrack::Make(0);
}

void TSong::FillSlots(std::span<std::unique_ptr<TTrack>> slots, uint16_t rows) {
    // Empty slots take spare tracks, from the end of the list in one step;
    // a track too small for the rows is replaced.
    size_t spare = SpareTracks.size();
    for (auto& slot : slots) {
        if (!slot && spare > 0) slot = std::move(SpareTracks[--spare]);
        if (slot && slot->Capacity() >= rows)
            slot->Reset(rows);
        else
            slot = TTrack::Make(rows);
    }
    SpareTracks.resize(spare);
}

void TSong::ClearPatternTable() {
    // The tracks of the previous song are kept for the next one.
    for (auto& pattern : PatternTable) pattern.Clear(SpareTracks);
    UsedChannels = 0;
}

void TSong::ResetSample(int index) {
    TSample& s = SampleTable[static_cast<size_t>(index)];
    s.ClearFields();
    s.DefaultVolume = 64;
    s.SampleGlobalVolume = 64;
    s.IsDelta = 1;
    ReserveSampleData(*this, static_cast<uint16_t>(index), 2);
}

void TSong::ResetInstrument(int index) { InstrumentTable.Reset(static_cast<size_t>(index)); }

const TInstrument& TInstrumentTable::ResetRecord() {
    static const TInstrument record = [] {
        TInstrument r;
        r.NewNoteAction = 2;
        r.DuplicateCheckType = 0;
        r.FilterCutoff = 255;
        r.FilterResonance = 255;
        return r;
    }();
    return record;
}

const TInstrument& TInstrumentTable::DefaultRecord() {
    static const TInstrument record;
    return record;
}

TInstrument& TInstrumentTable::Writable(size_t slot) {
    // A slot past the table writes into the last one, which playback never reads.
    slot = std::min(slot, Records.size() - 1);
    if (!Records[slot]) Records[slot] = std::make_unique<TInstrument>((*this)[slot]);
    return *Records[slot];
}

void TInstrumentTable::Reset(size_t slot) {
    if (slot >= Records.size()) return;
    Records[slot].reset();
    WasReset[slot] = true;
}

bool IsPlayableSong(const TSong& song, const TSongGlobals& globals) {
    if (globals.ChannelCount == 0) return false;
    const int orders = globals.OrderCount == 0 ? MaxOrders : globals.OrderCount;
    for (int i = 0; i < orders; ++i) {
        const uint8_t pattern = song.OrderList[static_cast<size_t>(i)];
        if (pattern < OrderSkip && song.PatternPresent(pattern)) return true;
    }
    return false;
}

void InitSamplesForLoading(TSong& song, int count, uint8_t isDelta) {
    for (int i = 0; i < std::min(count, MaxSamples); ++i) {
        TSample& s = song.SampleTable[static_cast<size_t>(i)];
        s.Length = s.LoopStart = s.LoopEnd = 0;
        s.LoopType = 0;
        s.Finetune = 0;
        s.RelativeNote = 0;
        s.C5Speed = 0;
        s.DefaultPan = 0;
        s.DefaultVolume = 64;
        s.SampleName.clear();
        s.SampleFileName.clear();
        s.Is16Bit = s.IsCompressed = s.IsSigned = 0;
        s.IsDelta = isDelta;
        ReserveSampleData(song, static_cast<uint16_t>(i), 2);
    }
}

void ReserveSampleData(TSong& song, uint16_t index, int32_t capacity) {
    if (index >= MaxSamples) return;
    TSample& s = song.SampleTable[index];
    const auto frames = static_cast<uint32_t>(std::max(capacity, 0));
    // The same size again keeps every frame as it is, so the block stays:
    // loads ask for the 2-frame placeholder hundreds of times.
    if (s.Store && s.Capacity == frames) {
        s.SampleData = s.Store.get() + SampleGuardFrames;
        return;
    }
    const size_t total = static_cast<size_t>(frames) + 2 * SampleGuardFrames;
    auto block = std::make_unique<uint16_t[]>(total);
    std::fill_n(block.get(), total, SilentFrame);
    if (s.Store) {
        const size_t keep = std::min<size_t>(total, static_cast<size_t>(s.Capacity) + 2 * SampleGuardFrames);
        std::memcpy(block.get(), s.Store.get(), keep * sizeof(uint16_t));
    }
    s.Store = std::move(block);
    s.Capacity = frames;
    s.SampleData = s.Store.get() + SampleGuardFrames;
}

void ReleaseSampleData(TSong& song, uint16_t index) {
    if (index >= MaxSamples) return;
    TSample& s = song.SampleTable[index];
    s.Store.reset();
    s.Capacity = 0;
    s.SampleData = nullptr;
}

void ClampSampleToStore(TSample& s) {
    // One frame after the playable region must stay inside the store (the
    // guard frame written at rewind, read by interpolation).
    const uint32_t maxLength = std::min(s.Capacity > 0 ? s.Capacity - 1 : 0, MaxPlayableFrames);
    if (s.SampleData == nullptr) s.Length = 0;
    s.Length = std::min(s.Length, maxLength);
    s.LoopEnd = std::min(s.LoopEnd, s.Length);
    s.LoopStart = std::min(s.LoopStart, s.LoopEnd);
    if (s.LoopType > LoopPingPong) s.LoopType = LoopPingPong;
    if (s.LoopType != LoopNone && s.LoopStart >= s.LoopEnd) s.LoopType = LoopNone;
    s.SustainEnd = std::min(s.SustainEnd, s.Length);
    s.SustainStart = std::min(s.SustainStart, s.SustainEnd);
    if (s.SustainType > LoopPingPong) s.SustainType = LoopPingPong;
    if (s.SustainType != LoopNone && s.SustainStart >= s.SustainEnd) s.SustainType = LoopNone;
}

}  // namespace zq
