// Panning effects played through small songs built in code: the channel's
// panning tick by tick.
#include "player/effects/panning_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "tests/support/effect_rows.h"
#include "tests/support/effect_song.h"

namespace zq {
namespace {

using test::Column;
using test::EffectCell;
using test::EffectSong;
using test::PlayTicks;
using test::TickView;
using test::WriteRows;

using test::C4;
using test::Fx;
using test::Note;
using test::Values;

auto PanningOf = [](const TickView& t) { return t.Panning; };

// Every case plays at speed 6; each channel's default panning is `Start`.
struct PanCase {
    std::string Name;
    uint8_t Type;
    int32_t Start;
    std::vector<EffectCell> Rows;
    uint16_t FromRow;
    Values Expected;
};

TEST(PanningEffects, PanningTickByTick) {
    const std::vector<PanCase> cases = {
        // XM spreads X over the whole byte; the other formats stop at 0x80.
        {"XM X80 centres", mtXm, -50, {Note(fxSetPanning, 0x80)}, 1, Values(6, 0)},
        {"XM XFF gives 127", mtXm, 0, {Note(fxSetPanning, 0xFF)}, 1, Values(6, 127)},
        {"XM X00 is full left", mtXm, 0, {Note(fxSetPanning, 0x00)}, 1, Values(6, -128)},
        {"S3M X80 is full right", mtS3m, 0, {Note(fxSetPanning, 0x80)}, 1, Values(6, 128)},
        {"S3M X40 centres", mtS3m, 70, {Note(fxSetPanning, 0x40)}, 1, Values(6, 0)},
        {"IT XFF gives 128", mtIt, 0, {Note(fxSetPanning, 0xFF)}, 1, Values(6, 128)},
        {"MOD X20", mtMod, 0, {Note(fxSetPanning, 0x20)}, 1, Values(6, -64)},

        // Coarse panning in steps of 16, never full right.
        {"S80", mtS3m, 0, {Note(fxSpecial, 0x80)}, 1, Values(6, -128)},
        {"S88", mtIt, 40, {Note(fxSpecial, 0x88)}, 1, Values(6, 0)},
        {"S8F", mtS3m, 0, {Note(fxSpecial, 0x8F)}, 1, Values(6, 112)},
        {"E80", mtXm, 0, {Note(fxExtended, 0x80)}, 1, Values(6, -128)},
        {"E8C", mtMod, 0, {Note(fxExtended, 0x8C)}, 1, Values(6, 64)},
        {"XM volume column C4", mtXm, 0, {Note(fxNone, 0, 0xC4)}, 1, Values(6, -64)},

        // S91 centres; every other S9y goes back to the default.
        {"S91", mtIt, 50, {Note(fxSpecial, 0x91)}, 1, Values(6, 0)},
        {"S90 after S8F", mtIt, 50, {Note(fxSpecial, 0x8F), Fx(fxSpecial, 0x90)}, 2, Values(6, 50)},
        {"S9F after S8F", mtS3m, -20, {Note(fxSpecial, 0x8F), Fx(fxSpecial, 0x9F)}, 2, Values(6, -20)},
        {"S5y leaves the panning", mtIt, 30, {Note(fxSpecial, 0x53)}, 1, Values(6, 30)},

        // P slides on the later ticks and stops at the ends exactly.
        {"PF0 stops at 128", mtIt, 100, {Note(fxPanningSlide, 0xF0)}, 1, {100, 115, 128, 128, 128, 128}},
        {"P0F stops at -128", mtS3m, -100, {Note(fxPanningSlide, 0x0F)}, 1, {-100, -115, -128, -128, -128, -128}},
        {"P11 does nothing", mtXm, 0, {Note(fxPanningSlide, 0x11)}, 1, Values(6, 0)},
        {"P00 repeats", mtXm, 0, {Note(fxPanningSlide, 0x02), Fx(fxPanningSlide, 0x00)}, 1,
         {0, -2, -4, -6, -8, -10, -10, -12, -14, -16, -18, -20}},
        // The XM volume-column slides keep memories of their own.
        {"P and the volume-column slide share no memory", mtXm, 0,
         {Note(fxPanningSlide, 0x02), Fx(fxNone, 0, 0xD0)}, 2, Values(6, -10)},
    };
    for (const PanCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type);
        song.p.Song.SampleTable[1].DefaultPan = 255;  // the note leaves the panning alone
        for (auto& ch : song.p.Channels) ch.DefaultPanning = c.Start;
        WriteRows(song, 0, c.Rows);
        EXPECT_EQ(Column(PlayTicks(song, static_cast<uint16_t>(c.Rows.size()), c.FromRow), PanningOf), c.Expected);
        EXPECT_EQ(song.Ch().DefaultPanning, c.Start);
    }
}

TEST(PanningEffects, NothingHappensWhileTheSongIsNotReady) {
    for (const EffectCell& cell : {Fx(fxSetPanning, 0x00), Fx(fxSpecial, 0x80), Fx(fxSpecial, 0x91),
                                   Fx(fxPanningSlide, 0x0F)}) {
        SCOPED_TRACE(int(cell.Param));
        EffectSong song(mtIt);
        song.p.Song.SampleTable[1].DefaultPan = 255;
        for (auto& ch : song.p.Channels) ch.DefaultPanning = 40;
        WriteRows(song, 0, {Note(), cell});
        PlayTicks(song, 1);
        song.p.SongReady = false;
        EXPECT_EQ(Column(PlayTicks(song, 2, 2), PanningOf), Values(6, 40));
    }
}

}  // namespace
}  // namespace zq
