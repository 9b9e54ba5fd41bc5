// Live channel state for visualisers, and muting. A pattern channel's own
// record holds the note it plays now; the voices it sent to the background
// carry its number as their parent, so a mute reaches them too.
#include <algorithm>

#include "api/handle.h"

namespace zq::api {

namespace {

// Left plus right mixing volume of a voice at full loudness in the centre.
constexpr float FullVolumeSum = 1024.0f;

}  // namespace

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

int zqp_channel_state(const zqp_player* player, int channel, int* sounding, int* note, int* instrument,
                      float* volume) {
    if (player == nullptr || channel < 0) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    const Player& p = player->Live->P;
    if (channel >= p.PlayState.ChannelCount) return ZQP_ERROR_INVALID_ARGUMENT;
    const TChannel& ch = p.Channels[static_cast<size_t>(channel)];
    const bool sounds = ch.Active != 0 && ch.FadeVolume > 0 && (ch.LeftVolume > 0 || ch.RightVolume > 0);
    if (sounding) *sounding = sounds ? 1 : 0;
    if (note) *note = ch.Note >= NoteFirst && ch.Note <= NoteLast ? ch.Note : 0;
    if (instrument) *instrument = ch.Instrument;
    if (volume) {
        const float sum = static_cast<float>(std::max(ch.LeftVolume, 0)) + static_cast<float>(std::max(ch.RightVolume, 0));
        *volume = sounds ? std::clamp(sum / FullVolumeSum, 0.0f, 1.0f) : 0.0f;
    }
    return ZQP_OK;
}

int zqp_mute(zqp_player* player, int channel, int muted) {
    if (player == nullptr || channel < 0 || channel >= MaxChannels || (muted != 0 && muted != 1))
        return ZQP_ERROR_INVALID_ARGUMENT;
    player->Muted[static_cast<size_t>(channel)] = muted == 1;
    if (player->Live) player->Live->P.MutedChannels[static_cast<size_t>(channel)] = muted == 1;
    return ZQP_OK;
}

int zqp_muted(const zqp_player* player, int channel) {
    if (player == nullptr || channel < 0 || channel >= MaxChannels) return ZQP_ERROR_INVALID_ARGUMENT;
    return player->Muted[static_cast<size_t>(channel)] ? 1 : 0;
}

}  // extern "C"
