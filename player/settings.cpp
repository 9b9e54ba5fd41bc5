// Validation and hand-over of the playback settings.
#include "player/settings.h"

#include "player/interpolation.h"
#include "player/player.h"

namespace zq {

bool ValidSettings(const TPlaybackSettings& s) {
    const auto mode = static_cast<uint8_t>(s.Interpolation);
    if (mode > static_cast<uint8_t>(TInterpolation::Sinc)) return false;
    if (s.SeparationPercent != SeparationDesign && (s.SeparationPercent < 0 || s.SeparationPercent > MaxSeparationPercent))
        return false;
    return true;
}

bool SetPlaybackSettings(Player& p, const TPlaybackSettings& s) {
    if (!ValidSettings(s)) return false;
    if (p.Settings != s) p.Mix.Quality.Primed = false;  // ramps start again from the volumes as they are
    // The kernel tables are computed here, on first use, not inside a mix.
    if (s.Interpolation == TInterpolation::Cubic) CubicTable();
    if (s.Interpolation == TInterpolation::Sinc) SincTable();
    p.Settings = s;
    return true;
}

}  // namespace zq
