// The song map: sub-songs, row times and checkpoints, found without mixing.
#include "player/song_map.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "player/channels/envelopes.h"
#include "player/channels/filter.h"
#include "player/channels/final_volume.h"
#include "player/load_driver.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/voice_stepping.h"

namespace zq {

static_assert(std::is_trivially_copyable_v<TPlaySnapshot>, "a snapshot is a block copy");

namespace {

// Checkpoints are compared and stored in words: nearly all of a snapshot is
// untouched by playing (the records of voices that never sounded, the
// memories of channels the song does not use), and whole equal words are
// skipped cheaply. A snapshot's size is a whole number of words (alignas).
using TWord = uint64_t;
constexpr size_t SnapshotWords = sizeof(TPlaySnapshot) / sizeof(TWord);
static_assert(sizeof(TPlaySnapshot) % sizeof(TWord) == 0);
// Records start and end on word boundaries, so a word holds bytes of one
// record or none.
static_assert(alignof(TChannel) % sizeof(TWord) == 0 && sizeof(TChannel) % sizeof(TWord) == 0);

void PutCount(std::vector<uint8_t>& out, size_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

size_t GetCount(const uint8_t*& in) {
    size_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *in++;
        value |= static_cast<size_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return value;
    }
}

const unsigned char* BytesOf(const TPlaySnapshot& s) { return reinterpret_cast<const unsigned char*>(&s); }

// Word `i` of a snapshot's bytes (a copy: the bytes are a struct's, not words).
TWord WordAt(const unsigned char* bytes, size_t i) {
    TWord w;
    std::memcpy(&w, bytes + i * sizeof(TWord), sizeof w);
    return w;
}

// The words of `s` that differ from `base`, as pairs of (words skipped,
// words that follow), the words themselves after each pair, and a final
// pair whose count is 0. Words in [sameFrom, sameTo) are known to be equal
// and are not read. Both snapshots must lie in word-sized storage.
void Encode(const unsigned char* base, const unsigned char* s, size_t words, size_t sameFrom, size_t sameTo,
            std::vector<uint8_t>& out) {
    const auto differs = [&](size_t k) {
        return (k < sameFrom || k >= sameTo) && WordAt(s, k) != WordAt(base, k);
    };
    // The first word at or after k that differs (or `words`): most of a
    // checkpoint is equal, so equal stretches are passed a block at a time.
    constexpr size_t BlockWords = 8;
    const auto nextDifference = [&](size_t k) {
        while (k < words) {
            if (k >= sameFrom && k < sameTo) k = sameTo;
            const size_t stop = k < sameFrom ? sameFrom : words;
            while (k + BlockWords <= stop &&
                   std::memcmp(s + k * sizeof(TWord), base + k * sizeof(TWord), BlockWords * sizeof(TWord)) == 0)
                k += BlockWords;
            for (; k < stop; ++k)
                if (WordAt(s, k) != WordAt(base, k)) return k;
        }
        return words;
    };
    size_t i = 0;
    while (i < words) {
        const size_t next = nextDifference(i);
        if (next == words) break;
        const size_t skip = next - i;
        size_t count = 0;
        // A lone equal word inside a changed stretch costs less kept than skipped.
        while (i + skip + count < words &&
               (differs(i + skip + count) || (i + skip + count + 1 < words && differs(i + skip + count + 1))))
            ++count;
        PutCount(out, skip);
        PutCount(out, count);
        const size_t at = out.size();
        out.resize(at + count * sizeof(TWord));
        std::memcpy(out.data() + at, s + (i + skip) * sizeof(TWord), count * sizeof(TWord));
        i += skip + count;
    }
    PutCount(out, 0);
    PutCount(out, 0);
}

void Decode(const uint8_t* in, unsigned char* s, size_t words) {
    size_t i = 0;
    for (;;) {
        const size_t skip = GetCount(in);
        const size_t count = GetCount(in);
        if (count == 0) return;
        i += skip;
        if (i + count > words) return;  // never for data the map wrote
        std::memcpy(s + i * sizeof(TWord), in, count * sizeof(TWord));
        in += count * sizeof(TWord);
        i += count;
    }
}

// A snapshot whose padding is zero, so that equal states compare equal word for word.
std::unique_ptr<TPlaySnapshot> NewSnapshot() {
    auto snapshot = std::make_unique<TPlaySnapshot>();
    std::memset(static_cast<void*>(snapshot.get()), 0, sizeof(TPlaySnapshot));
    return snapshot;
}

// Room for a snapshot that is only ever filled whole by a copy of another
// (a seek's scratch when no walk compares snapshots): its pages stay
// untouched until the first seek, and a short render never pays for them.
std::unique_ptr<TPlaySnapshot> SnapshotRoom() {
    static_assert(std::is_trivially_copyable_v<TPlaySnapshot> && std::is_aggregate_v<TPlaySnapshot>);
    return std::unique_ptr<TPlaySnapshot>(static_cast<TPlaySnapshot*>(::operator new(sizeof(TPlaySnapshot))));
}

bool Playable(const Player& p, int order) {
    const uint8_t pattern = p.Song.OrderList[static_cast<size_t>(order)];
    return pattern < OrderSkip && p.Song.PatternPresent(pattern);
}

// What one pass of a sub-song finds.
class TPassWalker {
public:
    TPassWalker(Player& p, TSongMap& map, uint64_t interval, std::array<bool, 256>& covered)
        : P(p), Map(map), Interval(interval), Covered(covered) {}

    void Run(uint64_t capFrames) {
        TPlayState& s = P.PlayState;
        TSubSong sub;
        sub.FirstOrder = s.CurrentOrder;
        sub.Speed = s.Speed;
        sub.Tempo = s.Tempo;
        sub.FirstRow = static_cast<uint32_t>(Map.Rows.size());
        sub.FirstCheckpoint = static_cast<uint32_t>(Map.Checkpoints.size());
        Covered[s.CurrentOrder] = true;
        AddCheckpoint(0);
        uint64_t frames = 0;
        uint64_t nextCheckpoint = Interval;
        const uint8_t loopsAtStart = P.LoopCount;
        uint8_t order = s.CurrentOrder;
        uint16_t row = s.CurrentRow;
        NoteRow(0, order, row);
        while (frames < capFrames) {
            frames += StepToNextTick(P);
            if (!Map.FiltersHeard && AnyFilterOn(P)) Map.FiltersHeard = true;
            if (P.LoopCount != loopsAtStart) {
                sub.Looped = true;
                break;
            }
            if (s.CurrentOrder != order || s.CurrentRow != row) {
                order = s.CurrentOrder;
                row = s.CurrentRow;
                NoteRow(frames, order, row);
            }
            if (frames >= nextCheckpoint) {
                AddCheckpoint(frames);
                nextCheckpoint = frames + Interval;
            }
        }
        sub.Frames = sub.Looped ? frames : capFrames;
        sub.RowCount = static_cast<uint32_t>(Map.Rows.size()) - sub.FirstRow;
        sub.CheckpointCount = static_cast<uint32_t>(Map.Checkpoints.size()) - sub.FirstCheckpoint;
        if (sub.Looped) {
            const auto first = Map.Rows.begin() + sub.FirstRow;
            const auto last = first + sub.RowCount;
            const auto hit = std::find_if(first, last, [&](const TRowStart& r) {
                return r.Order == s.CurrentOrder && r.Row == s.CurrentRow;
            });
            if (hit != last) sub.LoopFrame = hit->Frame;
        }
        Map.SubSongs.push_back(sub);
        Walked = frames;
    }

    uint64_t Walked = 0;

private:
    void NoteRow(uint64_t frame, uint8_t order, uint16_t row) {
        if (row == 0) return;  // no row started yet
        Covered[order] = true;
        Map.Rows.push_back(TRowStart{frame, row, order});
    }

    // The records past the voice limit are as the map's base has them: the
    // limit only grows while a sub-song is walked (and while its first row
    // is primed), and past it nothing but the resets that write the values
    // they already hold touches a record. Only the rest is copied and compared.
    void AddCheckpoint(uint64_t frame) {
        TPlaySnapshot& s = *Map.Scratch;
        const auto used = static_cast<size_t>(VoiceEnd(P));
        std::memcpy(&s.PlayState, &P.PlayState, sizeof P.PlayState);
        std::memcpy(s.Channels.data(), P.Channels.data(), used * sizeof(TChannel));
        s.VisitedOrder = P.VisitedOrder;
        s.Random = P.Random;
        s.LoopCount = P.LoopCount;
        s.SongEnded = P.SongEnded;
        const auto offsetOf = [&](const void* member) {
            return static_cast<size_t>(static_cast<const unsigned char*>(member) - BytesOf(s));
        };
        const size_t sameFrom = offsetOf(s.Channels.data() + used) / sizeof(TWord);
        const size_t sameTo = offsetOf(s.VisitedOrder.data()) / sizeof(TWord);
        Map.Checkpoints.push_back(TCheckpoint{frame, static_cast<uint32_t>(Map.Data.size())});
        Encode(BytesOf(*Map.Base), BytesOf(s), SnapshotWords, sameFrom, std::max(sameFrom, sameTo), Map.Data);
    }

    Player& P;
    TSongMap& Map;
    uint64_t Interval;
    std::array<bool, 256>& Covered;
};

// Keeps every other checkpoint of each sub-song (its first always), copying
// their data into a fresh block.
void ThinCheckpoints(TSongMap& map) {
    std::vector<TCheckpoint> kept;
    std::vector<uint8_t> data;
    for (TSubSong& sub : map.SubSongs) {
        const uint32_t first = static_cast<uint32_t>(kept.size());
        for (uint32_t k = 0; k < sub.CheckpointCount; k += 2) {
            const TCheckpoint& c = map.Checkpoints[sub.FirstCheckpoint + k];
            const uint32_t end = sub.FirstCheckpoint + k + 1 < map.Checkpoints.size()
                                     ? map.Checkpoints[sub.FirstCheckpoint + k + 1].Offset
                                     : static_cast<uint32_t>(map.Data.size());
            kept.push_back(TCheckpoint{c.Frame, static_cast<uint32_t>(data.size())});
            data.insert(data.end(), map.Data.begin() + c.Offset, map.Data.begin() + end);
        }
        sub.FirstCheckpoint = first;
        sub.CheckpointCount = static_cast<uint32_t>(kept.size()) - first;
    }
    map.Checkpoints = std::move(kept);
    map.Data = std::move(data);
}

// Sets the player up to play from `order` as a load sets it up for the first
// playable order: the file's start timing, that order's first row primed
// with only the flow effects acting, every channel reset.
void PrimeAtOrder(Player& p, uint8_t order) {
    TPlayState& s = p.PlayState;
    // A song stored after the end marker of the first has the orders up to
    // the next end marker, and starts over at its own first order.
    if (order >= OrderPositions(p)) {
        int end = order;
        while (end < p.Song.StoredOrders && p.Song.OrderList[static_cast<size_t>(end)] != OrderEnd) ++end;
        s.OrderCount = static_cast<uint8_t>(end);  // 256 is stored as 0, as the loaders do
        s.RestartPosition = order;
    }
    s.Speed = p.Song.StatedSpeed;
    s.Tempo = p.Song.StatedTempo;
    s.JumpPending = false;
    s.PatternDelay = 0;
    s.TickCounter = 0;
    s.FramesSinceTick = 1;
    StartTickClock(p);
    s.CurrentOrder = order;
    s.CurrentPattern = p.Song.OrderList[order];
    s.CurrentRow = 1;
    const uint8_t globalVolume = s.GlobalVolume;
    const uint8_t mixingVolume = s.MixingVolume;
    s.GlobalVolume = 0;
    s.MixingVolume = 0;
    p.SongReady = false;
    NewRowAllChannels(p);
    UpdateChannels(p);
    p.SongReady = true;
    s.GlobalVolume = globalVolume;
    s.MixingVolume = mixingVolume;
    ResetChannelPanning(p);
    ResetChannels(p);
    StopAllVoices(p);
    s.CurrentOrder = order;
    s.CurrentRow = 0;
    s.CurrentPattern = p.Song.OrderList[order];
    p.VisitedOrder.fill(false);
    p.VisitedOrder[order] = true;
    p.LoopCount = 0;
    p.SongEnded = false;
    // The song's clock starts as an open starts it (with the trackers'
    // timing, the first row's tick runs here, before any frame).
    const auto hook = p.OnTick;
    p.OnTick = nullptr;
    StartSongClock(p);
    p.OnTick = hook;
}

}  // namespace

void TakeSnapshot(const Player& p, TPlaySnapshot& snapshot) {
    std::memcpy(&snapshot.PlayState, &p.PlayState, sizeof p.PlayState);
    std::memcpy(&snapshot.Channels, &p.Channels, sizeof p.Channels);
    snapshot.VisitedOrder = p.VisitedOrder;
    snapshot.Random = p.Random;
    snapshot.LoopCount = p.LoopCount;
    snapshot.SongEnded = p.SongEnded;
}

void RestoreSnapshot(Player& p, const TPlaySnapshot& snapshot) {
    std::memcpy(&p.PlayState, &snapshot.PlayState, sizeof p.PlayState);
    std::memcpy(&p.Channels, &snapshot.Channels, sizeof p.Channels);
    p.VisitedOrder = snapshot.VisitedOrder;
    p.Random = snapshot.Random;
    p.LoopCount = snapshot.LoopCount;
    p.SongEnded = snapshot.SongEnded;
    FindVoiceLimit(p);
    // The quality mixer's memory belongs to the frames mixed before: the next
    // run takes every volume as it stands.
    if (p.Mix.Quality) p.Mix.Quality->Primed = false;
}

size_t TSongMap::MemoryBytes() const {
    return SubSongs.capacity() * sizeof(TSubSong) + Rows.capacity() * sizeof(TRowStart) +
           Checkpoints.capacity() * sizeof(TCheckpoint) + Data.capacity() +
           (Base ? sizeof(TPlaySnapshot) : 0) + (Scratch ? sizeof(TPlaySnapshot) : 0);
}

uint32_t FramesUntilTickOf(const Player& p) { return FramesUntilTick(p.PlayState); }

namespace {

// A filter's memory is the frames it has filtered, which stepping cannot
// give: while one is on the frames are mixed (and the sums thrown away),
// so that its memory is what playing through leaves, in every checkpoint and
// after every seek. Otherwise the voices only step, and the mixer's own
// memory of ramps no longer follows them.
void StepVoices(Player& p, uint32_t frames) {
    if (p.Loading) return;
    if (AnyFilterOn(p)) {
        MixFramesUnheard(p, frames);
        return;
    }
    if (p.Mix.Quality) p.Mix.Quality->Primed = false;
    const int end = VoiceEnd(p);
    for (int v = 0; v < end; ++v) {
        TChannel& ch = p.Channels[static_cast<size_t>(v)];
        if (ch.Active) AdvanceSilent(ch, frames);
    }
}

}  // namespace

void StepWithinTick(Player& p, uint32_t frames) {
    StepVoices(p, frames);
    p.PlayState.FramesSinceTick += frames;
}

uint32_t StepToNextTick(Player& p) {
    TPlayState& s = p.PlayState;
    const uint32_t step = FramesUntilTick(s);
    StepVoices(p, step);
    s.FramesSinceTick += step;
    // The host's tick hook follows mixed frames; none are mixed here.
    const auto hook = p.OnTick;
    p.OnTick = nullptr;
    CheckTick(p);
    p.OnTick = hook;
    return step;
}

namespace {

// An empty map with the player's state as its base.
// `walk`: the map's pass compares snapshots word for word, so its scratch
// starts with zero padding as the base does.
void BeginMap(const Player& p, TSongMap& map, bool walk) {
    map = TSongMap{};
    map.Base = NewSnapshot();
    map.Scratch = walk ? NewSnapshot() : SnapshotRoom();
    TakeSnapshot(p, *map.Base);
}

}  // namespace

void StartSongMap(const Player& p, TSongMap& map) {
    BeginMap(p, map, false);
    TSubSong sub;
    sub.FirstOrder = p.PlayState.CurrentOrder;
    sub.Speed = p.PlayState.Speed;
    sub.Tempo = p.PlayState.Tempo;
    map.SubSongs.push_back(sub);
}

void BuildSongMap(Player& p, uint64_t capFrames, TSongMap& map) {
    BeginMap(p, map, true);
    const int orders = std::max<int>(OrderPositions(p), p.Song.StoredOrders);
    std::array<bool, 256> covered{};
    // Two checkpoints a second at first (a seek runs a quarter of a second of
    // ticks on average); thinned below when the song is long.
    const uint64_t interval = p.MixRate / 2;
    uint64_t walked = 0;
    if (p.PlayState.SequencerOn) {
        for (int order = -1; order < orders && map.SubSongs.size() < MaxSubSongs; ++order) {
            if (order >= 0) {
                // A further sub-song starts at each order no earlier one
                // reached; the whole map's work is bounded by a few passes.
                if (covered[static_cast<size_t>(order)] || !Playable(p, order) || walked >= 2 * capFrames) continue;
                RestoreSnapshot(p, *map.Base);
                PrimeAtOrder(p, static_cast<uint8_t>(order));
            }
            TPassWalker walker(p, map, interval, covered);
            walker.Run(capFrames);
            walked += walker.Walked;
        }
    }
    while (map.Data.size() > SongMapCheckpointBudget) ThinCheckpoints(map);
    map.Rows.shrink_to_fit();
    map.Checkpoints.shrink_to_fit();
    map.Data.shrink_to_fit();
    RestoreSnapshot(p, *map.Base);
}

void StartSubSong(Player& p, const TSongMap& map, size_t index) {
    if (!map.Base) return;
    RestoreSnapshot(p, *map.Base);
    if (index == 0 || index >= map.SubSongs.size()) return;
    PrimeAtOrder(p, map.SubSongs[index].FirstOrder);
}

uint64_t RestoreCheckpoint(Player& p, TSongMap& map, size_t index, uint64_t target) {
    if (!map.Base || index >= map.SubSongs.size() || map.SubSongs[index].CheckpointCount == 0) {
        StartSubSong(p, map, index);
        return 0;
    }
    const TSubSong& sub = map.SubSongs[index];
    const auto first = map.Checkpoints.begin() + sub.FirstCheckpoint;
    const auto last = first + sub.CheckpointCount;
    auto at = std::upper_bound(first, last, target, [](uint64_t t, const TCheckpoint& c) { return t < c.Frame; });
    if (at != first) --at;
    std::memcpy(static_cast<void*>(map.Scratch.get()), map.Base.get(), sizeof(TPlaySnapshot));
    Decode(map.Data.data() + at->Offset, reinterpret_cast<unsigned char*>(map.Scratch.get()), SnapshotWords);
    RestoreSnapshot(p, *map.Scratch);
    return at->Frame;
}

}  // namespace zq
