// The channel engine's tables and note bounds walked entry by entry: every
// period of the note tables through the note → period rules, and the notes
// the duplicate-note check of new-note actions covers, at both ends and just
// outside them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "player/channels/envelopes.h"
#include "player/channels/filter.h"
#include "player/channels/row_processing.h"
#include "tests/support/song_builder.h"

namespace zq::table_bounds_test {
namespace {

using test::SongBuilder;

// One octave of periods from C, and the XM Amiga table in eighths of a
// semitone from the B below C, as the formats define them.
constexpr std::array<int32_t, 12> OctavePeriods = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
constexpr std::array<int32_t, 96> XmAmigaValues = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791,
    785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684,
    678, 675, 670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592,
    588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457};

int32_t PeriodOf(uint8_t moduleType, uint8_t linear, uint16_t note, uint32_t c5Speed = 8363, int8_t relativeNote = 0,
                 int8_t finetune = 0) {
    SongBuilder b(moduleType, 4, linear);
    TSample s;
    s.C5Speed = c5Speed;
    s.RelativeNote = relativeNote;
    s.Finetune = finetune;
    int32_t period = -1;
    EXPECT_TRUE(NotePeriod(b.P(), s, note, period));
    return period;
}

// At the sample rate 8363 the octave of C-4 (notes 61..72) plays the table's
// periods as they are, and the octave of C-0 (13..24) sixteen times them.
TEST(PeriodTableWalk, EverySemitoneOfTheOctaveTable) {
    for (const uint8_t type : {mtMod, mtS3m, mtIt}) {
        for (uint16_t s = 0; s < 12; ++s) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", semitone " << s);
            EXPECT_EQ(PeriodOf(type, 0, static_cast<uint16_t>(61 + s)), OctavePeriods[s]);
            EXPECT_EQ(PeriodOf(type, 0, static_cast<uint16_t>(13 + s)), 16 * OctavePeriods[s]);
        }
    }
}

// XM with Amiga periods: notes 12..23 (B-0 .. A#-1) are the table's twelve
// groups at its own octave, where a period is 32 × the entry; a finetune of
// 16 k selects entry k of the group without interpolating.
TEST(PeriodTableWalk, EveryEntryOfTheXmAmigaTable) {
    for (int group = 0; group < 12; ++group) {
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(testing::Message() << "group " << group << ", eighth " << k);
            const auto note = static_cast<uint16_t>(12 + group);
            EXPECT_EQ(PeriodOf(mtXm, 0, note, 0, 0, static_cast<int8_t>(16 * k)),
                      32 * XmAmigaValues[static_cast<size_t>(8 * group + k)]);
        }
    }
}

// Linear periods: 64 a semitone down from 7680 at note 13, half a unit per
// finetune step, ties to even.
TEST(PeriodTableWalk, LinearPeriodsAtTheirEdges) {
    struct Case {
        const char* Name;
        uint16_t Note;
        int8_t RelativeNote;
        int8_t Finetune;
        int32_t Period;
    };
    const Case cases[] = {
        {"lowest note", 1, 0, 0, 8448},
        {"note 13", 13, 0, 0, 7680},
        {"note 14", 14, 0, 0, 7616},
        {"highest note", 120, 0, 0, 832},
        {"relative note -1", 61, -1, 0, 4672},
        {"lowest finetune", 61, 0, -128, 4672},
        {"highest finetune (4544.5 to even)", 61, 0, 127, 4544},
        {"finetune -1 (4608.5 to even)", 61, 0, -1, 4608},
        {"finetune 1 (4607.5 to even)", 61, 0, 1, 4608},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PeriodOf(mtXm, 1, c.Note, 0, c.RelativeNote, c.Finetune), c.Period);
        EXPECT_EQ(PeriodOf(mtIt, 1, c.Note, 8363, c.RelativeNote, c.Finetune), c.Period);
    }
}

// An IT song with one instrument whose new-note action is "continue", so
// that a checked note leaves the old voice playing on at full level in the
// first virtual channel. A note the check passes over reaches the note
// trigger's own move instead, which gives the old voice a quick fade.
constexpr uint8_t Channels = 2;
constexpr int FirstVirtual = Channels;

SongBuilder ContinueSong(uint8_t duplicateCheck) {
    SongBuilder b(mtIt, Channels, 1);
    b.AddSample(1, 1000);
    TInstrument& ins = b.AddInstrument(1, 1);
    ins.NewNoteAction = NnaContinue;
    ins.DuplicateCheckType = duplicateCheck;
    ins.DuplicateCheckAction = DcaCut;
    return b;
}

struct NoteCase {
    uint16_t Note;
    bool Checked;
};
// The check covers notes 1..128; anything above is passed over (and from 242
// on is no note at all).
const NoteCase NoteCases[] = {{1, true}, {2, true}, {120, true}, {127, true}, {128, true}, {129, false}, {241, false}};

TEST(DuplicateCheckNotes, RowsCheckNotesOneTo128) {
    for (const NoteCase& c : NoteCases) {
        SCOPED_TRACE(testing::Message() << "note " << c.Note);
        SongBuilder b = ContinueSong(DctOff);
        b.SetCell(0, 1, 61, 1);
        b.SetCell(0, 2, c.Note, 0);
        b.PlayRow(1);
        b.PlayRow(2);
        const TChannel& old = b.Ch(FirstVirtual);
        EXPECT_EQ(old.Active, 1);
        EXPECT_EQ(old.Note, 61);
        EXPECT_EQ(old.FadeVolume, FullFade);
        EXPECT_EQ(old.FadeStep, c.Checked ? 0 : 24000);  // the quick fade of a voice sent to the background
    }
}

// With a same-note check the old voice of the same note is cut (its fade
// level set to 0) only where the check looks.
TEST(DuplicateCheckNotes, SameNoteCheckAtTheEndsOfItsRange) {
    for (const NoteCase& c : NoteCases) {
        SCOPED_TRACE(testing::Message() << "note " << c.Note);
        SongBuilder b = ContinueSong(DctNote);
        b.SetCell(0, 1, c.Note, 1);
        b.SetCell(0, 2, c.Note, 0);
        b.PlayRow(1);
        ASSERT_EQ(b.Ch(0).Note, c.Note);
        b.Ch(0).Active = 1;  // the highest notes have no pitch; keep the voice for the check
        b.PlayRow(2);
        const TChannel& old = b.Ch(FirstVirtual);
        EXPECT_EQ(old.Note, c.Note);
        EXPECT_EQ(old.FadeVolume, c.Checked ? 0 : FullFade);
    }
}

// The check itself, called directly: notes above 128 (and note 0) return at
// once and leave the channel's voice where it is.
TEST(DuplicateCheckNotes, CheckItselfIgnoresNotesOutsideItsRange) {
    const NoteCase cases[] = {{0, false}, {1, true}, {128, true}, {129, false}, {255, false}};
    for (const uint16_t instrument : {uint16_t{0}, uint16_t{1}}) {
        for (const NoteCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "note " << c.Note << ", instrument " << instrument);
            SongBuilder b = ContinueSong(DctOff);
            b.SetCell(0, 1, 61, 1);
            b.PlayRow(1);
            NewNoteCheck(b.P(), 0, instrument, c.Note);
            EXPECT_EQ(b.Ch(0).Active, c.Checked ? 0 : 1);
            EXPECT_EQ(b.Ch(FirstVirtual).Active, c.Checked ? 1 : 0);
        }
    }
}

// A note map entry below 254 is the note played; 254 and 255 keep the
// written note.
TEST(ChannelBounds, NoteMapEntriesFrom254KeepTheNote) {
    struct Case {
        uint8_t Entry;
        uint16_t Played;
    };
    for (const Case c : {Case{1, 1}, Case{120, 120}, Case{253, 253}, Case{254, 61}, Case{255, 61}}) {
        SCOPED_TRACE(testing::Message() << "entry " << int(c.Entry));
        SongBuilder b(mtIt, Channels, 1);
        b.AddSample(1, 1000);
        b.AddInstrument(1, 1).NoteMap[60] = c.Entry;
        b.SetCell(0, 1, 61, 1);
        b.PlayRow(1);
        EXPECT_EQ(b.Ch(0).Note, c.Played);
    }
}

// Cutoff and resonance beyond the tables read their last entries.
TEST(ChannelBounds, FilterSettingsBeyondTheTablesReadTheLastEntries) {
    struct Case {
        int32_t Cutoff;
        int32_t Resonance;
        int32_t A0;
        int32_t B1;
        int32_t B2;
    };
    const Case cases[] = {
        {255, 255, 2200, 5907, -4011},
        {300, 255, 2200, 5907, -4011},
        {255, 1000, 2200, 5907, -4011},
        {254, 255, 2138, 5971, -4013},
        {127, 0, 36, 6753, -2693},
        {-5, 0, 1, 7903, -3808},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Cutoff << "/" << c.Resonance);
        SongBuilder b;
        b.Ch(0).Cutoff = c.Cutoff;
        b.Ch(0).Resonance = c.Resonance;
        ComputeFilter(b.P(), 0, 44100.0f);
        EXPECT_EQ(b.Ch(0).FilterA0, c.A0);
        EXPECT_EQ(b.Ch(0).FilterB1, c.B1);
        EXPECT_EQ(b.Ch(0).FilterB2, c.B2);
    }
}

// A busy virtual channel is taken over only when its score (volume × 65536
// for a voice that is not fading) is below that of a full voice: volume 63
// is, volume 64 is not.
TEST(ChannelBounds, BusyVoiceIsTakenOnlyBelowFullScore) {
    for (const uint8_t volume : {uint8_t{64}, uint8_t{63}}) {
        SCOPED_TRACE(testing::Message() << "volume " << int(volume));
        SongBuilder b(mtIt, Channels, 1);
        for (int v = FirstVirtual; v < 256; ++v) {
            TChannel& ch = b.Ch(v);
            ch.Active = 1;
            ch.Volume = 64;
            ch.FadeVolume = FullFade;
            ch.FadeStep = 0;
        }
        b.Ch(100).Volume = volume;
        b.Ch(0).FadeVolume = FullFade;
        EXPECT_EQ(ChooseVirtualChannel(b.P(), 0), volume < 64 ? 100 : 0);
    }
}

// A voice moved to the background fades by 24000 a tick, twice that under
// the new-note action "cut": 65536 → 17536, then it stops.
TEST(ChannelBounds, BackgroundVoiceFadesByItsFixedStep) {
    SongBuilder b(mtIt, Channels, 1);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, 61, 1);
    b.PlayRow(1);
    MoveToBackground(b.P(), 0);
    const TChannel& bg = b.Ch(FirstVirtual);
    ASSERT_EQ(bg.Active, 1);
    EXPECT_EQ(bg.FadeStep, 24000);
    b.Tick();
    EXPECT_EQ(bg.FadeVolume, 17536);
    EXPECT_EQ(bg.Active, 1);
    b.Tick();
    EXPECT_EQ(bg.Active, 0);
}

}  // namespace
}  // namespace zq::table_bounds_test
