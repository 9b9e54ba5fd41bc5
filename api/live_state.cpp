// Live channel state for visualisers, and muting. A pattern channel's own
// record holds the note it plays now; the voices it sent to the background
// carry its number as their parent, so a mute reaches them too.
//
// What is reported is the state of the frames the caller has: a frame of the
// carried-over block comes from the tick the block's log noted for it; a
// frame past the block (nothing mixed yet beyond a seek or a load) from the
// mixing player as it stands, since its next frame is exactly that one.
#include "api/handle.h"
#include "player/channels/final_volume.h"

namespace zq::api {

void SetStateFrame(zqp_player& h, uint64_t frame) {
    h.StateFrame = frame;
    const uint64_t blockStart = h.Frames - h.BlockUsed;
    const bool inBlock = frame >= blockStart && frame < blockStart + h.BlockFrames;
    h.StateLogged = (inBlock || h.Ticks.HeldFor(frame)) && h.Ticks.Pick(frame);
}

TPositionView ReportedPosition(const zqp_player& h) {
    return h.StateLogged ? h.Ticks.Position() : PositionOf(h.Live->P.PlayState);
}

TChannelView ReportedChannel(const zqp_player& h, int channel) {
    if (h.StateLogged && channel < h.Ticks.ChannelsLogged()) return h.Ticks.Channel(channel);
    return ChannelOf(h.Live->P.Channels[static_cast<size_t>(channel)]);
}

}  // namespace zq::api

using namespace zq;
using namespace zq::api;

extern "C" {

int zqp_channel_state(const zqp_player* player, int channel, int* sounding, int* note, int* instrument,
                      float* volume) {
    if (player == nullptr || channel < 0) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    if (channel >= player->Channels) return ZQP_ERROR_INVALID_ARGUMENT;
    const TChannelView v = ReportedChannel(*player, channel);
    if (sounding) *sounding = v.Sounding ? 1 : 0;
    if (note) *note = v.Note;
    if (instrument) *instrument = v.Instrument;
    if (volume) *volume = v.Volume;
    return ZQP_OK;
}

int zqp_mute(zqp_player* player, int channel, int muted) {
    if (player == nullptr || channel < 0 || channel >= MaxChannels || (muted != 0 && muted != 1))
        return ZQP_ERROR_INVALID_ARGUMENT;
    player->Muted[static_cast<size_t>(channel)] = muted == 1;
    if (player->Live) SetChannelMuted(player->Live->P, channel, muted == 1);
    return ZQP_OK;
}

int zqp_muted(const zqp_player* player, int channel) {
    if (player == nullptr || channel < 0 || channel >= MaxChannels) return ZQP_ERROR_INVALID_ARGUMENT;
    return player->Muted[static_cast<size_t>(channel)] ? 1 : 0;
}

}  // extern "C"
