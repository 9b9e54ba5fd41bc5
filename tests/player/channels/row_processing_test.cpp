// Row processing: what a pattern cell does to a channel, per format.
#include "player/channels/row_processing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/channels/envelopes.h"
#include "player/effects/effect_codes.h"
#include "player/load_driver.h"
#include "player/sequencer.h"
#include "tests/support/it_writer.h"
#include "tests/support/module_bytes.h"
#include "tests/support/song_builder.h"
#include "tests/support/xm_writer.h"
#include "tests/support/notes.h"

namespace zq {
namespace {

using test::SongBuilder;

using test::C4;
using test::C5;

// Checks how one pattern cell changes a channel, from the choice of a period to the step the mixer
// uses. The NotePeriod cases call the period rules directly. Most other tests build a small song
// in memory, play single rows through SongBuilder, and then read the channel records and the play
// state. Between rows they overwrite positions, volumes or fades with marker values, so that a
// reset can be told from a value left alone. Two tests instead load a built XM or IT file and run
// the sequencer, and the last ones cover RestoreChannel and TickChannels.
struct PeriodCase {
    const char* what;
    uint8_t moduleType;
    uint8_t linear;
    uint16_t note;
    // The Amiga rule of MOD, S3M and IT scales the period by this rate. The XM cases leave it at 0
    // and still get a pitch, because they are tuned by relativeNote and finetune.
    uint32_t c5Speed;
    int8_t relativeNote;
    int8_t finetune;
    int32_t period;
};

TEST(NotePeriod, ByFormat) {
    // Three rules meet here. With a C5Speed the period is 1712 * 8363 / rate at C4, so 22050 Hz
    // gives 649.3, stored as 649. XM Amiga periods step one table entry per 16 finetune and
    // interpolate between entries: 1712 and 1700 give 1706 at finetune 8. Linear periods are 7680
    // - 64 * (note - 13) - finetune / 2, so C4 (note 61) with finetune 27 gives 4594.5, which
    // rounds to the even 4594.
    const PeriodCase cases[] = {
        {"XM Amiga C-4", mtXm, 0, C4, 0, 0, 0, 1712},
        {"XM Amiga C-5", mtXm, 0, C5, 0, 0, 0, 856},
        {"XM Amiga relative note", mtXm, 0, 49, 0, 12, 0, 1712},
        {"XM Amiga finetune +16", mtXm, 0, C4, 0, 0, 16, 1700},
        {"XM Amiga finetune -16", mtXm, 0, C4, 0, 0, -16, 1724},
        {"XM Amiga finetune between entries", mtXm, 0, C4, 0, 0, 8, 1706},
        {"XM linear C-4", mtXm, 1, C4, 0, 0, 0, 4608},
        {"XM linear relative note", mtXm, 1, C4, 0, 1, 0, 4544},
        {"XM linear half-unit finetune rounds to even (down)", mtXm, 1, C4, 0, 0, 27, 4594},
        {"XM linear half-unit finetune rounds to even (up)", mtXm, 1, C4, 0, 0, -27, 4622},
        {"MOD from C5Speed", mtMod, 0, C4, 8363, 0, 0, 1712},
        {"MOD at 22050 Hz", mtMod, 0, C4, 22050, 0, 0, 649},
        {"S3M an octave up", mtS3m, 0, C5, 8363, 0, 0, 856},
        // IT with Amiga slides uses the MOD rule: note 61 plays at C5Speed.
        {"IT Amiga", mtIt, 0, C4, 8363, 0, 0, 1712},
        {"IT Amiga at 22050 Hz", mtIt, 0, C4, 22050, 0, 0, 649},
        {"IT Amiga an octave up", mtIt, 0, C5, 8363, 0, 0, 856},
        {"IT linear", mtIt, 1, C4, 8363, 0, 0, 4608},
        {"MOD sample without rate", mtMod, 0, C4, 0, 0, 0, 0},
        // Edges outside the tables continue the tables by octaves.
        {"MOD note below the first octave", mtMod, 0, 1, 8363, 0, 0, 54784},
        {"XM Amiga note below the table", mtXm, 0, 1, 0, 0, 0, 54784},
        {"XM Amiga group 0 with negative finetune", mtXm, 0, 60, 0, 0, -16, 1828},
        {"XM Amiga group 11 with finetune past the last entry", mtXm, 0, 71, 0, 0, 120, 910},
        {"XM linear, note plus relative note below C-0", mtXm, 1, 13, 0, -12, 0, 8448},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(c.moduleType, 4, c.linear);
        TSample s;
        s.C5Speed = c.c5Speed;
        s.RelativeNote = c.relativeNote;
        s.Finetune = c.finetune;
        // No case expects -1, so a period that was never written cannot pass. A MOD sample without
        // a rate still returns true, with period 0; only the return value false means that no
        // period was computed.
        int32_t period = -1;
        ASSERT_TRUE(NotePeriod(b.P(), s, c.note, period));
        EXPECT_EQ(period, c.period);
    }
}

// On a false return the output argument must keep its old value, here 77.
TEST(NotePeriod, VatmTypeComputesNone) {
    SongBuilder b(mtVatm);
    TSample s;
    int32_t period = 77;
    EXPECT_FALSE(NotePeriod(b.P(), s, C4, period));
    EXPECT_EQ(period, 77);
}

// Follows one note into every place that later code reads: the voice itself, the base period and
// volume that RestoreChannel returns to, the portamento target and the last instrument number.
TEST(ProcessRow, NoteStartsTheVoice) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000).DefaultVolume = 40;
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C4, 1, fxVibrato, 0x34, 0x50);
    b.PlayRow(1);

    const TChannel& ch = b.Ch(0);
    const TPlayState& ps = b.P().PlayState;
    EXPECT_EQ(ch.Active, 1);
    EXPECT_EQ(ch.SamplePos, SampleStartPos);
    EXPECT_EQ(ch.Instrument, 1);
    EXPECT_EQ(ch.Sample, 1);
    EXPECT_EQ(ch.Note, C4);
    EXPECT_EQ(ch.Period, 1712);
    // Period 1712 is 8363 Hz, and 8363 * 4096 / 44100 = 776.75, rounded to 777.
    EXPECT_EQ(ch.Increment, 777u);
    EXPECT_EQ(ps.BasePeriod[0], 1712);
    EXPECT_EQ(ps.PortaTarget[0], 1712);
    EXPECT_EQ(ch.Volume, 40);
    EXPECT_EQ(ps.BaseVolume[0], 40);
    EXPECT_EQ(ps.LastInstrument[0], 1);
    EXPECT_EQ(ch.LoopEndPos, FramePos(1000));
    EXPECT_EQ(ch.LoopMode, LoopModeNone);
    EXPECT_EQ(ch.Effect, fxVibrato);
    EXPECT_EQ(ch.EffectParam, 0x34);
    // The effect and the volume command are only stored at this point. The volume checked above is
    // still the sample's 40 and the period is still the plain 1712.
    EXPECT_EQ(ch.VolumeCmd, 0x50);
    EXPECT_EQ(ch.FadeVolume, FullFade);
}

TEST(ProcessRow, InstrumentMapsChooseSampleAndPlayedNote) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddSample(2, 500);
    TInstrument& ins = b.AddInstrument(1, 1);
    // Both maps are indexed by the written note minus one, so C4 (note 61) uses entry 60. The
    // sample is looked up by the written note, not by the note it is mapped to: only entry 60 is
    // changed to sample 2, and that is the sample that plays.
    ins.SampleMap[C4 - 1] = 2;
    ins.NoteMap[C4 - 1] = C5;
    b.SetCell(0, 1, C4, 1);
    b.PlayRow(1);
    EXPECT_EQ(b.Ch(0).Sample, 2);
    EXPECT_EQ(b.Ch(0).Note, C5);
    EXPECT_EQ(b.Ch(0).Period, 856);
    EXPECT_EQ(b.Ch(0).LoopEndPos, FramePos(500));
}

// Row 2 must save row 1's effect and volume command before it overwrites them, otherwise both the
// previous and the current fields would show row 2's values.
TEST(ProcessRow, LatchesThePreviousRowsCommands) {
    SongBuilder b(mtXm);
    b.SetCell(0, 1, 0, 0, fxVolumeSlide, 0x10, 0x21);
    b.SetCell(0, 2, 0, 0, fxPortaUp, 0x02, 0x33);
    b.PlayRow(1);
    b.PlayRow(2);
    EXPECT_EQ(b.P().PlayState.PrevEffect[0], fxVolumeSlide);
    EXPECT_EQ(b.P().PlayState.PrevVolumeCmd[0], 0x21);
    EXPECT_EQ(b.Ch(0).Effect, fxPortaUp);
    EXPECT_EQ(b.Ch(0).VolumeCmd, 0x33);
}

TEST(ProcessRow, TonePortamentoOnAPlayingVoiceKeepsSampleAndPitchButRestartsEnvelopes) {
    for (uint8_t effect : {fxTonePorta, fxTonePortaVolSlide}) {
        SongBuilder b(mtXm);
        b.AddSample(1, 1000);
        TInstrument& ins = b.AddInstrument(1, 1);
        ins.VolEnvOn = 1;
        ins.VolPointCount = 2;
        ins.VolEnvTick[1] = 100;
        ins.VolEnvValue[0] = 64;
        b.SetCell(0, 1, C4, 1);
        b.SetCell(0, 2, C5, 0, effect, 0x10);
        b.PlayRow(1);
        TChannel& ch = b.Ch(0);
        // Position, fade and envelope are moved off their starting values so that row 2 shows
        // which of them it resets. The position must stay at frame 300, while the fade returns to
        // full and the envelope to tick 0.
        ch.SamplePos = FramePos(300);
        ch.FadeVolume = 1000;
        ch.VolEnvPos = 40;
        b.PlayRow(2);
        EXPECT_EQ(ch.Active, 1);
        EXPECT_EQ(ch.SamplePos, FramePos(300));
        // The row itself does not move the pitch towards C5, and the channel keeps C4 as its note.
        EXPECT_EQ(ch.Period, 1712);
        EXPECT_EQ(ch.Note, C4);
        EXPECT_EQ(ch.FadeVolume, FullFade);
        EXPECT_EQ(ch.VolEnvPos, 0);
    }
}

// With no sounding voice there is no pitch to slide from, so the note starts directly at its own
// period, 856 for C5.
TEST(ProcessRow, TonePortamentoOnASilentChannelStartsTheNote) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C5, 1, fxTonePorta, 0x10);
    b.PlayRow(1);
    EXPECT_EQ(b.Ch(0).Active, 1);
    EXPECT_EQ(b.Ch(0).Period, 856);
}

TEST(ProcessRow, NewInstrumentUnderTonePortamentoRetriggersOnlyInXmAndIt) {
    struct Case {
        uint8_t moduleType;
        bool retriggers;
    };
    for (const Case c : {Case{mtXm, true}, Case{mtIt, true}, Case{mtMod, false}, Case{mtS3m, false}}) {
        SCOPED_TRACE(int(c.moduleType));
        SongBuilder b(c.moduleType);
        b.AddSampleInstrument(1, 1000);
        b.AddSampleInstrument(2, 2000);
        b.SetCell(0, 1, C4, 1);
        b.SetCell(0, 2, C5, 2, fxTonePorta, 0x10);
        b.PlayRow(1);
        TChannel& ch = b.Ch(0);
        const int32_t firstPeriod = ch.Period;
        // Frame 300 marks the old voice. After row 2 the pattern channel must be back at the
        // sample start, and the copy in the virtual channel must still be at 300.
        ch.SamplePos = FramePos(300);
        b.PlayRow(2);
        EXPECT_EQ(ch.Active, 1);
        EXPECT_EQ(ch.Instrument, 2);
        // Either way the voice starts from the beginning of a sample.
        EXPECT_EQ(ch.SamplePos, SampleStartPos);
        if (c.retriggers) {
            EXPECT_EQ(ch.Sample, 2);
            // C5 is an octave above C4 and a higher note has a smaller period. The comparison
            // avoids a fixed number because the cases run under different module types.
            EXPECT_LT(ch.Period, firstPeriod);
            EXPECT_EQ(ch.LoopEndPos, FramePos(2000));
        } else {
            // The old sample restarts under the new instrument number.
            EXPECT_EQ(ch.Sample, 1);
            EXPECT_EQ(ch.Period, firstPeriod);
            EXPECT_EQ(ch.LoopEndPos, FramePos(1000));
        }
        // The old voice went on in the first virtual channel.
        EXPECT_EQ(b.Ch(4).Active, 1);
        EXPECT_EQ(b.Ch(4).SamplePos, FramePos(300));
        EXPECT_EQ(b.Ch(4).FadeStep, BackgroundFadeStep);
    }
}

TEST(ProcessRow, InstrumentWithoutNoteOnlySetsTheDefaultVolume) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000).DefaultVolume = 40;
    // The two samples have different default volumes, 40 and 12, so the volume after row 3 tells
    // which sample it was taken from.
    b.AddSample(2, 1000).DefaultVolume = 12;
    b.AddInstrument(1, 1);
    b.AddInstrument(2, 2);
    b.SetCell(0, 1, C4, 1);
    b.SetCell(0, 2, 0, 1);
    b.SetCell(0, 3, 0, 2);
    b.PlayRow(1);
    TChannel& ch = b.Ch(0);
    // Both the current and the base volume are lowered, because the instrument number has to bring
    // back both. If only the current one were reset, RestoreChannel would later return the voice
    // to 10.
    ch.Volume = 10;
    b.P().PlayState.BaseVolume[0] = 10;
    ch.SamplePos = FramePos(300);
    b.PlayRow(2);
    EXPECT_EQ(ch.Volume, 40);
    EXPECT_EQ(b.P().PlayState.BaseVolume[0], 40);
    EXPECT_EQ(ch.SamplePos, FramePos(300));

    // Another instrument number alone is remembered, but the voice and its
    // sample stay; the volume comes from the sample that is playing.
    b.PlayRow(3);
    EXPECT_EQ(ch.Instrument, 1);
    EXPECT_EQ(ch.Sample, 1);
    EXPECT_EQ(b.P().PlayState.LastInstrument[0], 2);
    EXPECT_EQ(ch.Volume, 40);
    EXPECT_EQ(ch.SamplePos, FramePos(300));
}

TEST(ProcessRow, NoteWithoutInstrumentUsesLastInstrumentAndBaseVolume) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C4, 1);
    b.SetCell(0, 2, C5, 0);
    b.PlayRow(1);
    // The base volume is set to 20 and the channel's own instrument is cleared. Row 2 can then
    // only get instrument 1 from LastInstrument, and its volume of 20 from the base volume.
    b.P().PlayState.BaseVolume[0] = 20;
    b.Ch(0).Instrument = 0;
    b.PlayRow(2);
    EXPECT_EQ(b.Ch(0).Instrument, 1);
    EXPECT_EQ(b.Ch(0).Volume, 20);
    EXPECT_EQ(b.Ch(0).Period, 856);
    EXPECT_EQ(b.Ch(0).Active, 1);
}

TEST(ProcessRow, NoteOffReleasesTheVoiceAndIgnoresTheInstrument) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000).DefaultVolume = 40;
    b.AddSample(2, 1000).DefaultVolume = 12;
    TInstrument& ins = b.AddInstrument(1, 1);
    // The enabled volume envelope decides what a note-off does. With it the voice stays in its
    // channel, leaves the sustain point and fades by the instrument's FadeOut of 500; without it
    // the note-off silences the channel, as the next test shows.
    ins.VolEnvOn = 1;
    ins.VolSustainOn = 1;
    ins.VolSustainPoint = 1;
    ins.VolPointCount = 3;
    ins.VolEnvTick = {0, 5, 10};
    ins.VolEnvValue = {64, 64, 0};
    ins.FadeOut = 500;
    b.AddInstrument(2, 2);
    b.SetCell(0, 1, C4, 1);
    // The note-off cell also names instrument 2, whose sample has volume 12. Neither the channel,
    // nor LastInstrument, nor the volume may take anything from it.
    b.SetCell(0, 2, NoteOff, 2);
    b.PlayRow(1);
    b.PlayRow(2);
    const TChannel& ch = b.Ch(0);
    EXPECT_EQ(ch.Active, 1);
    EXPECT_EQ(ch.Instrument, 1);
    EXPECT_EQ(b.P().PlayState.LastInstrument[0], 1);
    EXPECT_EQ(ch.Volume, 40);
    EXPECT_EQ(ch.FadeStep, 500);
    EXPECT_EQ(ch.VolEnvSustain, 0);
}

TEST(ProcessRow, NoteOffWithoutVolumeEnvelopeCutsToSilence) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C4, 1);
    b.SetCell(0, 2, NoteOff, 0);
    b.PlayRow(1);
    b.PlayRow(2);
    EXPECT_EQ(b.Ch(0).Active, 1);  // the pattern channel stays, at volume 0
    EXPECT_EQ(b.Ch(0).Volume, 0);
    // The base volume must drop to 0 as well, or RestoreChannel would bring the old volume back to
    // the channel, which is still active.
    EXPECT_EQ(b.P().PlayState.BaseVolume[0], 0);
    EXPECT_EQ(b.Ch(4).Active, 1);  // the sound dies away in the background
    EXPECT_EQ(b.Ch(4).FadeStep, BackgroundFadeStep);
}

TEST(ProcessRow, NoteCutSendsTheVoiceToTheBackground) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C4, 1);
    b.SetCell(0, 2, NoteCut, 0);
    b.PlayRow(1);
    b.PlayRow(2);
    EXPECT_EQ(b.Ch(0).Active, 0);
    EXPECT_EQ(b.Ch(4).Active, 1);
    // The parent is stored counting from one, so pattern channel 0 appears as 1.
    EXPECT_EQ(b.Ch(4).ParentChannel, 1);
    EXPECT_EQ(b.Ch(4).FadeStep, BackgroundFadeStep);
}

TEST(ProcessRow, VoicesThatCannotSoundEndInactive) {
    struct Case {
        const char* what;
        uint8_t moduleType;
        uint32_t length;
        uint32_t c5Speed;
        bool present;
    };
    // A missing rate gives period 0, and UpdateFrequency stops a voice whose period is 0 or below.
    // Samples of 0 or 1 frames and absent instruments end the same way, although their rate is
    // valid.
    const Case cases[] = {
        {"empty sample", mtXm, 0, 8363, true},
        {"one-frame sample", mtXm, 1, 8363, true},
        {"instrument not present", mtXm, 1000, 8363, false},
        {"MOD sample without rate", mtMod, 1000, 0, true},
        {"S3M sample without rate", mtS3m, 1000, 0, true},
        {"IT Amiga sample without rate", mtIt, 1000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(c.moduleType);
        b.AddSampleInstrument(1, c.length, c.c5Speed);
        b.P().Song.InstrumentTable.Writable(1).Present = c.present ? 1 : 0;
        b.SetCell(0, 1, C4, 1);
        b.PlayRow(1);
        EXPECT_EQ(b.Ch(0).Active, 0);
    }
}

TEST(ProcessRow, OddNoteCodes) {
    // Codes the maps can hold still play; the rest are no note at all.
    struct Case {
        uint16_t code;
        bool isNote;
    };
    for (const Case c : {Case{121, true}, Case{241, true}, Case{242, false}, Case{251, false}, Case{253, false},
                         Case{255, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.code);
        SongBuilder b(mtXm);
        b.AddSample(1, 1000);
        b.AddInstrument(1, 1);
        b.SetCell(0, 1, c.code, 1);
        b.PlayRow(1);
        EXPECT_EQ(b.Ch(0).Note, c.isNote ? c.code : 0);
        // Activity is checked only for codes that are not notes. Code 241 is kept as a note, but
        // it lies 15 octaves above C4, where 1712 / 32768 is far below one period unit.
        if (!c.isNote) {
            EXPECT_EQ(b.Ch(0).Active, 0);
        }
    }
}

TEST(ProcessRow, DefaultPanOfXmAndItSamples) {
    struct Case {
        uint8_t moduleType;
        int32_t defaultPan;
        int32_t panning;
        int32_t panningOnTheSameInstrument;  // the channel held 5 before
    };
    const Case cases[] = {
        {mtXm, 200, 17, 5},  // above 128: no change
        {mtXm, 128, 128, 128},
        {mtXm, -64, -64, -64},  // XM: every note with an instrument number
        {mtIt, 128, 128, 5},    // IT: only when the instrument changes
        {mtMod, 128, 17, 5},    // MOD samples carry no pan
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultPan);
        SongBuilder b(c.moduleType);
        b.AddSampleInstrument(1, 1000).DefaultPan = c.defaultPan;
        // The markers 17, 5 and 9 differ from every default pan, so a value that was kept is easy
        // to recognise. For IT with pan 128, row 1 turns 17 into 128, and row 2 keeps the 5
        // because the instrument is the same; XM goes back to 128 on row 2.
        b.Ch(0).Panning = 17;
        b.SetCell(0, 1, C4, 1);
        b.SetCell(0, 2, C4, 1);
        b.SetCell(0, 3, C4, 0);
        b.PlayRow(1);
        EXPECT_EQ(b.Ch(0).Panning, c.panning);
        b.Ch(0).Panning = 5;
        b.PlayRow(2);
        EXPECT_EQ(b.Ch(0).Panning, c.panningOnTheSameInstrument);
        // A note without an instrument number leaves the panning in every format.
        b.Ch(0).Panning = 9;
        b.PlayRow(3);
        EXPECT_EQ(b.Ch(0).Panning, 9);
    }
}

// A loaded XM song with one instrument whose sample pans to 0xC0, played row
// by row: the first note already takes the sample's panning (the priming run
// has set the instrument before row 1 plays), a panning effect holds until the
// next instrument number, and a bare note does not undo it.
TEST(ProcessRow, XmSamplePanningFromTheFirstNoteOn) {
    test::XmSampleDef sample;
    sample.Data = test::Delta8(std::vector<int8_t>(64, 20));
    sample.Panning = 0xC0;
    test::XmInstrumentDef instrument;
    instrument.Samples.push_back(sample);
    test::XmPattern pattern;
    pattern.Rows = 5;
    // XM files number C-4 as 49, while the channel engine's C4 is note 61.
    constexpr uint8_t XmC4 = 49;
    constexpr uint8_t XmSetPanning = 0x08;
    pattern.Full({XmC4, 1, 0, 0, 0})               // row 1: note with instrument
        .Full({XmC4, 1, 0, 0, 0})                  // row 2: the same again
        .Full({0, 0, 0, XmSetPanning, 0x00})       // row 3: hard left
        .Full({XmC4, 0, 0, 0, 0})                  // row 4: a note without instrument
        .Full({XmC4, 1, 0, 0, 0});                 // row 5: the instrument number again
    test::XmModuleDef m;
    m.Channels = 1;
    // At speed 1 a row lasts one tick, so each RunTick in the loop below plays exactly one new
    // row.
    m.Speed = 1;
    m.Patterns.push_back(pattern);
    m.Instruments.push_back(instrument);

    TRandom random;
    auto p = std::make_unique<Player>(random);
    ASSERT_TRUE(test::LoadBytes(*p, test::BuildXm(m)));
    StartSong(*p);
    // Channel panning is the file's byte minus 128: 0xC0 is 192 and becomes 64, and 0x00 becomes
    // -128. Row 4 has no instrument number, so it keeps the -128 that row 3 set.
    const int32_t expected[] = {64, 64, -128, -128, 64};
    for (int row = 1; row <= 5; ++row) {
        RunTick(*p);
        ASSERT_EQ(p->PlayState.CurrentRow, row);
        EXPECT_EQ(p->Channels[0].Panning, expected[row - 1]) << "row " << row;
        EXPECT_TRUE(p->Channels[0].Active) << "row " << row;
    }
}

// IT songs with Amiga slides: C-5 (note 61) plays at the sample's C5Speed,
// through the whole chain from the file to the mixer's step.
TEST(ProcessRow, ItAmigaNotesPlayAtTheSamplesRate) {
    struct Case {
        const char* what;
        uint16_t flags;  // bit 2: instruments, bit 3: linear slides
        uint32_t c5Speed;
        uint8_t note;    // IT note byte: 60 is C-5
        // The Amiga and linear rules must arrive at the same step. 8363 Hz gives 776.75, rounded
        // to 777, and twice that rate gives 1553.5, rounded to 1554, whether the octave comes from
        // C5Speed or from the note.
        uint32_t increment;
    };
    const Case cases[] = {
        {"Amiga, C5Speed 8363", 0x05, 8363, 60, 777},
        {"Amiga, C5Speed 16726: an octave up", 0x05, 16726, 60, 1554},
        {"Amiga, an octave above C-5", 0x05, 8363, 72, 1554},
        {"linear, C5Speed 8363", 0x0D, 8363, 60, 777},
        {"linear, C5Speed 16726", 0x0D, 16726, 60, 1554},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ItModule m;
        m.Flags = c.flags;
        m.Speed = 1;
        m.Instruments.push_back(test::ItInstrument::OnSample(1));
        test::ItSample s;
        s.Length = 64;
        s.C5Speed = c.c5Speed;
        s.Data = test::PlainData(std::vector<int32_t>(64, 20), false);
        m.Samples.push_back(s);
        constexpr uint8_t NoteAndInstrument = 0x03;
        test::ItPattern pattern;
        pattern.Rows = 1;
        pattern.Packed = test::ItPacker().Mask(0, NoteAndInstrument).Bytes({c.note, 1}).EndRow().Done();
        m.Patterns.push_back(pattern);
        TRandom random;
        auto p = std::make_unique<Player>(random);
        ASSERT_TRUE(test::LoadBytes(*p, test::BuildIt(m)));
        StartSong(*p);
        RunTick(*p);
        ASSERT_TRUE(p->Channels[0].Active);
        EXPECT_EQ(p->Channels[0].Increment, c.increment);
    }
}

TEST(ProcessRow, RowsFromOneTo256AndNothingOutside) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.P().Song.PatternRows[0] = 256;
    b.SetCell(0, 256, C4, 1);
    // Rows count from one, so 0 and 257 are the nearest rows outside this pattern. They are played
    // first, while the channel is still silent, because a voice already started by row 256 would
    // hide a wrong start.
    b.PlayRow(0);
    b.PlayRow(257);
    EXPECT_EQ(b.Ch(0).Active, 0);
    b.PlayRow(256);
    EXPECT_EQ(b.Ch(0).Active, 1);
}

TEST(ProcessRow, MissingTrackLeavesTheChannelAlone) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(1, 1, C4, 1, fxVibrato, 0x11);
    // Removes channel 1's track from pattern 0. Unlike an empty cell, a missing track does not
    // even replace the stored effect, so the arpeggio and the volume of 33 set below must survive
    // the row.
    b.P().Song.PatternTable[0][1].reset();
    b.Ch(1).Effect = fxArpeggio;
    b.Ch(1).Volume = 33;
    b.PlayRow(1);
    EXPECT_EQ(b.Ch(1).Active, 0);
    EXPECT_EQ(b.Ch(1).Effect, fxArpeggio);
    EXPECT_EQ(b.Ch(1).Volume, 33);
}

TEST(ProcessRow, NoteStartsNoVoiceWhileSongNotReady) {
    SongBuilder b(mtXm);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C4, 1, fxSetSpeed, 3);
    b.P().SongReady = false;
    b.PlayRow(1);
    EXPECT_EQ(b.Ch(0).Active, 0);
    EXPECT_EQ(b.Ch(0).Effect, fxSetSpeed);  // commands are still latched
}

TEST(RestoreChannel, ReturnsAnActiveVoiceToItsBaseValues) {
    SongBuilder b(mtXm);
    TChannel& ch = b.Ch(0);
    b.P().PlayState.BasePeriod[0] = 856;
    // 0x1230 has the low byte 0x30, so the restored volume is 48.
    b.P().PlayState.BaseVolume[0] = 0x1230;  // only the low byte is the volume
    ch.Period = 900;
    ch.Volume = 5;
    RestoreChannel(b.P(), 0);
    EXPECT_EQ(ch.Period, 900);  // inactive: untouched
    ch.Active = 1;
    RestoreChannel(b.P(), 0);
    EXPECT_EQ(ch.Period, 856);
    EXPECT_EQ(ch.Volume, 0x30);
    // Restoring the period must also recompute the step, or the mixer would go on at the pitch of
    // period 900. Period 856 gives 1554.
    EXPECT_EQ(ch.Increment, 1554u);
}

TEST(TickChannels, ClearsTheFlowFlagsAdvancesEveryRecordAndRestoresPitch) {
    // With 255 pattern channels, only record 255 is left as a virtual channel. It is the last of
    // the 256 records, so its fade shows that the tick reaches the end of the array.
    SongBuilder b(mtXm, 255);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, C4, 1);
    b.PlayRow(1);
    // This must be set after the row has played, since the note on the row would overwrite it with
    // its own period.
    b.Ch(0).Period = 2000;  // last tick's modulation
    b.Ch(255).FadeVolume = 1000;
    b.Ch(255).FadeStep = 10;
    b.Ch(255).NewNoteAction = NnaCut;
    b.P().PlayState.PatternLoopJump = 1;
    b.P().PlayState.PositionJumped = 1;
    TickChannels(b.P());
    EXPECT_EQ(b.P().PlayState.PatternLoopJump, 0);
    EXPECT_EQ(b.P().PlayState.PositionJumped, 0);
    // The new-note action "cut" doubles the fade step, so one tick takes 2 * 10 from 1000.
    EXPECT_EQ(b.Ch(255).FadeVolume, 980);  // the one virtual channel fades too
    EXPECT_EQ(b.Ch(0).Period, 1712);       // no effect: back to the base period
}

}  // namespace
}  // namespace zq
