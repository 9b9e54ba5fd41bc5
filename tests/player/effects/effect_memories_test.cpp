// Parameter memories of the effects: a parameter of 0 repeats the last
// nonzero one of the same memory, and memories that are kept apart stay apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "tests/support/effect_rows.h"
#include "tests/support/effect_song.h"

namespace zq::effect_memories_test {
namespace {

using test::EffectCell;
using test::EffectSong;
using test::Fx;
using test::Note;
using test::PlayTicks;
using test::TickView;
using test::Values;
using test::WriteRows;

auto PanningOf = [](const TickView& t) { return t.Panning; };

// An XM volume-column byte alone on a row.
EffectCell Column(uint8_t volume) { return Fx(fxNone, 0, volume); }

// The XM volume column's panning slides (speed 6, from the centre): each
// keeps its own memory, used by a slide of 0 on a later row.
TEST(EffectMemories, XmVolumeColumnPanningSlides) {
    struct Case {
        std::string Name;
        std::vector<EffectCell> Rows;
        Values Panning;  // rows 2 and 3
    };
    const Case cases[] = {
        {"left 4, then left 0 repeats it", {Note(), Column(0xD4), Column(0xD0)},
         {0, -4, -8, -12, -16, -20, -20, -24, -28, -32, -36, -40}},
        {"right 3, then right 0 repeats it", {Note(), Column(0xE3), Column(0xE0)},
         {0, 3, 6, 9, 12, 15, 15, 18, 21, 24, 27, 30}},
        {"left 0 after a right slide has nothing to repeat", {Note(), Column(0xE2), Column(0xD0)},
         {0, 2, 4, 6, 8, 10, 10, 10, 10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(mtXm);
        WriteRows(song, 0, c.Rows);
        EXPECT_EQ(test::Column(PlayTicks(song, 3, 2), PanningOf), c.Panning);
    }
}

}  // namespace
}  // namespace zq::effect_memories_test
