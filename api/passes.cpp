// Passes of the song and where it ends. A pass ends where the player's own
// loop detection fires (the song comes back to an order it already played)
// or ZQP_MAX_PASS_SECONDS after the last one ended; the song ends when the
// passes the repeat setting asks for are played. Counted from the mixing
// player itself, tick by tick, so nothing runs ahead to find out.
#include <cmath>

#include "api/handle.h"
#include "player/quality_mixer.h"
#include "player/sequencer.h"

namespace zq::api {

uint64_t MaxPassFrames(const zqp_player& h) { return static_cast<uint64_t>(ZQP_MAX_PASS_SECONDS) * h.Rate; }

void NoteTick(zqp_player& h, uint64_t frame) {
    const uint8_t now = h.Live->P.LoopCount;
    const auto loops = static_cast<uint8_t>(now - h.LastLoopCount);
    h.LastLoopCount = now;
    if (loops > 0) {
        h.PassesDone += loops;
        h.PassStart = frame;
    } else if (frame - h.PassStart >= MaxPassFrames(h)) {
        ++h.PassesDone;
        h.PassStart += MaxPassFrames(h);
    }
    if (h.Repeat != ZQP_REPEAT_FOREVER && h.PassesDone >= static_cast<uint64_t>(h.Repeat) + 1) h.Ended = true;
}

void ApplyControls(zqp_player& h) {
    Player& p = h.Live->P;
    p.OutputGain = std::isinf(h.GainDecibels) ? 0.0 : std::pow(10.0, h.GainDecibels / 20.0);
    if (p.TempoFactor != h.TempoFactor) p.TempoFactorChanged = true;
    p.TempoFactor = h.TempoFactor;
    p.PitchFactor = h.PitchFactor;
}

namespace {

// The song map's state is that of the neutral controls; a factor the host
// has set applies from here on, as from a load with it in force.
void ControlsFromRestoredState(zqp_player& h) {
    Player& p = h.Live->P;
    p.TempoFactor = 1.0;
    p.PitchFactor = 1.0;
    p.PitchFactorApplied = 1.0;
    p.TempoFactorChanged = false;
    p.QueuedOrder = -1;
}

void ResetCounters(zqp_player& h, uint64_t frame) {
    h.Frames = frame;
    h.BlockFrames = h.BlockUsed = 0;
    h.PassStart = 0;
    h.PassesDone = 0;
    h.LastLoopCount = h.Live->P.LoopCount;
    h.Ended = false;
    h.StateLogged = false;
    h.Ticks.Forget();
}

// Frames mixed before a seek's target. The ticks up to there run without
// mixing but leave every voice and filter as playing through does; the
// mixer's own memory then is its volume ramps and the fading copies of ended
// voices, which start at ticks and voice ends and are over, exactly on their
// targets, after at most the fall length. A run that starts that far before
// the target without that memory (every gain on its target, no copies) holds
// by the target exactly what playing through holds: what playing through
// started before the run is over by then, and so is anything the run's own
// start changes. Without ramps the mixing starts at the target itself.
uint64_t SettleFrames(const Player& p) {
    return p.Settings.Ramping ? RampFrames(RampFallMicroseconds, p.MixRate) : 0;
}

}  // namespace

void RewindHandle(zqp_player& h) {
    Player& p = h.Live->P;
    StartSubSong(p, h.Map, h.SubSong);
    ControlsFromRestoredState(h);
    ResetCounters(h, 0);
    ApplyControls(h);
    // At the very start the first tick is still a whole tick away: a tempo
    // factor in force sets its length, as it would for a song loaded with it.
    if (p.TempoFactorChanged) {
        p.TempoFactorChanged = false;
        RetuneTickClock(p);
    }
    SetStateFrame(h, 0);
}

int SeekFrame(zqp_player& h, uint64_t target) {
    Player& p = h.Live->P;
    const uint64_t settle = SettleFrames(p);
    const uint64_t start = target > settle ? target - settle : 0;
    ControlsFromRestoredState(h);
    uint64_t frame = RestoreCheckpoint(p, h.Map, h.SubSong, start);
    ResetCounters(h, frame);
    while (!h.Ended && frame + FramesUntilTick(p.PlayState) <= start) {
        frame += StepToNextTick(p);
        NoteTick(h, frame);
    }
    ApplyControls(h);
    if (frame == 0 && p.TempoFactorChanged) {
        p.TempoFactorChanged = false;
        RetuneTickClock(p);
    }
    // The rest of the way inside the tick (the one a tempo factor may just
    // have shortened), fewer frames than it has left; its frames are still
    // that tick's for the position and channel state reported.
    if (!h.Ended && start > frame && start - frame < FramesUntilTick(p.PlayState)) {
        h.Ticks.HoldTick(frame, p);
        StepWithinTick(p, static_cast<uint32_t>(start - frame));
        frame = start;
    }
    h.Frames = frame;
    if (!h.Ended && target > frame) Skip(h, target - frame);
    SetStateFrame(h, h.Frames);
    return ZQP_OK;
}

}  // namespace zq::api
