// The XM loader against small modules built in memory and against the real
// XM files of the corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/effects/effect_codes.h"
#include "player/formats/loaders.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "tests/support/module_bytes.h"
#include "tests/support/xm_writer.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

using test::BuildXm;
using test::XmCell;
using test::XmInstrumentDef;
using test::XmModuleDef;
using test::XmPattern;
using test::XmSampleDef;

// Checks the XM loader end to end: a module described as an XmModuleDef is turned into file bytes
// by BuildXm, loaded into the player P, and the resulting song, channel and play state is compared
// with what the file said. Load goes through the load driver, while LoadDirect calls LoadXm on its
// own, so a test picks the layer whose result it wants to pin down. The accessors below then read
// the loaded tables from P. P is shared by all loads within one test, so several tests that loop
// over cases replace it before each load to keep results apart.
class XmLoaderTest : public ::testing::Test {
protected:
    // Must stay declared before P: members are initialised in declaration order and P's
    // initialiser uses it. Destruction runs the other way, so the player goes first.
    TRandom Random;
    std::unique_ptr<Player> P = std::make_unique<Player>(Random);

    // Through the load driver, as the player loads a file.
    bool Load(const std::vector<uint8_t>& bytes) { return test::LoadBytes(*P, bytes); }
    // A module description is completed by Playable before it is written; the byte overload above
    // takes its input exactly as given, which is what the truncation and corpus tests need.
    bool Load(const XmModuleDef& m) { return Load(BuildXm(Playable(m))); }

    // Modules built to look at one part of the file get the empty pattern
    // that a song needs to load at all.
    static XmModuleDef Playable(XmModuleDef m) {
        // Works on its own copy, so the caller's description stays unchanged. A module that
        // already has patterns passes through as it is.
        if (m.Patterns.empty()) m.Patterns = {XmPattern{}};
        return m;
    }

    // The loader alone, without the driver's safety net afterwards.
    bool LoadDirect(const std::vector<uint8_t>& bytes, int32_t* endPosition = nullptr) {
        // The bytes go into a stream and the target is taken from P, so the result lands in the
        // same song the accessors read.
        TDatenStream s;
        test::WriteTo(s, bytes);
        TLoadTarget target = P->LoadTarget();
        const bool ok = LoadXm(s, target);
        // Reported whether or not the load succeeded. Tests compare it with the file size to prove
        // that the loader stepped over every block by the right amount.
        if (endPosition != nullptr) *endPosition = s.GetPosition();
        return ok;
    }
    bool LoadDirect(const XmModuleDef& m) { return LoadDirect(BuildXm(Playable(m))); }

    TSong& Song() { return P->Song; }
    // Samples count from 0 across the whole file, while the file's first instrument is found at
    // index 1.
    TSample& Sample(int i) { return P->Song.SampleTable[static_cast<size_t>(i)]; }
    const TInstrument& Instrument(int i) { return P->Song.InstrumentTable[static_cast<size_t>(i)]; }
    // Dereferences the track pointer, so the pattern must be loaded and the channel must lie below
    // the channel count; slots beyond those hold null.
    const TTrack& Track(int pattern, int channel) {
        return *P->Song.PatternTable[static_cast<size_t>(pattern)][static_cast<size_t>(channel)];
    }
};

// Every sample must leave playback inside its frame store (one frame past the
// region is read by interpolation).
void ExpectInsideStore(const TSong& song) {
    // Covers the whole table, not just the loaded samples, so unused slots must hold a valid block
    // and consistent loop points too.
    for (size_t i = 0; i < song.SampleTable.size(); ++i) {
        const TSample& s = song.SampleTable[i];
        SCOPED_TRACE("sample " + std::to_string(i));
        // Being fatal, this leaves the helper at the first slot without a block, but the calling
        // test carries on after the call.
        ASSERT_NE(s.SampleData, nullptr);
        EXPECT_LE(s.LoopEnd, s.Length);
        EXPECT_LE(s.LoopStart, s.LoopEnd);
        // The extra frame is demanded only when there is something to play; for a length of 0 the
        // loop points are already forced to 0 by the checks above.
        if (s.Length > 0) {
            EXPECT_GE(s.Capacity, s.Length + 1);
        }
        // The general check above lets start and end be equal. With a loop switched on that would
        // be a loop of no frames, so here the end must be strictly greater.
        if (s.LoopType != LoopNone) {
            EXPECT_LT(s.LoopStart, s.LoopEnd);
        }
    }
}

// Takes the waveform as it should sound and stores it as differences, the form XM sample data has.
// A test can therefore compare loaded frames with the values it passed in.
XmSampleDef Sample8(const std::vector<int8_t>& values, const std::string& name = "") {
    XmSampleDef s;
    s.Data = test::Delta8(values);
    s.Name = name;
    return s;
}

// Fills in just the name and the samples; everything else keeps the defaults of XmInstrumentDef,
// which tests then change field by field.
XmInstrumentDef InstrumentWith(std::vector<XmSampleDef> samples, const std::string& name = "") {
    XmInstrumentDef ins;
    ins.Name = name;
    ins.Samples = std::move(samples);
    return ins;
}

// The channel count also decides how the cells are laid out: they fill a row channel by channel,
// so with 2 channels the third cell opens the second row.
XmModuleDef OnePattern(uint16_t channels, XmPattern pattern) {
    XmModuleDef m;
    m.Channels = channels;
    m.Patterns.push_back(std::move(pattern));
    return m;
}

// ---------------------------------------------------------------- header

TEST_F(XmLoaderTest, HeaderFieldsGoIntoTheSongGlobals) {
    XmModuleDef m;
    // The explicit length of 10 keeps the embedded zero bytes; without it the string would stop
    // after "Zo". The loader is expected to drop the zeros and join the rest to "Zolquen".
    m.Title = std::string("Zo\0lq\0\0uen", 10);
    m.SongLength = 3;
    // The low byte counts here as well: 0x0102 gives restart position 2.
    m.Restart = 0x0102;
    m.Channels = 6;
    m.Flags = 1;
    m.Speed = 0x0107;  // only the low bytes count
    m.Bpm = 0x0290;
    // A marker value: after loading 6 channels, 0 to 5 must have been reset to 0 while channel 6
    // still holds 99, which shows that unused channels are left alone.
    for (auto& ch : P->Channels) ch.DefaultPanning = 99;
    ASSERT_TRUE(LoadDirect(m));

    EXPECT_EQ(Song().SongTitle, "Zolquen");
    EXPECT_TRUE(Song().SongMessage.empty());
    EXPECT_EQ(P->PlayState.OrderCount, 3);
    EXPECT_EQ(P->PlayState.RestartPosition, 2);
    EXPECT_EQ(P->PlayState.ChannelCount, 6);
    EXPECT_EQ(Song().LinearSlides, 1);
    EXPECT_EQ(P->PlayState.Speed, 7);
    EXPECT_EQ(P->PlayState.Tempo, 0x90);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(P->Channels[static_cast<size_t>(i)].DefaultPanning, 0) << i;
    EXPECT_EQ(P->Channels[6].DefaultPanning, 99);
}

TEST_F(XmLoaderTest, AmigaSlidesAndResetVolumesThroughTheDriver) {
    XmModuleDef m;
    // Each bit except bit 0 is set, so a loader that tested the whole word for non-zero would
    // wrongly report linear slides.
    m.Flags = 0xFFFE;
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Song().LinearSlides, 0);
    EXPECT_EQ(P->PlayState.GlobalVolume, 64);
    EXPECT_EQ(P->PlayState.MixingVolume, 64);
    EXPECT_EQ(Song().SongTitle, "test");
}

// One order table with the song length stated beside it, and the count and list positions expected
// after loading.
struct OrderCase {
    const char* Name;
    uint16_t SongLength;
    std::vector<uint8_t> Table;
    uint8_t ExpectedCount;
    std::vector<uint8_t> ExpectedList;  // compared from position 0
    bool Playable = true;               // some position names a pattern
};

TEST_F(XmLoaderTest, OrderListRules) {
    // A 255 in position 0 becomes 254, a skip, but a later one ends the list and its position
    // becomes the count, even past the stated length: {0, 1, 4, 255} with length 2 gives 3.
    // Without an end mark the stated length holds, and 0 is raised to 1. A count of 256 does not
    // fit the byte and is stored as 0; 300 also gives 0 and not its low byte 44, so longer lengths
    // are treated as 256.
    const std::vector<OrderCase> cases = {
        {"255 first is a skip", 3, {255, 1, 2}, 3, {254, 1, 2}},
        {"255 alone at the start", 1, {255}, 1, {254, 0}, false},
        {"255 ends the list", 4, {0, 1, 255, 3}, 2, {0, 1, 77, 77}},
        {"255 past the length still ends it", 2, {0, 1, 4, 255}, 3, {0, 1, 4, 77}},
        {"positions beyond the length copied", 2, {0, 1, 5, 6}, 2, {0, 1, 5, 6, 0}},
        {"length 0 plays one position", 0, {3}, 1, {3}},
        {"length 256 is stored as 0", 256, {1}, 0, {1}},
        {"length above 256", 300, {1}, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        P = std::make_unique<Player>(Random);
        // Positions that still hold 77 afterwards were not written by the loader, which is how the
        // cases show that copying stops at the end mark.
        Song().OrderList.fill(77);
        XmModuleDef m;
        m.SongLength = c.SongLength;
        // Eight patterns make the entries 0 to 7 name something real, so whether a case loads
        // depends on its order list alone.
        m.Patterns.assign(8, XmPattern{});
        std::copy(c.Table.begin(), c.Table.end(), m.Orders.begin());
        // Not fatal, because the order fields are checked even for the case that is refused: its
        // single position is a skip and names no pattern.
        EXPECT_EQ(LoadDirect(m), c.Playable);
        EXPECT_EQ(P->PlayState.OrderCount, c.ExpectedCount);
        for (size_t i = 0; i < c.ExpectedList.size(); ++i)
            EXPECT_EQ(Song().OrderList[i], c.ExpectedList[i]) << "position " << i;
    }
}

// ---------------------------------------------------------------- patterns

TEST_F(XmLoaderTest, NotesAreConvertedIntoTheModelsCodes) {
    // XM notes 1 to 96 move up by 12, so 1 becomes 13 and 96 becomes 108. 97 is the key-off, and
    // anything above it counts as no note.
    const std::vector<std::pair<uint8_t, uint8_t>> cases = {
        {0, NoteNone}, {1, 13}, {49, 61}, {96, 108}, {97, NoteOff}, {98, NoteNone}, {127, NoteNone},
    };
    XmPattern pat;
    // One row per case in a single channel, so row r holds case r.
    pat.Rows = static_cast<uint16_t>(cases.size());
    for (const auto& c : cases) pat.Full({c.first, 0, 0, 0, 0});
    ASSERT_TRUE(Load(OnePattern(1, pat)));
    for (size_t r = 0; r < cases.size(); ++r) {
        SCOPED_TRACE("xm note " + std::to_string(cases[r].first));
        EXPECT_EQ(Track(0, 0).NoteColumn[r], cases[r].second);
        EXPECT_EQ(Track(0, 0).RawNoteColumn[r], cases[r].second);
    }
}

TEST_F(XmLoaderTest, EffectTypesConvertAndUnknownOnesVanishWithTheirParameter) {
    // Must not be 0: effect 0 with parameter 0 would count as no effect, and a dropped effect
    // could not be seen to have cleared its parameter.
    constexpr uint8_t Param = 0x37;
    // XM effect type -> internal code; fxNone means it vanishes.
    const std::vector<std::pair<uint8_t, TEffectCode>> cases = {
        {0, fxArpeggio},
        {1, fxPortaUp},
        {2, fxPortaDown},
        {3, fxTonePorta},
        {4, fxVibrato},
        {5, fxTonePortaVolSlide},
        {6, fxVibratoVolSlide},
        {7, fxTremolo},
        {8, fxSetPanning},
        {9, fxSampleOffset},
        {10, fxVolumeSlide},
        {11, fxPositionJump},
        {12, fxSetVolume},
        {13, fxPatternBreak},
        {14, fxExtended},
        {15, fxSetSpeed},
        {16, fxSetGlobalVolume},
        {17, fxGlobalVolSlide},
        {18, fxNone},
        {19, fxNone},
        {20, fxKeyOff},
        {21, fxSetEnvelopePos},
        {22, fxNone},
        {23, fxNone},
        {24, fxNone},
        {25, fxPanningSlide},
        {26, fxNone},
        {27, fxRetrigVolume},
        {28, fxNone},
        {29, fxTremor},
        {30, fxNone},
        {31, fxNone},
        {32, fxNone},
        {33, fxExtraFinePorta},
        {34, fxNone},
        {35, fxFilter},
        {36, fxNone},
        {200, fxNone},
        {255, fxNone},
    };
    XmPattern pat;
    // The two extra rows hold the arpeggio cases added after the table.
    pat.Rows = static_cast<uint16_t>(cases.size() + 2);
    for (const auto& c : cases) pat.Full({0, 0, 0, c.first, Param});
    pat.Full({0, 0, 0, 0, 0});             // arpeggio 00 is no effect
    pat.Packed(0x10, {0, 0, 0, 0, 0x21});  // a parameter alone is an arpeggio
    ASSERT_TRUE(Load(OnePattern(1, pat)));

    const TTrack& t = Track(0, 0);
    for (size_t r = 0; r < cases.size(); ++r) {
        SCOPED_TRACE("xm effect " + std::to_string(cases[r].first));
        EXPECT_EQ(t.EffectColumn[r], cases[r].second);
        // A parameter left behind under fxNone would be a stray value in the column, so both must
        // vanish together.
        EXPECT_EQ(t.ParamColumn[r], cases[r].second == fxNone ? 0 : Param);
    }
    EXPECT_EQ(t.EffectColumn[cases.size()], fxNone);
    EXPECT_EQ(t.ParamColumn[cases.size()], 0);
    EXPECT_EQ(t.EffectColumn[cases.size() + 1], fxArpeggio);
    EXPECT_EQ(t.ParamColumn[cases.size() + 1], 0x21);
}

TEST_F(XmLoaderTest, PackedCellsCarryOnlyTheFieldsOfTheirMask) {
    // Six cells over two channels make three rows. Mask bits 0x01, 0x02, 0x04, 0x08 and 0x10 stand
    // for note, instrument, volume, effect and parameter, in the order of the cell's fields.
    XmPattern pat;
    pat.Rows = 3;
    // row 1
    pat.Packed(0x00, {});
    // The 9s sit in fields outside the mask, so none of them may turn up in the loaded cell.
    // Effect 10 comes without a parameter and must load with 0.
    pat.Packed(0x01 | 0x08, {49, 9, 9, 10, 9});
    // row 2
    pat.Packed(0x02 | 0x04, {9, 5, 0x40, 9, 9});
    // All five fields are present, so this packed cell must load just as an unpacked one would.
    pat.Packed(0x1F, {97, 3, 0x20, 10, 0x0F});
    // row 3
    pat.Full({12, 1, 0x10, 1, 2});
    // With just the parameter present the effect type is 0, and since the parameter is not 0 the
    // cell becomes an arpeggio.
    pat.Packed(0x10, {9, 9, 9, 9, 0x44});
    ASSERT_TRUE(Load(OnePattern(2, pat)));

    struct Expect {
        int Row, Channel;
        uint16_t Note, Instrument;
        uint8_t Volume, Effect, Param;
    };
    // The expected notes are model codes: file note 49 appears as 61 and 12 as 24, while 97
    // appears as NoteOff.
    const std::vector<Expect> cells = {
        {1, 0, 0, 0, 0, fxNone, 0},        {1, 1, 61, 0, 0, fxVolumeSlide, 0},
        {2, 0, 0, 5, 0x40, fxNone, 0},     {2, 1, NoteOff, 3, 0x20, fxVolumeSlide, 0x0F},
        {3, 0, 24, 1, 0x10, fxPortaUp, 2}, {3, 1, 0, 0, 0, fxArpeggio, 0x44},
    };
    for (const auto& e : cells) {
        SCOPED_TRACE("row " + std::to_string(e.Row) + " channel " + std::to_string(e.Channel));
        const TTrack& t = Track(0, e.Channel);
        // Rows in the table count from 1 to match the remarks in the pattern; the columns count
        // from 0.
        const auto r = static_cast<size_t>(e.Row - 1);
        EXPECT_EQ(t.NoteColumn[r], e.Note);
        EXPECT_EQ(t.RawNoteColumn[r], e.Note);
        EXPECT_EQ(t.InstrumentColumn[r], e.Instrument);
        EXPECT_EQ(t.VolumeColumn[r], e.Volume);
        EXPECT_EQ(t.EffectColumn[r], e.Effect);
        EXPECT_EQ(t.ParamColumn[r], e.Param);
    }
}

TEST_F(XmLoaderTest, EveryChannelGetsATrackAndEmptyPatternsStayEmpty) {
    XmModuleDef m;
    m.Channels = 3;
    // No cells are added, so the pattern has a row count but no packed data. It must still get a
    // blank track for each channel, since playback would otherwise meet null pointers.
    XmPattern empty;
    empty.Rows = 17;
    m.Patterns = {empty, empty};
    ASSERT_TRUE(Load(m));
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(Song().PatternRows[static_cast<size_t>(p)], 17);
        for (int c = 0; c < 3; ++c) {
            ASSERT_NE(Song().PatternTable[static_cast<size_t>(p)][static_cast<size_t>(c)], nullptr);
            for (size_t r = 0; r < 17; ++r) EXPECT_EQ(Track(p, c).EffectColumn[r], 0);
        }
        // Channel 3 is the first one past the channel count and must stay without a track.
        EXPECT_EQ(Song().PatternTable[static_cast<size_t>(p)][3], nullptr);
    }
    EXPECT_FALSE(Song().PatternPresent(2));
}

TEST_F(XmLoaderTest, CellsPastThePackedDataAreEmptyNotLeftoversOfAnEarlierPattern) {
    XmModuleDef m;
    m.Channels = 1;
    XmPattern full;
    full.Rows = 4;
    // Fills each field of each row with something other than 0, so that any cell buffer carried
    // over to the next pattern shows up in the checks.
    for (int r = 0; r < 4; ++r) full.Full({1, 1, 0x30, 15, 6});
    XmPattern shortOne;
    shortOne.Rows = 4;
    shortOne.Full({2, 2, 0, 0, 0});
    shortOne.Packed(0x01 | 0x02, {3, 0, 0, 0, 0});
    shortOne.Data.pop_back();  // the cut falls inside a cell: its instrument is missing
    m.Patterns = {full, shortOne};
    ASSERT_TRUE(Load(m));
    const TTrack& t = Track(1, 0);
    // Notes 2 and 3 plus 12. The note of the cut cell survives because its byte came before the
    // cut, and the missing instrument reads as 0 and not as the 1 of the earlier pattern.
    EXPECT_EQ(t.NoteColumn[0], 14);
    EXPECT_EQ(t.NoteColumn[1], 15);
    EXPECT_EQ(t.InstrumentColumn[1], 0);
    for (size_t r = 2; r < 4; ++r) {
        EXPECT_EQ(t.NoteColumn[r], 0);
        EXPECT_EQ(t.InstrumentColumn[r], 0);
        EXPECT_EQ(t.VolumeColumn[r], 0);
        EXPECT_EQ(t.EffectColumn[r], fxNone);
    }
}

// ---------------------------------------------------------------- instruments

TEST_F(XmLoaderTest, InstrumentFieldsAndEnvelopes) {
    XmInstrumentDef ins = InstrumentWith({Sample8({1, 2, 3})}, "lead");
    ins.VolEnv[0] = {0x0000, 0x0040};
    ins.VolEnv[1] = {0x0123, 0x0120};  // ticks and values keep their low bytes
    ins.PanEnv[0] = {0x0000, 0};
    // Panning ticks differ from volume ticks: the same 0x0123 keeps all its bits here but is cut
    // to 0x23 in the volume envelope.
    ins.PanEnv[1] = {0x0123, 32};
    ins.PanEnv[2] = {0x0200, 64};
    ins.VolPoints = 2;
    ins.PanPoints = 3;
    ins.VolSustain = 1;
    ins.VolLoopStart = 0;
    ins.VolLoopEnd = 1;
    ins.PanSustain = 2;
    ins.PanLoopStart = 1;
    ins.PanLoopEnd = 2;
    // 7 sets the on, sustain and loop bits, while the panning type 5 leaves out sustain. The
    // panning sustain point must still be stored as 2 although its switch is off.
    ins.VolType = 7;
    ins.PanType = 5;
    ins.FadeOut = 0x1234;
    XmModuleDef m;
    m.Instruments = {ins};
    ASSERT_TRUE(Load(m));

    const TInstrument& i = Instrument(1);
    EXPECT_EQ(i.Present, 1);
    // Names keep the fixed 22 bytes of the file, zero padding included: 4 letters and 18 zeros.
    // This is why other tests compare a prefix with substr.
    EXPECT_EQ(i.InstrumentName, std::string("lead") + std::string(18, '\0'));
    EXPECT_EQ(i.VolEnvTick[0], 0);
    EXPECT_EQ(i.VolEnvTick[1], 0x23);
    EXPECT_EQ(i.VolEnvValue[0], 64);
    EXPECT_EQ(i.VolEnvValue[1], 0x20);
    EXPECT_EQ(i.PanEnvTick[1], 0x123);
    EXPECT_EQ(i.PanEnvTick[2], 0x200);
    // Panning envelope values run from 0 to 64 in the file and are centred by subtracting 32, so
    // 0, 32 and 64 become -32, 0 and 32.
    EXPECT_EQ(i.PanEnvValue[0], -32);
    EXPECT_EQ(i.PanEnvValue[1], 0);
    EXPECT_EQ(i.PanEnvValue[2], 32);
    EXPECT_EQ(i.VolPointCount, 2);
    EXPECT_EQ(i.PanPointCount, 3);
    EXPECT_EQ(i.VolSustainPoint, 1);
    EXPECT_EQ(i.VolLoopStart, 0);
    EXPECT_EQ(i.VolLoopEnd, 1);
    EXPECT_EQ(i.PanSustainPoint, 2);
    EXPECT_EQ(i.PanLoopStart, 1);
    EXPECT_EQ(i.PanLoopEnd, 2);
    EXPECT_EQ(i.VolEnvOn, 1);
    EXPECT_EQ(i.VolSustainOn, 1);
    EXPECT_EQ(i.VolLoopOn, 1);
    EXPECT_EQ(i.PanEnvOn, 1);
    EXPECT_EQ(i.PanSustainOn, 0);
    EXPECT_EQ(i.PanLoopOn, 1);
    EXPECT_EQ(i.FadeOut, 0x1234);
    EXPECT_EQ(i.NewNoteAction, 0);
    EXPECT_EQ(i.DuplicateCheckType, 0);
    EXPECT_EQ(i.DuplicateCheckAction, 0);
    // Nothing in the description sets these; the loader has to fill them with 255 itself, as it
    // fills the new-note and duplicate settings above with 0.
    EXPECT_EQ(i.FilterCutoff, 255);
    EXPECT_EQ(i.FilterResonance, 255);
    // XM notes map to themselves; outside the XM range the played note stays.
    for (size_t n = 0; n < KeyboardSize; ++n) {
        // The 96 XM notes cover keys 12 to 107. Key 12 maps to 13, the code that XM note 1 is
        // converted to.
        const bool xmRange = n >= 12 && n < 108;
        EXPECT_EQ(i.NoteMap[n], xmRange ? n + 1 : 255) << n;
    }
}

// Each bit of an envelope's type byte is its own switch: bit 0 on, bit 1
// sustain, bit 2 loop; the higher bits mean nothing.
TEST_F(XmLoaderTest, EnvelopeFlagsAreReadBitByBit) {
    struct Case {
        uint8_t type;
        uint8_t on, sustain, loop;
    };
    const Case cases[] = {
        {0x00, 0, 0, 0},
        {0x01, 1, 0, 0},
        {0x05, 1, 0, 1},  // loop without sustain
        {0x03, 1, 1, 0},  // sustain without loop
        {0x06, 0, 1, 1},  // switches kept even while the envelope is off
        {0xF8, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        // At least one sample is needed, because an instrument without samples has the longer part
        // of its header passed over and its envelope settings would not be read.
        XmInstrumentDef ins = InstrumentWith({Sample8({1})});
        ins.VolPoints = 2;
        ins.PanPoints = 2;
        ins.VolType = c.type;
        ins.PanType = c.type;
        XmModuleDef m;
        m.Instruments = {ins};
        ASSERT_TRUE(Load(m));
        const TInstrument& i = Instrument(1);
        EXPECT_EQ(i.VolEnvOn, c.on);
        EXPECT_EQ(i.VolSustainOn, c.sustain);
        EXPECT_EQ(i.VolLoopOn, c.loop);
        EXPECT_EQ(i.PanEnvOn, c.on);
        EXPECT_EQ(i.PanSustainOn, c.sustain);
        EXPECT_EQ(i.PanLoopOn, c.loop);
    }
}

TEST_F(XmLoaderTest, EnvelopePointCountsAreLimitedToTheTwelveTheFileHolds) {
    // Pairs of stated and expected counts. Anything above 12 is lowered to 12, so that playback
    // does not look for points the file never held.
    const std::vector<std::pair<uint8_t, uint8_t>> cases = {{0, 0}, {3, 3}, {12, 12}, {13, 12}, {255, 12}};
    for (const auto& [stated, expected] : cases) {
        SCOPED_TRACE("stated " + std::to_string(stated));
        XmInstrumentDef ins = InstrumentWith({Sample8({1})});
        ins.VolPoints = stated;
        ins.PanPoints = stated;
        XmModuleDef m;
        m.Instruments = {ins};
        ASSERT_TRUE(Load(m));
        EXPECT_EQ(Instrument(1).VolPointCount, expected);
        EXPECT_EQ(Instrument(1).PanPointCount, expected);
    }
}

TEST_F(XmLoaderTest, RunningSampleIndexAndSampleMapAcrossInstruments) {
    // Two samples here and none in the next instrument make the running index 2 when the third
    // instrument is read, so the file's sample numbers there are raised by 2.
    XmInstrumentDef a = InstrumentWith({Sample8({1}, "s0"), Sample8({2}, "s1")}, "a");
    XmInstrumentDef none;  // no samples; a full-size header is passed over
    none.Name = "none";
    none.HeaderSize = 263;
    XmInstrumentDef c = InstrumentWith({Sample8({3}, "s2"), Sample8({4}, "s3"), Sample8({5}, "s4")}, "c");
    c.SampleNumbers[0] = 1;
    c.SampleNumbers[5] = 250;
    c.SampleNumbers[95] = 255;  // 2 + 255 wraps to 1
    XmModuleDef m;
    m.Instruments = {a, none, c};
    ASSERT_TRUE(Load(m));

    // Counts samples over all instruments, 2 + 0 + 3, and slot 5 right after them must be
    // untouched.
    EXPECT_EQ(P->PlayState.SampleCount, 5);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(Sample(s).SampleName.substr(0, 2), "s" + std::to_string(s));
    EXPECT_EQ(Sample(5).Length, 0u);

    EXPECT_EQ(Instrument(1).SampleMap[12], 0);
    // Keys outside the XM range get the instrument's first sample index plus 1: 0 + 1 here, and 2
    // + 1 = 3 for the third instrument.
    EXPECT_EQ(Instrument(1).SampleMap[0], 1);
    EXPECT_EQ(Instrument(1).SampleMap[240], 1);
    EXPECT_EQ(Instrument(2).Present, 0);
    EXPECT_EQ(Instrument(2).InstrumentName.substr(0, 4), "none");
    for (size_t n = 0; n < KeyboardSize; ++n) {
        // Without samples each key holds the running index itself, 2, and the index does not
        // advance.
        EXPECT_EQ(Instrument(2).SampleMap[n], 2);
        EXPECT_EQ(Instrument(2).NoteMap[n], 255);
    }
    const TInstrument& i3 = Instrument(3);
    EXPECT_EQ(i3.Present, 1);
    EXPECT_EQ(i3.InstrumentName.substr(0, 1), "c");
    EXPECT_EQ(i3.SampleMap[11], 3);
    EXPECT_EQ(i3.SampleMap[12], 3);
    // File numbers are relative to the instrument: a 0 gives 2, the 1 at key 12 gives 3, and the
    // 250 at key 17 gives 252.
    EXPECT_EQ(i3.SampleMap[13], 2);
    EXPECT_EQ(i3.SampleMap[17], 252);
    EXPECT_EQ(i3.SampleMap[107], 1);
    EXPECT_EQ(i3.SampleMap[108], 3);
}

// ---------------------------------------------------------------- samples

TEST_F(XmLoaderTest, SampleHeaderFields) {
    XmSampleDef s = Sample8({0, 0, 0, 0}, "kick");
    s.Volume = 80;  // not clamped
    s.Finetune = -16;
    // File panning 0 to 255 is shifted by 128 to a signed value, so the two ends tested here
    // become -128 and 127.
    s.Panning = 0;
    s.RelativeNote = -12;
    XmSampleDef t = Sample8({0});
    t.Panning = 255;
    XmModuleDef m;
    m.Instruments = {InstrumentWith({s, t})};
    ASSERT_TRUE(Load(m));
    const TSample& a = Sample(0);
    EXPECT_EQ(a.DefaultVolume, 80);
    EXPECT_EQ(a.Finetune, -16);
    EXPECT_EQ(a.DefaultPan, -128);
    EXPECT_EQ(a.RelativeNote, -12);
    EXPECT_EQ(a.SampleName, std::string("kick") + std::string(18, '\0'));
    EXPECT_EQ(a.SampleGlobalVolume, 64);
    EXPECT_EQ(a.C5Speed, 0u);
    EXPECT_EQ(a.SustainType, LoopNone);
    EXPECT_EQ(a.Is16Bit, 0);
    EXPECT_EQ(a.IsDelta, 0);
    EXPECT_EQ(Sample(1).DefaultPan, 127);
}

TEST_F(XmLoaderTest, EightBitDeltaDataBecomesFrames) {
    // The sequence contains jumps larger than a signed byte: from -1 to 127 the difference is 128,
    // which wraps. Decoding must wrap the same way to get back to 127.
    const std::vector<int8_t> values = {0, 1, -1, 127, -128, 50, -50};
    XmModuleDef m;
    m.Instruments = {InstrumentWith({Sample8(values)})};
    ASSERT_TRUE(Load(m));
    const TSample& s = Sample(0);
    // Fatal, since the loop below indexes the frame store by the expected length.
    ASSERT_EQ(s.Length, values.size());
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(s.SampleData[k], static_cast<uint16_t>(((values[k] + 128) & 0xFF) << 8)) << k;
}

TEST_F(XmLoaderTest, SixteenBitDeltaDataBecomesFrames) {
    // The step from 32767 to -32768 wraps in 16 bits. Frames are unsigned with silence at 0x8000,
    // so -32768 becomes 0 and 32767 becomes 0xFFFF.
    const std::vector<int16_t> values = {0, 1, -1, 32767, -32768, 1000, -1000};
    XmSampleDef sixteen;
    sixteen.Data = test::Delta16(values);
    sixteen.Type = 0x10;
    XmSampleDef odd;  // an odd byte count leaves the last byte out
    odd.Data = test::Delta16({100, 200});
    // Five bytes make two whole frames. The fifth must still be stepped over, or the sample that
    // follows would start one byte early.
    odd.Data.push_back(0x55);
    odd.Type = 0x10;
    XmModuleDef m;
    m.Instruments = {InstrumentWith({sixteen, odd, Sample8({7}, "after")})};
    ASSERT_TRUE(Load(m));
    const TSample& s = Sample(0);
    EXPECT_EQ(s.Is16Bit, 1);
    ASSERT_EQ(s.Length, values.size());
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(s.SampleData[k], static_cast<uint16_t>(values[k] + 0x8000)) << k;
    EXPECT_EQ(Sample(1).Length, 2u);
    EXPECT_EQ(Sample(1).SampleData[1], 200 + 0x8000);
    // The data of the next sample still lines up.
    EXPECT_EQ(Sample(2).SampleData[0], (7 + 128) << 8);
}

// Loop start, loop length and data size are in bytes as the file states them; the expected values
// are in frames, which halves them for 16-bit samples.
struct LoopCase {
    const char* Name;
    uint8_t Type;
    uint32_t LoopStart, LoopLength, DataBytes;
    uint8_t ExpectedType;
    uint32_t ExpectedStart, ExpectedEnd, ExpectedLength;
};

TEST_F(XmLoaderTest, LoopKindsAndLoopPoints) {
    // The end is start plus length, lowered to the sample's length: 10 + 500 becomes 100. A start
    // past the end is lowered too, so 150 becomes 100, the loop is empty and gets switched off. In
    // 16-bit data 20 + 40 bytes become frames 10 to 30, and a loop of 1 byte is less than a frame
    // and so empty. A sample without a loop has its end at the full length.
    const std::vector<LoopCase> cases = {
        {"no loop ends at the length", 0, 10, 20, 100, LoopNone, 10, 100, 100},
        {"forward", 1, 10, 20, 100, LoopForward, 10, 30, 100},
        {"kind 2 is ping-pong", 2, 10, 20, 100, LoopPingPong, 10, 30, 100},
        {"kind 3 is ping-pong", 3, 10, 20, 100, LoopPingPong, 10, 30, 100},
        {"empty loop is switched off", 1, 50, 0, 100, LoopNone, 50, 50, 100},
        {"loop end lowered to the length", 1, 10, 500, 100, LoopForward, 10, 100, 100},
        {"loop starting past the end", 1, 150, 10, 100, LoopNone, 100, 100, 100},
        {"16-bit halves everything", 0x11, 20, 40, 100, LoopForward, 10, 30, 50},
        {"16-bit ping-pong to the end", 0x12, 20, 400, 100, LoopPingPong, 10, 50, 50},
        {"16-bit loop of less than a frame", 0x11, 4, 1, 100, LoopNone, 2, 2, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        XmSampleDef s;
        s.Data.assign(c.DataBytes, 1);
        s.Type = c.Type;
        s.LoopStart = c.LoopStart;
        s.LoopLength = c.LoopLength;
        XmModuleDef m;
        m.Instruments = {InstrumentWith({s})};
        P = std::make_unique<Player>(Random);
        ASSERT_TRUE(LoadDirect(m));
        const TSample& r = Sample(0);
        EXPECT_EQ(r.LoopType, c.ExpectedType);
        EXPECT_EQ(r.LoopStart, c.ExpectedStart);
        EXPECT_EQ(r.LoopEnd, c.ExpectedEnd);
        EXPECT_EQ(r.Length, c.ExpectedLength);
        EXPECT_EQ(r.SustainType, LoopNone);
        ExpectInsideStore(Song());
    }
}

TEST_F(XmLoaderTest, EmptySampleKeepsASmallBlockAndNoLoop) {
    XmSampleDef empty;
    // The loop is stated on purpose although there is no data: points 4 and 12 must both come down
    // to 0 and the loop must go off.
    empty.Type = 1;
    empty.LoopStart = 4;
    empty.LoopLength = 8;
    XmModuleDef m;
    m.Instruments = {InstrumentWith({empty, Sample8({5}, "next")})};
    ASSERT_TRUE(LoadDirect(m));
    EXPECT_EQ(Sample(0).Length, 0u);
    EXPECT_EQ(Sample(0).LoopStart, 0u);
    EXPECT_EQ(Sample(0).LoopEnd, 0u);
    EXPECT_EQ(Sample(0).LoopType, LoopNone);
    // Even an empty sample owns a block, so its data pointer is never null.
    EXPECT_EQ(Sample(0).Capacity, 2u);
    EXPECT_EQ(Sample(1).Length, 1u);
}

// ---------------------------------------------------------------- limits

struct LimitCase {
    const char* Name;
    XmModuleDef Module;
    bool Loads;
};

// Each case starts from a small module that loads, and its edit changes one thing, so a refusal
// can be put down to that change.
std::vector<LimitCase> LimitCases() {
    std::vector<LimitCase> cases;
    auto add = [&](const char* name, bool loads, auto edit) {
        XmModuleDef m;
        m.Patterns.push_back(XmPattern{});
        m.Instruments.push_back(InstrumentWith({Sample8({1, 2})}));
        // The edit runs before the module is copied into the list; changes made later would not
        // reach the case.
        edit(m);
        cases.push_back({name, m, loads});
    };
    add("64 channels", true, [](XmModuleDef& m) { m.Channels = 64; });
    add("65 channels", false, [](XmModuleDef& m) { m.Channels = 65; });
    add("256 channels (low byte 0)", false, [](XmModuleDef& m) { m.Channels = 256; });
    // The added instruments are blank and have no samples, so the sample limits do not come into
    // play.
    add("256 instruments", true, [](XmModuleDef& m) { m.Instruments.resize(256); });
    add("257 instruments", false, [](XmModuleDef& m) { m.Instruments.resize(257); });
    add("256 rows", true, [](XmModuleDef& m) { m.Patterns[0].Rows = 256; });
    add("0 rows", false, [](XmModuleDef& m) { m.Patterns[0].Rows = 0; });
    add("257 rows", false, [](XmModuleDef& m) { m.Patterns[0].Rows = 257; });
    // The first pattern is good, so this shows that the row count is checked for each pattern and
    // not just once.
    add("0 rows in a later pattern", false, [](XmModuleDef& m) {
        m.Patterns.push_back(XmPattern{});
        m.Patterns.back().Rows = 0;
    });
    add("255 samples in an instrument", true,
        [](XmModuleDef& m) { m.Instruments[0].Samples.assign(255, Sample8({1})); });
    add("256 samples in an instrument", false,
        [](XmModuleDef& m) { m.Instruments[0].Samples.assign(256, Sample8({1})); });
    add("0 patterns", true, [](XmModuleDef& m) { m.Patterns.clear(); });
    add("0 instruments", true, [](XmModuleDef& m) { m.Instruments.clear(); });
    return cases;
}

// All cases run on the same player, so good modules are also loaded after refused ones. The
// samples must be consistent even after a refusal.
TEST_F(XmLoaderTest, LimitsOfTheFormat) {
    for (const auto& c : LimitCases()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Load(c.Module), c.Loads);
        ExpectInsideStore(Song());
    }
}

TEST_F(XmLoaderTest, RunningSampleIndexStopsAt4095) {
    // 16 full instruments hold 4080 samples; the 17th adds the rest.
    auto module = [](size_t lastSamples) {
        XmModuleDef m;
        XmInstrumentDef full = InstrumentWith({});
        // Empty samples keep the module small: the limit concerns their number, not their data.
        full.Samples.assign(255, XmSampleDef{});
        m.Instruments.assign(16, full);
        XmInstrumentDef last = InstrumentWith({});
        last.Samples.assign(lastSamples, XmSampleDef{});
        m.Instruments.push_back(last);
        return m;
    };
    // 16 * 255 + 15 = 4095 is accepted and one more is refused. The reported count is capped at
    // MaxSamples, so it does not show the full running index.
    EXPECT_TRUE(Load(module(15)));
    EXPECT_EQ(P->PlayState.SampleCount, MaxSamples);
    EXPECT_FALSE(Load(module(16)));
}

// ---------------------------------------------------------------- bad input

TEST_F(XmLoaderTest, PatternsBeyondTheTableArePassedOver) {
    XmModuleDef m;
    m.Channels = 1;
    // Patterns 0 to 255 fit the table; the last four are read past without being stored.
    for (int p = 0; p < 260; ++p) {
        XmPattern pat;
        pat.Rows = 1;
        // The remainder keeps the note within 1 to 96. Pattern 255 gets 1 + 63 = 64, which loads
        // as 76.
        pat.Full({static_cast<uint8_t>(1 + p % 96), 0, 0, 0, 0});
        m.Patterns.push_back(pat);
    }
    m.Instruments = {InstrumentWith({Sample8({9})}, "after the patterns")};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Track(255, 0).NoteColumn[0], 1 + 255 % 96 + 12);
    // The instrument lies behind the surplus patterns, so it can be found only if their headers
    // and packed data were stepped over exactly.
    EXPECT_EQ(Instrument(1).InstrumentName.substr(0, 18), "after the patterns");
    EXPECT_EQ(Sample(0).SampleData[0], (9 + 128) << 8);
}

TEST_F(XmLoaderTest, SamplesBeyondTheTableArePassedOver) {
    XmModuleDef m;
    XmInstrumentDef big = InstrumentWith({});
    // The first instrument takes the indexes 0 to 254, so the second starts at 255 and runs over
    // the end of the stored samples.
    for (int i = 0; i < 255; ++i) big.Samples.push_back(Sample8({static_cast<int8_t>(i & 0x7F)}));
    XmInstrumentDef spill = InstrumentWith({});
    for (int i = 0; i < 5; ++i)
        spill.Samples.push_back(Sample8({static_cast<int8_t>(10 + i), 0, 0}, "spill" + std::to_string(i)));
    XmInstrumentDef after = InstrumentWith({Sample8({1})}, "after");
    after.FadeOut = 321;
    m.Instruments = {big, spill, after};
    ASSERT_TRUE(LoadDirect(m));

    // The file holds 261 samples, more than are kept, and the count is capped.
    EXPECT_EQ(P->PlayState.SampleCount, MaxSamples);
    EXPECT_EQ(Sample(255).SampleName.substr(0, 6), "spill0");
    EXPECT_EQ(Sample(256).SampleName.substr(0, 6), "spill1");
    EXPECT_EQ(Sample(256).SampleData[0], (11 + 128) << 8);
    EXPECT_EQ(Sample(256).Length, 3u);
    // The first index of the second instrument, 255 + 0, is the largest that a byte of the sample
    // map can hold.
    EXPECT_EQ(Instrument(2).SampleMap[12], 255);
    // The third instrument proves that the headers and data of the dropped samples were still
    // passed over; its own sample lies beyond the table, yet it counts as present.
    EXPECT_EQ(Instrument(3).InstrumentName.substr(0, 5), "after");
    EXPECT_EQ(Instrument(3).FadeOut, 321);
    EXPECT_EQ(Instrument(3).Present, 1);
    ExpectInsideStore(Song());
}

TEST_F(XmLoaderTest, ZeroChannelsReadTheFileButMakeNoSong) {
    XmModuleDef m;
    m.Channels = 0;
    XmPattern pat;
    pat.Rows = 2;
    pat.Full({1, 1, 0, 0, 0});
    m.Patterns = {pat};
    m.Instruments = {InstrumentWith({Sample8({3})}, "still read")};
    ASSERT_FALSE(LoadDirect(m));  // nothing could ever play
    EXPECT_EQ(P->PlayState.ChannelCount, 0);
    EXPECT_FALSE(Song().PatternPresent(0));
    // The row count is recorded although no tracks are made, and the pattern's cell data is passed
    // over so that the instrument behind it can be read.
    EXPECT_EQ(Song().PatternRows[0], 2);
    EXPECT_EQ(Instrument(1).InstrumentName.substr(0, 10), "still read");
}

TEST_F(XmLoaderTest, StatedSampleLengthBeyondTheFileTakesOnlyWhatIsThere) {
    // The stated length is held in 64 bits so that 0xFFFFFFFF stays a large positive number and
    // does not turn into -1.
    const std::vector<std::pair<uint8_t, int64_t>> cases = {
        {0x00, 1000000}, {0x00, 0xFFFFFFFF}, {0x10, 1000000}, {0x10, 0x7FFFFFFF}, {0x11, 0xFFFFFFFF},
    };
    for (const auto& [type, stated] : cases) {
        SCOPED_TRACE("type " + std::to_string(type) + " stated " + std::to_string(stated));
        XmSampleDef s;
        s.Data = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        s.StatedLength = stated;
        s.Type = type;
        // The loop length reaches far past the data as well, so the loop has to be cut to the
        // frames really read and not to the stated length.
        s.LoopStart = 2;
        s.LoopLength = 100000;
        XmModuleDef m;
        m.Instruments = {InstrumentWith({s})};
        P = std::make_unique<Player>(Random);
        ASSERT_TRUE(LoadDirect(m));
        const TSample& r = Sample(0);
        const uint32_t frames = (type & 0x10) ? 5 : 10;
        EXPECT_EQ(r.Length, frames);
        // The store must be sized from the bytes present. Sizing it from the stated length would
        // ask for up to 4 GB for a file with ten bytes of sample data.
        EXPECT_LE(r.Capacity, frames + 1);
        // The first difference is 1 in 8 bits, giving 0x8100. In 16 bits the two bytes 1, 1 read
        // as 0x0101, giving 0x8101.
        EXPECT_EQ(r.SampleData[0], (type & 0x10) ? 0x8101 : 0x8100);
        ExpectInsideStore(Song());
    }
}

TEST_F(XmLoaderTest, SampleHeaderSizesDoNotMoveBackwards) {
    // 40 is the usual size; 0 (or any size below 40) must not re-read the
    // header, and a larger size skips the extra bytes.
    for (uint32_t headerSize : {40u, 0u, 12u, 44u}) {
        SCOPED_TRACE("sample header size " + std::to_string(headerSize));
        XmInstrumentDef ins = InstrumentWith({Sample8({4}, "one"), Sample8({5, 6}, "two")});
        ins.SampleHeaderSize = headerSize;
        XmModuleDef m;
        // The second instrument is there to show that the loader is still in step after the sample
        // headers; its sample is number 2 in the running count.
        m.Instruments = {ins, InstrumentWith({Sample8({7})}, "next")};
        int32_t end = 0;
        P = std::make_unique<Player>(Random);
        const auto bytes = BuildXm(Playable(m));
        ASSERT_TRUE(LoadDirect(bytes, &end));
        // Any header byte read twice or left unread would move the final position away from the
        // file size.
        EXPECT_EQ(end, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(Sample(1).SampleName.substr(0, 3), "two");
        EXPECT_EQ(Sample(1).Length, 2u);
        EXPECT_EQ(Instrument(2).InstrumentName.substr(0, 4), "next");
        EXPECT_EQ(Sample(2).SampleData[0], (7 + 128) << 8);
    }
}

TEST_F(XmLoaderTest, TruncatedFilesNeverLeaveASampleOutsideItsStore) {
    XmModuleDef m;
    m.Channels = 2;
    XmPattern pat;
    pat.Rows = 4;
    // Eight cells for 4 rows of 2 channels, so cuts can fall inside full cells of either pattern.
    for (int r = 0; r < 8; ++r) pat.Full({static_cast<uint8_t>(r + 1), 1, 0x40, 12, 0x20});
    m.Patterns = {pat, pat};
    XmSampleDef looped = Sample8({1, 2, 3, 4, 5, 6, 7, 8});
    looped.Type = 1;
    looped.LoopStart = 2;
    looped.LoopLength = 6;
    XmSampleDef wide;
    wide.Data = test::Delta16({100, -100, 200, -200});
    wide.Type = 0x12;
    // A ping-pong loop over bytes 2 to 6, which is frames 1 to 3, so cuts also test the halving of
    // loop points when data is missing.
    wide.LoopStart = 2;
    wide.LoopLength = 4;
    m.Instruments = {InstrumentWith({looped, wide}), InstrumentWith({Sample8({9, 9, 9})})};
    const auto bytes = BuildXm(m);
    // Moves the cut through the file byte by byte, with the complete file as the last step. The
    // player is not replaced, so what an earlier cut left behind must not break the bounds either.
    for (size_t cut = 17; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        // The result is ignored, because either outcome is acceptable for a cut file; what matters
        // is the state of the samples afterwards.
        LoadDirect(part);
        ExpectInsideStore(Song());
        // Stops at the first bad cut, as the later ones would mostly repeat the same message.
        if (HasFailure()) break;
    }
    EXPECT_TRUE(Load(bytes));
}

// ---------------------------------------------------------------- corpus

using test::ReadFile;

// Reads a little-endian word straight from the file, apart from the loader, so expected values do
// not depend on the code under test. The caller must make sure that at + 1 is inside the data.
uint16_t FileLe16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST_F(XmLoaderTest, EveryCorpusXmLoads) {
    const std::filesystem::path dir = std::filesystem::path(ZQ_CORPUS_DIR) / "xm";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".xm") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const auto bytes = ReadFile(entry.path());
        // 336 bytes cover the fixed header with its order table, so the header reads below, up to
        // byte 73, stay in bounds.
        ASSERT_GE(bytes.size(), 336u);
        ASSERT_TRUE(Load(bytes));

        const uint16_t songLength = FileLe16(bytes, 64);
        const uint16_t patterns = FileLe16(bytes, 70);
        EXPECT_EQ(P->PlayState.ChannelCount, FileLe16(bytes, 68));
        EXPECT_EQ(P->ModuleType, mtXm);
        // Some files pad the order table with 255 right after the song.
        EXPECT_EQ(P->PlayState.OrderCount, songLength);
        for (uint16_t p = 0; p < patterns; ++p) EXPECT_TRUE(Song().PatternPresent(p)) << p;
        EXPECT_FALSE(Song().PatternPresent(patterns));
        const uint16_t instruments = FileLe16(bytes, 72);
        // The table's last instrument is number 256, so a file that uses them all has no following
        // slot to look at.
        if (instruments < 256) {
            EXPECT_EQ(Instrument(instruments + 1).Present, 0);
        }
        ExpectInsideStore(Song());

        // The loader walks the whole file and ends exactly at its end.
        int32_t end = 0;
        ASSERT_TRUE(LoadDirect(bytes, &end));
        EXPECT_EQ(end, static_cast<int32_t>(bytes.size()));
    }
    // Without this an empty directory would pass, since the loop would check nothing.
    EXPECT_GT(files, 0);
}

TEST_F(XmLoaderTest, WalkIsASmallEightChannelSongOfThreePatterns) {
    const auto bytes = ReadFile(std::filesystem::path(ZQ_CORPUS_DIR) / "xm" / "vodovod--walk.xm");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(P->PlayState.ChannelCount, 8);
    EXPECT_EQ(P->PlayState.OrderCount, 4);
    EXPECT_EQ(Song().LinearSlides, 1);
    EXPECT_EQ(P->PlayState.Speed, 6);
    EXPECT_EQ(P->PlayState.Tempo, 125);
    const std::vector<uint8_t> orders = {0, 2, 1, 1};
    for (size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(Song().OrderList[i], orders[i]);
    EXPECT_TRUE(Song().PatternPresent(2));
    EXPECT_FALSE(Song().PatternPresent(3));

    // Walk the pattern headers to find the first instrument's name.
    size_t at = 336;
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(Song().PatternRows[static_cast<size_t>(p)], FileLe16(bytes, at + 5));
        // Each pattern header has 9 bytes: the row count is at offset 5 and the packed size at
        // offset 7. Adding both sizes leads to the next pattern, and after the third one to the
        // first instrument.
        at += 9u + FileLe16(bytes, at + 7);
    }
    // The name follows the 4-byte header size. Giving the length 22 keeps the padding bytes, as
    // the loaded name does.
    const std::string name(reinterpret_cast<const char*>(bytes.data() + at + 4), 22);
    EXPECT_EQ(Instrument(1).InstrumentName, name);
}

}  // namespace
}  // namespace zq
