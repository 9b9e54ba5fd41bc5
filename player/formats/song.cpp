// Song model housekeeping: resets, the pattern table and the frame store.
#include "player/formats/song.h"

#include <algorithm>
#include <cstring>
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

// One block clear: every load clears thousands of tracks, and an element
// loop is what the fuzz build's coverage tracing makes slowest.
void TTrack::Clear() {
    static_assert(std::is_trivially_copyable_v<TTrack> && sizeof(TTrack) == MaxRows * 8);
    std::memset(static_cast<void*>(this), 0, sizeof(TTrack));
}

std::unique_ptr<TTrack>& TPatternTracks::operator[](size_t channel) { return First(channel + 1)[channel]; }

std::span<std::unique_ptr<TTrack>> TPatternTracks::First(size_t count) {
    if (!Slots) Slots = std::make_unique<TSlots>();
    count = std::min(count, Slots->size());
    SlotsUsed = std::max(SlotsUsed, count);
    return {Slots->data(), count};
}

void TPatternTracks::Clear(std::vector<std::unique_ptr<TTrack>>& spare) {
    if (!Slots) return;
    // Only slots handed out may hold a track: a 4-channel song need not walk
    // 256 slots of every pattern at each load.
    for (size_t c = 0; c < SlotsUsed; ++c)
        if (auto& slot = (*Slots)[c]) spare.push_back(std::move(slot));
    SlotsUsed = 0;
}

const std::unique_ptr<TTrack>& TPatternTracks::operator[](size_t channel) const {
    static const std::unique_ptr<TTrack> none;
    return Slots ? (*Slots)[channel] : none;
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
    FillSlots({&slot, 1});
    return *slot;
}

std::span<const std::unique_ptr<TTrack>> TSong::CreateTracks(int pattern, int count) {
    const auto slots = PatternTable[static_cast<size_t>(pattern & 0xFF)].First(static_cast<size_t>(std::max(count, 0)));
    FillSlots(slots);
    return slots;
}

void TSong::FillSlots(std::span<std::unique_ptr<TTrack>> slots) {
    // Empty slots take spare tracks, from the end of the list in one step.
    size_t spare = SpareTracks.size();
    for (auto& slot : slots) {
        if (!slot && spare > 0) slot = std::move(SpareTracks[--spare]);
        if (slot)
            slot->Clear();
        else
            slot = std::make_unique<TTrack>();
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

void TSong::ResetInstrument(int index) {
    TInstrument& ins = InstrumentTable[static_cast<size_t>(index)];
    ins = TInstrument{};
    ins.NewNoteAction = 2;
    ins.DuplicateCheckType = 0;
    ins.FilterCutoff = 255;
    ins.FilterResonance = 255;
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
