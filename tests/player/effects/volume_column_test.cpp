// The volume column per format: S3M volumes, and the XM and IT commands that
// run through the effect handlers with the effect column's memories.
#include "player/effects/volume_column.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "tests/support/effect_song.h"
#include "tests/support/notes.h"

// Its own namespace: its Note and Fx take other arguments than the shared ones.
namespace zq::volume_column_test {
namespace {

using test::EffectCell;
using test::EffectSong;

using test::C4;
using test::C5;
constexpr uint8_t Speed = 4;

// A00 sets nothing and, unlike an empty effect, does not restore the pitch
// and volume on the later ticks, so the volume column's work stays visible.
constexpr uint8_t Hold = fxSetSpeed;

EffectCell Note(uint16_t note, uint8_t volume = 0, uint8_t effect = fxNone, uint8_t param = 0) {
    return EffectCell{note, 1, effect, param, volume};
}
EffectCell Col(uint8_t volume, uint8_t effect = Hold, uint8_t param = 0) {
    return EffectCell{NoteNone, 0, effect, param, volume};
}

struct Tick {
    int32_t Period;
    uint8_t Volume;
    int32_t Panning;
};
bool operator==(const Tick& a, const Tick& b) {
    return a.Period == b.Period && a.Volume == b.Volume && a.Panning == b.Panning;
}
std::ostream& operator<<(std::ostream& os, const Tick& t) {
    return os << "{period " << t.Period << ", volume " << int(t.Volume) << ", panning " << t.Panning << "}";
}

// Plays the rows and returns every tick of the last one.
std::vector<Tick> LastRow(EffectSong& song, const std::vector<EffectCell>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) song.Cell(static_cast<uint16_t>(r + 1), 0, rows[r]);
    const auto last = static_cast<uint16_t>(rows.size());
    if (last > 1) song.PlayThroughRow(static_cast<uint16_t>(last - 1));
    std::vector<Tick> ticks;
    for (int t = 0; t < song.State().Speed; ++t) {
        song.Tick();
        ticks.push_back({song.Ch().Period, song.Ch().Volume, song.Ch().Panning});
    }
    return ticks;
}

struct ColumnCase {
    std::string Name;
    uint8_t Type;
    uint8_t Linear;
    std::vector<EffectCell> Rows;
    std::vector<Tick> Expected;  // the ticks of the last row
};

void RunCases(const std::vector<ColumnCase>& cases) {
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type, c.Linear, 1, static_cast<uint16_t>(c.Rows.size() + 1), Speed);
        EXPECT_EQ(LastRow(song, c.Rows), c.Expected);
    }
}

// S3M stores the volume plus 16. It is set on the first tick only; bytes that
// wrap below 0 in 8 bits, or lie above 80, give full volume.
TEST(VolumeColumn, S3mVolumes) {
    struct Case {
        uint8_t Stored;
        uint8_t Volume;
    };
    const Case cases[] = {{0, 32}, {16, 0}, {48, 32}, {50, 34}, {80, 64}, {81, 64}, {255, 64}, {1, 64}, {15, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Stored));
        EffectSong song(mtS3m, 0, 1, 2, Speed);
        song.AddSample(1).DefaultVolume = 32;
        song.Cell(1, 0, Note(C4, c.Stored));
        song.Tick();
        EXPECT_EQ(song.Ch().Volume, c.Volume);
        EXPECT_EQ(song.State().BaseVolume[0], c.Volume);
        // Later ticks leave the volume alone.
        song.Ch().Volume = 7;
        song.State().TickCounter = 1;
        song.p.CurrentChannel = 0;
        ProcessVolumeColumn(song.p);
        EXPECT_EQ(song.Ch().Volume, 7);
    }
}

// The S3M volume acts even before the song is ready (it is no effect
// handler), and a channel without a track reads no volume.
TEST(VolumeColumn, S3mReadsTheTrackDirectly) {
    EffectSong song(mtS3m, 0, 2, 2, Speed);
    song.Cell(1, 0, Note(C4, 16 + 20));
    song.Start();
    song.p.SongReady = false;
    song.State().CurrentRow = 1;
    song.State().TickCounter = 0;
    song.p.CurrentChannel = 0;
    ProcessVolumeColumn(song.p);
    EXPECT_EQ(song.Ch().Volume, 20);

    song.p.Song.PatternTable[0][1].reset();
    song.Ch(1).Volume = 9;
    song.p.CurrentChannel = 1;
    ProcessVolumeColumn(song.p);
    EXPECT_EQ(song.Ch(1).Volume, 9);
}

// XM and IT commands that act through the pitch handlers.
TEST(VolumeColumn, PitchCommands) {
    RunCases({
        // XM 0xAx sets the vibrato speed, 0xBy vibrates with depth y.
        {"XM A4 then B8", mtXm, 0, {Note(C4, 0xA4), Col(0xB8)}, {{1712, 64, 0}, {1712, 64, 0}, {1736, 64, 0}, {1757, 64, 0}}},
        // With an empty effect the restore takes the vibrato back on every tick.
        {"XM B8 under no effect", mtXm, 0, {Note(C4, 0xA4), Col(0xB8, fxNone)},
         {{1712, 64, 0}, {1712, 64, 0}, {1712, 64, 0}, {1712, 64, 0}}},
        // 0xF0 repeats the speed the effect column's G left.
        {"XM G then F0", mtXm, 0, {Note(C4), Note(C5, 0, fxTonePorta, 0x40), Col(0xF0, fxNone)},
         {{944, 64, 0}, {856, 64, 0}, {856, 64, 0}, {856, 64, 0}}},
        // A volume-column tone portamento keeps the row's note from starting:
        // it glides from the old note at 16 × its digit (Fx plays as 3x0).
        {"XM F4 with a note", mtXm, 0, {Note(C4), Note(C5, 0xF4)},
         {{1712, 64, 0}, {1456, 64, 0}, {1200, 64, 0}, {944, 64, 0}}},
        // IT 203..212 vibrates (stored 219..228) at the speed H left, carrying
        // on from position 12 after the H row.
        {"IT vibrato 8", mtIt, 1, {Note(C4, 0, fxVibrato, 0x40), Col(219 + 8)},
         {{4608, 64, 0}, {4608 + 58, 64, 0}, {4608 + 63, 64, 0}, {4608 + 58, 64, 0}}},
        // IT 105..114 and 115..124 are E and F with 4 × the step, under S3M/IT rules.
        {"IT porta down 2", mtIt, 1, {Note(C4), Col(121 + 2)}, {{4608, 64, 0}, {4640, 64, 0}, {4672, 64, 0}, {4704, 64, 0}}},
        {"IT porta up 2", mtIt, 1, {Note(C4), Col(131 + 2)}, {{4608, 64, 0}, {4576, 64, 0}, {4544, 64, 0}, {4512, 64, 0}}},
        // 121 and 131 hand E and F a parameter of 0: the shared memory repeats.
        {"IT porta up 0 after FF3", mtIt, 1, {Note(C4, 0, fxPortaUp, 0xF3), Col(131)},
         {{4602, 64, 0}, {4602, 64, 0}, {4602, 64, 0}, {4602, 64, 0}}},
        // The IT panning range (stored 144..208) does nothing here.
        {"IT 144", mtIt, 1, {Note(C4), Col(144)}, {{4608, 64, 0}, {4608, 64, 0}, {4608, 64, 0}, {4608, 64, 0}}},
        {"IT 208", mtIt, 1, {Note(C4), Col(208)}, {{4608, 64, 0}, {4608, 64, 0}, {4608, 64, 0}, {4608, 64, 0}}},
    });
}

// IT tone portamento: the lowest value keeps the channel's speed, the others
// pick the nine speeds in order.
TEST(VolumeColumn, ItTonePortamentoSpeeds) {
    struct Case {
        uint8_t Stored;
        uint16_t Speed;
    };
    const Case cases[] = {{209, 4 * 5}, {210, 4 * 1},  {211, 4 * 4},  {212, 4 * 8},   {213, 4 * 16},
                          {214, 4 * 32}, {215, 4 * 64}, {216, 4 * 96}, {217, 4 * 128}, {218, 4 * 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Stored));
        EffectSong song(mtIt, 1, 1, 3, Speed);
        LastRow(song, {Note(C4, 0, fxTonePorta, 0x05), EffectCell{C5, 0, fxNone, 0, c.Stored}});
        EXPECT_EQ(song.State().PortaSpeed[0], c.Speed);
        EXPECT_EQ(song.State().PortaTarget[0], 4608 - 12 * 64);
    }
}

// A tone portamento in the volume column makes the row's note a target, as
// the effect column's does: the old note goes on (no retrigger, nothing sent
// to the background) and slides there at the column's speed, and a digit of
// 0 carries on at the speed the channel last used.
TEST(VolumeColumn, TonePortamentoSlidesToTheNoteWithoutRetrigger) {
    constexpr uint8_t SlowSpeed = 8;
    struct Case {
        const char* Name;
        uint8_t Type;
        uint8_t Linear;
        uint8_t Slide;   // the column byte on the note's row
        uint8_t Again;   // the byte that repeats the speed on the row after
        int32_t PerTick;
        int32_t From;
        int32_t To;
    };
    const Case cases[] = {
        {"XM F2, Amiga", mtXm, 0, 0xF2, 0xF0, 4 * 0x20, 1712, 856},
        {"XM F2, linear", mtXm, 1, 0xF2, 0xF0, 4 * 0x20, 4608, 3840},
        {"IT speed 32", mtIt, 1, 214, 209, 4 * 32, 4608, 3840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type, c.Linear, 1, 4, SlowSpeed);
        song.Cell(1, 0, Note(C4));
        song.Cell(2, 0, Note(C5, c.Slide));
        song.Cell(3, 0, Col(c.Again, fxNone));
        song.PlayThroughRow(1);
        ASSERT_EQ(song.Ch().Period, c.From);
        int32_t expected = c.From;
        for (int t = 0; t < 2 * SlowSpeed; ++t) {
            song.Tick();
            if (song.State().TickCounter != 0) expected = std::max(expected - c.PerTick, c.To);
            SCOPED_TRACE(t);
            EXPECT_EQ(song.Ch().Period, expected);
            EXPECT_EQ(song.Ch().Note, C4);
            EXPECT_TRUE(song.Ch().Active);
            EXPECT_FALSE(song.Ch(1).Active);
        }
        EXPECT_EQ(expected, c.To);
    }
}

// The two XM panning slides: later ticks only, memories of their own, and
// they stop at the edges.
TEST(VolumeColumn, XmPanningSlides) {
    RunCases({
        {"left 4", mtXm, 0, {Note(C4), Col(0xD4)}, {{1712, 64, 0}, {1712, 64, -4}, {1712, 64, -8}, {1712, 64, -12}}},
        {"right 4 then E0", mtXm, 0, {Note(C4), Col(0xE4), Col(0xE0)},
         {{1712, 64, 12}, {1712, 64, 16}, {1712, 64, 20}, {1712, 64, 24}}},
        {"left memory is not right memory", mtXm, 0, {Note(C4), Col(0xD3), Col(0xE0)},
         {{1712, 64, -9}, {1712, 64, -9}, {1712, 64, -9}, {1712, 64, -9}}},
    });
    EffectSong song(mtXm, 0, 1, 3, Speed);
    song.Cell(1, 0, Note(C4)).Cell(2, 0, Col(0xDF));
    song.PlayThroughRow(1);
    song.Ch().Panning = -120;
    song.Ticks(2);
    EXPECT_EQ(song.Ch().Panning, -128);
    song.Ch().Panning = 120;
    song.State().VolColPanRightMemory[0] = 0x0F;
    song.p.CurrentChannel = 0;
    song.Ch().VolumeCmd = 0xE0;
    ProcessVolumeColumn(song.p);
    EXPECT_EQ(song.Ch().Panning, 128);
}

// Empty and unused bytes do nothing, in XM and IT; MOD has no volume column.
TEST(VolumeColumn, UnusedBytesDoNothing) {
    struct Case {
        uint8_t Type;
        uint8_t Stored;
    };
    const Case cases[] = {{mtXm, 0x00}, {mtXm, 0x0F}, {mtXm, 0x51}, {mtXm, 0x5F}, {mtIt, 0},
                          {mtIt, 141},  {mtIt, 229},  {mtIt, 255},  {mtMod, 0x50}, {mtMod, 0xB8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Type) << " " << int(c.Stored));
        EffectSong song(c.Type, 0, 1, 3, Speed);
        song.Cell(1, 0, Note(C4)).Cell(2, 0, Col(c.Stored));
        song.PlayThroughRow(1);
        const TPlayState before = song.State();
        const TChannel ch = song.Ch();
        for (int t = 0; t < Speed; ++t) {
            song.Tick();
            EXPECT_EQ(song.Ch().Period, ch.Period);
            EXPECT_EQ(song.Ch().Volume, ch.Volume);
            EXPECT_EQ(song.Ch().Panning, ch.Panning);
        }
        EXPECT_EQ(song.State().VibratoSpeed[0], before.VibratoSpeed[0]);
        EXPECT_EQ(song.State().VolSlideMemory[0], before.VolSlideMemory[0]);
        EXPECT_EQ(song.State().PortaMemory[0], before.PortaMemory[0]);
    }
}

// Commands that act through the volume and panning handlers, with the
// tick rules and memories of the effect column.
TEST(VolumeColumn, VolumeAndPanningCommands) {
    RunCases({
        // 0x50, the top of the set-volume range, from a note started at 32.
        {"XM set volume 0x50", mtXm, 0, {Note(C4, 0x30), Col(0x50)}, {{1712, 64, 0}, {1712, 64, 0}, {1712, 64, 0}, {1712, 64, 0}}},
        {"XM set volume 0x30", mtXm, 0, {Note(C4), Col(0x30)}, {{1712, 32, 0}, {1712, 32, 0}, {1712, 32, 0}, {1712, 32, 0}}},
        // 0x60 repeats the slide the effect column's D left.
        {"XM D04 then 0x60", mtXm, 0, {Note(C4), Col(0, fxVolumeSlide, 0x04), Col(0x60)},
         {{1712, 52, 0}, {1712, 48, 0}, {1712, 44, 0}, {1712, 40, 0}}},
        {"XM slide up 0x72", mtXm, 0, {Note(C4, 0x30), Col(0x72)}, {{1712, 32, 0}, {1712, 34, 0}, {1712, 36, 0}, {1712, 38, 0}}},
        {"XM fine down 0x83", mtXm, 0, {Note(C4), Col(0x83)}, {{1712, 61, 0}, {1712, 61, 0}, {1712, 61, 0}, {1712, 61, 0}}},
        {"XM fine up 0x93", mtXm, 0, {Note(C4, 0x30), Col(0x93)}, {{1712, 35, 0}, {1712, 35, 0}, {1712, 35, 0}, {1712, 35, 0}}},
        {"XM coarse pan 0xC0", mtXm, 0, {Note(C4), Col(0xC0)}, {{1712, 64, -128}, {1712, 64, -128}, {1712, 64, -128}, {1712, 64, -128}}},
        {"XM coarse pan 0xCF", mtXm, 0, {Note(C4), Col(0xCF)}, {{1712, 64, 112}, {1712, 64, 112}, {1712, 64, 112}, {1712, 64, 112}}},
        {"IT set volume 16", mtIt, 1, {Note(C4), Col(16)}, {{4608, 0, 0}, {4608, 0, 0}, {4608, 0, 0}, {4608, 0, 0}}},
        // IT 81 is D0F and 91 is DF0: 15 on the first tick and on every later one.
        {"IT 81", mtIt, 1, {Note(C4), Col(81)}, {{4608, 49, 0}, {4608, 34, 0}, {4608, 19, 0}, {4608, 4, 0}}},
        {"IT 91", mtIt, 1, {Note(C4, 16 + 4), Col(91)}, {{4608, 19, 0}, {4608, 34, 0}, {4608, 49, 0}, {4608, 64, 0}}},
        // IT 82 and 92 are fine slides (D1F, DF1) on the first tick only.
        {"IT 82", mtIt, 1, {Note(C4, 16 + 40), Col(82)}, {{4608, 41, 0}, {4608, 41, 0}, {4608, 41, 0}, {4608, 41, 0}}},
        {"IT 92", mtIt, 1, {Note(C4, 16 + 40), Col(92)}, {{4608, 39, 0}, {4608, 39, 0}, {4608, 39, 0}, {4608, 39, 0}}},
        {"IT 103", mtIt, 1, {Note(C4, 16 + 40), Col(103)}, {{4608, 40, 0}, {4608, 42, 0}, {4608, 44, 0}, {4608, 46, 0}}},
        {"IT 113", mtIt, 1, {Note(C4, 16 + 40), Col(113)}, {{4608, 40, 0}, {4608, 38, 0}, {4608, 36, 0}, {4608, 34, 0}}},
    });
}

}  // namespace
}  // namespace zq::volume_column_test
