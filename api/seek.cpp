// Time, position and seeking. A seek lands exactly where an uninterrupted
// render would be: the skipped frames are mixed and dropped (voices, filters
// and envelopes depend on every frame, so nothing cheaper is exact), going
// on from the current place when the target lies ahead and from a fresh
// player on the song's bytes when it lies behind.
#include <cmath>

#include "api/guard.h"
#include "api/handle.h"
#include "player/mixer.h"
#include "player/sequencer.h"

namespace zq::api {

namespace {

bool Playing(const zqp_player* h) { return h != nullptr && h->HasSong && h->Live; }

// The frame at which `row` (from 1) of order position `order` first starts,
// within one pass, found by the sequencer alone; false when it never does.
bool FindRowStart(const zqp_player& h, int order, int row, uint64_t& frame) {
    auto probe = NewInstance(h);
    if (!probe) return false;
    Player& p = probe->P;
    TPlayState& s = p.PlayState;
    // The first row has not started yet, but nothing sounds before it.
    if (s.CurrentOrder == order && row == 1) {
        frame = 0;
        return true;
    }
    const uint8_t loopsAtStart = p.LoopCount;
    const uint64_t cap = MaxPassFrames(h);
    uint64_t frames = 0;
    while (frames < cap) {
        const uint8_t orderBefore = s.CurrentOrder;
        const uint16_t rowBefore = s.CurrentRow;
        const uint32_t step = FramesUntilTick(s);
        frames += step;
        s.FramesSinceTick += step;
        CheckTick(p);
        if (p.LoopCount != loopsAtStart) return false;  // the pass is over
        const bool moved = s.CurrentOrder != orderBefore || s.CurrentRow != rowBefore;
        if (moved && s.CurrentOrder == order && s.CurrentRow == row) {
            frame = frames;
            return true;
        }
    }
    return false;
}

}  // namespace

int SeekFrame(zqp_player& h, uint64_t target) {
    if (target < h.Frames) {
        if (const int status = StartLive(h); status != ZQP_OK) {
            h.HasSong = false;
            return status;
        }
    }
    Skip(h, target - h.Frames);
    SetStateFrame(h, h.Frames);
    return ZQP_OK;
}

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

double zqp_duration(const zqp_player* player) {
    if (player == nullptr || !player->HasSong) return -1.0;
    const double unknown = -1.0;
    return Guarded(unknown, [&] {
        FindFirstPass(*player);
        if (player->Passes.Ends.empty() || !player->Passes.FirstLooped) return unknown;
        return static_cast<double>(player->Passes.Ends.front()) / player->Rate;
    });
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
