// Playback settings beyond the design's own sound: stereo separation,
// interpolation, volume ramping and the trackers' timing. The defaults are
// the design's sound (nearest frame, no ramps, the design's stereo rule, the
// design's timing and MOD clock), which is what the intro plays and what must
// stay bit-identical to the frame-by-frame oracle.
// The output rate is the player's MixRate, given to OpenPlayer.
#pragma once

#include <cstdint>

namespace zq {

struct Player;

enum class TInterpolation : uint8_t { Nearest = 0, Linear = 1, Cubic = 2, Sinc = 3 };

// SeparationPercent: the design's rule (songs other than VATM centred, VATM
// songs by their own separation), or 0..200 % of the panning the song sets
// (0 mono, 100 as the song pans at full width, 200 every offset doubled and
// held at the sides). In percent a VATM song's own separation is not used.
inline constexpr int32_t SeparationDesign = -1;
inline constexpr int32_t MaxSeparationPercent = 200;

// Output rates the player accepts.
inline constexpr uint32_t MinMixRate = 8000;
inline constexpr uint32_t MaxMixRate = 65535;

struct TPlaybackSettings {
    TInterpolation Interpolation = TInterpolation::Nearest;
    // Volume ramps: 0.5 ms rises, 3 ms falls (quality_mixer.h).
    bool Ramping = false;
    int32_t SeparationPercent = SeparationDesign;
    // The design's clock: the first row one row in, ticks of the exact
    // fractional length (24.8), MOD periods on a 14,317,456 Hz clock. Off,
    // the song plays as the trackers timed it: the first row at frame 0,
    // ticks of whole frames (the remainder dropped), MOD periods on the
    // Amiga PAL clock. Unless a host says otherwise, the timing goes with the
    // mixing: settings that mix as the design does keep its timing, any
    // others take the trackers'. Taken at open and wherever a tick length or
    // a MOD step is computed, never per frame.
    bool DesignTiming = Interpolation == TInterpolation::Nearest && !Ramping;

    bool operator==(const TPlaybackSettings&) const = default;
};

// True when the settings mix as the design does (nearest frame, no ramps),
// whatever their stereo separation.
bool DesignMixing(const TPlaybackSettings& s);

// True when every field is in its range.
bool ValidSettings(const TPlaybackSettings& s);

// Takes the settings for the buffers mixed from now on; refuses invalid
// settings (returns false and changes nothing), as well as settings beyond the
// design's mixing when their mixer state cannot be allocated. Call before or
// between buffers.
bool SetPlaybackSettings(Player& p, const TPlaybackSettings& s);

}  // namespace zq
