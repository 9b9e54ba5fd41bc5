// Validation and hand-over of the playback settings.
#include "player/settings.h"

#include <new>

#include "player/interpolation.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace zq {

bool DesignMixing(const TPlaybackSettings& s) { return s.Interpolation == TInterpolation::Nearest && !s.Ramping; }

bool ValidSettings(const TPlaybackSettings& s) {
    const auto mode = static_cast<uint8_t>(s.Interpolation);
    if (mode > static_cast<uint8_t>(TInterpolation::Sinc)) return false;
    if (s.SeparationPercent != SeparationDesign && (s.SeparationPercent < 0 || s.SeparationPercent > MaxSeparationPercent))
        return false;
    return true;
}

bool SetPlaybackSettings(Player& p, const TPlaybackSettings& s) {
    if (!ValidSettings(s)) return false;
    if (!DesignMixing(s) && !p.Mix.Quality) {
        p.Mix.Quality.reset(new (std::nothrow) TQualityState);
        if (!p.Mix.Quality) return false;
    }
    // Ramps start again from the volumes as they are.
    if (p.Settings != s && p.Mix.Quality) p.Mix.Quality->Primed = false;
    // The kernel tables are computed here, on first use, not inside a mix.
    if (s.Interpolation == TInterpolation::Cubic) CubicTable();
    if (s.Interpolation == TInterpolation::Sinc) SincTable();
    const bool retime = p.Settings.DesignTiming != s.DesignTiming;
    p.Settings = s;
    // A song already playing takes the other tick length from the next tick
    // on; where its rows started stays as it was.
    if (retime) RetuneTickClock(p);
    return true;
}

}  // namespace zq
