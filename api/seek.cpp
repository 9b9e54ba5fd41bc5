// Time, position and seeking. A seek lands exactly where an uninterrupted
// render would be, at the cost of one checkpoint of the song map, the ticks
// from there to the target without mixing, and a short mixed pre-roll.
#include <algorithm>
#include <cmath>

#include "api/guard.h"
#include "api/handle.h"
#include "player/mixer.h"
#include "player/sequencer.h"

namespace zq::api {

namespace {

bool Playing(const zqp_player* h) { return h != nullptr && h->HasSong && h->Live; }

// The frame at which `row` (from 1) of order position `order` first starts
// in the selected sub-song's first pass; false when it never does.
bool FindRowStart(const zqp_player& h, int order, int row, uint64_t& frame) {
    if (h.SubSong >= h.Map.SubSongs.size()) return false;
    const TSubSong& sub = h.Map.SubSongs[h.SubSong];
    const auto first = h.Map.Rows.begin() + sub.FirstRow;
    const auto last = first + sub.RowCount;
    const auto hit = std::find_if(first, last, [&](const TRowStart& r) { return r.Order == order && r.Row == row; });
    if (hit == last) return false;
    // Nothing sounds before the first row: its start is the song's start.
    frame = hit == first ? 0 : hit->Frame;
    return true;
}

}  // namespace

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

double zqp_duration(const zqp_player* player) {
    if (player == nullptr || !player->HasSong || player->SubSong >= player->Map.SubSongs.size()) return -1.0;
    const TSubSong& sub = player->Map.SubSongs[player->SubSong];
    return sub.Looped ? static_cast<double>(sub.Frames) / player->Rate : -1.0;
}

double zqp_time(const zqp_player* player) {
    if (player == nullptr || !player->HasSong) return 0.0;
    return static_cast<double>(player->Frames) / player->Rate;
}

int zqp_order(const zqp_player* player) { return Playing(player) ? ReportedPosition(*player).Order : -1; }

int zqp_pattern(const zqp_player* player) { return Playing(player) ? ReportedPosition(*player).Pattern : -1; }

int zqp_row(const zqp_player* player) { return Playing(player) ? ReportedPosition(*player).Row : -1; }

int zqp_speed(const zqp_player* player) { return Playing(player) ? ReportedPosition(*player).Speed : -1; }

int zqp_tempo(const zqp_player* player) { return Playing(player) ? ReportedPosition(*player).Tempo : -1; }

int zqp_seek(zqp_player* player, double seconds) {
    if (player == nullptr || !(seconds >= 0.0) || !std::isfinite(seconds)) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        // Far beyond any song's end (repeat for ever aside, where it is still
        // more than two days of music): the frame count stays in range.
        constexpr double MaxSeekSeconds = 1e7;
        const double frame = std::nearbyint(std::fmin(seconds, MaxSeekSeconds) * player->Rate);
        return SeekFrame(*player, static_cast<uint64_t>(frame));
    });
}

int zqp_seek_order(zqp_player* player, int order, int row) {
    if (player == nullptr || order < 0 || order >= MaxOrders || row < 0 || row >= MaxRows)
        return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    return Guarded(ZQP_ERROR_OUT_OF_MEMORY, [&] {
        uint64_t frame = 0;
        if (!FindRowStart(*player, order, row + 1, frame)) return ZQP_ERROR_INVALID_ARGUMENT;
        return SeekFrame(*player, frame);
    });
}

}  // extern "C"
