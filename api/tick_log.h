// What each tick of the carried-over block left behind. The player mixes a
// whole block at once, but hands its frames out over several render calls;
// the position and the live channel state a caller asks for must be those of
// the frames it has received, not of the block's end. So every tick inside
// the block notes the frame it starts at, the sequencer's place and a view of
// every pattern channel, in storage sized once per player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {
struct Player;
struct TChannel;
struct TPlayState;
}  // namespace zq

namespace zq::api {

// The sequencer's place as the API reports it.
struct TPositionView {
    int Order = -1;
    int Pattern = -1;
    int Row = -1;  // from 0
    int Speed = -1;
    int Tempo = -1;
};

// One pattern channel as the API reports it.
struct TChannelView {
    float Volume = 0.0f;  // 0..1
    uint16_t Instrument = 0;
    uint8_t Note = 0;  // 0 none
    bool Sounding = false;
};

TPositionView PositionOf(const TPlayState& s);
TChannelView ChannelOf(const TChannel& ch);

class TTickLog {
public:
    // Storage for one player: enough ticks for a block of `blockFrames` at
    // the shortest tick `rate` allows, each with `channels` channel views.
    // Allocates; everything else here does not.
    void Prepare(uint32_t blockFrames, uint16_t rate, int channels);
    // A block starting at frame `blockStart` is about to be mixed by `p`:
    // its frames up to the first tick come from the state `p` is in now.
    void BeginBlock(uint64_t blockStart, const Player& p);
    // The tick `p` stands at, at `frame`, is noted for the next block, which
    // begins later inside that tick once `p` has stepped on without mixing:
    // the frames up to the next tick are still that tick's.
    void HoldTick(uint64_t frame, const Player& p);
    // A tick held for the next block produces `frame` (no block begun yet).
    bool HeldFor(uint64_t frame) const { return Held && Count > 0 && Ticks[0].Frame <= frame && frame < NextTick; }
    // Nothing logged any more (the player was moved elsewhere).
    void Forget() {
        Count = 0;
        Held = false;
    }
    // The tick `p` has just run (the player's tick hook).
    static void Record(void* log, const Player& p);

    // Picks the tick that produces `frame`, which must lie in the block
    // begun last; false when nothing was logged. The views below are those
    // of the tick picked (found once, read many times per rendered block).
    bool Pick(uint64_t frame);
    const TPositionView& Position() const { return Ticks[Picked].Position; }
    // A pattern channel below the count given to Prepare.
    const TChannelView& Channel(int channel) const {
        return Channels[Picked * static_cast<size_t>(ChannelCount) + static_cast<size_t>(channel)];
    }
    int ChannelsLogged() const { return ChannelCount; }

private:
    struct TTick {
        uint64_t Frame = 0;  // the first frame it produces
        TPositionView Position;
    };

    void Add(uint64_t frame, const Player& p);

    std::vector<TTick> Ticks;
    std::vector<TChannelView> Channels;  // Ticks.size() × ChannelCount
    size_t Count = 0;
    size_t Picked = 0;
    int ChannelCount = 0;
    uint64_t NextTick = 0;  // the frame at which the mixer runs the next tick
    bool Held = false;      // the first tick logged is kept for the next block
};

}  // namespace zq::api
