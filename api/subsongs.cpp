// Sub-songs: the song map lists them at load; choosing one puts the player
// at its start without loading or mixing anything.
#include "api/guard.h"
#include "api/handle.h"

using namespace zq;
using namespace zq::api;

extern "C" {

int zqp_subsong_count(const zqp_player* player) {
    if (player == nullptr) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    return static_cast<int>(player->Map.SubSongs.size());
}

int zqp_subsong(const zqp_player* player) {
    if (player == nullptr) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    return static_cast<int>(player->SubSong);
}

// Each result pointer may be null when the caller doesn't want that value; on an error none of
// them is written.
int zqp_subsong_info(const zqp_player* player, int subsong, int* first_order, double* duration, int* speed,
                     int* tempo) {
    if (player == nullptr || subsong < 0) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    // Negative numbers were refused above, so the cast cannot wrap; with 3 sub-songs, 0 to 2 pass
    // and 3 is refused.
    if (static_cast<size_t>(subsong) >= player->Map.SubSongs.size()) return ZQP_ERROR_INVALID_ARGUMENT;
    const TSubSong& sub = player->Map.SubSongs[static_cast<size_t>(subsong)];
    if (first_order) *first_order = sub.FirstOrder;
    // Frames become seconds at the current output rate: 441,000 frames at 44,100 give 10.0. As in
    // zqp_duration, a sub-song that doesn't loop gives -1.0, and the repeat count plays no part.
    if (duration) *duration = sub.Looped ? static_cast<double>(sub.Frames) / player->Rate : -1.0;
    if (speed) *speed = sub.Speed;
    if (tempo) *tempo = sub.Tempo;
    return ZQP_OK;
}

int zqp_select_subsong(zqp_player* player, int subsong) {
    if (player == nullptr || subsong < 0) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    if (static_cast<size_t>(subsong) >= player->Map.SubSongs.size()) return ZQP_ERROR_INVALID_ARGUMENT;
    // Changed only after every check, so a refused call keeps the old choice. zqp_duration and
    // zqp_seek_order look up the map by this index. Choosing the current sub-song again still
    // rewinds.
    player->SubSong = static_cast<size_t>(subsong);
    RewindHandle(*player);
    return ZQP_OK;
}

}  // extern "C"
