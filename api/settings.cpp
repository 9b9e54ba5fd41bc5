// Settings. The sound settings go to the mixing player at once (they apply
// from the next block it mixes); the output rate and channel count shape the
// whole player, so changing them rebuilds it at the current time.
#include <cmath>

#include "api/guard.h"
#include "api/handle.h"

namespace zq::api {

namespace {

// Builds the song again for the current output and settings, at the same time.
int Rebuild(zqp_player& h, double seconds) {
    const uint16_t rate = h.Rate;
    if (const int status = StartLive(h); status != ZQP_OK) {
        h.HasSong = false;
        return status;
    }
    return SeekFrame(h, static_cast<uint64_t>(std::nearbyint(seconds * rate)));
}

// Only zqp_set_exact gives the design's timing and clock; every other sound
// setting plays the song as the trackers timed it. A change of timing moves
// every row, so the song is rebuilt at the current time like an output change.
int ApplySettings(zqp_player* h, TPlaybackSettings s, bool exact = false) {
    if (h == nullptr || !ValidSettings(s)) return ZQP_ERROR_INVALID_ARGUMENT;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        s.DesignTiming = exact;
        // A song map whose checkpoints hold filter memories holds those of
        // the mixing mode it was made with: another mode makes it again.
        const bool refiltered = h->HasSong && h->Map.FiltersHeard &&
                                (s.Interpolation != h->Settings.Interpolation ||
                                 DesignMixing(s) != DesignMixing(h->Settings));
        const bool remapped = s.DesignTiming != h->Settings.DesignTiming || refiltered;
        // The mixing player takes them first: settings it cannot take (no
        // memory for the quality mixer) leave everything as it was.
        if (!remapped && h->Live && !SetPlaybackSettings(h->Live->P, s)) return ZQP_ERROR_OUT_OF_MEMORY;
        const TPlaybackSettings old = h->Settings;
        h->Settings = s;
        if (remapped && h->HasSong) {
            try {
                return Rebuild(*h, static_cast<double>(h->Frames) / h->Rate);
            } catch (...) {
                h->Settings = old;  // the rebuild gave nothing up
                throw;
            }
        }
        return ZQP_OK;
    });
}

int ChangeOutput(zqp_player& h, uint16_t rate, bool stereo) {
    if (rate == h.Rate && stereo == h.Stereo) return ZQP_OK;
    const double seconds = static_cast<double>(h.Frames) / h.Rate;
    const uint16_t oldRate = h.Rate;
    const bool oldStereo = h.Stereo;
    h.Rate = rate;
    h.Stereo = stereo;
    if (!h.HasSong) return ZQP_OK;
    try {
        return Rebuild(h, seconds);
    } catch (...) {
        h.Rate = oldRate;  // the rebuild gave nothing up
        h.Stereo = oldStereo;
        throw;
    }
}

}  // namespace

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

int zqp_set_output(zqp_player* player, long rate, int channels) {
    if (player == nullptr || rate < ZQP_MIN_RATE || rate > ZQP_MAX_RATE || (channels != 1 && channels != 2))
        return ZQP_ERROR_INVALID_ARGUMENT;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY,
                   [&] { return ChangeOutput(*player, static_cast<uint16_t>(rate), channels == 2); });
}

int zqp_set_interpolation(zqp_player* player, int mode) {
    if (player == nullptr || mode < ZQP_INTERPOLATION_NEAREST || mode > ZQP_INTERPOLATION_SINC)
        return ZQP_ERROR_INVALID_ARGUMENT;
    zq::TPlaybackSettings s = player->Settings;
    s.Interpolation = static_cast<zq::TInterpolation>(mode);
    return ApplySettings(player, s);
}

int zqp_set_ramping(zqp_player* player, int on) {
    if (player == nullptr || (on != 0 && on != 1)) return ZQP_ERROR_INVALID_ARGUMENT;
    zq::TPlaybackSettings s = player->Settings;
    s.Ramping = on == 1;
    return ApplySettings(player, s);
}

int zqp_set_separation(zqp_player* player, int percent) {
    if (player == nullptr || (percent != ZQP_SEPARATION_DESIGN && (percent < 0 || percent > zq::MaxSeparationPercent)))
        return ZQP_ERROR_INVALID_ARGUMENT;
    zq::TPlaybackSettings s = player->Settings;
    s.SeparationPercent = percent == ZQP_SEPARATION_DESIGN ? zq::SeparationDesign : percent;
    return ApplySettings(player, s);
}

int zqp_set_exact(zqp_player* player) {
    if (player == nullptr) return ZQP_ERROR_INVALID_ARGUMENT;
    // The design's sound is what a default player mixes.
    if (const int status = ApplySettings(player, zq::TPlaybackSettings{}, true); status != ZQP_OK) return status;
    return zqp_set_output(player, zq::DefaultMixRate, 2);
}

int zqp_set_song_map(zqp_player* player, int on) {
    if (player == nullptr || (on != 0 && on != 1)) return ZQP_ERROR_INVALID_ARGUMENT;
    player->SongMapWanted = on == 1;
    return ZQP_OK;
}

int zqp_set_repeat(zqp_player* player, long count) {
    if (player == nullptr || count < ZQP_REPEAT_FOREVER) return ZQP_ERROR_INVALID_ARGUMENT;
    player->Repeat = count;
    player->Ended = count != ZQP_REPEAT_FOREVER && player->PassesDone >= static_cast<uint64_t>(count) + 1;
    return ZQP_OK;
}

}  // extern "C"

extern "C" {

long zqp_output_rate(const zqp_player* player) { return player == nullptr ? ZQP_ERROR_INVALID_ARGUMENT : player->Rate; }

int zqp_output_channels(const zqp_player* player) {
    return player == nullptr ? ZQP_ERROR_INVALID_ARGUMENT : (player->Stereo ? 2 : 1);
}

int zqp_interpolation(const zqp_player* player) {
    return player == nullptr ? ZQP_ERROR_INVALID_ARGUMENT : static_cast<int>(player->Settings.Interpolation);
}

int zqp_ramping(const zqp_player* player) {
    return player == nullptr ? ZQP_ERROR_INVALID_ARGUMENT : (player->Settings.Ramping ? 1 : 0);
}

int zqp_separation(const zqp_player* player) {
    if (player == nullptr) return ZQP_ERROR_INVALID_ARGUMENT;
    return player->Settings.SeparationPercent == zq::SeparationDesign ? ZQP_SEPARATION_DESIGN
                                                                       : player->Settings.SeparationPercent;
}

int zqp_exact(const zqp_player* player) {
    if (player == nullptr) return ZQP_ERROR_INVALID_ARGUMENT;
    return player->Settings == zq::TPlaybackSettings{} && player->Rate == zq::DefaultMixRate && player->Stereo ? 1 : 0;
}

long zqp_repeat(const zqp_player* player) { return player == nullptr ? ZQP_ERROR_INVALID_ARGUMENT : player->Repeat; }

int zqp_song_map(const zqp_player* player) {
    return player == nullptr ? ZQP_ERROR_INVALID_ARGUMENT : player->SongMapWanted ? 1 : 0;
}

}  // extern "C"
