// The handle behind the public API: one song, the player that mixes it, the
// block carried over between render calls with what each of its ticks left,
// and where the song ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/tick_log.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/random.h"
#include "player/settings.h"
#include "player/song_map.h"
#include "zqplayer/zqplayer.h"

namespace zq::api {

inline constexpr uint32_t BytesPerOutputFrame16 = 2;  // one 16-bit value per output channel

// A player with its own generator: a fresh pair replays a song exactly.
struct TPlayerInstance {
    TRandom Random;
    Player P{Random};
};

}  // namespace zq::api

struct zqp_player {
    // Settings, kept across loads.
    uint16_t Rate = zq::DefaultMixRate;
    bool Stereo = true;
    zq::TPlaybackSettings Settings{zq::TInterpolation::Sinc, true, 100};
    long Repeat = 0;
    std::array<bool, zq::MaxChannels> Muted{};
    bool SongMapWanted = true;  // loads walk the song for its map (zqp_set_song_map)

    // The song: the module's bytes (our own copy) and what was read from them.
    std::vector<uint8_t> Bytes;
    bool HasSong = false;
    uint8_t Format = 0;  // the file's format (VATM songs may play by another's rules)
    // Names without the padding of their fixed-size fields, per slot.
    std::vector<std::string> SampleNames;
    std::vector<std::string> InstrumentNames;

    // A game's controls, kept across loads.
    double GainDecibels = 0.0;
    double TempoFactor = 1.0;
    double PitchFactor = 1.0;

    std::unique_ptr<zq::api::TPlayerInstance> Live;
    // Made with every load and output change: sub-songs, row times, checkpoints.
    zq::TSongMap Map;
    size_t SubSong = 0;

    // Passes of the sub-song so far: a pass ends at the tick where the
    // player's loop detection fires, or ZQP_MAX_PASS_SECONDS after the last.
    uint64_t PassStart = 0;   // frame at which the current pass began
    uint64_t PassesDone = 0;
    uint8_t LastLoopCount = 0;
    bool Ended = false;       // the passes the repeat setting asks for are all played

    // Frames of the last mixed block not yet handed out.
    // Not cleared when the handle is made: every frame handed out is mixed
    // into it first, and a handle that renders little never touches most of it.
    std::array<uint8_t, zq::MixBufferBytes> Block;
    uint32_t BlockFrames = 0;
    uint32_t BlockUsed = 0;
    uint64_t Frames = 0;  // frames handed out since the start of the sub-song
    // The block's frames as floats, before the 16-bit rounding and clipping:
    // mixed from the first float render on, so that a host that only takes
    // 16-bit samples never pays for them.
    std::array<float, zq::MixBufferBytes / zq::api::BytesPerOutputFrame16> FloatBlock;
    bool FloatWanted = false;
    bool BlockHasFloats = false;
    // The block's ticks, and the frame whose tick the position and live
    // state describe: the last one handed out, or after a seek the next.
    // When that frame lies beyond the block, the mixing player's own state
    // is its tick's.
    zq::api::TTickLog Ticks;
    uint64_t StateFrame = 0;
    bool StateLogged = false;  // the frame's tick is the one Ticks picked

    // The song's texts and reported channel count, taken at load: the
    // player they come from is replaced by a backward seek or a change of
    // output, and the texts must stay valid until the next load.
    std::string Title;
    std::string Message;
    int Channels = 0;
};

namespace zq::api {

// Takes the names out of the loaded song.
void CollectNames(zqp_player& h);

// Frames per mixed block in the handle's output format.
uint32_t FramesPerBlock(const zqp_player& h);
// Bytes per output frame (2 or 4).
uint32_t BytesPerFrame(const zqp_player& h);

// A player on the handle's bytes, rate, output channels, settings and mutes,
// opened and at the start of the song; null when the bytes do not load.
std::unique_ptr<TPlayerInstance> NewInstance(const zqp_player& h);

// A fresh player on the handle's bytes and settings, at the start of the song.
// Returns ZQP_OK or ZQP_ERROR_DAMAGED.
int StartLive(zqp_player& h);

// Notes the tick that has just run at `frame` (from the sub-song's start)
// in the pass count, and whether the song has ended there.
void NoteTick(zqp_player& h, uint64_t frame);
// Back to the start of the selected sub-song (no mixing, no allocation).
void RewindHandle(zqp_player& h);

// Moves `frames` frames forward without handing them out (mixing them).
void Skip(zqp_player& h, uint64_t frames);
// Goes to frame `target` of the sub-song exactly, forward or backward: the
// song map's checkpoint before it, ticks without mixing, a mixed pre-roll.
int SeekFrame(zqp_player& h, uint64_t target);

// Makes `frame` the one the position and live state describe.
void SetStateFrame(zqp_player& h, uint64_t frame);
// The position and a pattern channel's state at the handle's StateFrame;
// the channel must be one of the song's.
TPositionView ReportedPosition(const zqp_player& h);
TChannelView ReportedChannel(const zqp_player& h, int channel);

// Frames in one pass at most.
uint64_t MaxPassFrames(const zqp_player& h);

// Puts the game's controls into the mixing player.
void ApplyControls(zqp_player& h);

}  // namespace zq::api
