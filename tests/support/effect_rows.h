// Plays the rows of a song built with EffectSong and records, tick by tick,
// what the volume, panning and note-control effects act on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "tests/support/effect_song.h"
#include "tests/support/notes.h"

namespace zq::test {

struct TickView {
    uint16_t Row = 0;
    uint8_t Tick = 0;
    uint8_t Volume = 0;
    uint16_t BaseVolume = 0;
    int32_t ChannelVolume = 0;
    uint8_t GlobalVolume = 0;
    int32_t Panning = 0;
    uint32_t SamplePos = 0;
    uint8_t Active = 0;
};

inline std::ostream& operator<<(std::ostream& os, const TickView& t) {
    return os << "{row " << t.Row << " tick " << int(t.Tick) << ": volume " << int(t.Volume) << ", base "
              << t.BaseVolume << ", channel " << t.ChannelVolume << ", global " << int(t.GlobalVolume) << ", pan "
              << t.Panning << ", pos 0x" << std::hex << t.SamplePos << std::dec << ", active " << int(t.Active) << "}";
}

// Writes rows 1.. of `channel`, with the raw note column as the loaders fill
// it (the note byte as read), which the sample offset looks at.
inline void WriteRows(EffectSong& song, int channel, const std::vector<EffectCell>& rows) {
    uint16_t& length = song.p.Song.PatternRows[0];
    length = std::max(length, static_cast<uint16_t>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        song.Cell(static_cast<uint16_t>(r + 1), channel, rows[r]);
        song.p.Song.PatternTable[0][static_cast<size_t>(channel)]->RawNoteColumn[r] =
            static_cast<uint8_t>(rows[r].Note & 0xFF);
    }
}

// Plays up to the last tick of `lastRow` and returns the ticks of `channel`
// from row `fromRow` on. `beforeTick` runs before every tick (a test uses it
// to move a position as the mixer would).
inline std::vector<TickView> PlayTicks(EffectSong& song, uint16_t lastRow, uint16_t fromRow = 1, int channel = 0,
                                       const std::function<void(Player&)>& beforeTick = {}) {
    std::vector<TickView> seen;
    constexpr int TickLimit = 4096;  // a broken song must not hang a test
    for (int n = 0; n < TickLimit; ++n) {
        if (beforeTick) beforeTick(song.p);
        song.Tick();
        const TPlayState& s = song.State();
        if (s.CurrentRow > lastRow) break;
        const TChannel& ch = song.Ch(channel);
        if (s.CurrentRow >= fromRow) {
            seen.push_back({s.CurrentRow, s.TickCounter, ch.Volume, s.BaseVolume[static_cast<size_t>(channel)],
                            ch.ChannelVolume, s.GlobalVolume, ch.Panning, ch.SamplePos, ch.Active});
        }
        if (s.CurrentRow == lastRow && s.TickCounter + 1 >= s.Speed) break;
    }
    return seen;
}

// One field of every recorded tick, for comparing with a written-out sequence.
template <typename Field>
std::vector<int64_t> Column(const std::vector<TickView>& ticks, Field field) {
    std::vector<int64_t> out;
    out.reserve(ticks.size());
    for (const TickView& t : ticks) out.push_back(static_cast<int64_t>(field(t)));
    return out;
}

// Cells the effect tests write most: a C-4 with instrument 1, or an effect
// (and volume-column byte) alone.
using Values = std::vector<int64_t>;

inline EffectCell Note(uint8_t effect = 0, uint8_t param = 0, uint8_t volume = 0) {
    return EffectCell{C4, 1, effect, param, volume};
}
inline EffectCell Fx(uint8_t effect, uint8_t param, uint8_t volume = 0) { return EffectCell{0, 0, effect, param, volume}; }

}  // namespace zq::test
