// Validation and hand-over of the playback settings.
#include "player/settings.h"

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
    p.Settings = s;
    return true;
}

}  // namespace zq
