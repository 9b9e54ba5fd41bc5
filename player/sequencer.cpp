// The sequencer: ticks from frames, rows from ticks, orders from rows.
#include "player/sequencer.h"

#include <algorithm>
#include <cmath>

#include "player/channels/envelopes.h"
#include "player/channels/final_volume.h"
#include "player/channels/row_processing.h"
#include "player/load_driver.h"
#include "player/float_to_int.h"
#include "player/player.h"

namespace zq {

namespace {
constexpr double TempoToTicksPerSecond = 2.0 / 5.0;
constexpr double ZeroTempoDivisor = 300.0;
constexpr double FixedOne = 256.0;  // tick lengths are frames × 256
}  // namespace

uint32_t SamplesPerTickFor(uint8_t tempo, uint16_t mixRate) {
    double divisor = tempo * TempoToTicksPerSecond;
    if (divisor == 0.0) divisor = ZeroTempoDivisor;
    return NearestInteger<uint32_t>(mixRate / divisor * FixedOne);
}

uint32_t WholeFrameTickFor(uint8_t tempo, uint16_t mixRate) {
    // rate × 2.5 / tempo in integers: rate × 5 / (tempo × 2), truncated.
    constexpr uint32_t TicksPerSecondNumerator = 2;
    constexpr uint32_t TicksPerSecondDenominator = 5;
    const uint32_t frames =
        tempo == 0 ? mixRate / static_cast<uint32_t>(ZeroTempoDivisor)
                   : uint32_t{mixRate} * TicksPerSecondDenominator / (uint32_t{tempo} * TicksPerSecondNumerator);
    return frames * static_cast<uint32_t>(FixedOne);
}

uint32_t TickLengthFor(const Player& p, uint8_t tempo) {
    const uint32_t length =
        p.Settings.DesignTiming ? SamplesPerTickFor(tempo, p.MixRate) : WholeFrameTickFor(tempo, p.MixRate);
    if (p.TempoFactor == 1.0) return length;
    // A host's tempo factor, at least one frame a tick; whole frames stay whole.
    const double scaled = length / p.TempoFactor;
    if (p.Settings.DesignTiming) return std::max<uint32_t>(NearestInteger<uint32_t>(scaled), 256u);
    return std::max<uint32_t>(static_cast<uint32_t>(scaled / FixedOne), 1u) * static_cast<uint32_t>(FixedOne);
}

namespace {

// The voices' steps follow a new pitch factor from the tick after it was set.
void ApplyPitchFactor(Player& p) {
    const double ratio = p.PitchFactor / p.PitchFactorApplied;
    p.PitchFactorApplied = p.PitchFactor;
    const int end = VoiceEnd(p);
    for (int v = 0; v < end; ++v) {
        TChannel& ch = p.Channels[static_cast<size_t>(v)];
        if (!ch.Active) continue;
        const double step = std::min(ch.Increment * ratio, 4294967295.0);
        ch.Increment = NearestInteger<uint32_t>(step);
    }
}

}  // namespace

void StartTickClock(Player& p) {
    TPlayState& s = p.PlayState;
    s.SamplesPerTick = TickLengthFor(p, s.Tempo);
    RestartTickClock(p);
}

void RestartTickClock(Player& p) {
    TPlayState& s = p.PlayState;
    s.TickConsumed = 0;
    s.TickBoundary = s.SamplesPerTick;
}

void RetuneTickClock(Player& p) {
    TPlayState& s = p.PlayState;
    s.TickBoundary -= s.SamplesPerTick;
    s.SamplesPerTick = TickLengthFor(p, s.Tempo);
    s.TickBoundary += s.SamplesPerTick;
}

void StartSongClock(Player& p) {
    TPlayState& s = p.PlayState;
    StartTickClock(p);
    if (p.Settings.DesignTiming) {
        s.FramesSinceTick = 1;
        return;
    }
    // The tick that starts the first row runs before any frame is mixed, and
    // it counts as the clock's origin: its own length is not added, so the
    // next tick falls one whole tick after frame 0.
    s.FramesSinceTick = 0;
    s.TickBoundary = 0;
    s.TickCounter = static_cast<uint8_t>(s.Speed - 1);
    RunTick(p);
}

int OrderPositions(const Player& p) { return p.PlayState.OrderCount == 0 ? 256 : p.PlayState.OrderCount; }

uint32_t TickDueFrames(const TPlayState& state) { return (state.TickBoundary - state.TickConsumed) / 256u; }

uint32_t FramesUntilTick(const TPlayState& state) {
    const uint32_t due = TickDueFrames(state);
    const uint32_t since = state.FramesSinceTick;
    return since + 1 >= due ? 1 : due - since;
}

void CheckTick(Player& p) {
    if (p.PlayState.FramesSinceTick >= TickDueFrames(p.PlayState)) RunTick(p);
}

void FindPlayableOrder(Player& p) {
    TPlayState& s = p.PlayState;
    const int positions = OrderPositions(p);
    const uint8_t start = s.CurrentOrder;
    // One full pass at most: a song without a playable order is left where it
    // was and its rows come from an absent pattern, which plays nothing.
    for (int tries = 0; tries < 256; ++tries) {
        if (s.CurrentOrder >= positions) s.CurrentOrder = 0;
        const uint8_t pattern = p.Song.OrderList[s.CurrentOrder];
        if (pattern < OrderSkip && p.Song.PatternPresent(pattern)) return;
        s.CurrentOrder = static_cast<uint8_t>(s.CurrentOrder + 1);
        if (s.CurrentOrder >= positions) s.CurrentOrder = 0;
    }
    s.CurrentOrder = start;
}

void DetectLoop(Player& p) {
    if (!p.VisitedOrder[p.PlayState.CurrentOrder]) return;
    p.VisitedOrder.fill(false);
    p.LoopCount = static_cast<uint8_t>(p.LoopCount + 1);
    if (p.LoopCount > p.MaxLoops) {
        p.PlayState.GlobalVolume = 0;
        p.SongEnded = true;
    }
}

void NewRowAllChannels(Player& p) {
    const TPlayState& s = p.PlayState;
    const int end = PatternChannelEnd(p);
    for (int ch = 0; ch < end; ++ch)
        ProcessRow(p, static_cast<uint8_t>(ch), s.CurrentPattern, s.CurrentRow);
}

namespace {

// Moves to the next row, following a pending jump; returns after the new row
// has been started on every channel.
void AdvanceRow(Player& p) {
    TPlayState& s = p.PlayState;
    // A host's queued order replaces whatever would follow the pattern's end
    // (the next order, or a jump or break out of it).
    if (p.QueuedOrder >= 0 && (s.JumpPending || s.CurrentRow >= p.Song.PatternRows[s.CurrentPattern])) {
        s.JumpPending = true;
        s.JumpOrder = static_cast<uint8_t>(p.QueuedOrder);
        s.JumpRow = 1;
        p.QueuedOrder = -1;
    }
    if (s.JumpPending) {
        const bool forwardInOrder = s.JumpOrder == s.CurrentOrder && s.JumpRow > s.CurrentRow;
        s.CurrentRow = s.JumpRow;
        s.CurrentOrder = s.JumpOrder;
        FindPlayableOrder(p);
        if (!forwardInOrder) DetectLoop(p);
        p.VisitedOrder[s.CurrentOrder] = true;
        s.CurrentPattern = p.Song.OrderList[s.CurrentOrder];
        s.JumpPending = false;
        RestartTickClock(p);
    } else {
        s.CurrentRow = static_cast<uint16_t>(s.CurrentRow + 1);
        // Past the last row, not only at it: a row number carried over from a
        // longer pattern must not run on beyond this pattern's tracks.
        if (s.CurrentRow - 1 >= p.Song.PatternRows[s.CurrentPattern]) {
            s.CurrentRow = 1;
            s.CurrentOrder = static_cast<uint8_t>(s.CurrentOrder + 1);
            if (s.CurrentOrder >= OrderPositions(p) || (s.OrderCount == 0 && s.CurrentOrder == 0)) {
                StopAllVoices(p);
                s.GlobalVolume = p.StartState.GlobalVolume;
                s.MixingVolume = p.StartState.MixingVolume;
                s.Tempo = p.StartState.Tempo;
                s.Speed = p.StartState.Speed;
                s.CurrentOrder = s.RestartPosition;
                ResetChannelPanning(p);
                ResetChannels(p);
            }
            FindPlayableOrder(p);
            s.CurrentPattern = p.Song.OrderList[s.CurrentOrder];
            DetectLoop(p);
            p.VisitedOrder[s.CurrentOrder] = true;
            RestartTickClock(p);
        }
    }
    NewRowAllChannels(p);
}

}  // namespace

void RunTick(Player& p) {
    TPlayState& s = p.PlayState;
    // A row sent back before row 1 starts the tick over once; the bound keeps
    // a malformed song from spinning here.
    for (int pass = 0; pass < 2; ++pass) {
        s.TickBoundary += s.SamplesPerTick;
        s.TickConsumed += static_cast<uint32_t>(s.FramesSinceTick) * 256u;
        s.FramesSinceTick = 0;
        s.TickCounter = static_cast<uint8_t>(s.TickCounter + 1);
        if (s.TickCounter < s.Speed) break;
        s.TickCounter = 0;
        if (!s.SequencerOn) break;
        if (s.PatternDelay > 0) {
            --s.PatternDelay;
            if (s.PatternDelay > 0) break;
        }
        AdvanceRow(p);
        if (s.CurrentRow != 0) break;
    }
    UpdateChannels(p);
    UpdateLoopPoints(p);
    if (p.TempoFactorChanged) {
        p.TempoFactorChanged = false;
        RetuneTickClock(p);
    }
    if (p.PitchFactor != p.PitchFactorApplied) ApplyPitchFactor(p);
    if (p.OnTick != nullptr) p.OnTick(p.OnTickContext, p);
}

}  // namespace zq
