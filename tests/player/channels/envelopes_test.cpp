// Envelopes, fade-out, new-note actions, duplicate checks and the choice of
// virtual channels.
#include "player/channels/envelopes.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/load_driver.h"
#include "player/sequencer.h"
#include "tests/support/it_writer.h"
#include "tests/support/module_bytes.h"
#include "tests/support/notes.h"
#include "tests/support/song_builder.h"

namespace zq {
namespace {

using test::SongBuilder;

using test::C4;
using test::C5;

struct TPoint {
    uint8_t tick;
    uint8_t value;
};

TInstrument& VolumeEnvelope(SongBuilder& b, int index, std::vector<TPoint> points) {
    TInstrument& ins = b.P().Song.InstrumentTable.Writable(static_cast<size_t>(index));
    ins.VolEnvOn = 1;
    ins.VolPointCount = static_cast<uint8_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        ins.VolEnvTick[i] = points[i].tick;
        ins.VolEnvValue[i] = points[i].value;
    }
    return ins;
}

// Starts instrument 1 on channel 0 and returns the volume-envelope levels of
// the following ticks.
std::vector<int> VolumeLevels(SongBuilder& b, int ticks) {
    b.Ch(0).Instrument = 1;
    StartInstrument(b.P(), 0, TStartMode::Full);
    std::vector<int> levels;
    for (int i = 0; i < ticks; ++i) {
        AdvanceEnvelopes(b.P(), 0);
        levels.push_back(b.Ch(0).VolEnvLevel);
    }
    return levels;
}

TEST(Envelope, InterpolatesOverDistancePlusOneAndStaysAtTheEnd) {
    SongBuilder b;
    VolumeEnvelope(b, 1, {{0, 64}, {10, 0}});
    const std::vector<int> levels = VolumeLevels(b, 14);
    EXPECT_EQ(levels, (std::vector<int>{58, 52, 47, 41, 35, 29, 23, 17, 12, 6, 6, 6, 6, 6}));
    EXPECT_EQ(b.Ch(0).VolEnvStep, 0);
}

TEST(Envelope, StartLevelsAndOffEnvelopes) {
    struct Case {
        const char* what;
        uint8_t on;
        uint8_t count;
        int level;
        int active;
    };
    const Case cases[] = {
        {"running", 1, 2, 50, 1},
        {"one point is no envelope", 1, 1, 64, 0},
        {"no points is no envelope", 1, 0, 64, 0},
        {"switched off", 0, 2, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b;
        TInstrument& ins = VolumeEnvelope(b, 1, {{0, 50}, {4, 10}});
        ins.VolEnvOn = c.on;
        ins.VolPointCount = c.count;
        b.Ch(0).Instrument = 1;
        StartInstrument(b.P(), 0, TStartMode::Full);
        EXPECT_EQ(b.Ch(0).VolEnvLevel, c.level);
        EXPECT_EQ(b.Ch(0).VolEnvActive, c.active);
    }
}

TEST(Envelope, PanningEnvelopeIsSigned) {
    SongBuilder b;
    TInstrument& ins = b.P().Song.InstrumentTable.Writable(1);
    ins.PanEnvOn = 1;
    ins.PanPointCount = 2;
    ins.PanEnvTick[1] = 4;
    ins.PanEnvValue[0] = -32;
    ins.PanEnvValue[1] = 32;
    b.Ch(0).Instrument = 1;
    StartInstrument(b.P(), 0, TStartMode::Full);
    EXPECT_EQ(b.Ch(0).PanEnvLevel, -32);
    AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(b.Ch(0).PanEnvLevel, -19);  // 32/5 - 32 * 4/5
    ins.PanEnvOn = 0;
    StartInstrument(b.P(), 0, TStartMode::Full);
    EXPECT_EQ(b.Ch(0).PanEnvLevel, 0);
}

TEST(Envelope, SustainAtTheFirstPointHoldsUntilKeyOff) {
    SongBuilder b;
    TInstrument& ins = VolumeEnvelope(b, 1, {{0, 50}, {4, 10}});
    ins.VolSustainOn = 1;
    ins.VolSustainPoint = 0;
    EXPECT_EQ(VolumeLevels(b, 20), std::vector<int>(20, 50));
    KeyOff(b.P(), 0);
    AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(b.Ch(0).VolEnvLevel, 42);  // 10/5 + 50 * 4/5
}

TEST(Envelope, SustainInTheMiddleHoldsThenContinues) {
    SongBuilder b;
    TInstrument& ins = VolumeEnvelope(b, 1, {{0, 64}, {4, 32}, {8, 0}});
    ins.VolSustainOn = 1;
    ins.VolSustainPoint = 1;
    const std::vector<int> levels = VolumeLevels(b, 10);
    EXPECT_EQ(levels[3], 38);  // at the sustain point: (4 * 32 + 64) / 5
    EXPECT_EQ(levels[9], 38);
    EXPECT_EQ(b.Ch(0).VolEnvHeld, 1);
    KeyOff(b.P(), 0);
    AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(b.Ch(0).VolEnvLevel, 26);  // one tick into the next segment
}

TEST(Envelope, SustainAtTheLastPointKeepsTheLevelAfterRelease) {
    SongBuilder b;
    TInstrument& ins = VolumeEnvelope(b, 1, {{0, 64}, {4, 32}});
    ins.VolSustainOn = 1;
    ins.VolSustainPoint = 1;
    // Points past the count hold garbage a release must never reach.
    ins.VolEnvTick[2] = 0;
    ins.VolEnvValue[2] = 0;
    ins.VolEnvValue[3] = 0;
    VolumeLevels(b, 6);
    EXPECT_EQ(b.Ch(0).VolEnvLevel, 38);
    KeyOff(b.P(), 0);
    for (int i = 0; i < 10; ++i) AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(b.Ch(0).VolEnvLevel, 38);
    EXPECT_EQ(b.Ch(0).VolEnvStep, 0);
}

TEST(Envelope, SustainAtTheLastPointThatEndsALoopLoopsAfterRelease) {
    SongBuilder b;
    TInstrument& ins = VolumeEnvelope(b, 1, {{0, 0}, {2, 64}, {4, 0}});
    ins.VolSustainOn = 1;
    ins.VolSustainPoint = 2;
    ins.VolLoopOn = 1;
    ins.VolLoopStart = 1;
    ins.VolLoopEnd = 2;
    VolumeLevels(b, 6);
    EXPECT_EQ(b.Ch(0).VolEnvHeld, 1);
    KeyOff(b.P(), 0);
    std::vector<int> positions;
    for (int i = 0; i < 4; ++i) {
        AdvanceEnvelopes(b.P(), 0);
        positions.push_back(b.Ch(0).VolEnvPos);
    }
    EXPECT_EQ(positions, (std::vector<int>{3, 2, 3, 2}));
}

TEST(Envelope, LoopsBetweenItsPoints) {
    SongBuilder b;
    TInstrument& ins = VolumeEnvelope(b, 1, {{0, 0}, {2, 64}, {4, 0}});
    ins.VolLoopOn = 1;
    ins.VolLoopStart = 0;
    ins.VolLoopEnd = 2;
    const std::vector<int> levels = VolumeLevels(b, 12);
    EXPECT_EQ(levels, (std::vector<int>{21, 43, 43, 21, 21, 43, 43, 21, 21, 43, 43, 21}));
    EXPECT_EQ(b.Ch(0).VolEnvStep, 1);
}

TEST(Envelope, DamagedEnvelopesStayInsideTheirPoints) {
    struct Case {
        const char* what;
        uint8_t count;
        uint8_t sustainPoint;
        uint16_t loopStart;
        uint16_t loopEnd;
        std::vector<TPoint> points;
    };
    const Case cases[] = {
        {"count above 64", 200, 0, 0, 0, {{0, 64}, {3, 0}}},
        {"sustain past the count", 2, 70, 0, 0, {{0, 64}, {3, 0}}},
        {"loop start past the count", 3, 0, 250, 1, {{0, 64}, {3, 0}, {6, 30}}},
        {"loop end past the count", 2, 0, 0, 65535, {{0, 64}, {3, 0}}},
        {"decreasing ticks", 3, 0, 0, 0, {{0, 64}, {200, 0}, {5, 30}}},
        {"first point after tick 0", 2, 0, 0, 0, {{40, 64}, {50, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b;
        TInstrument& ins = VolumeEnvelope(b, 1, c.points);
        ins.VolPointCount = c.count;
        ins.VolSustainOn = c.sustainPoint != 0;
        ins.VolSustainPoint = c.sustainPoint;
        ins.VolLoopOn = c.loopEnd != 0;
        ins.VolLoopStart = c.loopStart;
        ins.VolLoopEnd = c.loopEnd;
        b.Ch(0).Instrument = 1;
        StartInstrument(b.P(), 0, TStartMode::Full);
        b.Ch(0).VolEnvActive = 1;
        // Past one full wrap of the 16-bit position.
        for (int i = 0; i < 70000; ++i) {
            AdvanceEnvelopes(b.P(), 0);
            ASSERT_LE(b.Ch(0).VolEnvLevel, 64);
        }
    }
}

TEST(Envelope, SwitchedOnWithTooFewPointsDoesNothing) {
    SongBuilder b;
    TInstrument& ins = VolumeEnvelope(b, 1, {{0, 20}});
    for (uint8_t count : std::initializer_list<uint8_t>{0, 1}) {
        ins.VolPointCount = count;
        b.Ch(0).Instrument = 1;
        StartInstrument(b.P(), 0, TStartMode::Full);
        b.Ch(0).VolEnvActive = 1;  // as the envelope-on command does
        for (int i = 0; i < 300; ++i) AdvanceEnvelopes(b.P(), 0);
        EXPECT_LE(b.Ch(0).VolEnvLevel, 64);
    }
}

TEST(Fade, PatternChannelFadesByItsStepAndStopsAtIt) {
    SongBuilder b;
    TChannel& ch = b.Ch(0);
    ch.Active = 1;
    ch.FadeVolume = FullFade;
    ch.FadeStep = 1024;
    for (int i = 0; i < 63; ++i) AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(ch.FadeVolume, 1024);
    EXPECT_EQ(ch.Active, 1);
    AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(ch.Active, 0);

    ch.Active = 1;
    ch.FadeVolume = FullFade;
    ch.FadeStep = 0;  // no fade: never stops
    for (int i = 0; i < 1000; ++i) AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(ch.Active, 1);
    EXPECT_EQ(ch.FadeVolume, FullFade);
}

// A voice left behind by a new-note action rings on and fades at its own
// step, as it would have on its pattern channel; only the short fade of a
// moved or cut voice (new-note action cut) runs at twice its step.
TEST(Fade, VirtualChannelFadesByItsNewNoteAction) {
    struct Case {
        uint8_t action;
        int64_t step;
        std::vector<int64_t> levels;  // while still active
        uint8_t activeAfter;
    };
    const Case cases[] = {
        {NnaCut, 24000, {17536}, 0},
        {NnaContinue, 16384, {49152, 32768, 16384}, 0},
        {NnaContinue, 0, std::vector<int64_t>(20, FullFade), 1},  // no fade: it rings on
        {NnaNoteOff, 16384, {49152, 32768, 16384}, 0},
        {NnaNoteFade, 16384, {49152, 32768, 16384}, 0},
        {9, 24000, {17536}, 0},  // unknown actions fade like a cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.action) << " step " << c.step);
        SongBuilder b;
        TChannel& v = b.Ch(10);
        v.Active = 1;
        v.FadeVolume = FullFade;
        v.FadeStep = c.step;
        v.NewNoteAction = c.action;
        std::vector<int64_t> levels;
        for (int i = 0; i < 20 && v.Active; ++i) {
            AdvanceEnvelopes(b.P(), 10);
            if (v.Active) levels.push_back(v.FadeVolume);
        }
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(v.Active, c.activeAfter);
    }
}

// Fade-out steps come from files. A huge negative step raises the level
// until it sticks at the top (the voice plays on); it never wraps round to a
// level that would stop the voice or jump about. A huge positive step ends
// the voice at once, as any step at or above the level does.
TEST(Fade, WildFadeStepsSaturate) {
    struct Case {
        int64_t step;
        int64_t level;  // after five ticks
        uint8_t active;
    };
    const Case cases[] = {
        {INT64_MIN, INT64_MAX, 1},
        {INT64_MIN / 3, INT64_MAX, 1},  // the pattern channel passes the top on its third tick
        {INT64_MAX / 5, FullFade, 0},
    };
    for (const Case& c : cases) {
        for (int channel : {0, 10}) {  // a pattern channel, and a note-fade background voice
            SCOPED_TRACE(testing::Message() << "step " << c.step << ", channel " << channel);
            SongBuilder b;
            TChannel& ch = b.Ch(channel);
            ch.Active = 1;
            ch.FadeVolume = FullFade;
            ch.FadeStep = c.step;
            ch.NewNoteAction = NnaNoteFade;
            for (int i = 0; i < 5; ++i) AdvanceEnvelopes(b.P(), static_cast<uint8_t>(channel));
            EXPECT_EQ(ch.FadeVolume, c.level);
            EXPECT_EQ(ch.Active, c.active);
        }
    }
    // On the way up the pattern channel's level grows by the step exactly.
    SongBuilder b;
    TChannel& ch = b.Ch(0);
    ch.Active = 1;
    ch.FadeVolume = FullFade;
    ch.FadeStep = INT64_MIN / 3;
    AdvanceEnvelopes(b.P(), 0);
    AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(ch.FadeVolume, FullFade - 2 * (INT64_MIN / 3));
}

TEST(Fade, NothingMovesWhileSongNotReady) {
    SongBuilder b;
    b.Ch(0).Active = 1;
    b.Ch(0).FadeVolume = 100;
    b.Ch(0).FadeStep = 100;
    b.P().SongReady = false;
    AdvanceEnvelopes(b.P(), 0);
    EXPECT_EQ(b.Ch(0).Active, 1);
}

TEST(StartInstrument, FilterSettingsWithTheirMarkBit) {
    struct Case {
        uint8_t cutoff;
        uint8_t resonance;
        int32_t expectCutoff;
        int32_t expectResonance;
    };
    const Case cases[] = {
        {0x80 | 50, 0x80 | 100, 100, 200},
        {255, 255, 7, 9},    // "none": the channel keeps its values
        {0x40, 0x10, 7, 9},  // without the mark bit: likewise
    };
    for (const Case& c : cases) {
        SongBuilder b;
        TInstrument& ins = b.P().Song.InstrumentTable.Writable(1);
        ins.FilterCutoff = c.cutoff;
        ins.FilterResonance = c.resonance;
        b.Ch(0).Instrument = 1;
        b.Ch(0).Cutoff = 7;
        b.Ch(0).Resonance = 9;
        StartInstrument(b.P(), 0, TStartMode::EnvelopesOnly);
        EXPECT_EQ(b.Ch(0).Cutoff, c.expectCutoff);
        EXPECT_EQ(b.Ch(0).Resonance, c.expectResonance);
        EXPECT_EQ(b.Ch(0).Active, 0);  // envelopes only: the voice is not started
    }
}

TEST(NoteFade, WithoutVolumeEnvelopeCutsOnlyOnTheFirstTick) {
    SongBuilder b;
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C4, 1);
    b.PlayRow(1);
    b.P().PlayState.TickCounter = 3;
    NoteFade(b.P(), 0);
    EXPECT_EQ(b.Ch(0).Volume, 64);
    EXPECT_EQ(b.Ch(4).Active, 0);
    b.P().PlayState.TickCounter = 0;
    NoteFade(b.P(), 0);
    EXPECT_EQ(b.Ch(0).Volume, 0);
    EXPECT_EQ(b.Ch(4).Active, 1);
}

// IT starts the fade-out on a note-off whether or not the instrument has a
// volume envelope; XM (and the formats without instruments) cut the note.
TEST(NoteFade, ItWithoutVolumeEnvelopeReleasesAndFades) {
    SongBuilder b(mtIt);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1).FadeOut = 777;
    b.SetCell(0, 1, C4, 1);
    b.PlayRow(1);
    b.Ch(0).SustainLoopOn = 1;
    NoteFade(b.P(), 0);
    EXPECT_EQ(b.Ch(0).Active, 1);
    EXPECT_EQ(b.Ch(0).Volume, 64);
    EXPECT_EQ(b.Ch(0).FadeStep, 777);
    EXPECT_EQ(b.Ch(0).SustainLoopOn, 0);
    EXPECT_EQ(b.Ch(4).Active, 0);  // nothing moved to the background
}

TEST(NoteFade, WithVolumeEnvelopeReleasesAndFades) {
    SongBuilder b;
    b.AddSample(1, 1000);
    TInstrument& ins = b.AddInstrument(1, 1);
    VolumeEnvelope(b, 1, {{0, 64}, {4, 64}});
    ins.VolSustainOn = 1;
    ins.VolSustainPoint = 0;
    ins.FadeOut = 777;
    b.SetCell(0, 1, C4, 1);
    b.PlayRow(1);
    EXPECT_EQ(b.Ch(0).VolEnvHeld, 1);
    NoteFade(b.P(), 0);
    EXPECT_EQ(b.Ch(0).VolEnvHeld, 0);
    EXPECT_EQ(b.Ch(0).FadeStep, 777);
    EXPECT_EQ(b.Ch(0).Volume, 64);
}

TEST(MoveToBackground, TakesTheFirstFreeVirtualChannel) {
    SongBuilder b(mtXm, 4);
    b.Ch(0).Active = 1;
    b.Ch(0).Volume = 50;
    b.Ch(4).Active = 1;
    MoveToBackground(b.P(), 0);
    EXPECT_EQ(b.Ch(5).Active, 1);
    EXPECT_EQ(b.Ch(5).Volume, 50);
    EXPECT_EQ(b.Ch(5).ParentChannel, 1);
    EXPECT_EQ(b.Ch(5).FadeStep, BackgroundFadeStep);

    for (int v = 4; v < 256; ++v) b.Ch(v).Active = 1;
    b.Ch(255).Volume = 3;
    MoveToBackground(b.P(), 0);  // every record busy: nothing happens
    EXPECT_EQ(b.Ch(255).Volume, 3);
}

TEST(MoveToBackground, OneVirtualChannelWith255PatternChannels) {
    SongBuilder b(mtXm, 255);
    b.Ch(254).Active = 1;
    b.Ch(254).Volume = 50;
    MoveToBackground(b.P(), 254);
    EXPECT_EQ(b.Ch(255).Active, 1);
    EXPECT_EQ(b.Ch(255).ParentChannel, 255);
}

// All virtual channels busy at full volume: nothing scores below the limit.
SongBuilder BusyVirtualChannels() {
    SongBuilder b(mtXm, 4);
    b.Ch(0).FadeVolume = FullFade;
    for (int v = 4; v < 256; ++v) {
        TChannel& ch = b.Ch(v);
        ch.Active = 1;
        ch.Volume = 64;
        ch.FadeVolume = FullFade;
        ch.FadeStep = 0;
        ch.ParentChannel = NoParentChannel;
    }
    return b;
}

TEST(ChooseVirtualChannel, FreeChannelFirst) {
    SongBuilder b(mtXm, 4);
    b.Ch(4).Active = 1;
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 5);
}

TEST(ChooseVirtualChannel, LowestScoreAmongBusyChannels) {
    SongBuilder b = BusyVirtualChannels();
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 0);  // 64 * 65536 is not below the limit

    b.Ch(10).Volume = 32;  // 2097152
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 10);
    b.Ch(20).Volume = 32;
    b.Ch(20).ActiveLoopType = LoopForward;  // halved: 1048576
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 20);
    b.Ch(30).Volume = 10;
    b.Ch(30).FadeStep = 5;  // fading: 10 * 65536 = 655360
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 30);
    b.Ch(40) = b.Ch(30);
    b.Ch(40).VolEnvPos = 9;  // a tie goes to the voice further into its envelope
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 40);
    b.Ch(50).FadeVolume = 0;  // silent: taken at once
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 50);

    b.Ch(0).FadeVolume = 0;  // nothing worth keeping
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 0);
}

TEST(ChooseVirtualChannel, MoreThanFourOwnedChannelsAreTheOnlyCandidates) {
    SongBuilder b = BusyVirtualChannels();
    for (int v = 100; v < 105; ++v) b.Ch(v).ParentChannel = 1;
    b.Ch(10).Active = 0;  // free, but not one of channel 0's
    b.Ch(11).Volume = 1;  // cheap, but not one of channel 0's
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 0);
    b.Ch(103).Volume = 20;
    b.Ch(102).Volume = 30;
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 103);
    b.Ch(104).FadeVolume = 0;
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 104);

    // With four owned channels the free one elsewhere is fine.
    b.Ch(100).ParentChannel = NoParentChannel;
    EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), 10);
}

// IT-style song: instrument 1 on sample 1 with the given actions.
SongBuilder ItSong(uint8_t action, uint8_t checkType = DctOff, uint8_t checkAction = DcaCut, bool volumeEnvelope = true) {
    SongBuilder b(mtIt, 4, 1);
    b.AddSample(1, 1000);
    TInstrument& ins = b.AddInstrument(1, 1);
    ins.NewNoteAction = action;
    ins.DuplicateCheckType = checkType;
    ins.DuplicateCheckAction = checkAction;
    ins.FadeOut = 256;
    if (volumeEnvelope) VolumeEnvelope(b, 1, {{0, 64}, {100, 64}});
    return b;
}

TEST(NewNoteAction, OldVoiceGoesToAVirtualChannel) {
    struct Case {
        const char* what;
        uint8_t action;
        bool volumeEnvelope;
        int64_t fadeVolume;
        int64_t fadeStep;
        uint8_t active;
    };
    const Case cases[] = {
        {"cut", NnaCut, true, 0, 0, 1},
        {"continue", NnaContinue, true, FullFade, 0, 1},
        {"note off", NnaNoteOff, true, FullFade, 256, 1},
        {"note fade", NnaNoteFade, true, FullFade, 256, 1},
        // IT releases a note without a volume envelope into its fade-out.
        {"note off without envelope", NnaNoteOff, false, FullFade, 256, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b = ItSong(c.action, DctOff, DcaCut, c.volumeEnvelope);
        b.SetCell(0, 1, C4, 1, 0x08, 0x11);
        b.SetCell(0, 2, C5, 0);
        b.PlayRow(1);
        b.PlayRow(2);
        const TChannel& bg = b.Ch(4);
        EXPECT_EQ(bg.ParentChannel, 1);
        EXPECT_EQ(bg.Note, C4);
        EXPECT_EQ(bg.Effect, 0);
        EXPECT_EQ(bg.FadeVolume, c.fadeVolume);
        EXPECT_EQ(bg.FadeStep, c.fadeStep);
        EXPECT_EQ(bg.Active, c.active);
        EXPECT_EQ(b.Ch(0).Active, 1);
        EXPECT_EQ(b.Ch(0).Note, C5);
    }
}

TEST(NewNoteAction, SilentOldVoiceIsDroppedAtOnce) {
    SongBuilder b = ItSong(NnaContinue);
    b.SetCell(0, 1, C4, 1);
    b.SetCell(0, 2, C5, 0);
    b.PlayRow(1);
    b.Ch(0).Volume = 0;
    b.PlayRow(2);
    // A voice at volume 0 is not worth a virtual channel: no copy is made.
    EXPECT_EQ(b.Ch(4).ParentChannel, 1);  // the note trigger's own move
    EXPECT_EQ(b.Ch(4).FadeStep, BackgroundFadeStep);
}

TEST(DuplicateCheck, SameNoteCutsTheOldBackgroundVoice) {
    SongBuilder b = ItSong(NnaContinue, DctNote, DcaCut);
    b.SetCell(0, 1, C4, 1);
    b.SetCell(0, 2, C5, 0);
    b.SetCell(0, 3, C4, 0);
    b.PlayRow(1);
    b.PlayRow(2);
    ASSERT_EQ(b.Ch(4).Note, C4);
    ASSERT_EQ(b.Ch(4).FadeVolume, FullFade);
    b.PlayRow(3);
    EXPECT_EQ(b.Ch(4).FadeVolume, 0);      // the C-4 in the background: cut
    EXPECT_EQ(b.Ch(5).Note, C5);           // the C-5 continues
    EXPECT_EQ(b.Ch(5).FadeVolume, FullFade);
}

TEST(DuplicateCheck, ActionsOnMatchingVoices) {
    struct Case {
        uint8_t type;
        uint8_t action;
        int64_t fadeVolume;
        int64_t fadeStep;
    };
    const Case cases[] = {
        {DctSample, DcaCut, 0, 0},
        {DctInstrument, DcaNoteFade, FullFade, 256},
        {DctInstrument, DcaNoteOff, FullFade, 256},
        {DctOff, DcaCut, FullFade, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type) * 10 + c.action);
        SongBuilder b = ItSong(NnaContinue, c.type, c.action);
        b.SetCell(0, 1, C4, 1);
        b.SetCell(0, 2, C5, 0);
        b.SetCell(0, 3, C5 + 1, 0);
        b.PlayRow(1);
        b.PlayRow(2);
        b.PlayRow(3);
        EXPECT_EQ(b.Ch(4).FadeVolume, c.fadeVolume);
        EXPECT_EQ(b.Ch(4).FadeStep, c.fadeStep);
    }
}

TEST(DuplicateCheck, OnlyTheChannelsOwnVoicesAreExamined) {
    SongBuilder b = ItSong(NnaContinue, DctSample, DcaCut);
    b.AddSample(2, 1000);
    TInstrument& second = b.AddInstrument(2, 2);
    second.NewNoteAction = NnaContinue;
    second.DuplicateCheckType = DctSample;
    b.SetCell(1, 1, C4, 1);
    b.SetCell(0, 1, C4, 2);
    b.SetCell(1, 2, C5, 2);  // channel 1's sample-1 voice goes to the background
    b.SetCell(0, 3, C4, 1);  // channel 0 now plays sample 1 as well
    b.PlayRow(1);
    b.PlayRow(2);
    ASSERT_EQ(b.Ch(4).ParentChannel, 2);
    ASSERT_EQ(b.Ch(4).Sample, 1);
    ASSERT_EQ(b.Ch(4).FadeVolume, FullFade);
    b.PlayRow(3);
    EXPECT_EQ(b.Ch(4).FadeVolume, FullFade);
    EXPECT_EQ(b.Ch(4).Active, 1);
}

// ---------------------------------------------------------------- IT songs from files

constexpr uint8_t ItC5 = 60;
constexpr uint8_t ItD5 = 62;
constexpr uint8_t ItNoteOff = 255;
constexpr uint8_t ItNoteAndInstrument = 0x03;
constexpr uint8_t ItNoteOnly = 0x01;
constexpr uint16_t ItInstrumentsLinear = 0x0D;  // stereo, instruments, linear slides
// IT fades a released note from 1024 by the fade-out value each tick: a
// value of 64 takes 16 ticks, each 4096 on the player's 65536 scale.
constexpr uint16_t FadeOut64 = 64;
constexpr int64_t FadeOut64Step = 4096;
constexpr int FadeOut64Ticks = 16;

// One instrument on one looping sample, at speed 1 (a row a tick); `second`
// is the cell of row 2 on channel 0 (row 1 plays C-5).
std::vector<uint8_t> ItFadeSong(uint8_t newNoteAction, bool volumeEnvelope, std::initializer_list<uint8_t> second,
                                uint8_t secondMask) {
    test::ItModule m;
    m.Flags = ItInstrumentsLinear;
    m.Speed = 1;
    test::ItInstrument ins = test::ItInstrument::OnSample(1);
    ins.FadeOut = FadeOut64;
    ins.NewNoteAction = newNoteAction;
    if (volumeEnvelope) {
        // Held at 64 until the release, then down to 0 over 32 ticks.
        ins.Volume.Flags = 0x05;  // on, sustain loop
        ins.Volume.NodeCount = 3;
        ins.Volume.Nodes = {{64, 0}, {64, 1}, {0, 33}};
        ins.Volume.SustainBegin = ins.Volume.SustainEnd = 1;
    }
    m.Instruments.push_back(ins);
    m.Samples.push_back(test::ItSample::LoopedLevel(64, 20));
    test::ItPattern pattern;
    pattern.Rows = 64;
    pattern.Packed = test::ItPacker()
                         .Mask(0, ItNoteAndInstrument)
                         .Bytes({ItC5, 1})
                         .EndRow()
                         .Mask(0, secondMask)
                         .Bytes(second)
                         .EndRow(63)
                         .Done();
    m.Patterns.push_back(pattern);
    return test::BuildIt(m);
}

struct TItSong {
    TRandom random;
    std::unique_ptr<Player> player = std::make_unique<Player>(random);
    Player& p = *player;
    explicit TItSong(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(test::LoadBytes(p, bytes));
        StartSong(p);
    }
    // The background voice that channel 0 left, or null.
    const TChannel* Background() const {
        for (int v = p.PlayState.ChannelCount; v < MaxChannels; ++v) {
            const TChannel& ch = p.Channels[static_cast<size_t>(v)];
            if (ch.ParentChannel == 1 && ch.Active && ch.FadeStep != BackgroundFadeStep) return &ch;
        }
        return nullptr;
    }
};

TEST(ItFadeOut, NoteOffWithoutVolumeEnvelopeFadesOverTheFadeOut) {
    TItSong song(ItFadeSong(NnaCut, false, {ItNoteOff}, ItNoteOnly));
    const TChannel& ch = song.p.Channels[0];
    RunTick(song.p);  // row 1: the note
    ASSERT_TRUE(ch.Active);
    // Row 2, the note-off, and the ticks after it: the level falls by the
    // step each tick, from the note-off's own tick on; the note is not cut.
    for (int tick = 1; tick < FadeOut64Ticks; ++tick) {
        RunTick(song.p);
        SCOPED_TRACE(tick);
        ASSERT_TRUE(ch.Active);
        EXPECT_EQ(ch.Volume, 64);
        EXPECT_EQ(ch.FadeVolume, FullFade - tick * FadeOut64Step);
    }
    RunTick(song.p);
    EXPECT_FALSE(ch.Active);
}

TEST(ItFadeOut, BackgroundVoicesRingOnAtTheInstrumentsRate) {
    constexpr int Ticks = 8;  // row 2 and the seven after it
    struct Case {
        const char* what;
        uint8_t action;
        bool volumeEnvelope;
        int64_t fadeVolume;  // after Ticks
        bool released;       // the envelope left its sustain
    };
    const Case cases[] = {
        {"note off", NnaNoteOff, false, FullFade - Ticks * FadeOut64Step, false},
        {"note fade", NnaNoteFade, false, FullFade - Ticks * FadeOut64Step, false},
        {"note off with envelope", NnaNoteOff, true, FullFade - Ticks * FadeOut64Step, true},
        {"note fade with envelope", NnaNoteFade, true, FullFade - Ticks * FadeOut64Step, false},
        {"continue", NnaContinue, true, FullFade, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TItSong song(ItFadeSong(c.action, c.volumeEnvelope, {ItD5, 1}, ItNoteAndInstrument));
        RunTick(song.p);
        const uint16_t firstNote = song.p.Channels[0].Note;
        for (int i = 0; i < Ticks; ++i) RunTick(song.p);
        const TChannel* bg = song.Background();
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->Note, firstNote);
        EXPECT_EQ(bg->FadeVolume, c.fadeVolume);
        if (c.volumeEnvelope) {
            // Released, the envelope runs down its next segment; held, it stays at 64.
            EXPECT_EQ(bg->VolEnvLevel < 64, c.released);
        }
        EXPECT_NE(song.p.Channels[0].Note, firstNote);
        EXPECT_TRUE(song.p.Channels[0].Active);
    }
}

}  // namespace
}  // namespace zq
