// Pitch effects played through small songs built in code: the period, its
// base value and the voice's state tick by tick.
#include "player/effects/pitch_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/channels/pitch.h"
#include "player/effects/dispatch.h"
#include "player/effects/effect_codes.h"
#include "tests/support/effect_song.h"
#include "tests/support/notes.h"

// Its own namespace: its Note and Fx take other arguments than the shared ones.
namespace zq::pitch_effects_test {
namespace {

using test::EffectCell;
using test::EffectSong;

using test::C4;
using test::C5;
constexpr uint16_t CSharp4 = 62;
constexpr uint8_t Speed = 4;

EffectCell Note(uint16_t note, uint8_t effect = fxNone, uint8_t param = 0, uint8_t volume = 0) {
    return EffectCell{note, 1, effect, param, volume};
}
EffectCell Fx(uint8_t effect, uint8_t param, uint8_t volume = 0) { return EffectCell{NoteNone, 0, effect, param, volume}; }

struct TickState {
    int32_t Period;
    uint16_t Base;
    uint8_t Active = 1;
};

bool operator==(const TickState& a, const TickState& b) {
    return a.Period == b.Period && a.Base == b.Base && a.Active == b.Active;
}
std::ostream& operator<<(std::ostream& os, const TickState& t) {
    return os << "{period " << t.Period << ", base " << t.Base << ", active " << int(t.Active) << "}";
}

// Plays the rows and records every tick from row `fromRow` on. Each tick
// also checks that the step the mixer uses belongs to the period.
std::vector<TickState> Play(EffectSong& song, const std::vector<EffectCell>& rows, uint16_t fromRow) {
    for (size_t r = 0; r < rows.size(); ++r) song.Cell(static_cast<uint16_t>(r + 1), 0, rows[r]);
    std::vector<TickState> seen;
    const auto lastRow = static_cast<uint16_t>(rows.size());
    song.Start();
    for (;;) {
        song.Tick();
        const TPlayState& s = song.State();
        if (s.CurrentRow > lastRow || (s.CurrentRow < fromRow && s.CurrentRow != 0)) {
            if (s.CurrentRow > lastRow) break;
            continue;
        }
        const TChannel& ch = song.Ch();
        if (ch.Active) {
            EXPECT_EQ(ch.Increment, IncrementForPeriod(ch.Period, song.p.Song.LinearSlides, song.p.MixRate))
                << "row " << s.CurrentRow << " tick " << int(s.TickCounter);
        }
        seen.push_back({ch.Period, song.BasePeriod(), ch.Active});
        if (s.CurrentRow == lastRow && s.TickCounter + 1 == s.Speed) break;
    }
    return seen;
}

struct PitchCase {
    std::string Name;
    uint8_t Type;
    uint8_t Linear;
    std::vector<EffectCell> Rows;
    uint16_t FromRow;
    std::vector<TickState> Expected;
};

TEST(PitchEffects, TickByTick) {
    const std::vector<PitchCase> cases = {
        // Normal portamento: MOD and XM slide on the later ticks only.
        {"MOD E02", mtMod, 0, {Note(C4), Fx(fxPortaDown, 0x02)}, 2, {{1712, 1712}, {1720, 1720}, {1728, 1728}, {1736, 1736}}},
        {"XM E02", mtXm, 0, {Note(C4), Fx(fxPortaDown, 0x02)}, 2, {{1712, 1712}, {1720, 1720}, {1728, 1728}, {1736, 1736}}},
        {"MOD F02", mtMod, 0, {Note(C4), Fx(fxPortaUp, 0x02)}, 2, {{1712, 1712}, {1704, 1704}, {1696, 1696}, {1688, 1688}}},
        {"XM linear F10", mtXm, 1, {Note(C4), Fx(fxPortaUp, 0x10)}, 2, {{4608, 4608}, {4544, 4544}, {4480, 4480}, {4416, 4416}}},
        // E00 and F00 repeat the shared memory.
        {"MOD E03 then F00", mtMod, 0, {Note(C4), Fx(fxPortaDown, 0x03), Fx(fxPortaUp, 0x00)}, 3,
         {{1748, 1748}, {1736, 1736}, {1724, 1724}, {1712, 1712}}},
        // MOD/XM F that would reach period 0 stops the voice and keeps the period.
        {"XM F past zero", mtXm, 0, {Note(C4), Fx(fxPortaUp, 0xFF)}, 2,
         {{1712, 1712}, {692, 692}, {692, 692, 0}, {692, 692, 0}}},
        // S3M/IT: fine (xF) and extra fine (xE) slides.
        {"S3M EF2", mtS3m, 0, {Note(C4), Fx(fxPortaDown, 0xF2)}, 2, {{1714, 1714}, {1714, 1714}, {1714, 1714}, {1714, 1714}}},
        {"S3M EE2", mtS3m, 0, {Note(C4), Fx(fxPortaDown, 0xE2)}, 2, {{1714, 1714}, {1714, 1714}, {1714, 1714}, {1714, 1714}}},
        {"S3M FF2", mtS3m, 0, {Note(C4), Fx(fxPortaUp, 0xF2)}, 2, {{1710, 1710}, {1710, 1710}, {1710, 1710}, {1710, 1710}}},
        {"S3M FE2 every tick", mtS3m, 0, {Note(C4), Fx(fxPortaUp, 0xE2)}, 2, {{1710, 1710}, {1708, 1708}, {1706, 1706}, {1704, 1704}}},
        {"S3M E02", mtS3m, 0, {Note(C4), Fx(fxPortaDown, 0x02)}, 2, {{1712, 1712}, {1720, 1720}, {1728, 1728}, {1736, 1736}}},
        {"IT linear FF3", mtIt, 1, {Note(C4), Fx(fxPortaUp, 0xF3)}, 2, {{4605, 4605}, {4605, 4605}, {4605, 4605}, {4605, 4605}}},
        {"IT linear E04", mtIt, 1, {Note(C4), Fx(fxPortaDown, 0x04)}, 2, {{4608, 4608}, {4624, 4624}, {4640, 4640}, {4656, 4656}}},
        // VATM keeps the memory and restores, nothing more.
        {"VATM E02", mtVatm, 0, {Fx(fxPortaDown, 0x02)}, 1, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        // E1y / E2y: first tick only, 4 units per step.
        {"MOD E13", mtMod, 0, {Note(C4), Fx(fxExtended, 0x13)}, 2, {{1700, 1700}, {1700, 1700}, {1700, 1700}, {1700, 1700}}},
        {"XM E23", mtXm, 0, {Note(C4), Fx(fxExtended, 0x23)}, 2, {{1724, 1724}, {1724, 1724}, {1724, 1724}, {1724, 1724}}},
        // Code 32: the whole byte per later tick.
        {"XM X12", mtXm, 0, {Note(C4), Fx(fxExtraFinePorta, 0x12)}, 2, {{1712, 1712}, {1694, 1694}, {1676, 1676}, {1658, 1658}}},
        {"XM X22", mtXm, 0, {Note(C4), Fx(fxExtraFinePorta, 0x22)}, 2, {{1712, 1712}, {1746, 1746}, {1780, 1780}, {1814, 1814}}},
        {"XM X32 does nothing", mtXm, 0, {Note(C4), Fx(fxExtraFinePorta, 0x32)}, 2, {{1712, 1712}, {1712, 1712}, {1712, 1712}, {1712, 1712}}},
        // Tone portamento: target from the row's note, speed × 4, lands exactly.
        {"MOD G40 then G00", mtMod, 0, {Note(C4), Note(C5, fxTonePorta, 0x40), Fx(fxTonePorta, 0x00)}, 2,
         {{1712, 1712}, {1456, 1456}, {1200, 1200}, {944, 944}, {944, 944}, {856, 856}, {856, 856}, {856, 856}}},
        {"XM linear G upward", mtXm, 1, {Note(C5), Note(C4, fxTonePorta, 0xFF)}, 2,
         {{3840, 3840}, {4608, 4608}, {4608, 4608}, {4608, 4608}}},
        // Vibrato: sine, speed 4, depth 8; the next H00 row continues without a restart.
        {"MOD H48 then H00", mtMod, 0, {Note(C4), Fx(fxVibrato, 0x48), Fx(fxVibrato, 0x00)}, 2,
         {{1712, 1712}, {1712, 1712}, {1736, 1712}, {1757, 1712}, {1757, 1712}, {1770, 1712}, {1775, 1712}, {1770, 1712}}},
        // Fine vibrato counts its speed nibble four times: U18 is H48.
        {"S3M U18", mtS3m, 0, {Note(C4), Fx(fxFineVibrato, 0x18)}, 2, {{1712, 1712}, {1712, 1712}, {1736, 1712}, {1757, 1712}}},
        // After any other row the oscillator restarts from position 0.
        {"IT H48, rest, H00", mtIt, 1, {Note(C4), Fx(fxVibrato, 0x48), Fx(fxNone, 0), Fx(fxVibrato, 0x00)}, 4,
         {{4608, 4608}, {4608, 4608}, {4632, 4608}, {4653, 4608}}},
        // VATM does not restart on the first tick but oscillates on the later ones.
        // (No note plays here, so the base is 0 and the lowest modulated period 1.)
        {"VATM H48", mtVatm, 0, {Fx(fxVibrato, 0x48)}, 1, {{0, 0, 0}, {1, 0, 0}, {24, 0, 0}, {45, 0, 0}}},
        // Arpeggio by tick mod 3; linear periods move by 64 per semitone.
        {"XM linear J37", mtXm, 1, {Note(C4), Fx(fxArpeggio, 0x37)}, 2, {{4608, 4608}, {4416, 4608}, {4160, 4608}, {4608, 4608}}},
        {"MOD J0C", mtMod, 0, {Note(C4), Fx(fxArpeggio, 0x0C)}, 2, {{1712, 1712}, {1712, 1712}, {856, 1712}, {1712, 1712}}},
        {"MOD J47", mtMod, 0, {Note(C4), Fx(fxArpeggio, 0x47)}, 2, {{1712, 1712}, {1359, 1712}, {1143, 1712}, {1712, 1712}}},
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type, c.Linear, 1, static_cast<uint16_t>(c.Rows.size() + 1), Speed);
        EXPECT_EQ(Play(song, c.Rows, c.FromRow), c.Expected);
    }
}

// J00 means "no effect" in MOD and XM; in S3M and IT it still runs and, with
// Amiga periods, drops the two low bits of the period on two ticks of three.
TEST(PitchEffects, ArpeggioZeroPerFormat) {
    struct Case {
        uint8_t Type;
        std::vector<int32_t> Periods;
    };
    // The sample is tuned so that C-4 has a period whose two low bits are set.
    const Case cases[] = {
        {mtMod, {1790, 1790, 1790, 1790}},
        {mtXm, {1706, 1706, 1706, 1706}},
        {mtS3m, {1790, 1788, 1788, 1790}},
        {mtIt, {1790, 1788, 1788, 1790}},  // IT Amiga periods are the MOD/S3M ones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Type));
        EffectSong song(c.Type, 0, 1, 3, Speed);
        song.AddSample(1, 8000, 0, 8);
        std::vector<int32_t> periods;
        for (const TickState& t : Play(song, {Note(C4), Fx(fxArpeggio, 0x00)}, 2)) periods.push_back(t.Period);
        EXPECT_EQ(periods, c.Periods);
    }
}

// Very high notes: a modulation below period 1 plays period 1 for the tick
// instead of ending the voice for good.
TEST(PitchEffects, ModulationBelowPeriodOneKeepsTheVoice) {
    EffectSong song(mtXm, 1, 1, 3, Speed);
    const auto ticks = Play(song, {Note(120), Fx(fxArpeggio, 0xFF)}, 2);
    const std::vector<TickState> expected = {{832, 832}, {1, 832}, {1, 832}, {832, 832}};
    EXPECT_EQ(ticks, expected);
}

TEST(PitchEffects, ModFinePortaUpBottomsOutAtOne) {
    struct Case {
        int32_t Start;
        uint8_t Param;
        int32_t Result;
    };
    const Case cases[] = {{20, 0x1F, 1}, {4, 0x10, 1}, {5, 0x11, 1}, {100, 0x12, 92}};
    for (const Case& c : cases) {
        EffectSong song(mtMod);
        song.Start();
        song.p.Channels[0].Active = 1;
        song.State().BasePeriod[0] = static_cast<uint16_t>(c.Start);
        song.State().TickCounter = 0;
        DispatchEffect(song.p, 0, fxExtended, c.Param);
        EXPECT_EQ(song.Ch().Period, c.Result) << c.Start << " " << int(c.Param);
        EXPECT_EQ(song.BasePeriod(), c.Result);
    }
}

// E, F and code 32 share one memory; H and U share all vibrato memories.
TEST(PitchEffects, SharedMemories) {
    {
        SCOPED_TRACE("code 32 leaves its byte for E");
        EffectSong song(mtXm, 0, 1, 4, Speed);
        const auto ticks = Play(song, {Note(C4), Fx(fxExtraFinePorta, 0x12), Fx(fxPortaDown, 0x00)}, 3);
        EXPECT_EQ(song.State().PortaMemory[0], 0x12);
        // Row 2 left 1712 - 3 × 18 = 1658; E00 now slides by 4 × 0x12.
        const std::vector<TickState> expected = {{1658, 1658}, {1730, 1730}, {1802, 1802}, {1874, 1874}};
        EXPECT_EQ(ticks, expected);
    }
    {
        SCOPED_TRACE("U stores the fourfold speed that a later H without speed uses");
        EffectSong song(mtIt, 1, 1, 4, Speed);
        Play(song, {Note(C4), Fx(fxFineVibrato, 0x28), Fx(fxVibrato, 0x04)}, 3);
        EXPECT_EQ(song.State().VibratoSpeed[0], 8);
        EXPECT_EQ(song.State().VibratoDepth[0], 4);
        EXPECT_EQ(song.State().VibratoParam[0], 0x04);
        // One oscillator: the H row carries on from the U row, 8 steps a tick.
        EXPECT_EQ(song.State().VibratoPos[0] + 32 * song.State().VibratoHalf[0], 6 * 8);
    }
    {
        SCOPED_TRACE("K runs the vibrato from memory");
        EffectSong song(mtMod, 0, 1, 4, Speed);
        const auto ticks = Play(song, {Note(C4), Fx(fxVibrato, 0x48), Fx(fxVibratoVolSlide, 0x00)}, 3);
        // The vibrato continues; the volume-slide half restores on the first tick.
        const std::vector<TickState> expected = {{1712, 1712}, {1770, 1712}, {1775, 1712}, {1770, 1712}};
        EXPECT_EQ(ticks, expected);
    }
}

// Waveforms: ramp and square in both half-waves, and the no-restart bit.
TEST(PitchEffects, VibratoWaveforms) {
    struct Case {
        const char* Name;
        uint8_t Wave;  // S3y argument
        uint8_t Param;
        std::vector<int32_t> Offsets;  // per tick of the vibrato row, from the base
    };
    const Case cases[] = {
        // Fine vibrato at speed 16: positions 0, 16, then 0 of the second half.
        {"ramp", 1, 0x48, {0, 62, 30, 62 - 128}},
        {"square", 2, 0x48, {0, 64, 64, -64}},
        {"sine", 0, 0x48, {0, 0, 63, 0}},
        // Speed 24: positions 0, 24, then 16 of the second half, its deepest point.
        {"sine below the base", 0, 0x68, {0, 0, 45, -63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(mtIt, 1, 1, 4, Speed);
        const auto ticks = Play(song, {Note(C4, fxSpecial, static_cast<uint8_t>(0x30 | c.Wave)), Fx(fxFineVibrato, c.Param)}, 2);
        std::vector<int32_t> offsets;
        for (const TickState& t : ticks) offsets.push_back(t.Period - t.Base);
        EXPECT_EQ(offsets, c.Offsets);
    }
}

TEST(PitchEffects, NoRestartBitKeepsThePosition) {
    EffectSong song(mtMod, 0, 1, 5, Speed);
    // Waveform sine with bit 2: the third row's vibrato carries on where the first stopped.
    Play(song, {Note(C4, fxExtended, 0x44), Fx(fxVibrato, 0x48), Fx(fxNone, 0), Fx(fxVibrato, 0x00)}, 4);
    EXPECT_EQ(song.State().VibratoPos[0], 24);
    EXPECT_EQ(song.State().VibratoHalf[0], 0);
}

// Fine vibrato steps up to 60 positions: the position stays inside the
// tables, and every whole half-wave passed flips the half.
TEST(PitchEffects, FastFineVibratoStaysInsideTheTables) {
    EffectSong song(mtS3m, 0, 1, 3, 32);
    song.Cell(1, 0, Note(C4)).Cell(2, 0, Fx(fxFineVibrato, 0xFF));
    song.PlayThroughRow(1);
    song.Tick();  // first tick of the vibrato row
    uint32_t phase = 0;
    for (int t = 1; t < 32; ++t) {
        song.Tick();
        phase += 60;
        const TPlayState& s = song.State();
        ASSERT_LE(s.VibratoPos[0], 31);
        EXPECT_EQ(s.VibratoPos[0], phase % 32);
        EXPECT_EQ(s.VibratoHalf[0], (phase / 32) % 2);
        const int32_t offset = song.Ch().Period - song.BasePeriod();
        EXPECT_LE(offset, 119);
        EXPECT_GE(offset, -119);
    }
}

// The random shape draws once per later tick from the player's generator and
// stays within the depth's range like the other shapes.
TEST(PitchEffects, RandomVibratoDrawsFromTheSharedGenerator) {
    EffectSong song(mtXm, 1, 1, 3, Speed);
    TRandom mirror;
    const auto ticks = Play(song, {Note(C4, fxExtended, 0x43), Fx(fxVibrato, 0x1F)}, 2);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].Period, 4608);
    for (size_t t = 1; t < ticks.size(); ++t) {
        const auto draw = static_cast<int32_t>(mirror.RandomBelow(256));
        EXPECT_EQ(ticks[t].Period, 4608 + ((15 * (draw - 128)) >> 4)) << t;
    }
    EXPECT_EQ(song.Random().SeedValue(), mirror.SeedValue());
}

// A vibrato row after a volume-column vibrato continues in XM only.
TEST(PitchEffects, XmVolumeColumnVibratoLetsTheNextRowContinue) {
    for (const uint8_t type : {mtXm, mtIt}) {
        SCOPED_TRACE(int(type));
        EffectSong song(type, 1, 1, 4, Speed);
        const uint8_t volumeVibrato = type == mtXm ? 0xB8 : 219 + 8;
        Play(song, {Note(C4, fxVibrato, 0x40), Fx(fxSetSpeed, 0x00, volumeVibrato), Fx(fxVibrato, 0x00)}, 3);
        // XM: one run over the three rows, 3 steps of 4 a row; IT restarts on row 3.
        const uint8_t pos = song.State().VibratoPos[0];
        const uint8_t half = song.State().VibratoHalf[0];
        if (type == mtXm) {
            EXPECT_EQ(pos + 32 * half, (9 * 4) % 64);
        } else {
            EXPECT_EQ(pos + 32 * half, 3 * 4);
        }
    }
}

TEST(PitchEffects, TonePortaTargets) {
    struct Case {
        const char* Name;
        uint8_t Type;
        uint8_t Linear;
        uint16_t Note;
        uint16_t Target;
    };
    const Case cases[] = {
        {"S3M C-4", mtS3m, 0, C4, 1712},
        {"MOD C-5", mtMod, 0, C5, 856},
        {"XM linear C-4", mtXm, 1, C4, 4608},
        {"XM Amiga C-4", mtXm, 0, C4, 1712},
        {"IT linear C#4", mtIt, 1, CSharp4, 4544},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EffectSong song(c.Type, c.Linear, 1, 3, Speed);
        Play(song, {Note(C5 + 12), Fx(fxTonePorta, 0x01)}, 2);
        song.State().TickCounter = 0;
        song.Cell(2, 0, Note(c.Note, fxTonePorta, 0x01));
        song.State().CurrentRow = 2;
        DispatchEffect(song.p, 0, fxTonePorta, 0x01);
        EXPECT_EQ(song.State().PortaTarget[0], c.Target);
        EXPECT_EQ(song.State().PortaSpeed[0], 4);
    }
}

// G keeps target and speed across rows without a note; note-off and
// note-cut are no notes for it either; VATM takes no target.
TEST(PitchEffects, TonePortaKeepsTargetWithoutANote) {
    for (const uint16_t note : {NoteNone, NoteOff, NoteCut}) {
        EffectSong song(mtMod, 0, 1, 4, Speed);
        song.Cell(1, 0, Note(C4)).Cell(2, 0, Note(C5, fxTonePorta, 0x08)).Cell(3, 0, EffectCell{note, 0, fxTonePorta, 0});
        song.PlayThroughRow(2);
        song.Tick();
        EXPECT_EQ(song.State().PortaTarget[0], 856) << note;
        EXPECT_EQ(song.State().PortaSpeed[0], 32);
    }
    EffectSong vatm(mtVatm, 0, 1, 2, Speed);
    vatm.State().PortaTarget[0] = 1234;
    vatm.Cell(1, 0, Note(C4, fxTonePorta, 0x08));
    vatm.Tick();
    EXPECT_EQ(vatm.State().PortaTarget[0], 1234);
}

TEST(PitchEffects, TonePortaDownwardNeverBelowOne) {
    EffectSong song(mtMod);
    song.Start();
    TChannel& ch = song.Ch();
    ch.Active = 1;
    ch.Period = 100;
    song.State().PortaTarget[0] = 0;
    song.State().PortaSpeed[0] = 1020;
    song.State().TickCounter = 1;
    TonePorta(song.p, 0, 0);
    EXPECT_EQ(ch.Period, 1);
    EXPECT_EQ(song.BasePeriod(), 1);
}

// With glissando the period moves in whole semitones of its own value, and a
// target less than a semitone away is never reached.
TEST(PitchEffects, Glissando) {
    {
        EffectSong song(mtMod, 0, 1, 3, 7);
        song.Cell(1, 0, Note(C4, fxExtended, 0x31)).Cell(2, 0, Note(C5, fxTonePorta, 0x20));
        song.PlayThroughRow(1);
        std::vector<int32_t> periods;
        for (int t = 0; t < 7; ++t) {
            song.Tick();
            periods.push_back(song.Ch().Period);
        }
        const std::vector<int32_t> expected = {1712, 1616, 1525, 1439, 1358, 1282, 1210};
        EXPECT_EQ(periods, expected);
        EXPECT_EQ(song.State().GlidePeriod[0], 944);
    }
    {
        EffectSong song(mtMod, 0, 1, 3, Speed);
        const auto ticks = Play(song, {Note(C4, fxExtended, 0x31), Note(CSharp4, fxTonePorta, 0x20)}, 2);
        for (const TickState& t : ticks) EXPECT_EQ(t.Period, 1712);
        EXPECT_EQ(song.State().GlidePeriod[0], 1616);
    }
}

// Finetune retunes the sample in its format's unit; the next note plays it.
TEST(PitchEffects, SetFinetunePerFormat) {
    struct Case {
        uint8_t Type;
        uint8_t Effect;
        uint8_t Param;
        uint32_t C5Speed;
        int8_t Finetune;
    };
    const Case cases[] = {
        {mtMod, fxExtended, 0x58, 7895, -8}, {mtMod, fxExtended, 0x50, 8363, 0}, {mtMod, fxExtended, 0x57, 8757, 7},
        {mtMod, fxExtended, 0x5F, 8280, -1}, {mtS3m, fxSpecial, 0x20, 7895, 0},  {mtS3m, fxSpecial, 0x28, 8363, 0},
        {mtS3m, fxSpecial, 0x2F, 8757, 0},   {mtXm, fxExtended, 0x58, 8363, 0},  {mtXm, fxExtended, 0x50, 8363, -128},
        {mtXm, fxExtended, 0x5F, 8363, 112}, {mtVatm, fxSpecial, 0x20, 8363, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Type) << " " << std::hex << int(c.Param));
        EffectSong song(c.Type, 0, 1, 3, Speed);
        Play(song, {Note(C4, c.Effect, c.Param)}, 1);
        const TSample& s = song.p.Song.SampleTable[1];
        EXPECT_EQ(s.C5Speed, c.C5Speed);
        EXPECT_EQ(s.Finetune, c.Finetune);
    }
    {
        SCOPED_TRACE("IT keeps its linear tuning in step with the rate");
        EffectSong song(mtIt, 1, 1, 3, Speed);
        Play(song, {Note(C4, fxSpecial, 0x20)}, 1);
        TSample expected;
        expected.C5Speed = 7895;
        C5SpeedToTuning(expected);
        EXPECT_EQ(song.p.Song.SampleTable[1].C5Speed, 7895u);
        EXPECT_EQ(song.p.Song.SampleTable[1].RelativeNote, expected.RelativeNote);
        EXPECT_EQ(song.p.Song.SampleTable[1].Finetune, expected.Finetune);
    }
    {
        SCOPED_TRACE("a later note plays the new tuning");
        EffectSong song(mtMod, 0, 1, 3, Speed);
        Play(song, {Note(C4, fxExtended, 0x5F), Note(C4)}, 2);
        EXPECT_EQ(song.Ch().Period, 1729);
    }
}

TEST(PitchEffects, OptionCommandsSetTheirState) {
    EffectSong song(mtIt, 1, 1, 3, Speed);
    Play(song, {Note(C4, fxSpecial, 0x37), Fx(fxSpecial, 0x1F)}, 1);
    EXPECT_EQ(song.State().VibratoWave[0], 7);
    EXPECT_EQ(song.State().Glissando[0], 15);
}

// Nothing but the flow effects acts while the song is not ready.
TEST(PitchEffects, NothingWhileTheSongIsNotReady) {
    using THandler = void (*)(Player&, uint8_t, uint8_t);
    const THandler handlers[] = {PortaDown,       PortaUp,          FinePortaUp, FinePortaDown,    ExtraFinePortaUp,
                                 ExtraFinePortaDown, TonePorta,     Vibrato,     FineVibrato,      Arpeggio,
                                 GlissandoControl, SetFinetune,     VibratoWaveform};
    for (int tick = 0; tick < 2; ++tick) {
        for (THandler h : handlers) {
            EffectSong song(mtS3m);
            song.Start();
            song.p.SongReady = false;
            TChannel& ch = song.Ch();
            ch.Active = 1;
            ch.Period = 1000;
            song.State().TickCounter = static_cast<uint8_t>(tick);
            h(song.p, 0, 0xE7);
            EXPECT_EQ(ch.Period, 1000);
            EXPECT_EQ(song.State().PortaMemory[0], 0);
            EXPECT_EQ(song.State().VibratoParam[0], 0);
            EXPECT_EQ(song.State().VibratoWave[0], 0);
            EXPECT_EQ(song.State().Glissando[0], 0);
            EXPECT_EQ(song.p.Song.SampleTable[1].C5Speed, 8363u);
        }
    }
}

// A slide that runs a low note further down holds the lowest pitch the base
// can store instead of wrapping round to a high one.
TEST(PitchEffects, LongSlideDownDoesNotWrapTheBase) {
    EffectSong song(mtMod, 0, 1, 4, 255);
    song.Cell(1, 0, Note(1)).Cell(2, 0, Fx(fxPortaDown, 0xFF)).Cell(3, 0, Fx(fxNone, 0));
    song.PlayThroughRow(2);
    EXPECT_GT(song.Ch().Period, 0xFFFF);
    EXPECT_EQ(song.BasePeriod(), 0xFFFF);
    song.Tick();  // the next row restores the base
    EXPECT_EQ(song.Ch().Period, 0xFFFF);
}

}  // namespace
}  // namespace zq::pitch_effects_test
