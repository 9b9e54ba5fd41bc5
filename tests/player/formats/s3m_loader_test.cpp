// The S3M loader: header, channel settings, orders, sample records and data,
// packed patterns, damaged files and real modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "player/formats/loader_io.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "tests/support/module_bytes.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

using test::PackS3mPattern;
using test::PutLe16;
using test::S3mEntry;
using test::S3mSampleSpec;
using test::S3mWriter;

// A writer whose song has the one empty pattern a song needs to load at
// all; tests that look at other parts of the file start from it.
S3mWriter SongWriter() {
    S3mWriter w;
    w.Patterns = {test::PackS3mPattern({})};
    return w;
}

// Holds one player and gives the tests short ways into its state. A test builds bytes with
// S3mWriter, passes them to Load and then reads the song back through the accessors. Tests that
// load several files call Fresh between them, so that no value from an earlier load can satisfy a
// later check.
class S3mLoader : public ::testing::Test {
protected:
    // Must stay above P: members are initialised in the order they are declared, and P's
    // initialiser uses Random.
    TRandom Random;
    std::unique_ptr<Player> P = std::make_unique<Player>(Random);

    bool Load(const std::vector<uint8_t>& bytes) { return test::LoadBytes(*P, bytes); }
    // Destroys the old player, so references and pointers obtained from Song, Globals, Sample or
    // Track before this call are no longer valid.
    void Fresh() { P = std::make_unique<Player>(Random); }
    TSong& Song() { return P->Song; }
    TPlayState& Globals() { return P->PlayState; }
    // Slot numbers follow the file's numbering from 1: w.Samples[0] in a writer becomes Sample(1).
    // Slot 0 belongs to no record, which is why SampleCount is one more than the number of
    // records.
    TSample& Sample(int k) { return Song().SampleTable[static_cast<size_t>(k)]; }
    const TInstrument& Instrument(int k) { return Song().InstrumentTable[static_cast<size_t>(k)]; }
    // Expects the track to exist. Tests that want to see a channel without a track look into
    // PatternTable themselves instead of calling this.
    TTrack& Track(int pattern, int channel) {
        auto& t = Song().PatternTable[static_cast<size_t>(pattern)][static_cast<size_t>(channel)];
        EXPECT_NE(t, nullptr) << "pattern " << pattern << " channel " << channel;
        return *t;
    }
    // Copies exactly Length frames, so a whole sample can be compared with a list. Frames are 16
    // bits wide in memory for 8-bit samples too.
    std::vector<uint16_t> Frames(int k) {
        const TSample& s = Sample(k);
        return {s.SampleData, s.SampleData + s.Length};
    }
};

TEST_F(S3mLoader, HeaderFields) {
    struct Case {
        uint8_t GlobalVolume, ExpectedGlobal, Master, ExpectedMixing;
    };
    // Global volume is capped at 64, so 65 and 255 both give 64. The mixing volume is the low
    // seven bits of the master volume: 0xB0 gives 0x30 and 0x80 gives 0.
    const Case cases[] = {{0, 0, 0xB0, 0x30}, {48, 48, 0x80, 0}, {64, 64, 0xFF, 0x7F}, {65, 64, 0x30, 0x30}, {255, 64, 0x7F, 0x7F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.GlobalVolume));
        Fresh();
        S3mWriter w = SongWriter();
        // The explicit length keeps the zero byte inside the string. The loader is expected to
        // drop that byte and join the rest into "Title", not to stop at it.
        w.Title = std::string("Tit\0le", 6);
        w.GlobalVolume = c.GlobalVolume;
        w.MasterVolume = c.Master;
        w.Speed = 3;
        w.Tempo = 150;
        w.Orders = {0, 0, 0};
        w.Patterns = {PackS3mPattern({})};
        ASSERT_TRUE(Load(w.Build()));
        EXPECT_EQ(Song().SongTitle, "Title");
        EXPECT_EQ(Globals().GlobalVolume, c.ExpectedGlobal);
        EXPECT_EQ(Globals().MixingVolume, c.ExpectedMixing);
        EXPECT_EQ(Globals().Speed, 3);
        EXPECT_EQ(Globals().Tempo, 150);
        EXPECT_EQ(Globals().OrderCount, 3);
        EXPECT_EQ(Song().LinearSlides, 0);
        // The song has no sample records, and the count is still 1 because of the unused slot 0.
        EXPECT_EQ(Globals().SampleCount, 1);
    }
}

TEST_F(S3mLoader, ChannelSettingsGivePanningInConsecutiveChannels) {
    S3mWriter w = SongWriter();
    w.ChannelSettings.fill(255);
    // Settings 0 to 7 pan left, 8 to 15 right, and 16 to 31 stay in the centre. Bit 7 is ignored,
    // so 0x80 | 9 acts like 9 and pans right. The 255 in third place takes no channel, which
    // leaves eight channels from nine settings.
    const uint8_t settings[] = {0, 7, 255, 8, 15, 16, 31, 0x80 | 9, 0x80 | 2};
    const int panning[] = {-128, -128, 128, 128, 0, 0, 128, -128};
    for (size_t i = 0; i < std::size(settings); ++i) w.ChannelSettings[i] = settings[i];
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(Globals().ChannelCount, 8);
    for (size_t i = 0; i < std::size(panning); ++i) EXPECT_EQ(P->Channels[i].DefaultPanning, panning[i]) << i;
}

TEST_F(S3mLoader, SkippedChannelLeavesNoGapButEntriesKeepTheRawChannel) {
    S3mWriter w = SongWriter();
    w.ChannelSettings.fill(255);
    w.ChannelSettings[0] = 0;
    w.ChannelSettings[2] = 8;  // raw channel 1 is off
    // Rows in an S3mEntry count from 1 while the track columns count from 0, so the entry in row 2
    // is checked at NoteColumn[1].
    w.Patterns = {PackS3mPattern({
        {1, 1, {{0x40, 1}}, {}, {}},
        {1, 2, {{0x41, 2}}, {}, {}},  // not below ChannelCount: dropped
        {2, 0, {{0x42, 3}}, {}, {}},
    })};
    ASSERT_TRUE(Load(w.Build()));
    // Raw channels 0 and 2 are on, so the count is 2 and the right panning of raw channel 2 lands
    // in player channel 1. Pattern entries are not renumbered that way: an entry for channel 1
    // passes because 1 is below 2, although that channel is off.
    EXPECT_EQ(Globals().ChannelCount, 2);
    EXPECT_EQ(P->Channels[1].DefaultPanning, 128);
    EXPECT_EQ(Track(0, 1).NoteColumn[0], 61);
    EXPECT_EQ(Track(0, 1).InstrumentColumn[0], 1);
    // Read directly because Track would report the missing track as a failure.
    EXPECT_EQ(Song().PatternTable[0][2], nullptr);
    EXPECT_EQ(Track(0, 0).NoteColumn[1], 63);
}

TEST_F(S3mLoader, MonoSongCentresEveryChannel) {
    S3mWriter w = SongWriter();
    // Bit 7 of the master volume marks a stereo song. With 0x30 it is clear, and the channel
    // settings below must then have no effect on panning.
    w.MasterVolume = 0x30;
    w.ChannelSettings = S3mWriter::ChannelsLR(8);
    // A leftover value far beyond the song's eight channels: the loader has to reset the panning
    // of the whole channel array, not just of the channels in use.
    P->Channels[200].DefaultPanning = 99;
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(Globals().ChannelCount, 8);
    EXPECT_EQ(Globals().MixingVolume, 0x30);
    for (const auto& ch : P->Channels) EXPECT_EQ(ch.DefaultPanning, 0);
}

TEST_F(S3mLoader, OrderList) {
    struct Case {
        std::vector<uint8_t> Orders;
        uint8_t OrderCount;
        std::vector<uint8_t> Stored;
    };
    // The first element is the file's list, then the expected count and the expected start of the
    // stored list. With {0, 1, 255, 3} the 255 in third place ends the list, so two positions
    // remain and the 3 is not reached.
    const Case cases[] = {
        {{255, 1, 2}, 3, {254, 1, 2}},  // an end marker first is a skip
        {{0, 1, 255, 3}, 2, {0, 1}},     // ends the list
        {{0, 254, 1}, 3, {0, 254, 1}},   // the format's own skip stays
        {{5}, 1, {5}},
        {{}, 1, {0}},                    // no orders: one position of pattern 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Orders.size());
        Fresh();
        S3mWriter w = SongWriter();
        w.Orders = c.Orders;
        w.Patterns.assign(6, PackS3mPattern({}));  // every pattern the orders name
        ASSERT_TRUE(Load(w.Build()));
        EXPECT_EQ(Globals().OrderCount, c.OrderCount);
        for (size_t i = 0; i < c.Stored.size(); ++i) EXPECT_EQ(Song().OrderList[i], c.Stored[i]) << i;
    }
}

TEST_F(S3mLoader, LongOrderListKeepsTheSampleRecordsInLine) {
    // 300 stated orders: 256 fit the list, the rest are passed over so that the
    // instrument pointers after them are still found.
    S3mWriter w = SongWriter();
    // The 44 orders past 256 must still be read from the file. If they were left unread, their
    // bytes would be taken for the instrument pointers that follow.
    w.Orders.assign(300, 1);
    w.Patterns.assign(2, PackS3mPattern({}));
    S3mSampleSpec s;
    s.Data = {0x80, 0x90};
    w.Samples = {s};
    ASSERT_TRUE(Load(w.Build()));
    // 256 shows up as 0 in this count, so 0 means a full list. A song without orders gets a count
    // of 1 instead, as the OrderList test shows.
    EXPECT_EQ(Globals().OrderCount, 0);  // 256 positions
    EXPECT_EQ(Song().OrderList[255], 1);
    ASSERT_EQ(Sample(1).Length, 2u);
    EXPECT_EQ(Sample(1).SampleData[1], 0x9000);  // unsigned data
}

TEST_F(S3mLoader, SampleHeaderFields) {
    S3mWriter w = SongWriter();
    S3mSampleSpec s;
    s.FileName = "SNARE.WAV";
    s.Name = "snare drum";
    s.Volume = 40;
    s.C2Speed = 0x12345;  // only the low 16 bits count
    s.Data.assign(100, 0x80);
    // The empty record in front moves the record under test to slot 2, so a wrong offset or an
    // index that is off by one cannot go unnoticed.
    w.Samples = {S3mSampleSpec{}, s};
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(Globals().SampleCount, 3);
    const TSample& smp = Sample(2);
    // The stored name is 13 bytes: the record's type byte 1, the nine characters of the name and
    // three zeros of padding.
    EXPECT_EQ(smp.SampleFileName, std::string("\x01SNARE.WAV\0\0\0", 13));
    // The full 28-byte field is kept, 10 characters and 18 zeros. Unlike the song title, sample
    // names keep their zeros, so other tests pass them through TrimText before comparing.
    EXPECT_EQ(smp.SampleName, std::string("snare drum") + std::string(18, '\0'));
    EXPECT_EQ(smp.DefaultVolume, 40);
    EXPECT_EQ(smp.C5Speed, 0x2345u);
    EXPECT_EQ(smp.Finetune, 0);
    EXPECT_EQ(smp.SampleGlobalVolume, 64);
    EXPECT_EQ(smp.Is16Bit, 0);
    EXPECT_EQ(smp.Length, 100u);
    const TInstrument& ins = Instrument(2);
    EXPECT_TRUE(ins.Present);
    // Notes 0 and 240 stand for the whole map: an S3M instrument plays its own sample at any key,
    // so the map must hold the sample's number at both.
    EXPECT_EQ(ins.SampleMap[0], 2);
    EXPECT_EQ(ins.SampleMap[240], 2);
    EXPECT_EQ(ins.NoteMap[60], 255);
    EXPECT_EQ(ins.NewNoteAction, 0);
    EXPECT_EQ(ins.FilterResonance, 255);
    EXPECT_TRUE(Instrument(1).Present);  // an empty sample still has its instrument
    EXPECT_EQ(Sample(1).Length, 0u);
}

TEST_F(S3mLoader, AdlibRecordsLoadAsEmptySamples) {
    S3mWriter w = SongWriter();
    S3mSampleSpec adlib;
    // Type 2 marks an AdLib instrument. Its name is kept for display, but its data must not be
    // loaded as frames. The ordinary record behind it shows that skipping one does not disturb the
    // next.
    adlib.Type = 2;
    adlib.Name = "organ";
    adlib.Data.assign(40, 0x55);
    S3mSampleSpec sample;
    sample.Data.assign(40, 0x55);
    w.Samples = {adlib, sample};
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(Sample(1).Length, 0u);
    EXPECT_FALSE(Instrument(1).Present);
    EXPECT_EQ(TrimText(Sample(1).SampleName), "organ");
    EXPECT_EQ(Sample(2).Length, 40u);
}

TEST_F(S3mLoader, LoopRules) {
    struct Case {
        uint8_t Flags;
        uint32_t LoopStart, LoopEnd;
        uint8_t LoopType;
        uint32_t ExpectedStart, ExpectedEnd;
    };
    // All samples are 100 frames long. An end beyond the data is lowered first, so 200..300
    // becomes an end of 100, and the start is then lowered to the end, which leaves nothing to
    // loop. With 60..30 the end stays 30 and the start comes down to it. When the flag is off or
    // the loop is empty, the end is set to the sample's length.
    const Case cases[] = {
        {1, 10, 50, LoopForward, 10, 50},
        {0, 10, 50, LoopNone, 10, 100},   // loop flag off
        {1, 20, 20, LoopNone, 20, 100},   // empty loop
        {1, 60, 30, LoopNone, 30, 30},    // start after end: switched off
        {1, 10, 500, LoopForward, 10, 100},  // end beyond the data is lowered
        {1, 200, 300, LoopNone, 100, 100},
    };
    S3mWriter w = SongWriter();
    for (const Case& c : cases) {
        S3mSampleSpec s;
        s.Flags = c.Flags;
        s.LoopStart = c.LoopStart;
        s.LoopEnd = c.LoopEnd;
        s.Data.assign(100, 0x80);
        w.Samples.push_back(s);
    }
    ASSERT_TRUE(Load(w.Build()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The cases share one file, and case i was stored as record i + 1.
        const TSample& s = Sample(static_cast<int>(i) + 1);
        EXPECT_EQ(s.Length, 100u);
        EXPECT_EQ(s.LoopType, cases[i].LoopType);
        EXPECT_EQ(s.LoopEnd, cases[i].ExpectedEnd);
        EXPECT_EQ(s.LoopStart, cases[i].ExpectedStart);
    }
}

TEST_F(S3mLoader, SampleDataConversions) {
    struct Case {
        const char* Name;
        uint16_t Format;
        uint8_t Flags;
        std::vector<uint8_t> Bytes;
        std::vector<uint16_t> Frames;
    };
    // Frames are kept as unsigned 16-bit values with silence at 0x8000. An 8-bit value goes into
    // the high byte, so 0x81 becomes 0x8100. Signed data has its top bit flipped as well: the byte
    // 0xFF, which is -1, becomes 0x7F00, one step below silence.
    const Case cases[] = {
        {"unsigned 8-bit", 2, 0, {0x80, 0x00, 0xFF, 0x81}, {0x8000, 0x0000, 0xFF00, 0x8100}},
        {"signed 8-bit", 1, 0, {0x00, 0x80, 0x7F, 0xFF}, {0x8000, 0x0000, 0xFF00, 0x7F00}},
        {"unsigned 16-bit", 2, 4, {0x00, 0x80, 0x34, 0x12, 0xFF, 0xFF}, {0x8000, 0x1234, 0xFFFF}},
        {"signed 16-bit", 1, 4, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF}, {0x8000, 0xFFFF, 0x0000, 0x7FFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        S3mWriter w = SongWriter();
        // Signed or unsigned is a property of the whole file, 1 or 2 in the song header, while bit
        // 2 of a sample's own flags selects 16-bit data.
        w.SampleFormat = c.Format;
        S3mSampleSpec s;
        s.Flags = c.Flags;
        s.Data = c.Bytes;
        w.Samples = {s};
        ASSERT_TRUE(Load(w.Build()));
        EXPECT_EQ(Sample(1).Is16Bit, (c.Flags & 4) ? 1 : 0);
        EXPECT_EQ(Frames(1), c.Frames);
    }
}

TEST_F(S3mLoader, SixteenBitLengthAndLoopCountFrames) {
    // The length field of a 16-bit sample counts frames: the file holds two
    // bytes per frame and the loop points are frame positions.
    S3mWriter w = SongWriter();
    S3mSampleSpec s;
    s.Flags = 4 | 1;
    s.LoopStart = 100;
    s.LoopEnd = 300;
    // Frame j holds the value j, low byte first, giving 800 bytes for 400 frames. If the length
    // were taken as bytes, the sample would end after 200 frames and the check of frame 399 would
    // fail.
    for (int j = 0; j < 400; ++j) {
        s.Data.push_back(static_cast<uint8_t>(j));
        s.Data.push_back(static_cast<uint8_t>(j >> 8));
    }
    // A second sample behind the 16-bit one, to show that its own data is still found.
    S3mSampleSpec next;
    next.Data = {0xC0};
    w.Samples = {s, next};
    ASSERT_TRUE(Load(w.Build()));
    const TSample& smp = Sample(1);
    ASSERT_EQ(smp.Length, 400u);
    EXPECT_EQ(smp.LoopStart, 100u);
    EXPECT_EQ(smp.LoopEnd, 300u);
    EXPECT_EQ(smp.LoopType, LoopForward);
    EXPECT_EQ(smp.SampleData[0], 0u);
    EXPECT_EQ(smp.SampleData[399], 399u);
    // The buffer needs room for at least one more frame than Length.
    EXPECT_LE(smp.Length + 1, smp.Capacity);
    EXPECT_EQ(Sample(2).SampleData[0], 0xC000);
}

TEST_F(S3mLoader, StatedSampleLengths) {
    struct Case {
        uint32_t Stated;
        uint8_t Flags;
        uint32_t Length;
        bool Present;
    };
    // The limit lies just below 1,048,576 frames: that value drops the sample and its instrument,
    // while 1,048,575 passes and is then cut to the 64 bytes present. 0xFFFFFFFF with 16-bit data
    // would also overflow 32 bits when doubled into bytes, so it has to be refused before such a
    // sum matters. A stated length of 0 is an empty sample, not an error.
    const Case cases[] = {
        {1048576, 0, 0, false},     // too long: dropped
        {0xFFFFFFFF, 4, 0, false},
        {1048575, 0, 64, true},     // allowed, but only what the file holds
        {1000, 4, 32, true},        // 64 bytes hold 32 16-bit frames
        {0, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stated);
        Fresh();
        S3mWriter w = SongWriter();
        S3mSampleSpec s;
        s.Length = c.Stated;
        s.Flags = c.Flags;
        // An end far beyond any length in the table, so that a loop end left unlowered would show
        // in the LoopEnd check.
        s.LoopEnd = 0xFFFFFF;
        s.Data.assign(64, 0x80);
        w.Samples = {s};
        ASSERT_TRUE(Load(w.Build()));
        const TSample& smp = Sample(1);
        EXPECT_EQ(smp.Length, c.Length);
        EXPECT_EQ(Instrument(1).Present, c.Present ? 1 : 0);
        EXPECT_LE(smp.LoopEnd, smp.Length);
        // An empty sample may have no buffer at all. The maximum with 1 lets Length 0 and Capacity
        // 0 pass, and still demands the spare frame for any sample with data.
        EXPECT_LE(smp.Length + 1, std::max<uint32_t>(smp.Capacity, 1));
        // Memory must follow what the file holds, not what it states: the case that claims
        // 1,048,575 frames may not reserve a buffer of that size.
        EXPECT_LE(smp.Capacity, 200u);
    }
}

TEST_F(S3mLoader, InstrumentCountAbove256Fails) {
    // 256 records fill slots 1 to 256 and must load. One more has no slot, and the whole load
    // fails instead of dropping the record.
    for (int count : {256, 257}) {
        SCOPED_TRACE(count);
        Fresh();
        S3mWriter w = SongWriter();
        w.Samples.resize(static_cast<size_t>(count));
        // Data in the last record proves that slot 256 is really filled and not just counted.
        w.Samples.back().Data = {0x90};
        EXPECT_EQ(Load(w.Build()), count <= 256);
        if (count == 256) {
            EXPECT_EQ(Globals().SampleCount, 257);
            EXPECT_EQ(Sample(256).Length, 1u);
            EXPECT_TRUE(Instrument(256).Present);
        }
    }
}

TEST_F(S3mLoader, PatternCells) {
    struct Case {
        const char* Name;
        S3mEntry Entry;
        uint16_t Note, Instrument;
        uint8_t Volume, Effect, Param;
    };
    using NI = std::pair<uint8_t, uint8_t>;
    // A note byte has the octave in its high half and the semitone in its low half, and is stored
    // as octave * 12 + semitone + 13: 0x40 gives 48 + 0 + 13 = 61. Notes 250, 252 and 254 pass
    // through unchanged and lose their instrument, while 255 means no note and keeps it. Volumes
    // are stored with 16 added, so that 0 can mean no volume. Effects above 26 are cleared
    // together with their parameter.
    const Case cases[] = {
        {"note 0x40", {1, 0, NI{0x40, 3}, {}, {}}, 61, 3, 0, 0, 0},
        {"lowest C", {1, 0, NI{0x00, 1}, {}, {}}, 13, 1, 0, 0, 0},
        {"octave 7 B", {1, 0, NI{0x7B, 1}, {}, {}}, 11 + 84 + 13, 1, 0, 0, 0},
        {"empty note keeps instrument", {1, 0, NI{255, 5}, {}, {}}, 0, 5, 0, 0, 0},
        {"note cut", {1, 0, NI{254, 5}, {}, {}}, 254, 0, 0, 0, 0},
        {"252", {1, 0, NI{252, 5}, {}, {}}, 252, 0, 0, 0, 0},
        {"250", {1, 0, NI{250, 5}, {}, {}}, 250, 0, 0, 0, 0},
        {"volume 0", {1, 0, {}, uint8_t{0}, {}}, 0, 0, 0x10, 0, 0},
        {"volume 64", {1, 0, {}, uint8_t{64}, {}}, 0, 0, 0x50, 0, 0},
        {"effect A", {1, 0, {}, {}, NI{1, 6}}, 0, 0, 0, fxSetSpeed, 6},
        {"effect Z", {1, 0, {}, {}, NI{26, 0x7F}}, 0, 0, 0, fxFilter, 0x7F},
        {"effect 0 keeps parameter", {1, 0, {}, {}, NI{0, 5}}, 0, 0, 0, 0, 5},
        {"effect beyond Z", {1, 0, {}, {}, NI{27, 9}}, 0, 0, 0, 0, 0},
        {"effect 255", {1, 0, {}, {}, NI{255, 9}}, 0, 0, 0, 0, 0},
        {"everything", {1, 0, NI{0x51, 9}, uint8_t{33}, NI{4, 0x0F}}, 1 + 60 + 13, 9, 33 + 16, fxVolumeSlide, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        S3mWriter w = SongWriter();
        // The same cell is placed a second time in the last row and the last of the four channels,
        // which checks both ends of the pattern with one load.
        S3mEntry at64 = c.Entry;
        at64.Row = 64;
        at64.Channel = 3;
        w.Patterns = {PackS3mPattern({c.Entry, at64})};
        ASSERT_TRUE(Load(w.Build()));
        for (auto [row, channel] : {std::pair{0, 0}, std::pair{63, 3}}) {
            const TTrack& t = Track(0, channel);
            const auto r = static_cast<size_t>(row);
            EXPECT_EQ(t.NoteColumn[r], c.Note);
            EXPECT_EQ(t.RawNoteColumn[r], c.Note);
            EXPECT_EQ(t.InstrumentColumn[r], c.Instrument);
            EXPECT_EQ(t.VolumeColumn[r], c.Volume);
            EXPECT_EQ(t.EffectColumn[r], c.Effect);
            EXPECT_EQ(t.ParamColumn[r], c.Param);
        }
        EXPECT_EQ(Song().PatternRows[0], 64);
    }
}

TEST_F(S3mLoader, EntriesForChannelsBeyondTheCountAreConsumed) {
    using NI = std::pair<uint8_t, uint8_t>;
    S3mWriter w = SongWriter();  // 4 channels
    // The dropped entry for channel 20 carries note, instrument, volume, effect and parameter,
    // five bytes behind its flag byte. They have to be read all the same, or the next entry would
    // start in the middle of them.
    w.Patterns = {PackS3mPattern({
        {1, 20, NI{0x40, 1}, uint8_t{10}, NI{1, 2}},
        {1, 2, NI{0x30, 7}, {}, {}},
        {2, 31, {}, uint8_t{0}, {}},
        {2, 1, {}, {}, NI{19, 0x81}},
    })};
    ASSERT_TRUE(Load(w.Build()));
    EXPECT_EQ(Track(0, 2).NoteColumn[0], 49);
    EXPECT_EQ(Track(0, 2).InstrumentColumn[0], 7);
    EXPECT_EQ(Track(0, 1).EffectColumn[1], fxSpecial);
    EXPECT_EQ(Track(0, 1).ParamColumn[1], 0x81);
    // The volume 0 for channel 31 would be stored as 16. A 0 here shows that it did not end up in
    // channel 0.
    EXPECT_EQ(Track(0, 0).VolumeColumn[1], 0);
}

TEST_F(S3mLoader, PatternLongerThanTheReadWindow) {
    using NI = std::pair<uint8_t, uint8_t>;
    std::vector<S3mEntry> entries;
    // Every cell is filled: 256 entries of six bytes and 64 row ends make about 1,600 bytes, and
    // the values vary with row and channel so that a lost or repeated byte shifts what follows.
    for (int row = 1; row <= 64; ++row)
        for (uint8_t ch = 0; ch < 4; ++ch)
            entries.push_back({row, ch, NI{static_cast<uint8_t>(0x30 + (row % 12)), static_cast<uint8_t>(row)},
                               static_cast<uint8_t>(ch * 10), NI{static_cast<uint8_t>(1 + ch), static_cast<uint8_t>(row)}});
    S3mWriter w = SongWriter();
    // The second pattern has a single note in its last row and shows that reading the long one
    // does not disturb the next.
    w.Patterns = {PackS3mPattern(entries), PackS3mPattern({{64, 3, NI{0x40, 2}, {}, {}}})};
    ASSERT_GT(w.Patterns[0].size(), 1024u);
    ASSERT_TRUE(Load(w.Build()));
    for (int row = 1; row <= 64; ++row)
        for (int ch = 0; ch < 4; ++ch) {
            const TTrack& t = Track(0, ch);
            const auto r = static_cast<size_t>(row - 1);
            // Octave 3 contributes 36 and the fixed offset 13, so row 13, with the byte 0x31, must
            // give 1 + 36 + 13 = 50.
            ASSERT_EQ(t.NoteColumn[r], (row % 12) + 36 + 13) << row << " " << ch;
            ASSERT_EQ(t.InstrumentColumn[r], row);
            ASSERT_EQ(t.VolumeColumn[r], ch * 10 + 16);
            ASSERT_EQ(t.EffectColumn[r], 1 + ch);
        }
    EXPECT_EQ(Track(1, 3).NoteColumn[63], 61);
}

TEST_F(S3mLoader, PatternCountBeyondTheTable) {
    // 256 patterns fill the table exactly. With 300 the 44 beyond it are left out, and the song
    // still loads.
    for (int count : {0, 256, 300}) {
        SCOPED_TRACE(count);
        Fresh();
        S3mWriter w = SongWriter();
        w.Patterns.assign(static_cast<size_t>(count), PackS3mPattern({}));
        // A note in the last slot, index 255, makes it visible if a later pattern were to
        // overwrite it.
        if (count > 255) w.Patterns[255] = PackS3mPattern({{1, 0, std::pair<uint8_t, uint8_t>{0x40, 1}, {}, {}}});
        // Without patterns there is no song to load.
        ASSERT_EQ(Load(w.Build()), count > 0);
        // This check also runs after the failed load with no patterns, where the song must not
        // show a pattern 0.
        EXPECT_EQ(Song().PatternPresent(0), count > 0);
        if (count > 255) {
            EXPECT_TRUE(Song().PatternPresent(255));
            EXPECT_EQ(Track(255, 0).NoteColumn[0], 61);
        }
    }
}

TEST_F(S3mLoader, PointersPastTheEndGiveEmptyRecords) {
    S3mWriter w = SongWriter();
    S3mSampleSpec s;
    s.Data.assign(10, 0x90);
    w.Samples = {s, s, s};
    w.Patterns = {PackS3mPattern({{1, 0, std::pair<uint8_t, uint8_t>{0x40, 1}, {}, {}}}), PackS3mPattern({})};
    // The bytes are patched after Build, using the offsets the writer then holds for its tables
    // and records.
    auto bytes = w.Build();
    // Pointers count in units of 16 bytes, so 0xFFFF points to byte 1,048,560, far behind the end
    // of this small file.
    PutLe16(bytes, w.InstrumentPointerOffset + 0, 0xFFFF);  // sample header outside
    PutLe16(bytes, w.SampleHeaderOffsets[1] + 14, 0xFFFF);  // sample data outside
    PutLe16(bytes, w.PatternPointerOffset + 0, 0xFFFF);     // pattern outside
    PutLe16(bytes, w.PatternPointerOffset + 2, 0);          // pattern at the song header
    // Bad pointers cost just the records they belong to: the load succeeds, and sample 3, whose
    // pointers were left alone, keeps its ten frames.
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(Sample(1).Length, 0u);
    EXPECT_FALSE(Instrument(1).Present);
    EXPECT_EQ(Sample(2).Length, 0u);
    EXPECT_EQ(Sample(3).Length, 10u);
    for (int p : {0, 1}) {
        ASSERT_TRUE(Song().PatternPresent(p));
        for (int ch = 0; ch < 4; ++ch)
            for (size_t r = 0; r < 64; ++r) {
                // Pattern 0 was written with a note in its first row, so a column of zeros proves
                // that the redirected pointer was followed and the note was not read from its old
                // place.
                ASSERT_EQ(Track(p, ch).NoteColumn[r], 0);
                ASSERT_EQ(Track(p, ch).EffectColumn[r], 0);
            }
    }
}

TEST_F(S3mLoader, TruncatedFilesLoadWhatIsThere) {
    S3mWriter w = SongWriter();
    S3mSampleSpec s;
    s.Data.assign(500, 0x90);
    s.Flags = 1;
    s.LoopStart = 100;
    s.LoopEnd = 450;
    w.Samples = {s};
    // A pattern without row ends: only the end of the data stops it.
    std::vector<uint8_t> endless(3000, 0x21);
    // A row ends at a zero byte, and the second pattern holds none, so a reader that waited for 64
    // row ends would run on past the data.
    w.Patterns = {PackS3mPattern({}), endless};
    const auto full = w.Build();
    const size_t data = w.SampleDataOffsets[0];
    // The sizes cut the file inside the sample data, right before it, inside the endless pattern,
    // inside the tables and the header, and down to nothing.
    const size_t sizes[] = {full.size(), data + 400, data + 50, data, w.PatternOffsets[1] + 500, 300, 100, 50, 0};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        Fresh();
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(std::min(size, full.size())));
        // The result is not checked, because the shortest cuts cannot load. The checks below have
        // to hold for a failed load as well.
        Load(cut);
        const TSample& smp = Sample(1);
        // The frames that survive the cut: data + 400 leaves 400, data + 50 leaves 50, and a size
        // at or before the data leaves none.
        const uint32_t expected = size > data ? static_cast<uint32_t>(std::min<size_t>(size - data, 500)) : 0;
        // The length is checked when the cut lies beyond the 80-byte sample record, since the
        // stated length comes from that record.
        if (size > w.SampleHeaderOffsets[0] + 80) {
            EXPECT_EQ(smp.Length, expected);
        }
        EXPECT_LE(smp.LoopEnd, smp.Length);
        EXPECT_LE(smp.LoopStart, smp.LoopEnd);
        // The loop starts at frame 100, so more than 100 frames must remain for it to exist. With
        // 400 frames it runs from 100 to 400, and with 50 it is switched off.
        EXPECT_EQ(smp.LoopType, expected > 100 ? LoopForward : LoopNone);  // the loop is cut with the data
        EXPECT_LE(smp.Length + 1, std::max<uint32_t>(smp.Capacity, 1));
    }
}

// Real modules.
using test::ReadFile;

TEST_F(S3mLoader, EveryCorpusModuleLoads) {
    const std::filesystem::path dir = std::filesystem::path(ZQ_CORPUS_DIR) / "s3m";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        const auto bytes = ReadFile(entry.path());
        ++files;
        Fresh();
        ASSERT_TRUE(Load(bytes));
        EXPECT_EQ(P->ModuleType, mtS3m);
        // The expected counts are read straight from the header, orders at byte 32, instruments at
        // 34 and patterns at 36, so the loader's results are compared with the file itself.
        const uint16_t orders = io::Le16(&bytes[32]);
        const uint16_t instruments = io::Le16(&bytes[34]);
        const uint16_t patterns = io::Le16(&bytes[36]);
        EXPECT_EQ(Globals().SampleCount, instruments + 1);
        int channels = 0;
        // The 32 channel settings are bytes 64 to 95, and those that are not 255 count as
        // channels.
        for (size_t i = 64; i < 96; ++i) channels += bytes[i] != 255;
        EXPECT_EQ(Globals().ChannelCount, channels);
        for (int p = 0; p < patterns && p < 256; ++p) EXPECT_TRUE(Song().PatternPresent(p)) << p;
        // Each sample's frames are the file's bytes at its data pointer.
        const size_t pointers = 96 + orders;
        for (int k = 1; k <= instruments; ++k) {
            // The instrument pointers start behind the 96-byte header and the orders, two bytes
            // apiece in units of 16 bytes. Record k uses entry k - 1 because slots count from 1.
            const size_t h = static_cast<size_t>(io::Le16(&bytes[pointers + 2 * static_cast<size_t>(k - 1)])) * 16;
            const TSample& s = Sample(k);
            // Holds for corpus files whose samples are complete and within the length limit. A
            // module with a cut or AdLib sample would fail here although the loader treats it as
            // intended.
            EXPECT_EQ(s.Length, io::Le32(&bytes[h + 16])) << k;
            if (s.Length == 0) continue;
            const size_t d = static_cast<size_t>(io::Le16(&bytes[h + 14])) * 16;
            const size_t last = s.Length - 1;
            if (s.Is16Bit) {
                EXPECT_EQ(s.SampleData[0], io::Le16(&bytes[d])) << k;
                // A frame is two bytes in a 16-bit sample, so the last one starts at 2 * last. The
                // comparison without a flipped top bit, like the shift for 8-bit data, expects
                // files with unsigned samples.
                EXPECT_EQ(s.SampleData[last], io::Le16(&bytes[d + 2 * last])) << k;
            } else {
                EXPECT_EQ(s.SampleData[last], bytes[d + last] << 8) << k;
            }
        }
    }
    // Ties the test to the contents of the corpus directory: the number has to change when a file
    // is added or removed, and an empty directory cannot pass.
    EXPECT_EQ(files, 9);
}

TEST_F(S3mLoader, CorpusSpotChecks) {
    const std::filesystem::path dir = std::filesystem::path(ZQ_CORPUS_DIR) / "s3m";
    ASSERT_TRUE(Load(ReadFile(dir / "gl-117-data--ambient.s3m")));
    EXPECT_EQ(Song().SongTitle, "Stars");
    EXPECT_EQ(Globals().ChannelCount, 16);
    EXPECT_EQ(Globals().OrderCount, 12);  // 16 order bytes, 255 at position 12
    EXPECT_EQ(Globals().MixingVolume, 0x30);
    EXPECT_EQ(Song().OrderList[0], 36);
    EXPECT_EQ(P->Channels[0].DefaultPanning, -128);  // setting 0
    EXPECT_EQ(P->Channels[1].DefaultPanning, 128);   // setting 8
    // Sample 1: 16-bit, 5,176 frames, loop points 4,501..5,175 but the loop flag off, 22,036 Hz.
    EXPECT_EQ(Sample(1).Is16Bit, 1);
    EXPECT_EQ(Sample(1).Length, 5176u);
    EXPECT_EQ(Sample(1).LoopType, LoopNone);
    // With the loop flag off, the stored end of 5,175 is replaced by the sample's length.
    EXPECT_EQ(Sample(1).LoopEnd, 5176u);
    EXPECT_EQ(Sample(1).C5Speed, 22036u);
    EXPECT_EQ(TrimText(Sample(1).SampleName), "Ambient -");

    // Sample 3: 16-bit and looping, 3,771 frames, loop 3,433..3,770, volume 40.
    Fresh();
    ASSERT_TRUE(Load(ReadFile(dir / "gl-117-data--dark.s3m")));
    EXPECT_EQ(Globals().ChannelCount, 8);
    EXPECT_EQ(Sample(3).Is16Bit, 1);
    EXPECT_EQ(Sample(3).Length, 3771u);
    EXPECT_EQ(Sample(3).LoopType, LoopForward);
    EXPECT_EQ(Sample(3).LoopStart, 3433u);
    // Here the loop is on, so the file's own end is kept although it lies one frame before the
    // length of 3,771.
    EXPECT_EQ(Sample(3).LoopEnd, 3770u);
    EXPECT_EQ(Sample(3).DefaultVolume, 40);

    // A mono song with AdLib-less empty records at the end.
    Fresh();
    ASSERT_TRUE(Load(ReadFile(dir / "madbomber-data--fdn-arab.s3m")));
    EXPECT_EQ(Song().SongTitle, "Arabian Nites");
    // 19 records and the unused slot 0.
    EXPECT_EQ(Globals().SampleCount, 20);
    for (const auto& ch : P->Channels) EXPECT_EQ(ch.DefaultPanning, 0);
    EXPECT_EQ(Sample(10).Length, 41924u);
    EXPECT_EQ(Sample(10).LoopStart, 12500u);
    EXPECT_EQ(Sample(10).LoopEnd, 19900u);
    EXPECT_EQ(Sample(10).C5Speed, 6500u);
    // The last record has no data but still carries text in its name, which has to survive the
    // load.
    EXPECT_EQ(Sample(19).Length, 0u);
    EXPECT_EQ(TrimText(Sample(19).SampleName), "(c)1995 FDN Productions");
}

}  // namespace
}  // namespace zq
