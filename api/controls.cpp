// A game's controls: master gain, tempo and pitch factors and a queued
// order. Each only sets a value the mixing player reads at its next tick (or,
// for the gain, its next mixed frame): safe inside an audio callback.
#include <cmath>

#include "api/handle.h"
#include "player/sequencer.h"

using namespace zq;
using namespace zq::api;

namespace {

bool FactorInRange(double factor) { return factor >= ZQP_MIN_FACTOR && factor <= ZQP_MAX_FACTOR; }

}  // namespace

extern "C" {

int zqp_set_gain(zqp_player* player, double decibels) {
    if (player == nullptr || std::isnan(decibels) || decibels > ZQP_MAX_GAIN_DB ||
        (std::isinf(decibels) && decibels > 0))
        return ZQP_ERROR_INVALID_ARGUMENT;
    player->GainDecibels = decibels;
    if (player->Live) ApplyControls(*player);
    return ZQP_OK;
}

double zqp_gain(const zqp_player* player) { return player == nullptr ? 0.0 : player->GainDecibels; }

int zqp_set_tempo_factor(zqp_player* player, double factor) {
    if (player == nullptr || !FactorInRange(factor)) return ZQP_ERROR_INVALID_ARGUMENT;
    player->TempoFactor = factor;
    if (player->Live) ApplyControls(*player);
    return ZQP_OK;
}

double zqp_tempo_factor(const zqp_player* player) { return player == nullptr ? 1.0 : player->TempoFactor; }

int zqp_set_pitch_factor(zqp_player* player, double factor) {
    if (player == nullptr || !FactorInRange(factor)) return ZQP_ERROR_INVALID_ARGUMENT;
    player->PitchFactor = factor;
    if (player->Live) ApplyControls(*player);
    return ZQP_OK;
}

double zqp_pitch_factor(const zqp_player* player) { return player == nullptr ? 1.0 : player->PitchFactor; }

int zqp_queue_order(zqp_player* player, int order) {
    if (player == nullptr || order < -1) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    if (order >= OrderPositions(player->Live->P)) return ZQP_ERROR_INVALID_ARGUMENT;
    player->Live->P.QueuedOrder = static_cast<int16_t>(order);
    return ZQP_OK;
}

int zqp_queued_order(const zqp_player* player) {
    if (player == nullptr) return ZQP_ERROR_INVALID_ARGUMENT;
    if (!player->HasSong || !player->Live) return ZQP_ERROR_NO_SONG;
    return player->Live->P.QueuedOrder;
}

}  // extern "C"
