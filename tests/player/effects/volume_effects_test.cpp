// Volume effects played through small songs built in code: the note volume,
// its base value, the channel volume and the global volume tick by tick.
#include "player/effects/volume_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "tests/support/effect_rows.h"
#include "tests/support/effect_song.h"

namespace zq::volume_effects_test {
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

// An S3M/IT S sub-command.
EffectCell S(uint8_t param) { return Fx(fxSpecial, param); }

// Projections handed to Column, which reduces the recorded ticks to one number each so that they
// compare directly with a Values list. VolumeOf reads the volume with tremolo and tremor applied,
// BaseOf the value those effects swing around or mute.
auto VolumeOf = [](const TickView& t) { return t.Volume; };
auto BaseOf = [](const TickView& t) { return t.BaseVolume; };
auto ChannelVolumeOf = [](const TickView& t) { return t.ChannelVolume; };
auto GlobalOf = [](const TickView& t) { return t.GlobalVolume; };

// Every case plays at speed 6 with a sample whose default volume is `Start`.
struct VolumeCase {
    std::string Name;
    uint8_t Type;
    // Written to sample 1 before playback, so the note on row 1 starts at this volume. Unless row
    // 1 acts on the first tick, it is also the first recorded value.
    uint8_t Start;
    std::vector<EffectCell> Rows;
    // First row whose ticks are compared, counted from 1. Earlier rows still play and leave their
    // memories and volumes behind. Volume therefore needs (rows - FromRow + 1) × 6 entries: two
    // rows from row 1 take 12, two rows from row 2 take 6.
    uint16_t FromRow;
    Values Volume;
    // Filled in for tremolo and tremor, and for rows after them that leave the volume they changed
    // in place. There the base must stay at the start volume while Volume moves.
    Values Base;  // empty: the handler writes every volume back, so the base follows it
};

// Covers slides, set volume, tremolo and tremor with exact values for each tick, so a change in
// tick rules, memory or limits shows up as a shifted list. For example, XM D02 from 40 skips the
// first tick and takes 5 × 2 to reach 30. The D00 row then holds 30 for one tick and goes on to
// 20, while MOD, having no memory, stays at 30.
TEST(VolumeEffects, NoteVolumeTickByTick) {
    // In the first tremolo case the later ticks of row 1 add 0, 12, 22, 29 and 31 to 32. Row 2
    // holds 63 on its first tick, then comes back down through 61 and 54 to 20, below the base. In
    // the ramp case the volume drops by 4 a tick from 47 to 35. The next step would be 31, but the
    // second half puts it 64 lower at -33, which is limited to 0.
    const std::vector<VolumeCase> cases = {
        // The plain slides of MOD and XM act on the later ticks only.
        {"MOD D02 then D00 (no memory)", mtMod, 40, {Note(fxVolumeSlide, 0x02), Fx(fxVolumeSlide, 0x00)}, 1,
         {40, 38, 36, 34, 32, 30, 30, 30, 30, 30, 30, 30}, {}},
        {"XM D02 then D00 (memory)", mtXm, 40, {Note(fxVolumeSlide, 0x02), Fx(fxVolumeSlide, 0x00)}, 1,
         {40, 38, 36, 34, 32, 30, 30, 28, 26, 24, 22, 20}, {}},
        {"XM D00 repeats a volume-column slide", mtXm, 40, {Note(fxNone, 0, 0x62), Fx(fxVolumeSlide, 0x00)}, 1,
         {40, 38, 36, 34, 32, 30, 30, 28, 26, 24, 22, 20}, {}},
        {"MOD D23 does nothing", mtMod, 40, {Note(fxVolumeSlide, 0x23)}, 1, {40, 40, 40, 40, 40, 40}, {}},
        {"XM D23 does nothing", mtXm, 40, {Note(fxVolumeSlide, 0x23)}, 1, {40, 40, 40, 40, 40, 40}, {}},
        {"XM D20 stops at 64", mtXm, 60, {Note(fxVolumeSlide, 0x20)}, 1, {60, 62, 64, 64, 64, 64}, {}},
        {"XM D02 stops at 0", mtXm, 5, {Note(fxVolumeSlide, 0x02)}, 1, {5, 3, 1, 0, 0, 0}, {}},
        {"XM DF2 is no fine slide", mtXm, 40, {Note(fxVolumeSlide, 0xF2)}, 1,
         {40, 40, 40, 40, 40, 40}, {}},

        // S3M and IT: fine slides on the first tick, D0F and DF0 on every tick.
        {"S3M D02", mtS3m, 40, {Note(fxVolumeSlide, 0x02)}, 1, {40, 38, 36, 34, 32, 30}, {}},
        {"S3M D0F", mtS3m, 40, {Note(fxVolumeSlide, 0x0F)}, 1, {25, 10, 0, 0, 0, 0}, {}},
        {"S3M DF0", mtS3m, 20, {Note(fxVolumeSlide, 0xF0)}, 1, {35, 50, 64, 64, 64, 64}, {}},
        {"S3M DFF lowers by 15 once", mtS3m, 40, {Note(fxVolumeSlide, 0xFF)}, 1, {25, 25, 25, 25, 25, 25}, {}},
        {"IT DFF on 10 gives 0", mtIt, 10, {Note(fxVolumeSlide, 0xFF)}, 1, {0, 0, 0, 0, 0, 0}, {}},
        {"S3M DF2 is a fine slide down", mtS3m, 40, {Note(fxVolumeSlide, 0xF2)}, 1, {38, 38, 38, 38, 38, 38}, {}},
        {"IT D2F is a fine slide up", mtIt, 40, {Note(fxVolumeSlide, 0x2F)}, 1, {42, 42, 42, 42, 42, 42}, {}},
        {"IT DF4 on 3 stops at 0", mtIt, 3, {Note(fxVolumeSlide, 0xF4)}, 1, {0, 0, 0, 0, 0, 0}, {}},
        {"IT D3F on 62 stops at 64", mtIt, 62, {Note(fxVolumeSlide, 0x3F)}, 1, {64, 64, 64, 64, 64, 64}, {}},
        {"IT D00 repeats a fine slide", mtIt, 40, {Note(fxVolumeSlide, 0xF2), Fx(fxVolumeSlide, 0)}, 2,
         {36, 36, 36, 36, 36, 36}, {}},

        // Set volume and the XM fine slides: first tick only.
        {"set volume 0x30", mtXm, 40, {Note(fxSetVolume, 0x30)}, 1, {48, 48, 48, 48, 48, 48}, {}},
        {"set volume 0x50 gives 64", mtXm, 40, {Note(fxSetVolume, 0x50)}, 1, {64, 64, 64, 64, 64, 64}, {}},
        {"EA3", mtXm, 40, {Note(fxExtended, 0xA3)}, 1, {43, 43, 43, 43, 43, 43}, {}},
        {"EAF on 60 stops at 64", mtXm, 60, {Note(fxExtended, 0xAF)}, 1, {64, 64, 64, 64, 64, 64}, {}},
        {"EB3", mtMod, 40, {Note(fxExtended, 0xB3)}, 1, {37, 37, 37, 37, 37, 37}, {}},
        {"EBF on 5 stops at 0", mtXm, 5, {Note(fxExtended, 0xBF)}, 1, {0, 0, 0, 0, 0, 0}, {}},

        // Tremolo (speed 4, depth 8 on a base of 32): it continues straight
        // after a tremolo row and restarts after any other row.
        {"tremolo continues, then restarts", mtXm, 32,
         {Note(fxTremolo, 0x48), Fx(fxTremolo, 0x00), Fx(fxNone, 0), Fx(fxTremolo, 0x00)}, 1,
         {32, 32, 44, 54, 61, 63, /**/ 63, 61, 54, 44, 32, 20, /**/ 32, 32, 32, 32, 32, 32, /**/ 32, 32, 44, 54, 61, 63},
         Values(24, 32)},
        {"S44 keeps the tremolo position over a restart", mtS3m, 32,
         {Note(fxTremolo, 0x48), S(0x44), Fx(fxTremolo, 0x00)}, 3, {32, 61, 54, 44, 32, 20}, Values(6, 32)},
        {"square tremolo", mtXm, 32, {Note(fxExtended, 0x72), Fx(fxTremolo, 0x84)}, 2, {32, 48, 48, 48, 48, 16},
         Values(6, 32)},
        // The ramp's second half sits a constant 64 lower, whatever the depth.
        {"ramp tremolo", mtXm, 32, {Note(fxExtended, 0x71), Fx(fxTremolo, 0x84)}, 2, {32, 47, 43, 39, 35, 0},
         Values(6, 32)},

        // Tremor by tick: I23 is on at 0, 1 and 5.
        {"tremor 0x23", mtXm, 40, {Note(fxTremor, 0x23)}, 1, {40, 40, 0, 0, 0, 40}, Values(6, 40)},
        {"tremor with no on ticks is silent", mtIt, 40, {Note(fxTremor, 0x03)}, 1, {0, 0, 0, 0, 0, 0}, Values(6, 40)},
        {"tremor 0x00 leaves the tremolo volume", mtXm, 32, {Note(fxTremolo, 0x48), Fx(fxTremor, 0x00)}, 2,
         {63, 63, 63, 63, 63, 63}, Values(6, 32)},
        // N works on the channel volume and never restores the note volume.
        {"N keeps the last tremolo volume", mtIt, 32, {Note(fxTremolo, 0x48), Fx(fxChannelVolSlide, 0x01)}, 2,
         {63, 63, 63, 63, 63, 63}, Values(6, 32)},
    };
    // Each case builds a new song, so no effect memory or waveform setting carries over from one
    // case to the next.
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type);
        song.p.Song.SampleTable[1].DefaultVolume = c.Start;
        WriteRows(song, 0, c.Rows);
        // Playback begins at row 1 even when FromRow is later. In the IT D00 case row 1 lowers 40
        // to 38 unrecorded, and the recorded row opens at 36.
        const auto ticks = PlayTicks(song, static_cast<uint16_t>(c.Rows.size()), c.FromRow);
        EXPECT_EQ(Column(ticks, VolumeOf), c.Volume);
        // An empty Base demands that the base equals the volume on every recorded tick, so a slide
        // that changed only the audible volume would fail here.
        EXPECT_EQ(Column(ticks, BaseOf), c.Base.empty() ? c.Volume : c.Base);
    }
}

// Every case plays at speed 6 from a channel volume of `Start`.
struct LevelCase {
    std::string Name;
    uint8_t Type;
    // The channel volume test stores this as the default of every channel, the global volume test
    // as the current global volume. It may lie above 64: some IT cases start the global volume at
    // 128.
    uint8_t Start;
    std::vector<EffectCell> Rows;
    uint16_t FromRow;
    // One value per recorded tick, of the channel volume in one test and the global volume in the
    // other.
    Values Expected;
};

// The limit of 64 applies only after both halves of NFF: 60 + 15 - 15 gives 60 again, whereas
// limiting after the raise would leave 49. This differs from DFF, which only lowers. N00 shows the
// memory: N01 takes 64 to 59 over five later ticks, and the next row holds 59 once before sliding
// to 54.
TEST(VolumeEffects, ChannelVolumeTickByTick) {
    const std::vector<LevelCase> cases = {
        {"M30", mtS3m, 64, {Note(fxSetChannelVolume, 0x30)}, 1, {48, 48, 48, 48, 48, 48}},
        {"M50 gives 64", mtIt, 20, {Note(fxSetChannelVolume, 0x50)}, 1, {64, 64, 64, 64, 64, 64}},
        {"N02", mtIt, 64, {Note(fxChannelVolSlide, 0x02)}, 1, {64, 62, 60, 58, 56, 54}},
        {"N20 stops at 64", mtIt, 60, {Note(fxChannelVolSlide, 0x20)}, 1, {60, 62, 64, 64, 64, 64}},
        {"N0F slides by 15 on every tick", mtIt, 40, {Note(fxChannelVolSlide, 0x0F)}, 1, {25, 10, 0, 0, 0, 0}},
        {"NF0 slides by 15 on every tick", mtIt, 20, {Note(fxChannelVolSlide, 0xF0)}, 1, {35, 50, 64, 64, 64, 64}},
        {"NFF raises, then lowers", mtIt, 60, {Note(fxChannelVolSlide, 0xFF)}, 1, {60, 60, 60, 60, 60, 60}},
        {"NFF on 64 keeps 64", mtIt, 64, {Note(fxChannelVolSlide, 0xFF)}, 1, {64, 64, 64, 64, 64, 64}},
        {"NFF on 10", mtS3m, 10, {Note(fxChannelVolSlide, 0xFF)}, 1, {10, 10, 10, 10, 10, 10}},
        {"NF2 fine down", mtIt, 40, {Note(fxChannelVolSlide, 0xF2)}, 1, {38, 38, 38, 38, 38, 38}},
        {"N2F fine up", mtIt, 40, {Note(fxChannelVolSlide, 0x2F)}, 1, {42, 42, 42, 42, 42, 42}},
        {"N23 does nothing", mtIt, 40, {Note(fxChannelVolSlide, 0x23)}, 1, {40, 40, 40, 40, 40, 40}},
        {"N00 repeats", mtIt, 64, {Note(fxChannelVolSlide, 0x01), Fx(fxChannelVolSlide, 0x00)}, 2,
         {59, 58, 57, 56, 55, 54}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type);
        // Set before the song plays, because the channels take their starting volume from this
        // default. N02 shows it arriving, with 64 on its first tick.
        for (auto& ch : song.p.Channels) ch.DefaultChannelVolume = c.Start;
        WriteRows(song, 0, c.Rows);
        EXPECT_EQ(Column(PlayTicks(song, static_cast<uint16_t>(c.Rows.size()), c.FromRow), ChannelVolumeOf),
                  c.Expected);
    }
}

// Global slides also act on the first tick, unlike the plain D and N slides: W02 takes 40 to 28 in
// one row, so W00 opens at 26. The limit of 64 belongs to the upward slide and to V alone. From
// 128, W10 drops to 64 at once, while W01 gives 127; limiting both directions would break the
// second case.
TEST(VolumeEffects, GlobalVolumeTickByTick) {
    const std::vector<LevelCase> cases = {
        {"V20", mtS3m, 64, {Note(fxSetGlobalVolume, 0x20)}, 1, {32, 32, 32, 32, 32, 32}},
        {"V80 gives 64", mtXm, 20, {Note(fxSetGlobalVolume, 0x80)}, 1, {64, 64, 64, 64, 64, 64}},
        {"IT VFF gives 64", mtIt, 128, {Note(fxSetGlobalVolume, 0xFF)}, 1, {64, 64, 64, 64, 64, 64}},
        {"W10 slides on every tick", mtXm, 32, {Note(fxGlobalVolSlide, 0x10)}, 1, {33, 34, 35, 36, 37, 38}},
        {"W01", mtIt, 64, {Note(fxGlobalVolSlide, 0x01)}, 1, {63, 62, 61, 60, 59, 58}},
        {"W30 stops at 64", mtXm, 60, {Note(fxGlobalVolSlide, 0x30)}, 1, {63, 64, 64, 64, 64, 64}},
        {"W04 stops at 0", mtXm, 10, {Note(fxGlobalVolSlide, 0x04)}, 1, {6, 2, 0, 0, 0, 0}},
        {"W23 does nothing", mtXm, 40, {Note(fxGlobalVolSlide, 0x23)}, 1, {40, 40, 40, 40, 40, 40}},
        {"W00 repeats", mtXm, 40, {Note(fxGlobalVolSlide, 0x02), Fx(fxGlobalVolSlide, 0x00)}, 2,
         {26, 24, 22, 20, 18, 16}},
        {"IT header volume 128: the first up-slide tick gives 64", mtIt, 128, {Note(fxGlobalVolSlide, 0x10)}, 1,
         {64, 64, 64, 64, 64, 64}},
        {"IT header volume 128 slides down from where it is", mtIt, 128, {Note(fxGlobalVolSlide, 0x01)}, 1,
         {127, 126, 125, 124, 123, 122}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type);
        // Written directly to the play state, so a value such as 128 reaches the handler
        // unchanged.
        song.State().GlobalVolume = c.Start;
        WriteRows(song, 0, c.Rows);
        EXPECT_EQ(Column(PlayTicks(song, static_cast<uint16_t>(c.Rows.size()), c.FromRow), GlobalOf), c.Expected);
    }
}

// Set, slide up and slide down must all leave the global volume alone after the end of the song.
TEST(VolumeEffects, GlobalVolumeStaysOnceTheSongHasEnded) {
    // Each command would visibly move 40 if it ran: V20 to 32, W10 to 41 and W01 to 39 on the
    // first tick.
    for (const EffectCell& cell : {Note(fxSetGlobalVolume, 0x20), Note(fxGlobalVolSlide, 0x10),
                                   Note(fxGlobalVolSlide, 0x01)}) {
        SCOPED_TRACE(int(cell.Effect));
        EffectSong song(mtXm);
        WriteRows(song, 0, {cell});
        // The song is started by hand so that the volume and the ended flag are set on a running
        // song, before its first tick.
        song.Start();
        song.State().GlobalVolume = 40;
        song.p.SongEnded = true;
        EXPECT_EQ(Column(PlayTicks(song, 1), GlobalOf), Values(6, 40));
    }
}

// The random shape draws once per later tick from the player's generator,
// which the intro shares; the volume swings around the base and stays in range.
TEST(VolumeEffects, RandomTremoloDrawsFromTheSharedGenerator) {
    EffectSong song(mtXm);
    song.p.Song.SampleTable[1].DefaultVolume = 60;
    // Row 1 only selects the random shape. Rows 2 to 16 run the tremolo at depth 15 and are the
    // ones recorded.
    std::vector<EffectCell> rows = {Note(fxExtended, 0x73)};
    for (int r = 0; r < 15; ++r) rows.push_back(Fx(fxTremolo, 0x4F));
    WriteRows(song, 0, rows);
    const auto ticks = PlayTicks(song, static_cast<uint16_t>(rows.size()), 2);

    TRandom expected;
    // Fifteen tremolo rows with five later ticks each make 75 draws. A fresh generator advanced as
    // often must end on the same seed, so an extra draw on first ticks, which would make 90, or
    // any other use of the generator fails the test.
    for (int i = 0; i < 15 * 5; ++i) expected.RandomBelow(256);
    EXPECT_EQ(song.Random().SeedValue(), expected.SeedValue());

    // Only the downward swing is checked, since a base of 60 leaves just 4 steps up to the limit
    // of 64.
    bool below = false;
    for (const TickView& t : ticks) {
        EXPECT_LE(t.Volume, 64) << t;
        EXPECT_EQ(t.BaseVolume, 60) << t;
        below = below || t.Volume < 50;
    }
    EXPECT_TRUE(below) << "a depth of 15 should swing well below the base";
}

// Positions or parameters in the memories that no file can give (a damaged
// snapshot) still stay inside the waveform table.
TEST(VolumeEffects, TremoloPositionStaysInTheTable) {
    EffectSong song(mtIt);
    WriteRows(song, 0, {Note(fxTremolo, 0xFF), Fx(fxTremolo, 0)});
    song.Start();
    // These memories are set after Start and before the first tick. Without the keep bit, the
    // tremolo on row 1 would restart its position and the 200 would never be used.
    song.State().TremoloWave[0] = 0x04;  // keep the position when the tremolo starts
    song.State().TremoloPos[0] = 200;
    song.State().TremoloSpeed[0] = 0xFFFF;
    for (const TickView& t : PlayTicks(song, 2)) EXPECT_LE(t.Volume, 64) << t;
    // Read after both rows, this shows that the out-of-range position was brought back below 32,
    // not merely that the volumes came out in range.
    EXPECT_LT(song.State().TremoloPos[0], 32);
}

// One command for each kind of volume, each of which would change its level on this row: D0F, for
// instance, would give 25 on the first tick and V10 a global volume of 16.
TEST(VolumeEffects, NothingHappensWhileTheSongIsNotReady) {
    for (const EffectCell& cell : {Note(fxVolumeSlide, 0x0F), Note(fxSetVolume, 0x10), Note(fxTremor, 0x03),
                                   Note(fxSetGlobalVolume, 0x10), Note(fxGlobalVolSlide, 0x04),
                                   Note(fxSetChannelVolume, 0x10), Note(fxExtended, 0xB4)}) {
        SCOPED_TRACE(int(cell.Effect));
        EffectSong song(mtS3m);
        song.p.Song.SampleTable[1].DefaultVolume = 40;
        // Row 1 holds a plain note, so the volume reaches 40 before the command on row 2 is
        // played.
        WriteRows(song, 0, {Note(), cell});
        PlayTicks(song, 1);
        // Cleared only after row 1 has played, because the note has to start normally first. The
        // next call then carries on with row 2 and records that row alone.
        song.p.SongReady = false;
        const auto ticks = PlayTicks(song, 2, 2);
        for (const TickView& t : ticks) {
            // All three levels are checked for every command, so one that changed a level other
            // than its own would be caught too.
            EXPECT_EQ(t.Volume, 40) << t;
            EXPECT_EQ(t.ChannelVolume, 64) << t;
            EXPECT_EQ(t.GlobalVolume, 64) << t;
        }
    }
}

}  // namespace
}  // namespace zq::volume_effects_test
