// The tick log of the carried-over block. The mixer runs a tick once the
// frames since the last one reach the tick length, so the frame at which each
// tick falls follows from the play state alone: the next one is
// FramesUntilTick frames after the block's start or after the tick before.
#include "api/tick_log.h"

#include <algorithm>

#include "player/player.h"
#include "player/sequencer.h"

namespace zq::api {

namespace {

// Left plus right mixing volume of a voice at full loudness in the centre.
constexpr float FullVolumeSum = 1024.0f;
constexpr uint32_t FixedOne = 256;  // tick lengths are frames × 256
constexpr int LowestTempo = 0;
constexpr int HighestTempo = 255;

// The shortest distance between two ticks at `rate`, in whole frames. A tick
// may come up to one frame early when the 24.8 carry rounds down, and never
// less than one frame after the one before.
uint32_t ShortestTick(uint16_t rate) {
    uint32_t shortest = SamplesPerTickFor(static_cast<uint8_t>(HighestTempo), rate);
    for (int tempo = LowestTempo; tempo <= HighestTempo; ++tempo)
        shortest = std::min(shortest, SamplesPerTickFor(static_cast<uint8_t>(tempo), rate));
    return std::max<uint32_t>(shortest / FixedOne, 2) - 1;
}

}  // namespace

TPositionView PositionOf(const TPlayState& s) {
    // Before the first row starts the sequencer counts row 0 as "none yet";
    // nothing sounds then, and it is reported as the first row.
    return {s.CurrentOrder, s.CurrentPattern, s.CurrentRow > 0 ? s.CurrentRow - 1 : 0, s.Speed, s.Tempo};
}

TChannelView ChannelOf(const TChannel& ch) {
    TChannelView v;
    v.Sounding = ch.Active != 0 && ch.FadeVolume > 0 && (ch.LeftVolume > 0 || ch.RightVolume > 0);
    v.Note = ch.Note >= NoteFirst && ch.Note <= NoteLast ? static_cast<uint8_t>(ch.Note) : 0;
    v.Instrument = ch.Instrument;
    if (v.Sounding) {
        const float sum = static_cast<float>(std::max(ch.LeftVolume, 0)) + static_cast<float>(std::max(ch.RightVolume, 0));
        v.Volume = std::clamp(sum / FullVolumeSum, 0.0f, 1.0f);
    }
    return v;
}

void TTickLog::Prepare(uint32_t blockFrames, uint16_t rate, int channels) {
    // The state at the block's start, every tick inside it, and one on its
    // last frame's far edge.
    const size_t capacity = blockFrames / ShortestTick(rate) + 2;
    ChannelCount = std::max(channels, 0);
    Ticks.assign(capacity, TTick{});
    Channels.assign(capacity * static_cast<size_t>(ChannelCount), TChannelView{});
    Count = 0;
}

void TTickLog::Add(uint64_t frame, const Player& p) {
    if (Ticks.empty()) return;
    // Never reached with the capacity above; bounded all the same.
    if (Count == Ticks.size()) --Count;
    TTick& tick = Ticks[Count];
    tick.Frame = frame;
    tick.Position = PositionOf(p.PlayState);
    const int channels = std::min<int>(ChannelCount, p.PlayState.ChannelCount);
    TChannelView* views = Channels.data() + Count * static_cast<size_t>(ChannelCount);
    for (int c = 0; c < channels; ++c) views[c] = ChannelOf(p.Channels[static_cast<size_t>(c)]);
    for (int c = channels; c < ChannelCount; ++c) views[c] = TChannelView{};
    ++Count;
}

void TTickLog::BeginBlock(uint64_t blockStart, const Player& p) {
    const bool keep = Held && Count > 0 && Ticks[0].Frame <= blockStart && blockStart < NextTick;
    Held = false;
    if (keep) {
        Count = 1;
        return;
    }
    Count = 0;
    Add(blockStart, p);
    NextTick = blockStart + FramesUntilTick(p.PlayState);
}

void TTickLog::HoldTick(uint64_t frame, const Player& p) {
    BeginBlock(frame, p);
    Held = true;
}

void TTickLog::Record(void* log, const Player& p) {
    auto& self = *static_cast<TTickLog*>(log);
    self.Add(self.NextTick, p);
    self.NextTick += FramesUntilTick(p.PlayState);
}

bool TTickLog::Pick(uint64_t frame) {
    if (Count == 0) return false;
    const auto first = Ticks.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(Count);
    const auto after = std::upper_bound(first, last, frame, [](uint64_t f, const TTick& t) { return f < t.Frame; });
    Picked = after == first ? 0 : static_cast<size_t>(after - first) - 1;
    return true;
}

}  // namespace zq::api
