// The IT loader: header, channels, orders, samples (plain and compressed),
// instruments of both layouts, packed patterns, damaged files, and the real
// modules of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "player/formats/it_sample_decoder.h"
#include "player/formats/loader_io.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "tests/support/it_writer.h"
#include "tests/support/module_bytes.h"

namespace zq {
namespace {

using test::BuildIt;
using test::ItInstrument;
using test::ItModule;
using test::ItPacker;
using test::ItPattern;
using test::ItSample;

// Each test gets a fresh player, but may load several modules into it in turn, so a later load has
// to replace what the earlier one left. Random is declared before P because members are built in
// that order and the player's constructor takes it.
class ItLoaderTest : public ::testing::Test {
protected:
    TRandom Random;
    std::unique_ptr<Player> P = std::make_unique<Player>(Random);

    bool LoadBytes(const std::vector<uint8_t>& bytes) { return test::LoadBytes(*P, bytes); }
    // A described module goes through the writer and then through the same byte path as a real
    // file, so tests that damage bytes and tests that set fields exercise one loader.
    bool Load(const ItModule& m) { return LoadBytes(BuildIt(Playable(m))); }

    // Modules built to look at one part of the file get the empty pattern
    // that a song needs to load at all.
    static ItModule Playable(ItModule m) {
        // The module is taken by value: the added pattern stays out of the test's own copy, which
        // can be changed and loaded again.
        if (m.Patterns.empty()) m.Patterns = {ItPattern{}};
        return m;
    }

    TSong& Song() { return P->Song; }
    // Sample and instrument numbers count from 1 as pattern cells do, so m.Samples[0] of a test
    // arrives as Sample(1). Patterns and channels count from 0.
    TSample& Sample(int k) { return P->Song.SampleTable[static_cast<size_t>(k)]; }
    const TInstrument& Instrument(int k) { return P->Song.InstrumentTable[static_cast<size_t>(k)]; }
    // The track pointer is dereferenced unchecked, so the pattern must have been created by the
    // load. Tests that ask whether a track exists look at PatternTable itself.
    TTrack& Track(int pattern, int channel) {
        return *P->Song.PatternTable[static_cast<size_t>(pattern)][static_cast<size_t>(channel)];
    }
    // Copies exactly Length frames. A guard frame at LoopEnd is left out when the loop runs to the
    // end of the sample, and is part of the copy when the loop ends earlier.
    std::vector<uint16_t> Frames(int k) {
        const TSample& s = Sample(k);
        return std::vector<uint16_t>(s.SampleData, s.SampleData + s.Length);
    }
};

// Length counts frames, not bytes: with the 16-bit flag 0x02 the zero data take two bytes a frame.
// Flag 0x01 marks the header as having a sample.
ItSample PlainSample(uint32_t length, uint8_t flags = 0x01) {
    ItSample s;
    s.Flags = flags;
    s.Length = length;
    s.Data.assign((flags & 0x02) ? 2 * length : length, 0);
    return s;
}

// ---------------------------------------------------------------- header and channels

TEST_F(ItLoaderTest, TakesTheSongGlobalsFromTheHeader) {
    ItModule m;
    // The explicit length 7 keeps the zero byte inside the string. The loader is expected to drop
    // that byte and go on reading, not to end the name at "my".
    m.Name = std::string("my\0song", 7);
    m.GlobalVolume = 100;
    m.MixingVolume = 33;
    m.Speed = 4;
    m.Tempo = 150;
    // 0x09 is stereo (0x01) with linear slides (0x08); the second load below clears just the slide
    // bit.
    m.Flags = 0x09;
    m.Samples = {PlainSample(10), PlainSample(10)};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Song().SongTitle, "mysong");
    EXPECT_EQ(P->PlayState.GlobalVolume, 100);
    EXPECT_EQ(P->PlayState.MixingVolume, 33);
    EXPECT_EQ(P->PlayState.Speed, 4);
    EXPECT_EQ(P->PlayState.Tempo, 150);
    EXPECT_EQ(Song().LinearSlides, 1);
    EXPECT_EQ(P->PlayState.ChannelCount, 64);
    // The count is one above the number of samples, so loops over the samples run from 1 to below
    // SampleCount.
    EXPECT_EQ(P->PlayState.SampleCount, 3);
    EXPECT_EQ(P->ModuleType, mtIt);

    m.Flags = 0x01;
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Song().LinearSlides, 0);
}

TEST_F(ItLoaderTest, MapsChannelPanAndVolume) {
    struct Case {
        uint8_t Byte;
        int32_t Panning;
    };
    // The expected values for bytes up to 64 fit 4 × (byte − 32) + 1, held at 127: byte 63 gives
    // 125, byte 0 gives −127, and byte 64 would give 129. The top bit makes no difference, so 32 |
    // 0x80 pans like 32. Bytes 65 and 100 come through as they are.
    const std::vector<Case> cases{{32, 1},  {0, -127}, {64, 127},        {100, 100},
                                  {127, 9}, {63, 125}, {32 | 0x80, 1},   {65, 65}};
    ItModule m;
    for (size_t i = 0; i < cases.size(); ++i) m.ChannelPan[i] = cases[i].Byte;
    m.ChannelVolume[3] = 17;
    m.ChannelVolume[63] = 0;
    ASSERT_TRUE(Load(m));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(P->Channels[i].DefaultPanning, cases[i].Panning) << "pan byte " << int(cases[i].Byte);
    EXPECT_EQ(P->Channels[3].DefaultChannelVolume, 17);
    EXPECT_EQ(P->Channels[63].DefaultChannelVolume, 0);
    EXPECT_EQ(P->Channels[0].DefaultChannelVolume, 64);

    m.Flags = 0x08;  // no stereo flag: every channel in the centre
    ASSERT_TRUE(Load(m));
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(P->Channels[i].DefaultPanning, 0);
}

TEST_F(ItLoaderTest, OrderMarkersBecomeEndAndTheLengthEndsAfterTheLastPattern) {
    ItModule m;
    m.Orders = {0, 254, 1, 255, 2, 250, 255, 254};
    ASSERT_TRUE(Load(m));
    // Both 254 and the unplayable 250 turn into 255. The ninth entry lies past the eight stored
    // orders and must read as an end as well. Patterns 1 and 2 are not in this module, yet their
    // orders stay; the last of them sits at index 4, which makes the length 5.
    const std::vector<uint8_t> expected{0, 255, 1, 255, 2, 255, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(Song().OrderList.begin(), Song().OrderList.begin() + 9), expected);
    EXPECT_EQ(P->PlayState.OrderCount, 5);

    // Nothing to play leaves one position (a stated 0 would mean 256), and
    // a song without a playable position is refused.
    m.Orders = {255};
    // The order count is still set when the load is refused, so it can be checked after the
    // failure.
    EXPECT_FALSE(Load(m));
    EXPECT_EQ(P->PlayState.OrderCount, 1);
}

TEST_F(ItLoaderTest, OrderListsLongerThanTheTableKeepTheFirst256) {
    ItModule m;
    // 44 of the 300 orders do not fit the table. The loader still has to step over them, because
    // the offset tables follow the whole list in the file; the sample length checked below would
    // come out wrong otherwise.
    m.Orders.assign(300, 3);
    m.Patterns.assign(4, ItPattern{});
    m.Samples = {PlainSample(10)};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Song().OrderList[255], 3);
    EXPECT_EQ(P->PlayState.OrderCount, 0);  // all 256 positions
    EXPECT_EQ(Sample(1).Length, 10u);       // the tables after the orders still line up
}

TEST_F(ItLoaderTest, InstrumentsWithoutInstrumentModeFailTheLoad) {
    ItModule m;
    m.Flags = 0x09;
    // 0x09 lacks the instrument-mode bit 0x04, so a module that nevertheless carries an instrument
    // is refused. 0x0D adds that bit and the same module loads.
    m.Instruments = {ItInstrument::OnSample(1)};
    EXPECT_FALSE(Load(m));
    m.Flags = 0x0D;
    EXPECT_TRUE(Load(m));
}

// ---------------------------------------------------------------- sample headers

TEST_F(ItLoaderTest, ReadsTheSampleHeaderFields) {
    ItModule m;
    ItSample s = PlainSample(1000);
    s.Name = std::string("ab\0c", 4);
    s.GlobalVolume = 40;
    s.DefaultVolume = 50;
    s.C5Speed = 44100;
    // Bit 0x01 says the data are signed and bit 0x04 that they are stored as deltas.
    s.Convert = 0x05;
    m.Samples = {s};
    ASSERT_TRUE(Load(m));
    const TSample& t = Sample(1);
    EXPECT_EQ(t.SampleName, "abc");
    EXPECT_EQ(t.SampleGlobalVolume, 40);
    EXPECT_EQ(t.DefaultVolume, 50);
    EXPECT_EQ(t.C5Speed, 44100u);
    // The two values together express 44100 Hz against the usual 8363 Hz reference: 12 ×
    // log2(44100 / 8363) is about 28.78 semitones, so 29 semitones less about 27 / 128 of one.
    EXPECT_EQ(t.RelativeNote, 29);
    EXPECT_EQ(t.Finetune, -27);
    EXPECT_EQ(t.IsSigned, 1);
    EXPECT_EQ(t.IsDelta, 1);

    m.Version = 0x1FF;  // before conversion flags existed
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Sample(1).IsSigned, 0);
    EXPECT_EQ(Sample(1).IsDelta, 0);
}

TEST_F(ItLoaderTest, MapsSampleDefaultPan) {
    struct Case {
        uint8_t Byte;
        int32_t Pan;
    };
    // The expected pan is 4 × (byte − 32) with the top bit ignored, and it is not clamped: byte
    // 100 gives 4 × 68 = 272. Unlike the channel pan above, the centre comes out as an exact 0.
    const std::vector<Case> cases{{32, 0}, {64, 128}, {0, -128}, {32 | 0x80, 0}, {64 | 0x80, 128}, {100, 272}};
    ItModule m;
    for (const Case& c : cases) {
        ItSample s = PlainSample(10);
        s.DefaultPan = c.Byte;
        m.Samples.push_back(s);
    }
    ASSERT_TRUE(Load(m));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Sample(static_cast<int>(i) + 1).DefaultPan, cases[i].Pan) << "pan byte " << int(cases[i].Byte);
}

TEST_F(ItLoaderTest, SetsLoopKindsWithLaterFlagsWinning) {
    struct Case {
        const char* What;
        uint8_t Flags;
        // The first four numbers are what the header states; the types and the four that follow
        // are what the loaded sample must hold.
        uint32_t LoopBegin, LoopEnd, SustainBegin, SustainEnd;
        uint8_t LoopType, SustainType;
        uint32_t LoopStart, LoopStop, SustainStart, SustainStop;
    };
    const uint32_t n = 1000;
    // Flag bits are 0x10 loop, 0x20 sustain loop, 0x40 ping-pong loop and 0x80 ping-pong sustain.
    // A sustain bit sets the ordinary loop type too: 0x21 with loop points 10 to 100 gives type 1
    // for both. A loop whose begin is not below its end loses its type and gets the sample length
    // as its end, but keeps its start: 300 to 200 becomes type 0 from 300 to 1000.
    const std::vector<Case> cases{
        {"no loop", 0x01, 10, 100, 20, 30, 0, 0, 0, n, 0, n},
        {"forward", 0x11, 10, 100, 0, 0, 1, 0, 10, 100, 0, n},
        {"ping-pong", 0x51, 10, 100, 0, 0, 2, 0, 10, 100, 0, n},
        {"ping-pong bit alone", 0x41, 10, 100, 0, 0, 2, 0, 10, 100, 0, n},
        {"sustain only", 0x21, 10, 100, 20, 80, 1, 1, 10, 100, 20, 80},
        {"sustain only, no loop points", 0x21, 0, 0, 20, 80, 0, 1, 0, n, 20, 80},
        {"ping-pong sustain", 0xA1, 10, 100, 20, 80, 2, 2, 10, 100, 20, 80},
        {"forward + ping-pong sustain", 0x91, 10, 100, 20, 80, 2, 2, 10, 100, 20, 80},
        {"equal loop ends", 0x11, 50, 50, 0, 0, 0, 0, 50, n, 0, n},
        {"equal sustain ends", 0x31, 10, 100, 60, 60, 1, 0, 10, 100, 60, n},
        {"loop end past the sample", 0x11, 10, 5000, 0, 0, 1, 0, 10, n, 0, n},
        {"loop begin after its end", 0x11, 300, 200, 0, 0, 0, 0, 300, n, 0, n},
    };
    ItModule m;
    // The cases share one module, so case i is read back as sample i + 1.
    for (const Case& c : cases) {
        ItSample s = PlainSample(n, c.Flags);
        s.LoopBegin = c.LoopBegin;
        s.LoopEnd = c.LoopEnd;
        s.SustainBegin = c.SustainBegin;
        s.SustainEnd = c.SustainEnd;
        m.Samples.push_back(s);
    }
    ASSERT_TRUE(Load(m));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const TSample& t = Sample(static_cast<int>(i) + 1);
        SCOPED_TRACE(c.What);
        EXPECT_EQ(t.Length, n);
        EXPECT_EQ(t.LoopType, c.LoopType);
        EXPECT_EQ(t.SustainType, c.SustainType);
        EXPECT_EQ(t.LoopStart, c.LoopStart);
        EXPECT_EQ(t.LoopEnd, c.LoopStop);
        EXPECT_EQ(t.SustainStart, c.SustainStart);
        EXPECT_EQ(t.SustainEnd, c.SustainStop);
    }
}

// ---------------------------------------------------------------- sample data

TEST_F(ItLoaderTest, ConvertsPlainSignedData) {
    ItModule m;
    ItSample s8 = PlainSample(4);
    s8.Data = test::PlainData({0, 127, -128, -1}, false);
    ItSample s16 = PlainSample(4, 0x03);
    s16.Data = test::PlainData({0, 32767, -32768, -2}, true);
    m.Samples = {s8, s16, s8};
    ASSERT_TRUE(Load(m));
    // Stored frames are unsigned 16-bit with silence at 0x8000. An 8-bit value becomes (v + 128) ×
    // 256, so −1 gives 127 × 256 = 0x7F00; a 16-bit value becomes v + 32768, so −2 gives 0x7FFE.
    EXPECT_EQ(Frames(1), (std::vector<uint16_t>{0x8000, 0xFF00, 0x0000, 0x7F00}));
    // All 2 × Length bytes are frames: the last one only comes out right if they were read.
    EXPECT_EQ(Sample(2).Length, 4u);
    EXPECT_EQ(Sample(2).Is16Bit, 1);
    EXPECT_EQ(Frames(2), (std::vector<uint16_t>{0x8000, 0xFFFF, 0x0000, 0x7FFE}));
    EXPECT_EQ(Frames(3), Frames(1));
}

TEST_F(ItLoaderTest, SamplesLongerThanTwoFramesGetASampleModeInstrument) {
    ItModule m;
    // Lengths 3 and 2 sit on either side of the limit: three frames are enough for an instrument,
    // two are not.
    m.Samples = {PlainSample(3), PlainSample(2), PlainSample(0), PlainSample(500)};
    ASSERT_TRUE(Load(m));
    for (int k : {1, 4}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Instrument(k).Present, 1);
        EXPECT_EQ(Instrument(k).VolEnvOn, 0);
        EXPECT_EQ(Instrument(k).PanEnvOn, 0);
        EXPECT_EQ(Instrument(k).FadeOut, 0);
        EXPECT_TRUE(std::all_of(Instrument(k).SampleMap.begin(), Instrument(k).SampleMap.end(),
                                [k](uint8_t s) { return s == k; }));
        EXPECT_TRUE(std::all_of(Instrument(k).NoteMap.begin(), Instrument(k).NoteMap.end(),
                                [](uint8_t n) { return n == 255; }));
    }
    for (int k : {2, 3}) {
        EXPECT_EQ(Instrument(k).Present, 0) << k;
        EXPECT_EQ(Sample(k).LoopStart, 0u);
        // A sample this short keeps a loop end of 0, where a longer sample without a loop gets its
        // length there.
        EXPECT_EQ(Sample(k).LoopEnd, 0u);
    }
}

// ---------------------------------------------------------------- instruments

ItInstrument FullInstrument() {
    // Nearly every field has a value of its own, so a field read from the wrong offset shows up.
    // The other instrument tests start from this one and change just what they look at.
    ItInstrument ins = ItInstrument::OnSample(1);
    ins.NewNoteAction = 3;
    ins.DuplicateCheckType = 1;
    ins.DuplicateCheckAction = 2;
    ins.FadeOut = 100;
    ins.SampleCount = 7;
    ins.FilterCutoff = 0x85;
    ins.FilterResonance = 0x90;
    // Keyboard entries pair a note with a sample. The chosen notes cover the lowest one, an
    // ordinary one, the special codes 254 and 255, the out-of-range 200, and 127 on the last key,
    // 119.
    ins.Keyboard[0] = {0, 2};
    ins.Keyboard[60] = {72, 3};
    ins.Keyboard[61] = {254, 4};
    ins.Keyboard[62] = {255, 5};
    ins.Keyboard[63] = {200, 6};
    ins.Keyboard[119] = {127, 255};
    // The leading numbers are the flags, the node count, the loop's begin and end, and the sustain
    // loop's begin and end; the nodes follow as value and tick.
    ins.Volume = {0x07, 3, 1, 2, 1, 2, {{64, 0}, {32, 300}, {0, 1000}}};
    // −32 is stored as the byte 224, so the loader must read panning nodes as signed to get −32
    // back.
    ins.Panning = {0x07, 2, 0, 1, 1, 1, {{static_cast<uint8_t>(-32), 0}, {32, 300}}};
    return ins;
}

TEST_F(ItLoaderTest, ReadsNewFormatInstruments) {
    ItModule m;
    m.Flags = 0x0D;
    m.Samples = {PlainSample(100)};
    m.Instruments = {FullInstrument()};
    ASSERT_TRUE(Load(m));
    const TInstrument& ins = Instrument(1);
    EXPECT_EQ(ins.Present, 1);
    EXPECT_EQ(ins.NewNoteAction, 3);
    EXPECT_EQ(ins.DuplicateCheckType, 1);
    EXPECT_EQ(ins.DuplicateCheckAction, 2);
    // The stored 100 is scaled by 64, which makes a full level of 65536 last 1024 steps.
    EXPECT_EQ(ins.FadeOut, 6400);  // 1024 steps to silence, 100 a tick
    EXPECT_EQ(ins.InstSampleCount, 7);
    EXPECT_EQ(ins.FilterCutoff, 0x85);
    EXPECT_EQ(ins.FilterResonance, 0x90);

    // Notes count from 0 in the file and from 1 once loaded, so 0 becomes 1, 72 becomes 73 and 127
    // becomes 128. The codes 254 and 255 pass through without the shift.
    EXPECT_EQ(ins.NoteMap[0], 1);
    EXPECT_EQ(ins.SampleMap[0], 2);
    EXPECT_EQ(ins.NoteMap[60], 73);
    EXPECT_EQ(ins.SampleMap[60], 3);
    EXPECT_EQ(ins.NoteMap[61], 254);
    EXPECT_EQ(ins.NoteMap[62], 255);
    EXPECT_EQ(ins.NoteMap[63], 255);  // not a note
    EXPECT_EQ(ins.SampleMap[63], 6);
    EXPECT_EQ(ins.NoteMap[119], 128);
    EXPECT_EQ(ins.SampleMap[119], 255);
    EXPECT_EQ(ins.NoteMap[120], 120);  // beyond the keyboard: itself, no sample
    EXPECT_EQ(ins.SampleMap[240], 0);

    EXPECT_EQ(ins.VolEnvOn, 1);
    EXPECT_EQ(ins.VolLoopOn, 1);
    EXPECT_EQ(ins.VolSustainOn, 1);
    EXPECT_EQ(ins.VolPointCount, 3);
    EXPECT_EQ(ins.VolLoopStart, 1);
    EXPECT_EQ(ins.VolLoopEnd, 2);
    EXPECT_EQ(ins.VolSustainPoint, 1);
    EXPECT_EQ(ins.VolEnvValue[1], 32);
    // Volume ticks keep just their low byte: 300 − 256 = 44, and 1000 leaves 232. Panning ticks
    // are held wider, so the same 300 survives whole below.
    EXPECT_EQ(ins.VolEnvTick[1], 44);  // 300 in 8 bits
    EXPECT_EQ(ins.VolEnvTick[2], 1000 & 0xFF);

    EXPECT_EQ(ins.PanEnvOn, 1);
    EXPECT_EQ(ins.PanLoopOn, 1);
    EXPECT_EQ(ins.PanSustainOn, 0);
    EXPECT_EQ(ins.PanPointCount, 2);
    EXPECT_EQ(ins.PanSustainPoint, 1);
    EXPECT_EQ(ins.PanEnvValue[0], -32);
    EXPECT_EQ(ins.PanEnvValue[1], 32);
    EXPECT_EQ(ins.PanEnvTick[1], 300);
}

TEST_F(ItLoaderTest, SwitchedOffEnvelopesKeepNoPoints) {
    ItModule m;
    m.Flags = 0x0D;
    ItInstrument ins = FullInstrument();
    ins.Volume.Flags = 0;
    // The loop and sustain bits are set without the on bit 0x01, which alone decides whether the
    // nodes are kept.
    ins.Panning.Flags = 0x06;
    m.Instruments = {ins};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Instrument(1).VolEnvOn, 0);
    EXPECT_EQ(Instrument(1).VolPointCount, 0);
    EXPECT_EQ(Instrument(1).VolEnvTick[1], 0);
    EXPECT_EQ(Instrument(1).PanEnvOn, 0);
    EXPECT_EQ(Instrument(1).PanPointCount, 0);
}

TEST_F(ItLoaderTest, EnvelopeNodeCountsAreCappedAtTheStoredNodes) {
    ItModule m;
    m.Flags = 0x0D;
    ItInstrument ins = FullInstrument();
    ins.Volume.NodeCount = 200;
    // 26 is the first count beyond the 25 nodes an envelope stores, and 200 is far beyond; reading
    // that many would run into whatever follows the nodes.
    ins.Panning.NodeCount = 26;
    m.Instruments = {ins};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Instrument(1).VolPointCount, 25);
    EXPECT_EQ(Instrument(1).PanPointCount, 25);
}

TEST_F(ItLoaderTest, ReadsOldFormatInstruments) {
    ItModule m;
    // The version selects the older instrument layout. The stated node count below is 0, so the
    // three expected points have to come from OldNodes, whose pairs hold the tick first and the
    // value second.
    m.Version = 0x100;
    m.Flags = 0x0D;
    m.Samples = {PlainSample(100)};
    ItInstrument ins = FullInstrument();
    ins.Volume = {0x05, 0, 2, 3, 1, 0, {}};
    ins.FadeOut = 100;
    ins.NewNoteAction = 1;
    ins.DuplicateCheckType = 5;
    ins.OldNodes = {{0, 64}, {10, 32}, {200, 0}};
    m.Instruments = {ins};
    ASSERT_TRUE(Load(m));
    const TInstrument& t = Instrument(1);
    EXPECT_EQ(t.Present, 1);
    // The factor is 128 here against 64 in the newer layout: 100 × 128 = 12800, and 65536 / 128 =
    // 512.
    EXPECT_EQ(t.FadeOut, 12800);  // old instruments: 512 steps
    EXPECT_EQ(t.NewNoteAction, 1);
    // The 5 put in the file comes back as 1. The action is 0 although FullInstrument sets 2.
    EXPECT_EQ(t.DuplicateCheckType, 1);
    EXPECT_EQ(t.DuplicateCheckAction, 0);
    EXPECT_EQ(t.VolEnvOn, 1);
    EXPECT_EQ(t.VolLoopOn, 0);
    EXPECT_EQ(t.VolSustainOn, 1);
    EXPECT_EQ(t.VolLoopStart, 2);
    EXPECT_EQ(t.VolLoopEnd, 3);
    EXPECT_EQ(t.VolSustainPoint, 1);
    EXPECT_EQ(t.VolPointCount, 3);
    EXPECT_EQ(t.VolEnvTick[1], 10);
    EXPECT_EQ(t.VolEnvValue[1], 32);
    EXPECT_EQ(t.VolEnvTick[2], 200);
    // FullInstrument asks for a panning envelope and a filter, but the old layout has no place for
    // them, so the envelope stays off and both filter values take 255.
    EXPECT_EQ(t.PanEnvOn, 0);
    EXPECT_EQ(t.FilterCutoff, 255);
    EXPECT_EQ(t.FilterResonance, 255);
    EXPECT_EQ(t.NoteMap[60], 73);
    EXPECT_EQ(t.SampleMap[60], 3);
}

// ---------------------------------------------------------------- patterns

TEST_F(ItLoaderTest, InstrumentsTheFileDoesNotDescribePlayTheirOwnSampleWhereCellsNameThem) {
    ItModule m;
    m.Samples = {PlainSample(10), PlainSample(10)};
    ItPattern p;
    p.Rows = 2;
    // Instruments 3 (the first past the samples), 7 and 99 named by cells,
    // one again through the repeat mask; 150 is out of range (no instrument).
    p.Packed = ItPacker().Mask(0, 0x03).Bytes({60, 7}).Mask(1, 0x03).Bytes({60, 99}).Mask(2, 0x03).Bytes({60, 150})
                   .Mask(4, 0x02).Bytes({3}).EndRow().Mask(1, 0x20).EndRow().Done();
    m.Patterns = {p};
    ASSERT_TRUE(Load(m));
    for (int k : {1, 2, 3, 7, 99}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(std::all_of(Instrument(k).SampleMap.begin(), Instrument(k).SampleMap.end(),
                                [k](uint8_t s) { return s == k; }));
        EXPECT_TRUE(std::all_of(Instrument(k).NoteMap.begin(), Instrument(k).NoteMap.end(),
                                [](uint8_t n) { return n == 255; }));
        // Only the first two have a sample in the file, so they are the ones marked present. The
        // others get their maps filled but stay absent.
        EXPECT_EQ(Instrument(k).Present, k <= 2 ? 1 : 0);
    }
    // No cell reaches the others: they take no memory.
    for (int k : {4, 8, 98, 100, 150, 256}) EXPECT_FALSE(Song().InstrumentTable.HasRecord(static_cast<size_t>(k))) << k;
}

TEST_F(ItLoaderTest, DecodesPackedCellsWithMasksAndRepeats) {
    ItModule m;
    ItPattern p;
    p.Rows = 6;
    // Again(0) sends the channel without a mask byte, so the previous mask, 0x90, applies once
    // more. The byte 65 in row 6 does the same through the wrap: (65 − 1) & 63 = 0.
    p.Packed = ItPacker()
                   // row 1: everything given on channel 0; a note cut on channel 5
                   .Mask(0, 0x0F).Bytes({60, 1, 0, 1, 6})
                   .Mask(5, 0x01).Bytes({254})
                   .EndRow()
                   // row 2: channel 0 repeats all four; channel 63 gives volume and command
                   .Mask(0, 0xF0)
                   .Mask(63, 0x0C).Bytes({212, 26, 0x33})
                   .EndRow()
                   // row 3: out-of-range values on channel 0; notes at the top of the range
                   .Mask(0, 0x0F).Bytes({255, 120, 213, 27, 5})
                   .Mask(1, 0x01).Bytes({119})
                   .Mask(2, 0x01).Bytes({120})
                   .EndRow()
                   // row 4: the channel keeps its last mask (repeat note and command)
                   .Mask(0, 0x90)
                   .EndRow()
                   .Again(0)
                   .EndRow()
                   // row 6: channel bytes wrap into 0..63 (65 is channel 0 again)
                   .Bytes({65})
                   .EndRow()
                   .Done();
    m.Patterns = {p};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Song().PatternRows[0], 6);
    const TTrack& c0 = Track(0, 0);
    struct Cell {
        uint16_t Note, Instrument;
        uint8_t Volume, Effect, Param;
    };
    // Note 60 becomes 61 and volume 0 becomes 16. In row 3 the note 255 turns into 252, while
    // instrument 120, volume 213 and command 27 each turn into 0, and the parameter goes with the
    // command. Rows 4 to 6 repeat the note and command of row 3, so a repeat of out-of-range
    // values must convert the same way.
    const std::vector<Cell> expect0{{61, 1, 16, 1, 6}, {61, 1, 16, 1, 6}, {252, 0, 0, 0, 0},
                                    {252, 0, 0, 0, 0}, {252, 0, 0, 0, 0}, {252, 0, 0, 0, 0}};
    for (size_t r = 0; r < expect0.size(); ++r) {
        SCOPED_TRACE(r + 1);
        EXPECT_EQ(c0.NoteColumn[r], expect0[r].Note);
        EXPECT_EQ(c0.RawNoteColumn[r], expect0[r].Note);
        EXPECT_EQ(c0.InstrumentColumn[r], expect0[r].Instrument);
        EXPECT_EQ(c0.VolumeColumn[r], expect0[r].Volume);
        EXPECT_EQ(c0.EffectColumn[r], expect0[r].Effect);
        EXPECT_EQ(c0.ParamColumn[r], expect0[r].Param);
    }
    EXPECT_EQ(Track(0, 5).NoteColumn[0], NoteCut);
    // Volume bytes are shifted up by 16, so the highest accepted one, 212, gives 228 and a 0 is
    // left to mean no volume.
    EXPECT_EQ(Track(0, 63).VolumeColumn[1], 228);
    EXPECT_EQ(Track(0, 63).EffectColumn[1], fxFilter);
    EXPECT_EQ(Track(0, 63).ParamColumn[1], 0x33);
    EXPECT_EQ(Track(0, 1).NoteColumn[2], 120);
    EXPECT_EQ(Track(0, 2).NoteColumn[2], 0);
}

TEST_F(ItLoaderTest, KeepsLetterEffectsAndDropsEverythingElse) {
    ItModule m;
    ItPattern p;
    // The codes sit at the edges of the ranges: 26 is the last letter, 27 the first code past it,
    // 212 the last code dropped with its parameter and 213 the first read as no command.
    const std::vector<uint8_t> commands{0, 1, 19, 26, 27, 32, 212, 213, 255};
    p.Rows = static_cast<uint16_t>(commands.size());
    ItPacker packer;
    for (uint8_t c : commands) packer.Mask(0, 0x08).Bytes({c, 0x42}).EndRow();
    p.Packed = packer.Done();
    m.Patterns = {p};
    ASSERT_TRUE(Load(m));
    // Commands from 213 on are read as "no command" before the conversion, so
    // like code 0 they keep their parameter; codes 27..212 lose it.
    for (size_t r = 0; r < commands.size(); ++r) {
        const uint8_t c = commands[r];
        EXPECT_EQ(Track(0, 0).EffectColumn[r], c <= 26 ? c : 0) << "command " << int(c);
        EXPECT_EQ(Track(0, 0).ParamColumn[r], (c <= 26 || c >= 213) ? 0x42 : 0) << "command " << int(c);
    }
}

TEST_F(ItLoaderTest, CreatesAllTracksAndLeavesOffsetZeroEmpty) {
    ItModule m;
    ItPattern empty;
    empty.Offset = 0;
    ItPattern filled;
    filled.Rows = 200;
    // 199 empty rows put the cell into row 199, the last of the 200, which shows that the stated
    // row count is read to its end.
    filled.Packed = ItPacker().EndRow(199).Mask(7, 0x01).Bytes({0}).EndRow().Done();
    m.Patterns = {empty, filled};
    ASSERT_TRUE(Load(m));
    // The pointers are asserted directly, since Track would dereference a null one.
    for (size_t p = 0; p < 2; ++p)
        for (size_t ch = 0; ch < 64; ++ch) ASSERT_NE(Song().PatternTable[p][ch], nullptr);
    // The table entry after the last pattern stays null: tracks are created for the stated
    // patterns, not for the whole table.
    EXPECT_EQ(Song().PatternTable[2][0], nullptr);
    // Offset 0 means that no pattern data are stored, and such a pattern has 64 rows.
    EXPECT_EQ(Song().PatternRows[0], 64);
    EXPECT_EQ(Song().PatternRows[1], 200);
    EXPECT_EQ(Track(1, 7).NoteColumn[199], 1);
}

TEST_F(ItLoaderTest, ImpossibleRowCountsFailTheLoad) {
    // 257 is the first count above the 256 rows a pattern can have. The list spells out its type
    // because plain literals would make it a list of int.
    for (uint16_t rows : std::initializer_list<uint16_t>{0, 257, 300}) {
        ItModule m;
        ItPattern p;
        p.Rows = rows;
        p.Packed = ItPacker().EndRow().Done();
        m.Patterns = {p};
        EXPECT_FALSE(Load(m)) << rows;
    }
}

TEST_F(ItLoaderTest, PatternDataRunningPastTheEndKeepWhatWasThere) {
    ItModule m;
    ItPattern p;
    p.Rows = 64;
    // The last mask promises a volume and a command that never come. The note and instrument read
    // before the end stay in the cell, and the volume keeps its empty value 0.
    p.Packed = ItPacker().Mask(0, 0x0F).Bytes({60, 1, 0, 1, 6}).EndRow().Mask(1, 0x0F).Bytes({60, 1}).Done();
    m.Patterns = {p};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Track(0, 0).NoteColumn[0], 61);
    EXPECT_EQ(Track(0, 1).NoteColumn[1], 61);
    EXPECT_EQ(Track(0, 1).InstrumentColumn[1], 1);
    EXPECT_EQ(Track(0, 1).VolumeColumn[1], 0);
}

// ---------------------------------------------------------------- compressed samples

struct CompressedCase {
    const char* Name;
    // The fixture holds two compressed samples, an 8-bit one and a 16-bit one, with these lengths
    // in frames.
    size_t Frames8, Frames16;
};

class ItCompressedLoad : public ItLoaderTest, public ::testing::WithParamInterface<CompressedCase> {};

TEST_P(ItCompressedLoad, DecodesBothWidthsIntoTheFrameStore) {
    const CompressedCase& c = GetParam();
    const test::ItCompressedFixture fx = test::MakeCompressedItFixture(c.Frames8, c.Frames16);
    // The whole path is tested here, from the file through the decoder into the player's frames,
    // against the frames the fixture says it encoded.
    ASSERT_TRUE(LoadBytes(fx.File));
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const TSample& s = Sample(k);
        const size_t n = fx.Expected[static_cast<size_t>(k - 1)].size();
        EXPECT_EQ(s.IsCompressed, 1);
        EXPECT_EQ(s.Length, n);
        EXPECT_EQ(s.LoopType, LoopForward);
        EXPECT_EQ(s.LoopStart, n / 4);
        EXPECT_EQ(s.LoopEnd, n);
        EXPECT_EQ(Frames(k), fx.Expected[static_cast<size_t>(k - 1)]);
        // LoopEnd equals Length here, so the guard frame lies one past the last frame and the
        // sample's storage must be longer than Length. It repeats the frame at the loop start, so
        // whatever reads one frame past the loop end meets the loop's first frame there.
        EXPECT_EQ(s.SampleData[s.LoopEnd], s.SampleData[s.LoopStart]);  // the guard frame of a forward loop
    }
    EXPECT_EQ(Sample(2).Is16Bit, 1);
    EXPECT_EQ(Sample(2).IsDelta, 1);
}

// The second case goes a little over one block in each width, so the decoder has to start a second
// block that is only partly filled.
INSTANTIATE_TEST_SUITE_P(Sizes, ItCompressedLoad,
                         ::testing::Values(CompressedCase{"OneBlock", 1200, 900},
                                           CompressedCase{"AcrossBlocks", ItBlockFrames8 + 300, ItBlockFrames16 + 200}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(ItLoaderTest, CompressionIsRecognisedFromVersion214On) {
    const std::vector<int32_t> wave = test::TestWave(300, false);
    ItModule m;
    ItSample s = PlainSample(300, 0x09);
    s.Data = test::EncodeItSample(wave, false, false);
    // The same bytes are loaded twice, once as plain frames and once as packed data. Packing may
    // make them shorter than 300, and a plain 8-bit sample needs one byte for each of its 300
    // frames.
    s.Data.resize(std::max<size_t>(s.Data.size(), 300));
    m.Samples = {s};

    m.Version = 0x213;  // the flag means nothing yet: the bytes are plain frames
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Sample(1).IsCompressed, 0);
    // Read as plain data, the first packed byte is converted like any signed 8-bit frame.
    EXPECT_EQ(Sample(1).SampleData[0], static_cast<uint16_t>(((s.Data[0] + 128) & 0xFF) << 8));

    m.Version = 0x214;
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Sample(1).IsCompressed, 1);
    EXPECT_EQ(Sample(1).SampleData[0], test::ModelFrame(wave[0], false));
    EXPECT_EQ(Sample(1).SampleData[299], test::ModelFrame(wave[299], false));
}

TEST_F(ItLoaderTest, TruncatedCompressedDataEndInSilence) {
    test::ItCompressedFixture fx = test::MakeCompressedItFixture();
    const size_t cut = fx.File.size() - 300;  // inside the last sample's only block
    fx.File.resize(cut);
    ASSERT_TRUE(LoadBytes(fx.File));
    const TSample& s = Sample(2);
    // The length remains the stated one although the data stop early, so the frames that could not
    // be decoded have to be filled with silence. The first frame and the whole first sample are
    // untouched by the cut.
    ASSERT_EQ(s.Length, fx.Expected[1].size());
    EXPECT_EQ(s.SampleData[0], fx.Expected[1][0]);
    EXPECT_EQ(s.SampleData[s.Length - 1], SilentFrame);
    EXPECT_EQ(Frames(1), fx.Expected[0]);
}

// ---------------------------------------------------------------- damaged files

TEST_F(ItLoaderTest, CountsAboveTheTablesLoadWhatFits) {
    ItModule m;
    m.Flags = 0x0D;
    m.Samples = {PlainSample(10)};
    m.Instruments = {ItInstrument::OnSample(1)};
    ItPattern p;
    p.Rows = 32;
    m.Patterns = {p};
    // Each count is far above its table, which holds 256 samples, 256 instruments and 256
    // patterns. The checks look at the last slot of each, filled from the single sample,
    // instrument and pattern described here; writing past it would run out of the table.
    m.StatedSamples = 300;
    m.StatedInstruments = 400;
    m.StatedPatterns = 65535;
    ASSERT_TRUE(Load(m));
    // 256 samples, plus the one that the count always runs ahead.
    EXPECT_EQ(P->PlayState.SampleCount, 257);
    EXPECT_EQ(Sample(256).Length, 10u);
    EXPECT_EQ(Instrument(256).Present, 1);
    EXPECT_EQ(Instrument(256).SampleMap[5], 1);
    EXPECT_NE(Song().PatternTable[255][63], nullptr);
    EXPECT_EQ(Song().PatternRows[255], 32);
}

TEST_F(ItLoaderTest, OffsetsPastTheEndReadNothing) {
    ItModule m;
    m.Flags = 0x0D;
    ItSample farData = PlainSample(100);
    // The offset is still positive as a signed 32-bit number but far past the end. The sample gets
    // no frames and no instrument, and the one after it must load as usual.
    farData.DataOffset = 0x7FFFFFF0;
    m.Samples = {farData, PlainSample(100)};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Sample(1).Length, 0u);
    EXPECT_EQ(Instrument(1).Present, 0);
    EXPECT_EQ(Sample(2).Length, 100u);

    ItPattern far;
    // As a signed 32-bit number this offset is −16, so it must not be taken for a position near
    // the start. The same samples passed in the load above, which leaves the pattern as the reason
    // for the refusal.
    far.Offset = 0xFFFFFFF0;
    m.Patterns = {far};
    EXPECT_FALSE(Load(m));  // nothing read: a row count of 0
}

TEST_F(ItLoaderTest, StatedLengthsOfBillionsAreCappedByTheData) {
    ItModule m;
    auto stated = [](uint32_t length, uint8_t flags, std::vector<uint8_t> data) {
        ItSample s;
        s.Flags = flags;
        s.Length = length;
        s.Data = std::move(data);
        return s;
    };
    const ItSample plain = stated(0xFFFFFFF0, 0x01, std::vector<uint8_t>(500, 7));
    // Two bytes a frame make this a trap for 32-bit sizes: 2 × 0x80000001 wraps round to 2. The
    // 501 bytes are odd on purpose.
    const ItSample plain16 = stated(0x80000001, 0x03, std::vector<uint8_t>(501, 7));
    const ItSample packed =
        stated(0xFFFFFFF0, 0x09, test::EncodeItSample(test::TestWave(100, false), false, false));
    m.Samples = {plain, plain16, packed};
    ASSERT_TRUE(Load(m));
    // Each sample's data run on to the end of the file, so each sees the bytes after it.
    const uint32_t tail = static_cast<uint32_t>(plain16.Data.size() + packed.Data.size());
    EXPECT_EQ(Sample(1).Length, 500u + tail);
    // Two bytes make a frame, so an odd byte left at the end is dropped.
    EXPECT_EQ(Sample(2).Length, tail / 2);
    // A packed frame takes at least one bit, so eight frames a byte is the most that the data
    // could hold, and the stated length is cut to that. The 100 frames really encoded are followed
    // by silence.
    EXPECT_EQ(Sample(3).Length, 8 * packed.Data.size());
    EXPECT_EQ(Sample(3).SampleData[99], test::ModelFrame(test::TestWave(100, false)[99], false));
    EXPECT_EQ(Sample(3).SampleData[100], SilentFrame);
}

// ---------------------------------------------------------------- song message

TEST_F(ItLoaderTest, ReadsTheSongMessageWithItsLineEnds) {
    struct Case {
        const char* Name;
        std::string Stored;
        // When empty, the writer states the real length of the text; a value replaces it, so the
        // header can lie about the message.
        std::optional<uint16_t> StatedLength;
        std::string Expected;
    };
    // The trailing carriage return of "a\r\rb\r" leaves no line end behind, while the two inside
    // both stay.
    const std::vector<Case> cases{
        {"carriage returns", "one\rtwo\rthree", {}, "one\ntwo\nthree"},
        {"a CR LF pair is one line end", "one\r\ntwo", {}, "one\ntwo"},
        {"empty lines inside are kept", "a\r\rb\r", {}, "a\n\nb"},
        {"ends at a zero byte", std::string("text\0junk", 9), {}, "text"},
        {"stated length shorter than stored", "abcdef", 3, "abc"},
        {"stated length past the end of the file", "abc", 60000, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ItModule m;
        m.Message = c.Stored;
        m.StatedMessageLength = c.StatedLength;
        ASSERT_TRUE(Load(m));
        EXPECT_EQ(Song().SongMessage, c.Expected);
    }
}

TEST_F(ItLoaderTest, TheMessageIsReadOnlyWhenTheHeaderFlagsOne) {
    ItModule m;
    m.Message = "hidden";
    std::vector<uint8_t> bytes = BuildIt(Playable(m));
    // The text is still stored in the file, so only the cleared bit 0x01 of this header byte can
    // keep it from being read.
    bytes[0x2E] = 0x06;  // other special bits, not the message's
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_EQ(Song().SongMessage, "");

    m.Message.clear();  // and a song without one keeps nothing from the last song
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Song().SongMessage, "");
}

// ---------------------------------------------------------------- channels used

TEST_F(ItLoaderTest, NotesTheChannelsItsCellsReachAndPlaysOn64) {
    struct Case {
        const char* Name;
        std::vector<std::vector<uint8_t>> Patterns;
        uint8_t Expected;
    };
    // One row holding a single note on the given channel, which counts from 0, so note(11) uses
    // the twelfth channel.
    auto note = [](int channel) { return ItPacker().Mask(channel, 0x01).Bytes({60}).EndRow().Done(); };
    // UsedChannels is the highest channel reached, counted from 1, and not how many carry cells:
    // cells on 0 and 4 give 5. A song without cells still gives 1. A repeat bit counts even where
    // the channel has no earlier value to repeat.
    const std::vector<Case> cases{
        {"no cells at all", {ItPacker().EndRow(64).Done()}, 1},
        {"channel 1 only", {note(0)}, 1},
        {"channels 1 to 5", {ItPacker().Mask(0, 0x01).Bytes({60}).Mask(4, 0x08).Bytes({1, 3}).EndRow().Done()}, 5},
        {"the highest of all patterns", {note(2), note(11), note(6)}, 12},
        {"the last channel", {note(63)}, 64},
        {"an empty mask uses nothing", {ItPacker().Mask(9, 0x00).Mask(1, 0x01).Bytes({60}).EndRow().Done()}, 2},
        {"a repeat bit uses the channel", {ItPacker().Mask(7, 0x10).EndRow().Done()}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ItModule m;
        for (const auto& packed : c.Patterns) {
            ItPattern p;
            p.Packed = packed;
            m.Patterns.push_back(p);
        }
        ASSERT_TRUE(Load(m));
        EXPECT_EQ(Song().UsedChannels, c.Expected);
        EXPECT_EQ(P->PlayState.ChannelCount, 64);
    }
}

// ---------------------------------------------------------------- the corpus

std::vector<uint8_t> ReadCorpusFile(const std::string& name) {
    // A file that cannot be opened gives an empty vector and no error of its own, so callers check
    // the size before they load: 192 bytes is the length of the IT header.
    std::ifstream in(std::string(ZQ_CORPUS_DIR) + "/it/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ItLoaderTest, EveryCorpusFileLoads) {
    const std::vector<std::string> files{
        "biniax2-data--biniax_common00.it", "biniax2-data--biniax_common01.it", "biniax2-data--biniax_common02.it",
        "biniax2-data--biniax_common03.it", "biniax2-data--biniax_common04.it", "biniax2-data--biniax_common05.it",
        "biniax2-data--biniax_common06.it", "biniax2-data--biniax_common07.it", "madbomber-data--bizjung.it",
        "pingus-data--gd-cancn.it",         "pingus-data--pingus-5.it"};
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadCorpusFile(name);
        ASSERT_GT(bytes.size(), 192u);
        ASSERT_TRUE(LoadBytes(bytes));
        EXPECT_EQ(P->PlayState.ChannelCount, 64);
        int sounding = 0;
        for (int k = 1; k < P->PlayState.SampleCount; ++k) sounding += Sample(k).Length > 2 ? 1 : 0;
        EXPECT_GT(sounding, 0);
        // The first order must name a pattern that was really created, otherwise the song would
        // have nothing to play at its start.
        EXPECT_TRUE(Song().PatternPresent(Song().OrderList[0]));
    }
}

TEST_F(ItLoaderTest, CorpusFilesShowTheirMessagesAndChannels) {
    struct Case {
        const char* File;
        const char* Message;
        uint8_t Channels;
    };
    const std::vector<Case> cases{
        {"biniax2-data--biniax_common02.it", "OVERRULED (C) 2000\nJordan Tuzsuzov", 4},
        {"madbomber-data--bizjung.it", "Try visiting  http://www.xs4all.nl/~cryppy  for more Project-X stuff!", 23},
        {"pingus-data--pingus-5.it", "", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        ASSERT_TRUE(LoadBytes(ReadCorpusFile(c.File)));
        EXPECT_EQ(Song().SongMessage, c.Message);
        EXPECT_EQ(Song().UsedChannels, c.Channels);
    }
}

// The compressed samples of a real file, located through its own tables.
struct CorpusSample {
    int Index;
    // Length is in frames, DataOffset is where the packed blocks begin, and NextData is the
    // nearest sample data behind them or the end of the file, which the last block must not pass.
    uint32_t Length, DataOffset, NextData;
    bool Is16Bit, IsDelta;
};

std::vector<CorpusSample> CompressedSamples(const std::vector<uint8_t>& f) {
    // Reads the tables independently of the loader, so the two can be checked against each other.
    // The sample offsets follow the 192-byte header, one byte for each order and four for each
    // instrument: 10 orders and 2 instruments would put them at 192 + 10 + 8 = 210. Bytes are
    // indexed without range checks, so the file must be well formed.
    const uint16_t orders = io::Le16(&f[0x20]), instruments = io::Le16(&f[0x22]), samples = io::Le16(&f[0x24]);
    const size_t table = 0xC0 + orders + 4u * instruments;
    std::vector<uint32_t> dataOffsets{static_cast<uint32_t>(f.size())};
    std::vector<CorpusSample> out;
    for (int k = 1; k <= samples; ++k) {
        const uint8_t* h = &f[io::Le32(&f[table + 4u * static_cast<size_t>(k - 1)])];
        // Plain samples are noted too, because the data behind a packed sample may belong to one
        // of them.
        dataOffsets.push_back(io::Le32(h + 0x48));
        if ((h[0x12] & 0x08) && io::Le32(h + 0x30) > 0)
            out.push_back({k, io::Le32(h + 0x30), io::Le32(h + 0x48), 0, (h[0x12] & 0x02) != 0, (h[0x2E] & 0x04) != 0});
    }
    for (CorpusSample& s : out) {
        s.NextData = static_cast<uint32_t>(f.size());
        // Samples are not necessarily stored in table order, so the bound is searched for once all
        // offsets are known. The strict comparison skips the sample's own offset and others that
        // share its data.
        for (uint32_t o : dataOffsets)
            if (o > s.DataOffset) s.NextData = std::min(s.NextData, o);
    }
    return out;
}

class ItCorpusCompressed : public ItLoaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ItCorpusCompressed, ConsumesEveryBlockExactlyAndSoundsLikeAnInstrument) {
    const std::vector<uint8_t> bytes = ReadCorpusFile(GetParam());
    ASSERT_GT(bytes.size(), 192u);
    ASSERT_TRUE(LoadBytes(bytes));
    const std::vector<CorpusSample> packed = CompressedSamples(bytes);
    ASSERT_FALSE(packed.empty());
    // The frames are decoded a second time straight from the file, with a trace of the blocks,
    // which the loader does not hand out.
    TDatenStream stream;
    test::WriteTo(stream, bytes);
    for (const CorpusSample& c : packed) {
        SCOPED_TRACE("sample " + std::to_string(c.Index));
        const TSample& s = Sample(c.Index);
        ASSERT_EQ(s.IsCompressed, 1);
        ASSERT_EQ(s.Length, c.Length);

        std::vector<uint16_t> frames(c.Length);
        std::vector<TItBlockTrace> trace;
        stream.Seek(static_cast<int32_t>(c.DataOffset));
        const TItDecodeResult r = DecodeItSample(stream, frames.data(), c.Length, c.Is16Bit, c.IsDelta, &trace);
        EXPECT_FALSE(r.Damaged);
        EXPECT_EQ(r.FramesDecoded, c.Length);
        int32_t at = static_cast<int32_t>(c.DataOffset);
        for (const TItBlockTrace& b : trace) {
            EXPECT_EQ(b.Offset, at);
            EXPECT_EQ(b.BytesPresent, b.ByteCount);
            EXPECT_EQ((b.BitsUsed + 7) / 8, b.ByteCount);  // the bits end in the block's last byte
            // Each block starts with a 2-byte length, so a block at 1000 with 500 data bytes is
            // followed by one at 1502. A wrong length would break this chain at the next block.
            at = b.Offset + 2 + b.ByteCount;
        }
        EXPECT_LE(static_cast<uint32_t>(at), c.NextData);
        // The loader holds the same frames; only the loop's guard frame, which the
        // load driver writes at LoopEnd, may differ when the loop ends early.
        std::vector<uint16_t> loaded(s.SampleData, s.SampleData + s.Length);
        // The comparison works on a copy, where the guard frame is put back to the decoded value.
        // When LoopEnd equals Length the guard lies outside the copy and nothing has to be
        // restored.
        if (s.LoopType != LoopNone && s.LoopEnd < s.Length) loaded[s.LoopEnd] = frames[s.LoopEnd];
        EXPECT_EQ(loaded, frames);

        // Not silent, and continuous: the typical step is small next to full
        // scale (even a noise sample stays below 1/16), where wrongly decoded
        // bits jump all over the range.
        double energy = 0;
        std::vector<int32_t> steps;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Silence sits at 32768 in the unsigned frames, so that is taken off before squaring;
            // otherwise a silent sample would show a large energy.
            const double v = static_cast<double>(frames[i]) - 32768.0;
            energy += v * v;
            if (i > 0) steps.push_back(std::abs(static_cast<int32_t>(frames[i]) - static_cast<int32_t>(frames[i - 1])));
        }
        EXPECT_GT(std::sqrt(energy / static_cast<double>(frames.size())), 300.0);
        std::sort(steps.begin(), steps.end());
        // The middle of the sorted steps must stay below 65536 / 16 = 4096, and nine tenths of
        // them must stay below half the range. Percentiles let a few sharp attacks through, where
        // a limit on the largest step would not. At least two frames are needed for a step to
        // exist.
        EXPECT_LT(steps[steps.size() / 2], 4096);
        EXPECT_LT(steps[steps.size() * 9 / 10], 32768);
    }
}

INSTANTIATE_TEST_SUITE_P(Pingus, ItCorpusCompressed,
                         ::testing::Values("pingus-data--pingus-5.it", "pingus-data--gd-cancn.it"),
                         [](const auto& testCase) {
                             std::string n = testCase.param;
                             // GoogleTest accepts only letters, digits and underscores in the name
                             // of a parameterised test, so "pingus-data--pingus-5.it" becomes
                             // "pingus_data__pingus_5_it".
                             std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return n;
                         });

}  // namespace
}  // namespace zq
