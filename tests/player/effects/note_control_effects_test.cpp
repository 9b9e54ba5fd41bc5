// Note control effects played through small songs built in code: playing
// position, volume and Active tick by tick, and the envelope, new-note action
// and filter fields they set.
#include "player/effects/note_control_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/channels/envelopes.h"
#include "player/effects/effect_codes.h"
#include "tests/support/effect_rows.h"
#include "tests/support/effect_song.h"

namespace zq::note_control_effects_test {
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

// These pickers each take one field out of a tick's view; Column applies one to a whole run, so a
// field's course can be compared as a single list.
auto VolumeOf = [](const TickView& t) { return t.Volume; };
auto BaseOf = [](const TickView& t) { return t.BaseVolume; };
auto ActiveOf = [](const TickView& t) { return t.Active; };
auto PosOf = [](const TickView& t) { return t.SamplePos; };

// Sample 1 as a position test needs it. The defaults loop the whole sample forward: 256 frames,
// from 0 to 256. The members are filled in order by the braced lists below, so reordering them
// would change the cases.
struct TSampleShape {
    uint32_t Frames = 256;
    uint8_t Loop = LoopForward;
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 256;
};

// Reshapes sample 1, the one the test notes play. Call it before the song is ticked, since the
// offsets are worked out from these lengths and loop points when the row plays.
void ShapeSample(EffectSong& song, const TSampleShape& shape) {
    // Storage for the new frame count is reserved before Length announces it; SA1 needs this, as
    // its samples run to 70000 frames.
    ReserveSampleData(song.p.Song, 1, static_cast<int32_t>(shape.Frames));
    TSample& s = song.p.Song.SampleTable[1];
    s.Length = shape.Frames;
    s.LoopType = shape.Loop;
    s.LoopStart = shape.LoopStart;
    s.LoopEnd = shape.LoopEnd;
}

// Speed 6 throughout.
struct PositionCase {
    std::string Name;
    uint8_t Type;
    TSampleShape Shape;
    std::vector<EffectCell> Rows;
    // First row whose ticks are compared, counted from 1. A case with a plain note on row 1 and
    // the effect on row 2 uses 2, so the ticks of the note row stay out of the list.
    uint16_t FromRow;
    uint32_t Pos;  // the same on every tick: nothing moves the position between ticks here
    uint8_t Active;
};

// An offset past the end has two outcomes: without a loop the voice goes inactive at
// SampleStartPos, with a loop the excess is folded back into it.
TEST(NoteControlEffects, SampleOffsets) {
    const TSampleShape unlooped8k{8192, LoopNone, 0, 0};
    // The 64 is the loop start, not its length: the loop spans 192 frames, the number the wrapped
    // positions below are reduced by.
    const TSampleShape loop64{256, LoopForward, 64, 256};
    // O counts in steps of 256 frames and SAy in steps of 65536. O02 on loop64 asks for frame 512,
    // which is 448 past the loop start; two laps of 192 leave 64, so it lands on 64 + 64 = 128.
    // OFF asks for 65280, 65216 past the start; 339 laps leave 128, so it lands on 192. SAF asks
    // for 983040 and leaves 128 as well.
    const std::vector<PositionCase> cases = {
        {"O10 with a note", mtXm, unlooped8k, {Note(fxSampleOffset, 0x10)}, 1, FramePos(4096), 1},
        {"O00 with a note starts at frame 0", mtIt, unlooped8k, {Note(fxSampleOffset, 0x00)}, 1, FramePos(0), 1},
        {"O10 without a note does nothing", mtXm, unlooped8k, {Note(), Fx(fxSampleOffset, 0x10)}, 2, FramePos(0), 1},
        {"O10 with note-off does nothing", mtXm, unlooped8k,
         {Note(), EffectCell{NoteOff, 0, fxSampleOffset, 0x10, 0}}, 2, FramePos(0), 1},
        {"O past the end of an unlooped sample stops it", mtS3m, {256, LoopNone, 0, 0},
         {Note(fxSampleOffset, 0x01)}, 1, SampleStartPos, 0},
        {"O past the loop end wraps into the loop", mtS3m, loop64, {Note(fxSampleOffset, 0x02)}, 1, FramePos(128), 1},
        {"OFF wraps however far it reaches", mtIt, loop64, {Note(fxSampleOffset, 0xFF)}, 1, FramePos(192), 1},
        // SAy works on rows with and without a note and is not remembered.
        {"SA1 moves 65536 frames on", mtIt, {70000, LoopNone, 0, 0}, {Note(fxSpecial, 0xA1)}, 1, FramePos(65536), 1},
        {"SA1 again leaves a set bit", mtIt, {70000, LoopNone, 0, 0}, {Note(fxSpecial, 0xA1), Fx(fxSpecial, 0xA1)}, 2,
         FramePos(65536), 1},
        {"SA1 past the end stops", mtIt, {60000, LoopNone, 0, 0}, {Note(), Fx(fxSpecial, 0xA1)}, 2, SampleStartPos, 0},
        {"SAF on a short loop wraps into it", mtIt, loop64, {Note(), Fx(fxSpecial, 0xAF)}, 2, FramePos(192), 1},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new song for each case, so no remembered parameter or voice state passes from one case
        // to the next.
        EffectSong song(c.Type);
        ShapeSample(song, c.Shape);
        WriteRows(song, 0, c.Rows);
        // Rows are counted from 1, so the number of rows written is also the last row to play.
        const auto ticks = PlayTicks(song, static_cast<uint16_t>(c.Rows.size()), c.FromRow);
        // The parentheses matter: they make six equal entries, one per tick of the row, where
        // braces would make a list of two numbers.
        EXPECT_EQ(Column(ticks, PosOf), Values(6, c.Pos));
        EXPECT_EQ(Column(ticks, ActiveOf), Values(6, c.Active));
    }
}

// The offset folds to the same frame 128 as in a forward loop with these points, but the voice
// must also be left running backward. The direction is kept in LoopMode, apart from the position,
// so both are checked.
TEST(NoteControlEffects, SampleOffsetIntoAPingPongLoopTurnsBack) {
    EffectSong song(mtIt);
    ShapeSample(song, {256, LoopPingPong, 64, 256});
    WriteRows(song, 0, {Note(fxSampleOffset, 0x02)});
    song.Tick();
    const TChannel& ch = song.Ch();
    EXPECT_EQ(ch.LoopMode, LoopModePingPongBackward);
    // The expected position is one Increment beyond frame 128, unlike the forward loop, where it
    // is the frame itself.
    EXPECT_EQ(ch.SamplePos, FramePos(128) + ch.Increment);
    EXPECT_EQ(ch.Active, 1);
}

// Before every tick the position is moved away from the start, as the mixer
// would; a 1 marks the ticks on which the sample started again.
TEST(NoteControlEffects, RetriggerTicks) {
    struct Case {
        std::string Name;
        uint8_t Type;
        std::vector<EffectCell> Rows;
        // One entry per tick of the last row only; earlier rows just sound the note and fill the
        // memory.
        Values Restarts;  // of the last row
    };
    // The low digit is the interval in ticks: 3 restarts on tick 3, 2 on ticks 2 and 4, and the 1
    // in 0x81 on every tick after the first. Tick 0 does not restart in these rows. The Q00 cases
    // show one memory shared by Q, E9y and code 31.
    const std::vector<Case> cases = {
        {"Q03", mtS3m, {Note(), Fx(fxRetrigger, 0x03)}, {0, 0, 0, 1, 0, 0}},
        {"Q00 repeats Q02", mtIt, {Note(), Fx(fxRetrigger, 0x02), Fx(fxRetrigger, 0x00)}, {0, 0, 1, 0, 1, 0}},
        {"E93", mtXm, {Note(), Fx(fxExtended, 0x93)}, {0, 0, 0, 1, 0, 0}},
        {"Q00 repeats E93", mtXm, {Note(), Fx(fxExtended, 0x93), Fx(fxRetrigger, 0x00)}, {0, 0, 0, 1, 0, 0}},
        {"Q00 repeats code 31", mtXm, {Note(), Fx(fxRetrigVolume, 0x81), Fx(fxRetrigger, 0x00)}, {0, 1, 1, 1, 1, 1}},
        {"an interval of 0 does nothing", mtIt, {Note(), Fx(fxRetrigger, 0x10)}, {0, 0, 0, 0, 0, 0}},
    };
    // Any position other than SampleStartPos would serve. Without it an untouched voice would
    // still stand at the start and look restarted on every tick.
    const uint32_t marker = FramePos(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type);
        WriteRows(song, 0, c.Rows);
        const auto lastRow = static_cast<uint16_t>(c.Rows.size());
        // The callback runs ahead of each tick, so a restart made during the tick overwrites the
        // marker and is seen in that tick's view.
        const auto ticks = PlayTicks(song, lastRow, lastRow, 0, [&](Player& p) { p.Channels[0].SamplePos = marker; });
        Values restarts;
        for (const TickView& t : ticks) restarts.push_back(t.SamplePos == SampleStartPos ? 1 : 0);
        EXPECT_EQ(restarts, c.Restarts);
        for (const TickView& t : ticks) EXPECT_EQ(t.Volume, 64) << "Q leaves the volume alone";
    }
}

// Volume, base volume and Active of the note row, at speed 6.
struct VolumeCase {
    std::string Name;
    uint8_t Type;
    // Default volume of sample 1, which the note takes as its starting volume.
    uint8_t Start;
    std::vector<EffectCell> Rows;
    // First row compared, counted from 1; the comparison runs to the last row written. Two rows
    // from row 1 therefore need lists of 12 values, as in the S00 and E00 case.
    uint16_t FromRow;
    Values Volume;
    Values Base;
    Values Active;
};

TEST(NoteControlEffects, VolumeAndActiveTickByTick) {
    const Values on(6, 1);
    // For code 31 the low digit is the interval and the high digit the change made at each
    // restart; tick 0 keeps the starting volume. Fractions are dropped: 0x61 takes two thirds, so
    // 48 gives 32, 21, 14, 9, 6. 0x51 subtracts 16 and ends at 0, 0xF1 doubles and ends at 64, and
    // 0xE3 makes 40 into 60 on tick 3. Volume and base volume move together in every case.
    const std::vector<VolumeCase> cases = {
        // Retrigger with volume change: each restart changes the volume.
        {"code 31 0x61", mtXm, 48, {Note(fxRetrigVolume, 0x61)}, 1, {48, 32, 21, 14, 9, 6}, {48, 32, 21, 14, 9, 6}, on},
        {"code 31 0xF1 stops at 64", mtXm, 40, {Note(fxRetrigVolume, 0xF1)}, 1, {40, 64, 64, 64, 64, 64},
         {40, 64, 64, 64, 64, 64}, on},
        {"code 31 0x81 keeps the volume", mtXm, 40, {Note(fxRetrigVolume, 0x81)}, 1, Values(6, 40), Values(6, 40), on},
        {"code 31 0x51 stops at 0", mtXm, 40, {Note(fxRetrigVolume, 0x51)}, 1, {40, 24, 8, 0, 0, 0},
         {40, 24, 8, 0, 0, 0}, on},
        {"code 31 0x71 halves", mtXm, 40, {Note(fxRetrigVolume, 0x71)}, 1, {40, 20, 10, 5, 2, 1}, {40, 20, 10, 5, 2, 1},
         on},
        {"code 31 0x92 every second tick", mtXm, 40, {Note(fxRetrigVolume, 0x92)}, 1, {40, 40, 41, 41, 42, 42},
         {40, 40, 41, 41, 42, 42}, on},
        {"code 31 0xE3", mtXm, 40, {Note(fxRetrigVolume, 0xE3)}, 1, {40, 40, 40, 60, 60, 60}, {40, 40, 40, 60, 60, 60},
         on},

        // Note cut: volume 0 from tick y on; the channel stays active.
        {"SC0", mtS3m, 40, {Note(fxSpecial, 0xC0)}, 1, Values(6, 0), Values(6, 0), on},
        {"SC3", mtIt, 40, {Note(fxSpecial, 0xC3)}, 1, {40, 40, 40, 0, 0, 0}, {40, 40, 40, 0, 0, 0}, on},
        {"SC9 never comes", mtIt, 40, {Note(fxSpecial, 0xC9)}, 1, Values(6, 40), Values(6, 40), on},
        {"EC2", mtXm, 40, {Note(fxExtended, 0xC2)}, 1, {40, 40, 0, 0, 0, 0}, {40, 40, 0, 0, 0, 0}, on},

        // Note delay: the note stays silent until tick y.
        {"SD3", mtS3m, 40, {Note(fxSpecial, 0xD3)}, 1, Values(6, 40), Values(6, 40), {0, 0, 0, 1, 1, 1}},
        {"SD9 stays silent", mtIt, 40, {Note(fxSpecial, 0xD9)}, 1, Values(6, 40), Values(6, 40), Values(6, 0)},
        {"SD0 does not delay", mtIt, 40, {Note(fxSpecial, 0xD0)}, 1, Values(6, 40), Values(6, 40), on},
        {"ED2", mtXm, 40, {Note(fxExtended, 0xD2)}, 1, Values(6, 40), Values(6, 40), {0, 0, 1, 1, 1, 1}},

        // Key off without a volume envelope cuts on the first tick.
        {"key off without envelope", mtXm, 40, {Note(), Fx(fxKeyOff, 0x03)}, 2, Values(6, 0), Values(6, 0), on},
        {"S00 and E00 only restore", mtXm, 40, {Note(fxExtended, 0x05), Fx(fxSpecial, 0x07)}, 1, Values(12, 40),
         Values(12, 40), Values(12, 1)},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type);
        // Has to be set before the first tick, because the note picks up the sample's volume when
        // its row is played.
        song.p.Song.SampleTable[1].DefaultVolume = c.Start;
        WriteRows(song, 0, c.Rows);
        const auto ticks = PlayTicks(song, static_cast<uint16_t>(c.Rows.size()), c.FromRow);
        EXPECT_EQ(Column(ticks, VolumeOf), c.Volume);
        EXPECT_EQ(Column(ticks, BaseOf), c.Base);
        EXPECT_EQ(Column(ticks, ActiveOf), c.Active);
    }
}

// In IT the cut silences the channel itself, while a copy of the note goes on in a background
// voice with its old volume and a fade.
TEST(NoteControlEffects, NoteCutLetsTheNoteDieAwayInTheBackground) {
    EffectSong song(mtIt);
    song.p.Song.SampleTable[1].DefaultVolume = 40;
    WriteRows(song, 0, {Note(fxSpecial, 0xC3)});
    // Ticks 0 to 3: the cut of SC3 falls on the last of them, so the background voice is seen as
    // it was just set up, still at 40.
    song.Ticks(4);
    const TChannel& bg = song.p.Channels[1];  // the first virtual channel of a one-channel song
    EXPECT_EQ(bg.Active, 1);
    EXPECT_EQ(bg.Volume, 40);
    EXPECT_EQ(bg.FadeStep, BackgroundFadeStep);
    EXPECT_EQ(song.Ch().Volume, 0);
}

// An instrument with a three-point volume envelope rising 0, 32, 64 at ticks 0, 20, 40.
TInstrument& GiveEnvelope(EffectSong& song) {
    // Edits instrument 1 in the song's own table. The reference is returned so that a test can add
    // sustain, loop or fade-out to it before any tick is played.
    TInstrument& ins = song.p.Song.InstrumentTable.Writable(1);
    ins.VolEnvOn = 1;
    ins.VolPointCount = 3;
    ins.VolEnvTick[0] = 0;
    ins.VolEnvTick[1] = 20;
    ins.VolEnvTick[2] = 40;
    ins.VolEnvValue[0] = 0;
    ins.VolEnvValue[1] = 32;
    ins.VolEnvValue[2] = 64;
    return ins;
}

// With a volume envelope, key off does not cut: the sustain is let go and the instrument's
// fade-out becomes the voice's FadeStep, while volume and Active stay. Without an envelope the
// same effect sets the volume to 0, as the table of volume cases shows.
TEST(NoteControlEffects, KeyOffReleasesAnEnvelopedNote) {
    EffectSong song(mtXm);
    TInstrument& ins = GiveEnvelope(song);
    ins.VolSustainOn = 1;
    ins.VolSustainPoint = 1;
    ins.FadeOut = 1000;
    WriteRows(song, 0, {Note(), Fx(fxKeyOff, 0)});
    // The views are not needed; the checks read the channel as the key-off row leaves it.
    PlayTicks(song, 2, 2);
    EXPECT_EQ(song.Ch().FadeStep, 1000);
    EXPECT_EQ(song.Ch().VolEnvSustain, 0);
    EXPECT_EQ(song.Ch().Volume, 64);
    EXPECT_EQ(song.Ch().Active, 1);
}

// Code 30 positions the volume envelope on the first tick and then moves it
// one extra step on every tick, on top of the regular one.
TEST(NoteControlEffects, EnvelopePositionTickByTick) {
    struct Case {
        std::string Name;
        uint8_t Param;
        bool Loop;
        // VolEnvPos as it stands after each tick of the row, with both steps of that tick already
        // made.
        Values Pos;
    };
    // After tick 0 the position equals the parameter, with 0 counting as 1, and it then grows by 2
    // a tick. With the loop over ticks 0 to 20, 30 folds to 10, and the step that would reach 20
    // gives 0. Parameter 0x60 is 96, beyond the last point at tick 40, so the position stays at
    // 40.
    const std::vector<Case> cases = {
        {"parameter 0", 0, false, {1, 3, 5, 7, 9, 11}},
        {"parameter 1 is the start", 1, false, {1, 3, 5, 7, 9, 11}},
        {"parameter 11", 11, false, {11, 13, 15, 17, 19, 21}},
        {"positioning follows the loop", 30, true, {10, 12, 14, 16, 18, 0}},
        {"positioning stops at the last point", 0x60, false, {40, 40, 40, 40, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(mtXm);
        TInstrument& ins = GiveEnvelope(song);
        if (c.Loop) {
            ins.VolLoopOn = 1;
            ins.VolLoopStart = 0;
            // Loop ends are point numbers, not ticks: point 1 lies at tick 20.
            ins.VolLoopEnd = 1;
        }
        WriteRows(song, 0, {Note(fxSetEnvelopePos, c.Param)});
        Values pos;
        for (int t = 0; t < 6; ++t) {
            song.Tick();
            pos.push_back(song.Ch().VolEnvPos);
            EXPECT_LE(song.Ch().VolEnvLevel, 64) << "the level never goes beyond the envelope's points";
        }
        EXPECT_EQ(pos, c.Pos);
    }
}

// Instruments from damaged files: loop points and counts past the table.
TEST(NoteControlEffects, EnvelopePositionStaysAmongThePoints) {
    EffectSong song(mtXm);
    TInstrument& ins = GiveEnvelope(song);
    // The count and loop start exceed the three points filled in, and the loop start also lies
    // after its end. Using any of them unchecked as an index would read outside the envelope.
    ins.VolPointCount = 200;
    ins.VolLoopOn = 1;
    ins.VolLoopStart = 250;
    ins.VolLoopEnd = 1;
    // Both ways in are covered: a position set together with a new note, then one set on a note
    // already sounding.
    WriteRows(song, 0, {Note(fxSetEnvelopePos, 0xFF), Fx(fxSetEnvelopePos, 0x80)});
    PlayTicks(song, 2);
    EXPECT_LE(song.Ch().VolEnvLevel, 64);
}

TEST(NoteControlEffects, InstrumentControl) {
    struct Case {
        std::string Name;
        std::vector<EffectCell> Rows;
        // Whether instrument 1 gets a volume envelope; S78 can only switch on one that exists.
        bool Envelope;
        uint8_t NewNoteAction;
        uint8_t VolEnvActive;
    };
    const std::vector<Case> cases = {
        {"S73 cut", {Note(fxSpecial, 0x73)}, true, NnaCut, 1},
        {"S74 continue", {Note(fxSpecial, 0x74)}, true, NnaContinue, 1},
        {"S75 note off", {Note(fxSpecial, 0x75)}, true, NnaNoteOff, 1},
        {"S76 note fade", {Note(fxSpecial, 0x76)}, true, NnaNoteFade, 1},
        {"S70 past-note commands are not played", {Note(fxSpecial, 0x70)}, true, NnaNoteOff, 1},
        {"S77 switches the envelope off", {Note(fxSpecial, 0x77)}, true, NnaNoteOff, 0},
        {"S78 switches it back on", {Note(fxSpecial, 0x77), Fx(fxSpecial, 0x78)}, true, NnaNoteOff, 1},
        {"S78 needs an instrument envelope", {Note(fxSpecial, 0x78)}, false, NnaNoteOff, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(mtIt);
        if (c.Envelope) GiveEnvelope(song);
        // Note off is the starting action for every case, so the S70, S77 and S78 rows, which
        // expect it again, show that they leave the action alone.
        song.p.Song.InstrumentTable.Writable(1).NewNoteAction = NnaNoteOff;
        WriteRows(song, 0, c.Rows);
        PlayTicks(song, static_cast<uint16_t>(c.Rows.size()));
        EXPECT_EQ(song.Ch().NewNoteAction, c.NewNoteAction);
        EXPECT_EQ(song.Ch().VolEnvActive, c.VolEnvActive);
    }
}

// Parameters up to 0x7F set the cutoff, 0x80 to 0x8F the resonance, and the listed ones from 0x90
// on change nothing. The cutoffs are twice the parameter up to 0x40 and one more above it: 0x41
// gives 131 and 0x7F gives 255. Resonance is the low digit times 16, so 0x88 gives 128.
TEST(NoteControlEffects, FilterSettings) {
    struct Case {
        uint8_t Param;
        int32_t Cutoff;
        int32_t Resonance;
    };
    // The instrument sets no filter: cutoff 255 (off) and resonance 0 to start with.
    const std::vector<Case> cases = {
        {0x00, 0, 0},   {0x01, 2, 0},     {0x40, 128, 0},   {0x41, 131, 0}, {0x7E, 253, 0},
        {0x7F, 255, 0}, {0x80, 255, 0},   {0x88, 255, 128}, {0x8F, 255, 240}, {0x90, 255, 0},
        {0xFF, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Param));
        EffectSong song(mtIt);
        WriteRows(song, 0, {Note(fxFilter, c.Param)});
        PlayTicks(song, 1);
        EXPECT_EQ(song.Ch().Cutoff, c.Cutoff);
        EXPECT_EQ(song.Ch().Resonance, c.Resonance);
    }
}

// Unlike speed, tempo and pattern delay, which act even then, these effects must leave the voice
// untouched while SongReady is false.
TEST(NoteControlEffects, NothingHappensWhileTheSongIsNotReady) {
    for (const EffectCell& cell : {Fx(fxSpecial, 0xC0), Fx(fxSpecial, 0xD3), Fx(fxRetrigVolume, 0x71),
                                   Fx(fxFilter, 0x10), Fx(fxSpecial, 0xA1), Fx(fxKeyOff, 0)}) {
        // Effect code and parameter as one number, so a failure names its cell: divide by 256 for
        // the code, and the remainder is the parameter.
        SCOPED_TRACE(int(cell.Effect) * 256 + cell.Param);
        EffectSong song(mtIt);
        song.p.Song.SampleTable[1].DefaultVolume = 40;
        WriteRows(song, 0, {Note(), cell});
        // Row 1 plays with the song ready, so a sounding note with known volume and position is
        // there for row 2 to leave alone.
        PlayTicks(song, 1);
        song.p.SongReady = false;
        for (const TickView& t : PlayTicks(song, 2, 2)) {
            EXPECT_EQ(t.Volume, 40) << t;
            EXPECT_EQ(t.Active, 1) << t;
            EXPECT_EQ(t.SamplePos, SampleStartPos) << t;
        }
        // The tick views are checked for volume, Active and position only; this covers the filter
        // cell, whose 0x10 would otherwise have lowered the cutoff.
        EXPECT_EQ(song.Ch().Cutoff, NoFilterCutoff);
    }
}

}  // namespace
}  // namespace zq::note_control_effects_test
