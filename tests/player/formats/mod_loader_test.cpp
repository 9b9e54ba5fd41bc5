// The MOD loader: channel tags, the 15-sample form, panning, periods to notes,
// sample headers and data, effect conversion, damaged files and real modules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "tests/support/mod_writer.h"
#include "tests/support/module_bytes.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

using test::ModCell;
using test::ModSampleSpec;
using test::ModWriter;

// Fixture for tests that build module bytes with ModWriter, load them into P and look at the song
// and play state that result. References from the accessors belong to the current player, so they
// must be fetched again after P is replaced. Tests that load several files make a new player for
// each, so nothing left by an earlier load can satisfy a check.
class ModLoader : public ::testing::Test {
protected:
    // Declared before P, because members are initialised in declaration order and P is built from
    // it.
    TRandom Random;
    std::unique_ptr<Player> P = std::make_unique<Player>(Random);

    bool Load(const std::vector<uint8_t>& bytes) { return test::LoadBytes(*P, bytes); }
    TSong& Song() { return P->Song; }
    TPlayState& Globals() { return P->PlayState; }
    TSample& Sample(int k) { return Song().SampleTable[static_cast<size_t>(k)]; }
    // Pattern and channel count from 0. Rows count from 1 in ModWriter::SetCell but from 0 in the
    // track's columns, so row 64 is read at index 63.
    TTrack& Track(int pattern, int channel) {
        auto& t = Song().PatternTable[static_cast<size_t>(pattern)][static_cast<size_t>(channel)];
        EXPECT_NE(t, nullptr) << "pattern " << pattern << " channel " << channel;
        return *t;
    }
    // Loads a file whose pattern 0 holds one cell at row 1, channel 0.
    TTrack& LoadOneCell(const ModCell& cell, const std::string& tag = "M.K.") {
        ModWriter w;
        w.Tag = tag;
        // Row 1 here is index 0 in the returned track's columns.
        w.SetCell(0, 1, 0, cell);
        EXPECT_TRUE(Load(w.Build()));
        return Track(0, 0);
    }
};

TEST_F(ModLoader, EveryChannelTagSetsTheChannelCountAndTheRowLayout) {
    const std::vector<std::pair<std::string, int>> tags = {
        {"FLT4", 4},  {"FLT8", 8},  {"M.K.", 4},  {"M!K!", 4},  {"4CHN", 4},  {"6CHN", 6},  {"8CHN", 8},
        {"10CH", 10}, {"12CH", 12}, {"14CH", 14}, {"16CH", 16}, {"18CH", 18}, {"20CH", 20}, {"22CH", 22},
        {"24CH", 24}, {"26CH", 26}, {"28CH", 28}, {"30CH", 30}, {"32CH", 32},
    };
    for (const auto& [tag, channels] : tags) {
        SCOPED_TRACE(tag);
        // A fresh player, so that the channel count and tracks of the previous tag cannot hide a
        // failure.
        P = std::make_unique<Player>(Random);
        ModWriter w;
        w.Tag = tag;
        w.Channels = channels;
        // The last cell of the pattern and the sample data after it only line
        // up if rows are read as channels × 4 bytes (FLT8 included).
        w.SetCell(0, 64, channels - 1, ModCell{31, 428, 0xC, 0x20});
        w.SetCell(0, 2, 1, ModCell{2, 856, 0, 0});
        ModSampleSpec last;
        last.LengthWords = 2;
        last.Data = {0x11, 0x22, 0x33, 0x44};
        // Index 30 is sample 31, the last one in the file, so its data are found only if all
        // pattern bytes before them were counted correctly.
        w.Samples.resize(31);
        w.Samples[30] = last;
        ASSERT_TRUE(Load(w.Build()));
        EXPECT_EQ(Globals().ChannelCount, channels);
        // 31 samples plus slot 0, which no sample of the file uses.
        EXPECT_EQ(Globals().SampleCount, 32);
        // Period 428 becomes note 61; the cell was written at row 64.
        EXPECT_EQ(Track(0, channels - 1).NoteColumn[63], 61);
        EXPECT_EQ(Track(0, channels - 1).InstrumentColumn[63], 31);
        EXPECT_EQ(Track(0, channels - 1).EffectColumn[63], fxSetVolume);
        EXPECT_EQ(Track(0, 1).NoteColumn[1], 49);
        // The slot just after the last channel must be empty, even with 32 channels, so a surplus
        // track would show.
        EXPECT_EQ(Song().PatternTable[0][static_cast<size_t>(channels)], nullptr);
        ASSERT_EQ(Sample(31).Length, 4u);
        // 0x44 + 128 is 0xC4, so the frame is 0xC400.
        EXPECT_EQ(Sample(31).SampleData[3], (0x44 + 128) << 8);
    }
}

TEST_F(ModLoader, UntaggedFileHas15SamplesAnd4ChannelsWithTheSongLengthAt470) {
    ModWriter w;
    // An empty tag makes the writer use the old form with 15 sample headers.
    w.Tag = "";
    w.Title = "old";
    w.SongLength = 3;
    w.Orders[0] = 0;
    w.Orders[1] = 1;
    w.Orders[2] = 0;
    w.SetCell(1, 1, 3, ModCell{17, 428, 0, 0});  // 17 masks to 1 with 15 samples
    ModSampleSpec s;
    s.LengthWords = 1;
    s.Data = {0x7F, 0x80};
    w.Samples.resize(15);
    w.Samples[14] = s;
    const auto bytes = w.Build();
    // A 20-byte title and 15 headers of 30 bytes put the song length at 470. With 31 headers it
    // lies at 950. This checks the writer before the loader is judged by its output.
    ASSERT_EQ(bytes[470], 3);
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(Globals().ChannelCount, 4);
    EXPECT_EQ(Globals().SampleCount, 16);
    EXPECT_EQ(Globals().OrderCount, 3);
    EXPECT_EQ(Song().SongTitle, "old");
    EXPECT_EQ(Track(1, 3).InstrumentColumn[0], 1);
    EXPECT_EQ(Track(1, 3).NoteColumn[0], 61);
    // Instruments follow the 15 samples one to one, so slot 15 is the last in use.
    EXPECT_TRUE(Song().InstrumentTable[15].Present);
    EXPECT_FALSE(Song().InstrumentTable[16].Present);
    ASSERT_EQ(Sample(15).Length, 2u);
    // 0x7F + 128 is 0xFF, the highest frame; 0x80 + 128 wraps to 0, the lowest.
    EXPECT_EQ(Sample(15).SampleData[0], 0xFF00);
    EXPECT_EQ(Sample(15).SampleData[1], 0x0000);
}

TEST_F(ModLoader, ChannelsPanLeftRightRightLeft) {
    ModWriter w;
    w.Tag = "8CHN";
    w.Channels = 8;
    ASSERT_TRUE(Load(w.Build()));
    // The group of four repeats, which a file with only four channels could not show.
    const int expected[8] = {-128, 128, 128, -128, -128, 128, 128, -128};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(P->Channels[static_cast<size_t>(i)].DefaultPanning, expected[i]) << i;
}

TEST_F(ModLoader, PeriodsBecomeNotes) {
    struct Case {
        uint16_t Period;
        uint16_t Note;
    };
    const Case cases[] = {
        {856, 49},   {428, 61},  {1712, 37},  {1713, 37},  // above the first entry
        {1711, 38},  {500, 59},  {481, 59},   {480, 59},   {479, 60}, {60, 95},
        {59, 0},     {54, 0},    {1, 0},      {0, 0},      // below 60: no note; 1 clamps to 54
        {1814, 37},  {4095, 37},                             // clamped to 1814
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Period);
        P = std::make_unique<Player>(Random);
        // The reference lasts until the next pass replaces P.
        const TTrack& t = LoadOneCell(ModCell{1, c.Period, 0, 0});
        // A period between two table entries takes the higher note: 500 and 481 give 59 like 480
        // itself, while 479 already gives 60.
        EXPECT_EQ(t.NoteColumn[0], c.Note);
        EXPECT_EQ(t.RawNoteColumn[0], c.Note);
        // A MOD cell has no volume field of its own; volume comes only through effects.
        EXPECT_EQ(t.VolumeColumn[0], 0);
    }
}

TEST_F(ModLoader, SampleNumberIsMaskedToTheSampleCount) {
    // With 31 samples the number is masked by 31: 33 & 31 is 1.
    EXPECT_EQ(LoadOneCell(ModCell{33, 0, 0, 0}).InstrumentColumn[0], 1);
    P = std::make_unique<Player>(Random);
    EXPECT_EQ(LoadOneCell(ModCell{31, 0, 0, 0}).InstrumentColumn[0], 31);
    P = std::make_unique<Player>(Random);
    // 0xF0 is 240, and 240 & 31 is 16.
    EXPECT_EQ(LoadOneCell(ModCell{0xF0, 0, 0, 0}).InstrumentColumn[0], 16);
}

TEST_F(ModLoader, EffectsConvertToInternalCodes) {
    // Indexed by the effect number in the file, 0 to 15.
    const TEffectCode expected[16] = {fxArpeggio,     fxPortaUp,      fxPortaDown,       fxTonePorta,
                                      fxVibrato,      fxTonePortaVolSlide, fxVibratoVolSlide, fxTremolo,
                                      fxSetPanning,   fxSampleOffset, fxVolumeSlide,     fxPositionJump,
                                      fxSetVolume,    fxPatternBreak, fxExtended,        fxSetSpeed};
    ModWriter w;
    // Effect e goes to row e + 1 and so to column index e. All share a nonzero parameter, because
    // effect 0 with parameter 0 counts as no effect.
    for (int e = 0; e < 16; ++e) w.SetCell(0, e + 1, 0, ModCell{0, 0, static_cast<uint8_t>(e), 0x35});
    w.SetCell(0, 17, 0, ModCell{0, 0, 0, 0});     // arpeggio without parameter: nothing
    w.SetCell(0, 18, 0, ModCell{0, 0, 0xF, 0});   // other effects keep a zero parameter
    ASSERT_TRUE(Load(w.Build()));
    const TTrack& t = Track(0, 0);
    for (int e = 0; e < 16; ++e) {
        EXPECT_EQ(t.EffectColumn[static_cast<size_t>(e)], expected[e]) << e;
        EXPECT_EQ(t.ParamColumn[static_cast<size_t>(e)], 0x35) << e;
    }
    // Index 16 is row 17, the arpeggio with parameter 0. Index 17 holds the set-speed effect,
    // which must survive with its zero parameter.
    EXPECT_EQ(t.EffectColumn[16], fxNone);
    EXPECT_EQ(t.EffectColumn[17], fxSetSpeed);
    EXPECT_EQ(t.ParamColumn[17], 0);
}

TEST_F(ModLoader, FinetuneGivesTheSignedValueAndC5Speed) {
    struct Case {
        uint8_t Byte;
        int8_t Finetune;
        uint32_t C5Speed;
    };
    const Case cases[] = {
        {0, 0, 8363},   {1, 1, 8413},   {7, 7, 8757},    {8, -8, 7895}, {9, -7, 7941}, {15, -1, 8280},
        // Stray high bits are not part of the finetune and must not reach past the table.
        {0x10, 0, 8363}, {0xF8, -8, 7895}, {0x87, 7, 8757},
    };
    ModWriter w;
    // Case i becomes sample i + 1, since the song's samples are numbered from 1.
    for (const Case& c : cases) {
        ModSampleSpec s;
        s.LengthWords = 2;
        s.Finetune = c.Byte;
        w.Samples.push_back(s);
    }
    ASSERT_TRUE(Load(w.Build()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(static_cast<int>(cases[i].Byte));
        // The low four bits are read as a signed number: 7 stays 7, 8 becomes -8 and 15 becomes
        // -1. 0xF8 has the same low bits as 8 and so gives the same result.
        EXPECT_EQ(Sample(static_cast<int>(i) + 1).Finetune, cases[i].Finetune);
        EXPECT_EQ(Sample(static_cast<int>(i) + 1).C5Speed, cases[i].C5Speed);
    }
}

TEST_F(ModLoader, LoopRules) {
    struct Case {
        uint16_t LengthWords, LoopStartWords, LoopLengthWords;
        uint8_t LoopType;
        uint32_t LoopStart, LoopEnd;
    };
    // The first three numbers are in words, as in the file; the expected loop bounds are in
    // frames, two to a word. A loop of 100 words from word 10 would run from 20 to 220 and is cut
    // to 100.
    const Case cases[] = {
        {50, 0, 1, LoopNone, 0, 100},      // one-word loop at the start: no loop
        {50, 0, 0, LoopNone, 0, 100},
        {50, 2, 1, LoopForward, 4, 6},     // one-word loop elsewhere loops
        {50, 0, 2, LoopForward, 0, 4},
        {50, 10, 100, LoopForward, 20, 100},  // end lowered to the length
        {50, 60, 4, LoopNone, 100, 100},      // starts after the end: switched off
        {50, 50, 1, LoopNone, 100, 100},
        {0, 2, 4, LoopNone, 0, 0},            // empty sample
    };
    ModWriter w;
    for (const Case& c : cases) {
        ModSampleSpec s;
        s.LengthWords = c.LengthWords;
        s.LoopStartWords = c.LoopStartWords;
        s.LoopLengthWords = c.LoopLengthWords;
        s.Volume = 33;
        w.Samples.push_back(s);
    }
    ASSERT_TRUE(Load(w.Build()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const TSample& s = Sample(static_cast<int>(i) + 1);
        EXPECT_EQ(s.Length, cases[i].LengthWords * 2u);
        EXPECT_EQ(s.LoopType, cases[i].LoopType);
        // Checked even without a loop: the end then rests at the sample's length, so both bounds
        // stay inside the data.
        EXPECT_EQ(s.LoopEnd, cases[i].LoopEnd);
        // Without a loop the start matters only in that it may not pass the end, which is checked
        // below for all cases.
        if (s.LoopType != LoopNone) {
            EXPECT_EQ(s.LoopStart, cases[i].LoopStart);
        }
        EXPECT_LE(s.LoopStart, s.LoopEnd);
        // The volume byte only counts for a sample with data.
        EXPECT_EQ(s.DefaultVolume, cases[i].LengthWords ? 33 : 64);
        // MOD headers have no such field, so the value is 64 whatever the sample's volume byte
        // says.
        EXPECT_EQ(s.SampleGlobalVolume, 64);
    }
}

TEST_F(ModLoader, SampleHeadersFillSampleAndInstrument) {
    ModWriter w;
    ModSampleSpec s;
    // The length is given because a plain literal would end at the zero: 4 + 1 + 4 is 9 bytes.
    s.Name = std::string("bass\0drum", 9);
    s.LengthWords = 1;
    w.Samples = {s};
    w.Title = std::string("my\0song", 7);
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(Song().SongTitle, "my");  // the bytes after the zero are never shown
    std::string paddedName("bass\0drum", 9);
    paddedName.resize(22, '\0');  // the name field's full width, zeros kept
    EXPECT_EQ(Sample(1).SampleName, paddedName);
    EXPECT_EQ(Sample(1).IsDelta, 1);
    // Describes the data in the file. In memory the frames are 16 bits wide all the same, as the
    // widening tests show.
    EXPECT_EQ(Sample(1).Is16Bit, 0);
    // Only sample 1 was given a header with data, yet instrument 31 must be set up as well.
    // Indices 0 and 240 are sampled from the note tables, which send each note checked to the
    // sample with the instrument's own number.
    for (int k : {1, 31}) {
        const TInstrument& ins = Song().InstrumentTable[static_cast<size_t>(k)];
        EXPECT_TRUE(ins.Present);
        EXPECT_EQ(ins.NoteMap[0], 255);
        EXPECT_EQ(ins.NoteMap[240], 255);
        EXPECT_EQ(ins.SampleMap[0], k);
        EXPECT_EQ(ins.SampleMap[240], k);
        EXPECT_EQ(ins.NewNoteAction, 0);
        EXPECT_EQ(ins.FilterCutoff, 255);
    }
    EXPECT_FALSE(Song().InstrumentTable[32].Present);
    for (size_t k = 32; k < Song().InstrumentTable.size(); ++k)
        EXPECT_FALSE(Song().InstrumentTable.HasRecord(k)) << "slot " << k << " was never the song's";
}

TEST_F(ModLoader, SignedBytesWidenToFrames) {
    ModWriter w;
    ModSampleSpec s;
    s.LengthWords = 3;
    s.Data = {0x00, 0x7F, 0x80, 0xFF, 0x01, 0x40};
    w.Samples = {s};
    ASSERT_TRUE(Load(w.Build()));
    // Each signed byte gets 128 added, modulo 256, and moves to the high byte of an unsigned
    // frame. Silence, 0x00, thus becomes 0x8000, and 0xFF, which is -1, becomes 0x7F00.
    const uint16_t expected[] = {0x8000, 0xFF00, 0x0000, 0x7F00, 0x8100, 0xC000};
    ASSERT_EQ(Sample(1).Length, 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_EQ(Sample(1).SampleData[j], expected[j]) << j;
}

TEST_F(ModLoader, SampleLongerThan64KBIsConvertedOverItsWholeLength) {
    ModWriter w;
    ModSampleSpec s;
    // 40000 words are 80000 bytes, more than a 16-bit byte count can hold.
    s.LengthWords = 40000;
    // i * 7 alone repeats every 256 bytes, so i >> 9 is added to tell distant parts apart. A frame
    // taken from 65536 bytes away would be off by 128.
    for (int i = 0; i < 80000; ++i) s.Data.push_back(static_cast<uint8_t>(i * 7 + (i >> 9)));
    // A short sample after the long one shows that the reader stands at the right byte once the
    // long one is done.
    ModSampleSpec after;
    after.LengthWords = 1;
    after.Data = {0x12, 0x34};
    w.Samples = {s, after};
    ASSERT_TRUE(Load(w.Build()));
    ASSERT_EQ(Sample(1).Length, 80000u);
    for (uint32_t j = 0; j < 80000; ++j)
        ASSERT_EQ(Sample(1).SampleData[j], ((s.Data[j] + 128) & 0xFF) << 8) << j;
    EXPECT_EQ(Sample(2).SampleData[1], (0x34 + 128) << 8);
}

TEST_F(ModLoader, PatternCountComesFromAllOrderBytes) {
    ModWriter w;
    w.SongLength = 1;
    w.Orders[0] = 0;
    w.Orders[127] = 3;  // beyond the song length, still counted
    // The last cell of the last pattern, so that all four patterns must be read in full to reach
    // it.
    w.SetCell(3, 64, 3, ModCell{5, 214, 0, 0});
    ModSampleSpec s;
    s.LengthWords = 1;
    s.Data = {0x01, 0x02};
    // Sample data follow the patterns. Counting only pattern 0 would take pattern bytes for sample
    // data, and the last check below would fail.
    w.Samples = {s};
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(Globals().OrderCount, 1);
    EXPECT_EQ(Song().OrderList[127], 3);
    for (int p = 0; p <= 3; ++p) EXPECT_TRUE(Song().PatternPresent(p)) << p;
    EXPECT_FALSE(Song().PatternPresent(4));
    EXPECT_EQ(Song().PatternRows[3], 64);
    // Period 214 is half of 428, one octave above note 61, hence 73.
    EXPECT_EQ(Track(3, 3).NoteColumn[63], 73);
    EXPECT_EQ(Sample(1).SampleData[1], 0x8200);
}

TEST_F(ModLoader, SongLengthIsKeptWithinTheStoredOrders) {
    struct Case {
        uint8_t Stated;
        uint8_t OrderCount;
    };
    // Only 128 positions are stored; nothing beyond them belongs to this song.
    const Case cases[] = {{1, 1}, {128, 128}, {129, 128}, {255, 128}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Stated));
        P = std::make_unique<Player>(Random);
        ModWriter w;
        w.SongLength = c.Stated;
        ASSERT_TRUE(Load(w.Build()));
        // Stated lengths above 128 are lowered to 128, and 0 is raised to 1, so there is at least
        // one position to play.
        EXPECT_EQ(Globals().OrderCount, c.OrderCount);
    }
}

TEST_F(ModLoader, DamagedFilesLoadWithoutReadingPastTheData) {
    ModWriter w;
    // Naming pattern 1 makes the song need two patterns, 0 and 1, before the sample data begin.
    w.Orders[0] = 1;
    ModSampleSpec s;
    s.LengthWords = 500;
    // In bytes the loop runs from 800 to 1000. A cut after 850 bytes therefore falls inside it,
    // and one after 300 falls before it.
    s.LoopStartWords = 400;
    s.LoopLengthWords = 100;
    s.Data.assign(1000, 0x10);
    w.Samples = {s};
    const auto full = w.Build();

    struct Case {
        size_t Size;
        uint32_t Length;
    };
    const size_t data = w.SampleDataOffset();
    const Case cases[] = {
        {data + 1000, 1000},  // intact
        {data + 850, 850},    // the sample stops inside its loop
        {data + 300, 300},    // the sample stops before its loop
        {data, 0},            // no sample data at all
        {data - 700, 0},      // patterns cut short: the tag's promise broken
        {1084, 0},            // the tag and nothing after it
        {1083, 0},            // no tag: an old 15-sample file as far as it goes
        {600, 0},             // within the order list
        {100, 0},             // within the sample headers
        {0, 0},               // empty stream
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        P = std::make_unique<Player>(Random);
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(c.Size));
        // A tagged file must hold the patterns it plays; untagged data make
        // whatever song they can.
        const bool tagged = c.Size >= w.PatternOffset();
        const bool loaded = Load(cut);
        // Refusal needs both a tag and missing pattern bytes. At 1084 bytes the tag is there but
        // no patterns are, so the load fails; at 1083 the tag is incomplete and the file loads as
        // the old form.
        EXPECT_EQ(loaded, !tagged || c.Size >= data);
        const TSample& smp = Sample(1);
        if (c.Size >= data) {
            EXPECT_EQ(smp.Length, c.Length);
            EXPECT_LE(smp.LoopEnd, smp.Length);
            EXPECT_LE(smp.LoopStart, smp.LoopEnd);
            // The buffer must have room for at least one frame past the last.
            EXPECT_LE(smp.Length + 1, smp.Capacity);
            // With 850 bytes left the loop survives as 800 to 850. With 300 its start lies beyond
            // the data, so it is switched off.
            if (c.Length > 800) {
                EXPECT_EQ(smp.LoopType, LoopForward);
                EXPECT_EQ(smp.LoopEnd, c.Length);
            } else {
                EXPECT_EQ(smp.LoopType, LoopNone);
            }
        } else if (loaded) {
            EXPECT_EQ(smp.Length, 0u);
        }
        // A slot with no buffer has capacity 0; the limit of 1 then allows only length 0. This is
        // checked after refused loads too.
        for (int k = 0; k < 32; ++k) EXPECT_LE(Sample(k).Length + 1, Sample(k).Capacity == 0 ? 1 : Sample(k).Capacity);
    }
}

TEST_F(ModLoader, PatternsCutShortRepeatTheLastBytesReadToTheLastPattern) {
    // Every row past the end keeps the row buffer as the last read left it,
    // cell by cell, through every pattern the order list names. (An old
    // untagged file: a tagged one must hold the patterns it plays.)
    constexpr int Patterns = 3;
    constexpr int Channels = 4;
    constexpr size_t CellBytes = 4;
    // 16 bytes a row, so a pattern of 64 rows takes 1024.
    constexpr size_t RowBytes = Channels * CellBytes;
    ModWriter w;
    w.Tag = "";
    w.Orders[0] = 0;
    // Only patterns 0 and 2 are named, but pattern 1 lies between them in the file and is read as
    // well.
    w.Orders[1] = Patterns - 1;
    const uint16_t periods[] = {856, 428, 214, 1712};
    // The parameter numbers the rows from 0 to 191 across all three patterns, and instrument and
    // effect number the channels. Any stale cell can therefore be traced to the row and channel it
    // came from.
    for (int p = 0; p < Patterns; ++p)
        for (int row = 1; row <= 64; ++row)
            for (int c = 0; c < Channels; ++c)
                w.SetCell(p, row, c,
                          ModCell{static_cast<uint8_t>(c + 1), periods[(row + p) % 4], static_cast<uint8_t>(c + 1),
                                  static_cast<uint8_t>(p * 64 + row - 1)});
    const auto full = w.Build();
    ASSERT_TRUE(Load(full));
    // Holds copies of one cell's columns, so cells can be compared as a whole.
    struct TCellView {
        uint16_t Instrument, Note;
        uint8_t RawNote, Effect, Param, Volume;
        bool operator==(const TCellView&) const = default;
    };
    const auto view = [](const TTrack& t, int row) {
        const auto r = static_cast<size_t>(row - 1);
        return TCellView{t.InstrumentColumn[r], t.NoteColumn[r], t.RawNoteColumn[r],
                         t.EffectColumn[r],     t.ParamColumn[r], t.VolumeColumn[r]};
    };
    // Values, not references, because the player that holds the intact song is replaced below.
    std::vector<TCellView> whole;  // [global row][channel] of the intact file
    // g counts rows through all patterns: 130 is pattern 2, row 3.
    for (int g = 0; g < Patterns * 64; ++g)
        for (int c = 0; c < Channels; ++c) whole.push_back(view(Track(g / 64, c), g % 64 + 1));
    // What a cell holds if none of its bytes were ever read.
    const TCellView empty{0, NoteNone, NoteNone, fxNone, 0, 0};

    // Cuts before the first row, between rows, after one cell of a row, in the second pattern
    // after three cells of a row, and just before the very last cell.
    const size_t cuts[] = {0, 9 * RowBytes, 9 * RowBytes + CellBytes, 69 * RowBytes + 3 * CellBytes,
                           Patterns * 64 * RowBytes - CellBytes};
    for (const size_t kept : cuts) {
        SCOPED_TRACE(kept);
        P = std::make_unique<Player>(Random);
        // The cut lies behind the headers and the order list, so the loader still knows how many
        // patterns to build.
        ASSERT_TRUE(Load(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(w.PatternOffset() + kept))));
        for (int g = 0; g < Patterns * 64; ++g)
            for (int c = 0; c < Channels; ++c) {
                // The last row up to g whose bytes of this cell were in the file.
                int source = g;
                // With 9 rows and one cell kept, 148 bytes, channel 0 of row 9 ends exactly at 148
                // and is present. Channel 1 would end at 152, so it falls back to row 8. Later
                // rows then show row 9 in channel 0 and row 8 in the others.
                while (source >= 0 && RowBytes * static_cast<size_t>(source) + CellBytes * static_cast<size_t>(c + 1) > kept)
                    --source;
                const TCellView want = source < 0 ? empty : whole[static_cast<size_t>(source * Channels + c)];
                ASSERT_EQ(view(Track(g / 64, c), g % 64 + 1), want) << "row " << g << " channel " << c;
            }
    }
}

TEST_F(ModLoader, AnyDataLoadsAsAModule) {
    // Every byte value everywhere: must load as some song and stay in bounds.
    std::vector<uint8_t> noise(5000);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (auto& b : noise) {
        seed = seed * 1103515245u + 12345u;
        // The high byte is used because the low bits of such a generator repeat after short
        // cycles.
        b = static_cast<uint8_t>(seed >> 24);
    }
    EXPECT_TRUE(Load(noise));
    // No known tag appears in the noise, so it is read as the old form: 4 channels, and 15 samples
    // plus slot 0.
    EXPECT_EQ(Globals().ChannelCount, 4);
    EXPECT_EQ(Globals().SampleCount, 16);
    // With a tag the noise claims patterns it does not hold: refused.
    std::memcpy(noise.data() + 1080, "32CH", 4);
    P = std::make_unique<Player>(Random);
    // One pattern of 32 channels takes 64 × 32 × 4 = 8192 bytes, more than the whole 5000.
    EXPECT_FALSE(Load(noise));
    // The tag takes effect before the file is refused, so the player is left partly filled. The
    // sample lengths must stay within their buffers even then.
    EXPECT_EQ(Globals().ChannelCount, 32);
    for (int k = 0; k < 32; ++k) EXPECT_LE(Sample(k).Length, Sample(k).Capacity);
}

// Real modules.
using test::ReadFile;

TEST_F(ModLoader, EveryCorpusModuleLoads) {
    const std::filesystem::path dir = std::filesystem::path(ZQ_CORPUS_DIR) / "mod";
    // Stops with the path in the message; the iterator below would throw on a missing folder.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto bytes = ReadFile(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        // Lets the checks below index the header, up to the tag at 1080 to 1083, without further
        // tests.
        ASSERT_GT(bytes.size(), 1084u);
        ++files;
        P = std::make_unique<Player>(Random);
        TDatenStream stream;
        test::WriteTo(stream, bytes);
        // Whatever the file is, the MOD reader takes it.
        EXPECT_TRUE(CallLoader(*P, mtMod, stream));
        if (DetectFormat(stream) != mtMod) continue;  // one file in the folder is really an XM module

        // The direct call has already filled the player, so the normal load starts from a new one.
        P = std::make_unique<Player>(Random);
        ASSERT_TRUE(Load(bytes));
        EXPECT_EQ(P->ModuleType, mtMod);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1080), 4), "M.K.");
        EXPECT_EQ(Globals().ChannelCount, 4);
        EXPECT_EQ(Globals().SampleCount, 32);
        EXPECT_EQ(Globals().OrderCount, bytes[950]);
        int highest = 0;
        // All 128 order bytes count, including those past the song length, just as the loader
        // counts patterns.
        for (int i = 0; i < 128; ++i) highest = std::max<int>(highest, bytes[952 + static_cast<size_t>(i)]);
        EXPECT_TRUE(Song().PatternPresent(highest));
        // The test against 255 keeps highest + 1 within the range of pattern numbers.
        EXPECT_FALSE(highest < 255 && Song().PatternPresent(highest + 1));
        // The data of the last sample with data ends with the file's last byte.
        int last = 0;
        // Sample k's header starts at 20 + 30 × (k - 1), and its length is the two bytes at offset
        // 22. For sample 1 these are bytes 42 and 43; the length is nonzero if either one is.
        for (int k = 1; k <= 31; ++k)
            if (bytes[20 + 30 * static_cast<size_t>(k - 1) + 22] | bytes[20 + 30 * static_cast<size_t>(k - 1) + 23]) last = k;
        ASSERT_GT(last, 0);
        const TSample& s = Sample(last);
        ASSERT_GT(s.Length, 0u);
        // Ties the end of the last sample to the end of the file, so an error in any earlier
        // length or in the pattern count would show.
        EXPECT_EQ(s.SampleData[s.Length - 1], ((bytes.back() + 128) & 0xFF) << 8);
    }
    // Keeps the test from passing on an empty or nearly empty folder.
    EXPECT_GT(files, 20);
}

TEST_F(ModLoader, SmallestCorpusModule) {
    const auto bytes = ReadFile(std::filesystem::path(ZQ_CORPUS_DIR) / "mod" / "circuslinux-data--hiscreen.mod");
    // The numbers below hold for this exact file, so a different one is caught here first.
    ASSERT_EQ(bytes.size(), 2120u);
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(Song().SongTitle, "best-in");
    EXPECT_EQ(Globals().OrderCount, 1);
    EXPECT_TRUE(Song().PatternPresent(0));
    EXPECT_FALSE(Song().PatternPresent(1));
    // 1084 header bytes + one 1,024-byte pattern leave 12 bytes of sample data.
    uint32_t total = 0;
    for (int k = 1; k <= 31; ++k) total += Sample(k).Length;
    EXPECT_EQ(total, 12u);
    // Sample 1: 6 words, loop 0 + 6 words (the whole sample).
    EXPECT_EQ(Sample(1).Length, 12u);
    // The loop starts at 0 but is longer than one word, so it counts as a real loop.
    EXPECT_EQ(Sample(1).LoopType, LoopForward);
    EXPECT_EQ(Sample(1).LoopStart, 0u);
    EXPECT_EQ(Sample(1).LoopEnd, 12u);
    EXPECT_EQ(Sample(1).C5Speed, 8363u);
    // Row 1: 01 AC 10 00 (sample 1, period 428), ..., 03 58 1C 20 (period 856, set volume 0x20).
    EXPECT_EQ(Track(0, 0).NoteColumn[0], 61);
    // The number is split: its high half is the top of the first byte, 0, and its low half the top
    // of the third byte, 1. The rest of the first two bytes is the period, 0x1AC or 428.
    EXPECT_EQ(Track(0, 0).InstrumentColumn[0], 1);
    EXPECT_EQ(Track(0, 3).NoteColumn[0], 49);
    // In 1C the 1 is the low half of the sample number and the C is the effect; the last byte is
    // the parameter.
    EXPECT_EQ(Track(0, 3).EffectColumn[0], fxSetVolume);
    EXPECT_EQ(Track(0, 3).ParamColumn[0], 0x20);
}

}  // namespace
}  // namespace zq
