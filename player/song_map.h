// The song map: song time without mixing, made once when a song is loaded.
//
// One run of the sequencer through the song, tick by tick, with every voice
// stepped through its sample exactly as mixing would step it but nothing
// mixed, finds the sub-songs (the song from the first order, then each
// stretch of orders that no earlier sub-song reached), each one's length and
// loop point, the frame at which every row first starts, and checkpoints of
// the play state. A checkpoint is the whole play state at a tick, kept as
// its differences from the state right after the load, so that a seek costs
// one decode, the ticks up to the target (again without mixing) and a short
// pre-roll that the caller mixes for the filters' and ramps' memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/channels/channel.h"
#include "player/play_state.h"
#include "player/random.h"

namespace zq {

struct Player;

// Everything of a player that playing changes, besides the quality mixer's
// memory (rebuilt by the pre-roll). Plain bytes: a block copy takes it and
// gives it back.
struct alignas(8) TPlaySnapshot {
    TPlayState PlayState;
    TChannelTable Channels;
    std::array<bool, 256> VisitedOrder;
    TRandom Random;
    uint8_t LoopCount;
    bool SongEnded;
};

void TakeSnapshot(const Player& p, TPlaySnapshot& snapshot);
void RestoreSnapshot(Player& p, const TPlaySnapshot& snapshot);

// Where a row first starts within its sub-song, in frames from the sub-song's start.
struct TRowStart {
    uint64_t Frame = 0;
    uint16_t Row = 0;  // from 1, as the sequencer counts
    uint8_t Order = 0;
};

struct TCheckpoint {
    uint64_t Frame = 0;  // frames from the sub-song's start; the state holds from this frame on
    uint32_t Offset = 0; // into TSongMap::Data
};

struct TSubSong {
    uint8_t FirstOrder = 0;
    // Ticks per row and tempo once its first row is in force.
    uint8_t Speed = 0;
    uint8_t Tempo = 0;
    // The sequencer came back to an order it had played (otherwise the pass
    // was cut at the cap and Frames is the cap).
    bool Looped = false;
    // Frames up to the tick that found the loop: one pass.
    uint64_t Frames = 0;
    // Where the next pass picks up, in frames of the first (0 when the loop
    // lands on a row this sub-song did not play).
    uint64_t LoopFrame = 0;
    uint32_t FirstRow = 0;
    uint32_t RowCount = 0;
    uint32_t FirstCheckpoint = 0;
    uint32_t CheckpointCount = 0;
};

struct TSongMap {
    std::vector<TSubSong> SubSongs;
    std::vector<TRowStart> Rows;
    std::vector<TCheckpoint> Checkpoints;
    std::vector<uint8_t> Data;
    // A voice's filter was on somewhere: the checkpoints hold filter memories,
    // which follow the frames the mixing mode made.
    bool FiltersHeard = false;
    // The player as the load left it, the base of every checkpoint.
    std::unique_ptr<TPlaySnapshot> Base;
    // Where checkpoints are decoded (made with the map, so that a seek allocates nothing).
    std::unique_ptr<TPlaySnapshot> Scratch;

    // Bytes the map holds.
    size_t MemoryBytes() const;
};

// Upper bound of the checkpoints' bytes: the map thins its checkpoints out
// until they fit.
inline constexpr size_t SongMapCheckpointBudget = 768 * 1024;
// Most sub-songs a map lists; also bounds the work of a load.
inline constexpr size_t MaxSubSongs = 64;

// Maps the song of a freshly loaded player (at the start of its song, nothing
// mixed yet) and gives the player back exactly as it was. Each pass stops
// where the loop detection fires or after `capFrames` frames. Allocates.
void BuildSongMap(Player& p, uint64_t capFrames, TSongMap& map);

// The map of a host that plays from the start only: the state after the load
// and the first sub-song, with no length (not looped, 0 frames), no row times
// and no checkpoints, so that a seek runs the ticks from the start. Nothing
// of the song is walked. Allocates.
void StartSongMap(const Player& p, TSongMap& map);

// Puts the player at the start of sub-song `index`, as a load puts it at the
// start of the song. Allocates nothing.
void StartSubSong(Player& p, const TSongMap& map, size_t index);

// One tick on without mixing: every active voice steps the frames up to the
// tick exactly as mixing them would, then the tick runs. Returns the frames.
uint32_t StepToNextTick(Player& p);

// `frames` frames on without mixing and without reaching the next tick
// (fewer frames than FramesUntilTickOf): every active voice steps them
// exactly as mixing them would.
void StepWithinTick(Player& p, uint32_t frames);

// FramesUntilTick of the player's state.
uint32_t FramesUntilTickOf(const Player& p);

// The last checkpoint of sub-song `index` at or before `target` frames of
// it, restored into the player; returns its frame. Allocates nothing.
uint64_t RestoreCheckpoint(Player& p, TSongMap& map, size_t index, uint64_t target);

// Puts the player, playing sub-song `index`, on the last tick at or before
// `target` frames of it: the checkpoint before it, then ticks without mixing
// (beyond the first pass, on from the pass's last checkpoint). After each
// tick `afterTick(frame)` may stop the walk early by returning false.
// Returns the frame the player stands at. Allocates nothing.
template <typename TAfterTick>
uint64_t PlaceAt(Player& p, TSongMap& map, size_t index, uint64_t target, TAfterTick afterTick) {
    uint64_t frame = RestoreCheckpoint(p, map, index, target);
    while (frame + FramesUntilTickOf(p) <= target) {
        frame += StepToNextTick(p);
        if (!afterTick(frame)) break;
    }
    return frame;
}

}  // namespace zq
