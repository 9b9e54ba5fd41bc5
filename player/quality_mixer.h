// Mixing beyond the design, for hosts that ask for it in the playback
// settings: interpolated resampling with loop-correct reads, and volume ramps
// that take the steps out of note starts, stops and volume changes.
//
// Ramping follows each record's voice from run to run. When the voice a
// record carried is gone at the next run (cut, ended, replaced by a new note,
// moved to a background channel), the mixer keeps playing it from where it
// was as a "ghost" that fades out over the fall length; a background channel
// that turns out to carry that very voice takes the ghost's level over, so a
// moved voice is neither doubled nor cut. A voice that runs off the end of
// its sample leaves its last value behind, fading out the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "player/channels/channel.h"
#include "player/mix_voice.h"

namespace zq {

struct Player;

// Ramp lengths: a rise well under a millisecond keeps attacks sharp; a fall
// of a few milliseconds is long enough that a cut at full volume does not click.
inline constexpr uint32_t RampRiseMicroseconds = 500;
inline constexpr uint32_t RampFallMicroseconds = 3000;
// Frames of a ramp at an output rate (at least 1).
uint32_t RampFrames(uint32_t microseconds, uint32_t mixRate);

// Ramped volumes are the mixing volumes in 48.16 fixed point.
inline constexpr int RampShift = 16;

struct TVoiceGain {
    int64_t Left = 0;
    int64_t Right = 0;
    int64_t StepLeft = 0;
    int64_t StepRight = 0;
    int32_t TargetLeft = 0;
    int32_t TargetRight = 0;
    uint32_t Remaining = 0;  // frames of ramp still to go

    bool operator==(const TVoiceGain&) const = default;
};

// What the mixer remembers of a record between two runs.
struct TVoiceTrack {
    TVoiceGain Gain;
    bool Live = false;  // the record's voice was audible at the end of the last run
    TChannel Snapshot;  // the voice as it was at the end of the last run (only when Live)
};

struct TGhost {
    bool Used = false;
    bool Hold = false;      // a held last value instead of a voice
    int32_t HoldValue = 0;
    TChannel Voice;
    TVoiceGain Gain;
    // Made during the current run: mixed from this frame on once every
    // record has had the chance to take it over.
    bool Fresh = false;
    uint32_t StartFrame = 0;
};

inline constexpr size_t MaxGhosts = 32;

struct TQualityState {
    std::array<TVoiceTrack, 256> Tracks{};
    // Whether a record's track holds anything (a live voice, a gain not at
    // rest): a run visits the records without a voice only where it does,
    // instead of reading every track (each a voice long) every run.
    std::array<bool, 256> Held{};
    std::array<TGhost, MaxGhosts> Ghosts{};
    // Cleared when the settings change or a song is opened: the next run
    // takes every volume as it is, without ramps or ghosts.
    bool Primed = false;
};

// Mixes every record (and the ghosts) over one run with the player's settings.
void MixRunQuality(Player& p, const TMixRun& run);

}  // namespace zq
