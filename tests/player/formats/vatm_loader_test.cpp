// The VATM loader: the fixed part, the records copied into the model, the
// packed pattern cells, and everything a malformed file could push out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "player/formats/loaders.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "player/stream.h"
#include "tests/support/module_bytes.h"
#include "tests/support/vatm_writer.h"

namespace zq {
namespace {

using test::PackVatmPattern;
using test::VatmBlock;
using test::VatmCell;
using test::VatmInstrument;
using test::VatmModule;
using test::VatmSampleHeader;
using test::WriteVatm;

// Holds the six field bits 0x01 to 0x20 (0x3F together) and the two top bits as well. A cell with
// this flag byte still stores its fields and then ends its block, which 0x3F would not do.
constexpr uint8_t AllFields = 0xFF;

// Lays each frame out low byte first, the order the loader expects for 16-bit sample data: 0x1234
// becomes 0x34, 0x12. Two bytes per frame, so a header with Is16Bit set states half as many frames
// as there are bytes here.
std::vector<uint8_t> Bytes16(std::initializer_list<uint16_t> frames) {
    std::vector<uint8_t> out;
    for (uint16_t f : frames) {
        out.push_back(static_cast<uint8_t>(f));
        out.push_back(static_cast<uint8_t>(f >> 8));
    }
    return out;
}

// A pattern of `rows` rows where every one of `channels` blocks is empty
// except for its number byte and a first 0xFF cell with nothing in it.
std::vector<uint8_t> EmptyPattern(uint16_t rows, int channels) {
    // Blocks are numbered 0 to channels - 1 in order, because the loader refuses a block whose
    // number is not its position. The one final cell per block lets the same bytes serve any row
    // count, and `rows` is passed on unchecked so that tests can also ask for counts that must
    // fail.
    std::vector<VatmBlock> blocks;
    for (int ch = 0; ch < channels; ++ch) blocks.push_back({static_cast<uint8_t>(ch), {{.Flags = AllFields}}});
    return PackVatmPattern(rows, blocks);
}

// Each test gets one player, and repeated loads within a test run on it, so a later load meets
// what an earlier one left. Modules go through Playable and the writer before loading; raw bytes
// go in as they are. Load takes the whole route with the driver's reset and trimming, while
// LoadDirect shows what the loader alone does to the model.
class VatmLoader : public ::testing::Test {
protected:
    // Must stay above P: members are initialised in declaration order and P is built from it.
    TRandom Random;
    std::unique_ptr<Player> P = std::make_unique<Player>(Random);

    bool Load(const std::vector<uint8_t>& bytes) { return test::LoadBytes(*P, bytes); }
    // Playable works on its own copy, so additions made for the load never show up in the caller's
    // module, which may be changed and loaded again.
    bool Load(const VatmModule& m) { return Load(WriteVatm(Playable(m))); }

    // Modules built to look at one part of the file get what a song needs to
    // load at all: a channel, and a pattern its first order names.
    static VatmModule Playable(VatmModule m) {
        // Only a module with no pattern at all gets one. A test that brings its own patterns keeps
        // its channel count too, even 0, which the zero-channel test depends on.
        if (m.Patterns.empty()) {
            if (m.ChannelCount == 0) m.ChannelCount = 1;
            // Uses the number the first order already names, so the order list stays as the test
            // wrote it: with Orders[0] = 5 the new pattern is number 5. Orders from 254 up name no
            // pattern, so number 0 is taken instead.
            m.Patterns[m.Orders[0] < 254 ? m.Orders[0] : 0] = EmptyPattern(1, m.ChannelCount);
        }
        // An order count of 0 searches the whole list. One counted position naming an existing
        // pattern is enough to leave the module alone.
        const int positions = m.OrderCount == 0 ? 256 : m.OrderCount;
        for (int i = 0; i < positions; ++i) {
            const uint8_t order = m.Orders[static_cast<size_t>(i)];
            if (order < 254 && m.Patterns.count(order) != 0) return m;
        }
        // Nothing in the counted orders plays, so the first order is overwritten: a module with
        // only pattern 4, and no order naming it, gets Orders[0] = 4. This cannot help a module
        // whose only pattern is 255, since order 255 is not a pattern number; such a test must add
        // a second pattern.
        m.Orders[0] = static_cast<uint8_t>(m.Patterns.begin()->first);
        return m;
    }

    // The loader alone, without the driver's reset and trimming around it.
    bool LoadDirect(const std::vector<uint8_t>& bytes) {
        // Nothing is cleared beforehand, so whatever an earlier song left in the player is still
        // there unless the loader itself changes it.
        TDatenStream stream;
        test::WriteTo(stream, bytes);
        TLoadTarget target = P->LoadTarget();
        return LoadVatm(stream, target);
    }

    TSample& Sample(int s) { return P->Song.SampleTable[static_cast<size_t>(s)]; }
    const TInstrument& Instrument(int i) { return P->Song.InstrumentTable[static_cast<size_t>(i)]; }
    // Null where the slot holds no track. The model keeps ownership; the pointer is only for
    // looking.
    TTrack* Track(int p, int ch) { return P->Song.PatternTable[static_cast<size_t>(p)][static_cast<size_t>(ch)].get(); }
    std::vector<uint16_t> Frames(int s) {
        const TSample& smp = Sample(s);
        // Copies exactly Length frames, so the spare frame behind the data is left out and has to
        // be checked through SampleData. A sample of length 0 gives an empty list.
        return {smp.SampleData, smp.SampleData + smp.Length};
    }
};

// ---------------------------------------------------------------------------
// Header checks

TEST_F(VatmLoader, WrongSignatureOrVersionFailsBeforeTheModelChanges) {
    struct Case {
        const char* what;
        char signature[4];
        uint16_t version;
    };
    const Case cases[] = {
        {"signature", {'V', 'A', 'T', 'X'}, 256},
        {"version 255", {'V', 'A', 'T', 'M'}, 255},
        {"version 257", {'V', 'A', 'T', 'M'}, 257},
        {"version 0", {'V', 'A', 'T', 'M'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs a player of its own, so that the state compared below comes from this
        // round's good song.
        P = std::make_unique<Player>(Random);
        VatmModule good;
        good.Title = "First";
        good.ChannelCount = 2;
        good.Rules = 4;
        good.Separation = 5;
        good.Panning[0] = -64;
        good.Samples[1] = VatmSampleHeader{.Length = 4};
        good.SampleData[1] = {1, 2, 3, 4};
        good.Patterns[0] = EmptyPattern(8, 2);
        ASSERT_TRUE(Load(good));

        VatmModule bad;
        std::memcpy(bad.Signature, c.signature, 4);
        bad.Version = c.version;
        bad.Title = "Second";
        bad.ChannelCount = 7;
        // Every value set here differs from the good song's, so one that slipped through would
        // show: rules 1 would turn mtIt into mtMod, for example.
        bad.Rules = 1;
        bad.Separation = 0;
        // Goes to the loader directly, because the driver's own reset would wipe the first song
        // and hide whether the loader had touched it.
        EXPECT_FALSE(LoadDirect(WriteVatm(bad)));

        // The samples are reset first ...
        EXPECT_EQ(Sample(1).Length, 0u);
        // A reset sample is not left without memory: it keeps a block of two frames, the same as a
        // sample whose header states length 0.
        EXPECT_EQ(Sample(1).Capacity, 2u);
        // ... and nothing else was touched.
        EXPECT_EQ(P->Song.SongTitle, "First");
        EXPECT_EQ(P->PlayState.ChannelCount, 2);
        EXPECT_EQ(P->ModuleType, mtIt);
        EXPECT_EQ(P->Separation, 5);
        EXPECT_EQ(P->Channels[0].DefaultPanning, -64);
        EXPECT_NE(Track(0, 0), nullptr);
        EXPECT_EQ(P->Song.PatternRows[0], 8);
    }
}

TEST_F(VatmLoader, AllOffsetTablesZeroReadNothingAndMakeNoSong) {
    VatmModule m;
    m.ChannelCount = 4;
    // Playable is left out on purpose here: it would add a pattern and so a non-zero offset. With
    // no pattern the loader reports failure, yet the model must still be in its reset state.
    ASSERT_FALSE(LoadDirect(WriteVatm(m)));
    for (int s = 0; s < 256; ++s) {
        EXPECT_EQ(Sample(s).Length, 0u) << s;
        EXPECT_NE(Sample(s).SampleData, nullptr) << s;
    }
    for (int i = 0; i < 256; ++i) EXPECT_FALSE(Instrument(i).Present) << i;
    for (int p = 0; p < 256; ++p) {
        EXPECT_FALSE(P->Song.PatternPresent(p)) << p;
        EXPECT_EQ(P->Song.PatternRows[static_cast<size_t>(p)], 0) << p;
    }
}

// ---------------------------------------------------------------------------
// Fixed part

TEST_F(VatmLoader, FixedPartFieldsReachTheModel) {
    VatmModule m;
    // The explicit size of 11 (6 letters, the zero, 4 more) keeps the part after the zero byte in
    // the string. Built from the literal alone it would already end at "Mellow", and the loader's
    // cut at the zero would go untested.
    m.Title = std::string("Mellow\0junk", 11);
    m.OrderCount = 3;
    m.RestartPosition = 2;
    m.InstrumentCount = 7;
    m.SampleCount = 9;
    m.GlobalVolume = 100;
    m.MixingVolume = 48;
    m.Speed = 3;
    m.Tempo = 140;
    m.ChannelCount = 12;
    m.Separation = 6;
    m.FrequencyMode = 0;
    m.Orders[0] = 5;
    m.Orders[1] = 254;
    m.Orders[2] = 1;
    // Lies far past the order count of 3. The loader copies the whole list whatever the count
    // says, and order 1, naming a pattern that does not exist, is also kept as written.
    m.Orders[255] = 77;
    ASSERT_TRUE(LoadDirect(WriteVatm(Playable(m))));

    const TPlayState& g = P->PlayState;
    EXPECT_EQ(P->Song.SongTitle, "Mellow");
    EXPECT_EQ(g.OrderCount, 3);
    EXPECT_EQ(g.RestartPosition, 2);
    EXPECT_EQ(g.InstrumentCount, 7);
    EXPECT_EQ(g.SampleCount, 9);
    EXPECT_EQ(g.GlobalVolume, 100);
    EXPECT_EQ(g.MixingVolume, 48);
    EXPECT_EQ(g.Speed, 3);
    EXPECT_EQ(g.Tempo, 140);
    EXPECT_EQ(g.ChannelCount, 12);
    EXPECT_EQ(P->Separation, 6);
    EXPECT_EQ(P->Song.LinearSlides, 0);
    EXPECT_EQ(P->Song.OrderList[0], 5);
    EXPECT_EQ(P->Song.OrderList[1], 254);
    EXPECT_EQ(P->Song.OrderList[2], 1);
    EXPECT_EQ(P->Song.OrderList[3], 255);
    EXPECT_EQ(P->Song.OrderList[255], 77);
}

// With all 255 characters used there is no zero byte to stop at, so the title must end at the size
// of its field.
TEST_F(VatmLoader, TitleOfFullLengthHasNoTerminator) {
    VatmModule m;
    m.Title = std::string(255, 'x');
    ASSERT_TRUE(LoadDirect(WriteVatm(Playable(m))));
    EXPECT_EQ(P->Song.SongTitle, std::string(255, 'x'));
}

TEST_F(VatmLoader, PlayingRulesSelectTheModuleType) {
    // The fallback case 0 comes right after the one giving mtIt on the same player, so it passes
    // only if the loader really sets mtXm and does not just leave the type alone.
    const std::pair<uint8_t, uint8_t> cases[] = {{1, mtMod}, {2, mtS3m}, {3, mtXm}, {4, mtIt},
                                                 {0, mtXm},  {5, mtXm},  {255, mtXm}};
    for (auto [rules, type] : cases) {
        VatmModule m;
        m.Rules = rules;
        ASSERT_TRUE(Load(m));
        EXPECT_EQ(P->ModuleType, type) << "rules " << int(rules);
    }
}

TEST_F(VatmLoader, FrequencyModeIsAFlag) {
    // Any non-zero mode must arrive as exactly 1; modes 2 and 255 would show a byte copied
    // straight through.
    for (auto [mode, linear] : {std::pair<uint8_t, uint8_t>{0, 0}, {1, 1}, {2, 1}, {255, 1}}) {
        VatmModule m;
        m.FrequencyMode = mode;
        ASSERT_TRUE(Load(m));
        EXPECT_EQ(P->Song.LinearSlides, linear) << "mode " << int(mode);
    }
}

TEST_F(VatmLoader, OrderCountOfZeroStillLeavesOnePosition) {
    VatmModule m;
    m.OrderCount = 0;
    // Playable finds its pattern by searching all 256 orders when the count is 0, so it does not
    // correct the count; the 1 expected below comes from the loader.
    ASSERT_TRUE(LoadDirect(WriteVatm(Playable(m))));
    EXPECT_EQ(P->PlayState.OrderCount, 1);
}

TEST_F(VatmLoader, ChannelPanningAndVolumeForAll256Records) {
    VatmModule m;
    m.Panning[0] = -128;
    m.Panning[1] = 128;
    m.Panning[2] = -1;  // sign-extended, not 65535
    m.Panning[3] = 40;
    // Record 255 is far beyond the channels this song plays: all records are copied, not just the
    // first ChannelCount of them.
    m.Panning[255] = -77;
    m.Panning[4] = -300;  // outside the panning range: pinned to its ends
    m.Panning[5] = 32767;
    m.ChannelVolume[0] = 0;
    m.ChannelVolume[1] = 33;
    m.ChannelVolume[255] = 12;
    m.ChannelVolume[2] = 200;  // outside 0..64
    m.ChannelVolume[3] = -5;
    ASSERT_TRUE(Load(m));
    const auto& ch = P->Channels;
    EXPECT_EQ(ch[0].DefaultPanning, -128);
    EXPECT_EQ(ch[1].DefaultPanning, 128);
    EXPECT_EQ(ch[2].DefaultPanning, -1);
    EXPECT_EQ(ch[3].DefaultPanning, 40);
    EXPECT_EQ(ch[255].DefaultPanning, -77);
    // -300 is pinned to -128 and 32767 to 128. Volumes are held the same way within 0 to 64, so
    // 200 becomes 64 and -5 becomes 0.
    EXPECT_EQ(ch[4].DefaultPanning, -128);
    EXPECT_EQ(ch[5].DefaultPanning, 128);
    EXPECT_EQ(ch[0].DefaultChannelVolume, 0);
    EXPECT_EQ(ch[1].DefaultChannelVolume, 33);
    EXPECT_EQ(ch[255].DefaultChannelVolume, 12);
    EXPECT_EQ(ch[2].DefaultChannelVolume, 64);
    EXPECT_EQ(ch[3].DefaultChannelVolume, 0);
    EXPECT_EQ(ch[100].DefaultChannelVolume, 64);
}

TEST_F(VatmLoader, SeparationStaysForLaterSongsOfOtherFormats) {
    VatmModule m;
    m.Separation = 3;
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(P->Separation, 3);
    // Anything that is not VATM goes to another loader, which never sets it.
    std::vector<uint8_t> other(2000, 0);
    // The result is not checked: the separation must survive whether or not 2000 zero bytes are
    // accepted as a song.
    Load(other);
    EXPECT_EQ(P->Separation, 3);
}

TEST_F(VatmLoader, CountsAboveTheTablesAreCapped) {
    VatmModule m;
    // Both counts are too big for a byte. Cut to eight bits they would read 96 and 232, so only a
    // real cap gives 256.
    m.InstrumentCount = 60000;
    m.SampleCount = 1000;
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(P->PlayState.InstrumentCount, 256);
    EXPECT_EQ(P->PlayState.SampleCount, 256);
}

// ---------------------------------------------------------------------------
// Song message

TEST_F(VatmLoader, SongMessageTakesTheStatedLength) {
    struct Case {
        const char* what;
        std::string message;
        // Without a value the writer states the message's real length; with one, the stated length
        // and the stored text can disagree.
        std::optional<uint16_t> stated;
        std::string expected;
    };
    // Unlike the title, the message is bounded by its length alone, so a zero byte inside it is
    // content. The explicit size of 5 is what carries "ab\0cd" past its zero.
    const Case cases[] = {
        {"whole", "Hello\rWorld", std::nullopt, "Hello\rWorld"},
        {"shorter than stored", "Hello\rWorld", 5, "Hello"},
        {"zero bytes are kept", std::string("ab\0cd", 5), std::nullopt, std::string("ab\0cd", 5)},
        {"empty", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VatmModule m;
        m.Message = c.message;
        m.MessageLength = c.stated;
        ASSERT_TRUE(LoadDirect(WriteVatm(Playable(m))));
        EXPECT_EQ(P->Song.SongMessage, c.expected);
    }
}

TEST_F(VatmLoader, SongMessageLongerThanTheFileTakesWhatIsThere) {
    VatmModule m;
    m.Message = "short";
    // The stated length asks for 60000 characters where only 5 remain. The loader must stop at the
    // end of the file and keep those 5, without padding the message.
    m.MessageLength = 60000;
    // Nothing follows the message in this file (no pattern, so no song
    // either: the message is read before the song is judged).
    ASSERT_FALSE(LoadDirect(WriteVatm(m)));
    EXPECT_EQ(P->Song.SongMessage, "short");
}

// ---------------------------------------------------------------------------
// Samples

TEST_F(VatmLoader, SampleHeaderFieldsAreCopied) {
    VatmModule m;
    VatmSampleHeader h;
    h.FileName = "KICK.RAW";
    // The loop and sustain points below all lie within these 10 frames and in order, so the
    // loader's corrections leave them alone and plain copying can be compared.
    h.Length = 10;
    h.LoopStart = 2;
    h.LoopEnd = 8;
    h.SustainStart = 1;
    h.SustainEnd = 4;
    h.LoopType = 2;
    h.SustainType = 1;
    h.DefaultVolume = 40;
    h.Name = "Bass drum";
    h.SampleGlobalVolume = 50;
    // The negative values here and in RelativeNote and DefaultPan show that the sign survives the
    // trip through the file.
    h.Finetune = -12;
    h.RelativeNote = -3;
    h.C5Speed = 22050;
    h.DefaultPan = -90;
    h.Is16Bit = 1;
    h.IsCompressed = 1;
    h.IsSigned = 1;
    h.IsDelta = 0;
    m.Samples[3] = h;
    // Ten 16-bit frames need 20 bytes. With fewer, the loader would shorten Length to what the
    // data holds and the check for 10 below would fail.
    m.SampleData[3] = std::vector<uint8_t>(20, 0);
    ASSERT_TRUE(Load(m));

    const TSample& s = Sample(3);
    EXPECT_EQ(s.SampleFileName, "KICK.RAW");
    EXPECT_EQ(s.Length, 10u);
    EXPECT_EQ(s.LoopStart, 2u);
    EXPECT_EQ(s.LoopEnd, 8u);
    EXPECT_EQ(s.SustainStart, 1u);
    EXPECT_EQ(s.SustainEnd, 4u);
    EXPECT_EQ(s.LoopType, 2);
    EXPECT_EQ(s.SustainType, 1);
    EXPECT_EQ(s.DefaultVolume, 40);
    EXPECT_EQ(s.SampleName, "Bass drum");
    EXPECT_EQ(s.SampleGlobalVolume, 50);
    EXPECT_EQ(s.Finetune, -12);
    EXPECT_EQ(s.RelativeNote, -3);
    EXPECT_EQ(s.C5Speed, 22050u);
    EXPECT_EQ(s.DefaultPan, -90);
    EXPECT_EQ(s.Is16Bit, 1);
    EXPECT_EQ(s.IsCompressed, 1);
    EXPECT_EQ(s.IsSigned, 1);
    EXPECT_EQ(s.IsDelta, 0);
    EXPECT_GE(s.Capacity, 11u);
}

TEST_F(VatmLoader, TextFieldsEndAtZeroOrTheirSize) {
    VatmModule m;
    // Sixteen letters are cut to the 12 the file name field holds, and in the next sample 40
    // letters are cut to the 26 of the name field. Where a zero byte comes first, the text ends
    // there.
    m.Samples[1] = VatmSampleHeader{.FileName = "ABCDEFGHIJKLMNOP", .Name = std::string("one\0two", 7)};
    m.Samples[2] = VatmSampleHeader{.FileName = std::string("A\0B", 3), .Name = std::string(40, 'n')};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Sample(1).SampleFileName, "ABCDEFGHIJKL");
    EXPECT_EQ(Sample(1).SampleName, "one");
    EXPECT_EQ(Sample(2).SampleFileName, "A");
    EXPECT_EQ(Sample(2).SampleName, std::string(26, 'n'));
}

TEST_F(VatmLoader, SampleDataIsConvertedIntoFrames) {
    VatmModule m;
    // 16-bit frames are already the model's unsigned frames.
    m.Samples[1] = VatmSampleHeader{.Length = 5, .Is16Bit = 1};
    m.SampleData[1] = Bytes16({0x0000, 0x8000, 0xFFFF, 0x1234, 0x7FFF});
    // 8-bit bytes are unsigned (128 = silence), the frame is byte × 256.
    m.Samples[2] = VatmSampleHeader{.Length = 5};
    m.SampleData[2] = {0, 128, 255, 1, 0x7F};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Frames(1), (std::vector<uint16_t>{0x0000, 0x8000, 0xFFFF, 0x1234, 0x7FFF}));
    EXPECT_EQ(Frames(2), (std::vector<uint16_t>{0x0000, 0x8000, 0xFF00, 0x0100, 0x7F00}));
    // Five frames of data and one spare behind them.
    EXPECT_EQ(P->Song.SampleTable[1].Capacity, 6u);
}

TEST_F(VatmLoader, LongEightBitSampleWidensWithoutOverwritingItself) {
    VatmModule m;
    std::vector<uint8_t> bytes(3000);
    // The bytes must vary: if they were widened front to back in the buffer that holds them, frame
    // 1 would land on bytes 2 and 3 before they were read. As 7 is odd, the values repeat only
    // every 256 bytes, so a misplaced frame shows up.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7);
    m.Samples[4] = VatmSampleHeader{.Length = 3000};
    m.SampleData[4] = bytes;
    ASSERT_TRUE(Load(m));
    ASSERT_EQ(Sample(4).Length, 3000u);
    for (size_t k = 0; k < bytes.size(); ++k)
        ASSERT_EQ(Sample(4).SampleData[k], bytes[k] << 8) << "frame " << k;
}

TEST_F(VatmLoader, OneFrameSampleGetsATwoFrameBlockAndOneFrameOfData) {
    VatmModule m;
    m.Samples[1] = VatmSampleHeader{.Length = 1};
    // Two bytes more than the stated length. Only 0x10 may be taken; the second frame of the block
    // stays silent and does not become 0x2000.
    m.SampleData[1] = {0x10, 0x20, 0x30};
    m.Samples[2] = VatmSampleHeader{.Length = 0};
    // There is data, but the header states no frames, so the byte must be ignored and the block
    // stays silent.
    m.SampleData[2] = {0x40};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Sample(1).Length, 1u);
    EXPECT_EQ(Sample(1).Capacity, 2u);
    EXPECT_EQ(Sample(1).SampleData[0], 0x1000);
    EXPECT_EQ(Sample(1).SampleData[1], SilentFrame);
    EXPECT_EQ(Sample(2).Length, 0u);
    EXPECT_EQ(Sample(2).Capacity, 2u);
    EXPECT_EQ(Sample(2).SampleData[0], SilentFrame);
}

TEST_F(VatmLoader, DataOfOneSampleDoesNotReachItsNeighbours) {
    // Both data blocks sit back to back; each sample takes only its own length.
    VatmModule m;
    // Two 16-bit frames take 4 bytes. Taking frames for bytes would stop after 2, and the other
    // way round would run into the next sample's data.
    m.Samples[1] = VatmSampleHeader{.Length = 2, .Is16Bit = 1};
    m.SampleData[1] = Bytes16({0x1111, 0x2222});
    m.Samples[2] = VatmSampleHeader{.Length = 3};
    m.SampleData[2] = {0x33, 0x44, 0x55};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Frames(1), (std::vector<uint16_t>{0x1111, 0x2222}));
    EXPECT_EQ(Frames(2), (std::vector<uint16_t>{0x3300, 0x4400, 0x5500}));
}

// ---------------------------------------------------------------------------
// Instruments

TEST_F(VatmLoader, InstrumentFieldsAreCopied) {
    VatmInstrument ins;
    ins.Present = 1;
    ins.FileName = "LEAD.ITI";
    // The note and sample maps have 241 entries, 0 to 240. The last note entry gets a value of its
    // own after the loop, so a copy that stops one short is noticed.
    for (size_t k = 0; k < 241; ++k) {
        ins.NoteMap[k] = static_cast<uint8_t>(k + 1);
        ins.SampleMap[k] = static_cast<uint8_t>(k % 7);
    }
    ins.NoteMap[240] = 254;
    ins.Name = "Lead synth";
    ins.InstSampleCount = 3;
    ins.FadeOut = 0xFFFFFFFFu;  // unsigned: must not turn negative in the 64-bit field
    ins.VolEnvOn = 1;
    ins.VolSustainOn = 1;
    ins.VolLoopOn = 1;
    // The two bytes differ, so a read of only one byte or in the wrong order gives another number.
    // The same goes for 0x0304.
    ins.VolLoopStart = 0x0102;
    ins.VolLoopEnd = 0x0304;
    ins.VolSustainPoint = 2;
    ins.VolPointCount = 4;
    ins.PanEnvOn = 1;
    ins.PanSustainOn = 0;
    ins.PanLoopOn = 1;
    ins.PanLoopStart = 1;
    ins.PanLoopEnd = 3;
    ins.PanSustainPoint = 1;
    ins.PanPointCount = 5;
    for (size_t k = 0; k < 64; ++k) {
        // The largest values still fit their types: 63 * 3 = 189 in a byte, and 63 * 1000 = 63000
        // in 16 unsigned bits, where a signed read would turn negative. Pan values run from -32 to
        // 31, to cover both signs.
        ins.VolEnvTick[k] = static_cast<uint8_t>(k * 3);
        ins.VolEnvValue[k] = static_cast<uint8_t>(k);
        ins.PanEnvTick[k] = static_cast<uint16_t>(k * 1000);
        ins.PanEnvValue[k] = static_cast<int8_t>(static_cast<int>(k) - 32);
    }
    ins.NewNoteAction = 3;
    ins.DuplicateCheckType = 1;
    ins.DuplicateCheckAction = 2;
    ins.FilterCutoff = 0x85;
    ins.FilterResonance = 0x90;
    VatmModule m;
    m.Instruments[9] = ins;
    ASSERT_TRUE(Load(m));

    const TInstrument& i = Instrument(9);
    EXPECT_EQ(i.Present, 1);
    EXPECT_EQ(i.InstrumentFileName, "LEAD.ITI");
    EXPECT_EQ(i.NoteMap, ins.NoteMap);
    EXPECT_EQ(i.SampleMap, ins.SampleMap);
    EXPECT_EQ(i.InstrumentName, "Lead synth");
    EXPECT_EQ(i.InstSampleCount, 3);
    EXPECT_EQ(i.FadeOut, int64_t{0xFFFFFFFF});
    EXPECT_EQ(i.VolEnvOn, 1);
    EXPECT_EQ(i.VolSustainOn, 1);
    EXPECT_EQ(i.VolLoopOn, 1);
    EXPECT_EQ(i.VolLoopStart, 0x0102);
    EXPECT_EQ(i.VolLoopEnd, 0x0304);
    EXPECT_EQ(i.VolSustainPoint, 2);
    EXPECT_EQ(i.VolPointCount, 4);
    EXPECT_EQ(i.VolEnvTick, ins.VolEnvTick);
    EXPECT_EQ(i.VolEnvValue, ins.VolEnvValue);
    EXPECT_EQ(i.PanEnvOn, 1);
    EXPECT_EQ(i.PanSustainOn, 0);
    EXPECT_EQ(i.PanLoopOn, 1);
    EXPECT_EQ(i.PanLoopStart, 1);
    EXPECT_EQ(i.PanLoopEnd, 3);
    EXPECT_EQ(i.PanSustainPoint, 1);
    EXPECT_EQ(i.PanPointCount, 5);
    EXPECT_EQ(i.PanEnvTick, ins.PanEnvTick);
    EXPECT_EQ(i.PanEnvValue, ins.PanEnvValue);
    EXPECT_EQ(i.NewNoteAction, 3);
    EXPECT_EQ(i.DuplicateCheckType, 1);
    EXPECT_EQ(i.DuplicateCheckAction, 2);
    EXPECT_EQ(i.FilterCutoff, 0x85);
    EXPECT_EQ(i.FilterResonance, 0x90);
    // Neighbours keep the reset values.
    EXPECT_EQ(Instrument(8).Present, 0);
    // 2 is what a reset gives; a slot that was never reset reads 0, and the instrument next door
    // has 3, so this tells all three apart.
    EXPECT_EQ(Instrument(8).NewNoteAction, 2);
}

TEST_F(VatmLoader, EnvelopePointCountsAreCappedAtTheTableSize) {
    struct Case {
        uint8_t stated;
        uint8_t expected;
    };
    // 64 is the number of points the envelope tables hold. That count passes unchanged, while 65
    // and 255 both come down to it.
    const Case cases[] = {{0, 0}, {25, 25}, {64, 64}, {65, 64}, {255, 64}};
    for (const Case& c : cases) {
        VatmInstrument ins;
        ins.VolPointCount = c.stated;
        ins.PanPointCount = c.stated;
        ins.VolSustainPoint = 200;  // indices stay as stated; the envelope code guards them
        ins.PanLoopEnd = 1000;
        VatmModule m;
        m.Instruments[1] = ins;
        ASSERT_TRUE(Load(m));
        EXPECT_EQ(Instrument(1).VolPointCount, c.expected) << int(c.stated);
        EXPECT_EQ(Instrument(1).PanPointCount, c.expected) << int(c.stated);
        EXPECT_EQ(Instrument(1).VolSustainPoint, 200);
        EXPECT_EQ(Instrument(1).PanLoopEnd, 1000);
    }
}

TEST_F(VatmLoader, InstrumentZeroStaysEmpty) {
    VatmModule m;
    // A record is written for slot 0 with the same default presence that makes slot 255 count as
    // present below. The loader must still leave slot 0 empty.
    m.Instruments[0] = VatmInstrument{};
    m.Instruments[255] = VatmInstrument{.Name = "last"};
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Instrument(0).Present, 0);
    EXPECT_EQ(Instrument(255).Present, 1);
    EXPECT_EQ(Instrument(255).InstrumentName, "last");
}

// ---------------------------------------------------------------------------
// Patterns

TEST_F(VatmLoader, CellsFillTheTracksAndClearBitsRepeatThePreviousCell) {
    VatmModule m;
    m.ChannelCount = 2;
    // 0x3F carries all six fields without ending the block (0xFF would).
    const VatmCell full{0x3F, 3, 49, 49, 0x40, 15, 0x80};
    // Row by row for channel 0: the second cell stores nothing and repeats the first; the third
    // changes only effect and parameter to 1 and 2; the fourth changes only the note; the fifth
    // sets instrument 7 and writes zeros to raw note and volume, while note and effect carry on;
    // the last writes zero to all six. A set bit with value 0 therefore clears a field, whereas a
    // clear bit repeats it.
    m.Patterns[4] = PackVatmPattern(
        6, {{0,
             {
                 full,
                 {.Flags = 0x00},                         // the whole previous cell again
                 {.Flags = 0x10 | 0x20, .Effect = 1, .Param = 2},  // new effect only; the rest repeats
                 {.Flags = 0x02, .Note = NoteOff},
                 {.Flags = 0x01 | 0x04 | 0x08, .Instrument = 7, .RawNote = 0, .Volume = 0},
                 {.Flags = 0x3F},  // all six fields, zero
             }},
            {1, {{.Flags = 0x02, .Note = 61}, {.Flags = 0x00}, {.Flags = 0x00}, {.Flags = 0x00}, {.Flags = 0x00}, {.Flags = 0x00}}}});
    ASSERT_TRUE(Load(m));
    ASSERT_EQ(P->Song.PatternRows[4], 6);
    const TTrack* t = Track(4, 0);
    ASSERT_NE(t, nullptr);
    struct Row {
        uint16_t instrument, note;
        uint8_t raw, volume, effect, param;
    };
    const Row expected[] = {
        {3, 49, 49, 0x40, 15, 0x80}, {3, 49, 49, 0x40, 15, 0x80}, {3, 49, 49, 0x40, 1, 2},
        {3, NoteOff, 49, 0x40, 1, 2}, {7, NoteOff, 0, 0, 1, 2},    {0, 0, 0, 0, 0, 0},
    };
    for (size_t r = 0; r < 6; ++r) {
        SCOPED_TRACE(r + 1);
        EXPECT_EQ(t->InstrumentColumn[r], expected[r].instrument);
        EXPECT_EQ(t->NoteColumn[r], expected[r].note);
        EXPECT_EQ(t->RawNoteColumn[r], expected[r].raw);
        EXPECT_EQ(t->VolumeColumn[r], expected[r].volume);
        EXPECT_EQ(t->EffectColumn[r], expected[r].effect);
        EXPECT_EQ(t->ParamColumn[r], expected[r].param);
    }
    // The second block starts from an empty cell of its own.
    const TTrack* t1 = Track(4, 1);
    ASSERT_NE(t1, nullptr);
    // The note is stored once and repeats down all six rows, while fields this block never stores
    // stay zero.
    for (size_t r = 0; r < 6; ++r) {
        EXPECT_EQ(t1->NoteColumn[r], 61) << r;
        EXPECT_EQ(t1->InstrumentColumn[r], 0) << r;
        EXPECT_EQ(t1->EffectColumn[r], 0) << r;
    }
    EXPECT_TRUE(P->Song.PatternPresent(4));
    EXPECT_FALSE(P->Song.PatternPresent(3));
}

TEST_F(VatmLoader, FinalCellEndsTheBlockAndLaterRowsStayEmpty) {
    VatmModule m;
    m.ChannelCount = 2;
    std::vector<VatmCell> cells(4, VatmCell{.Flags = 0x02, .Note = 25});
    cells.push_back({AllFields, 2, 30, 30, 0x10, 3, 4});  // row 5, stored, then the block ends
    // The first block has five cells for 64 rows, so its final cell must both store row index 4
    // and stop the reading. Otherwise the second block's bytes would be taken as further cells of
    // the first.
    m.Patterns[0] = PackVatmPattern(64, {{0, cells}, {1, {{.Flags = 0x02, .Note = 99}, {.Flags = AllFields}}}});
    ASSERT_TRUE(Load(m));
    const TTrack* t = Track(0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->NoteColumn[3], 25);
    EXPECT_EQ(t->NoteColumn[4], 30);
    EXPECT_EQ(t->InstrumentColumn[4], 2);
    EXPECT_EQ(t->ParamColumn[4], 4);
    // The rest must be empty and not a repeat of the last cell: repetition applies only to cells
    // that are in the file.
    for (size_t r = 5; r < 64; ++r) {
        ASSERT_EQ(t->NoteColumn[r], 0) << r;
        ASSERT_EQ(t->InstrumentColumn[r], 0) << r;
        ASSERT_EQ(t->EffectColumn[r], 0) << r;
    }
    // The next block starts right after the final cell.
    EXPECT_EQ(Track(0, 1)->NoteColumn[0], 99);
    EXPECT_EQ(Track(0, 1)->NoteColumn[1], 0);
}

TEST_F(VatmLoader, FullPatternOf256RowsFillsTheLastEntry) {
    VatmModule m;
    m.ChannelCount = 1;
    // Repeating before anything was stored gives an empty cell, so 255 of these leave the rows
    // blank. There is no final cell here: the block ends because all 256 rows have been read.
    std::vector<VatmCell> cells(255, VatmCell{.Flags = 0x00});
    cells.push_back({.Flags = 0x02, .Note = 120});
    m.Patterns[255] = PackVatmPattern(256, {{0, cells}});
    m.Patterns[0] = EmptyPattern(1, 1);  // what plays: no order can name pattern 255
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(P->Song.PatternRows[255], 256);
    EXPECT_EQ(Track(255, 0)->NoteColumn[255], 120);
    EXPECT_EQ(Track(255, 0)->NoteColumn[254], 0);
}

TEST_F(VatmLoader, ChannelNumberThatDoesNotMatchFailsTheLoad) {
    VatmModule m;
    m.ChannelCount = 3;
    m.Patterns[0] = EmptyPattern(4, 3);
    // The second block carries number 2 where channel 1 is due, and that alone fails the load,
    // even though each number appears once.
    m.Patterns[1] = PackVatmPattern(4, {{0, {{.Flags = AllFields}}}, {2, {{.Flags = AllFields}}}, {1, {{.Flags = AllFields}}}});
    m.Samples[1] = VatmSampleHeader{.Length = 2};
    // Read as data, these would be the frames 0xC800 and 0x6400. Sample data comes after the
    // patterns, so the bad block stops the load before they are reached.
    m.SampleData[1] = {200, 100};
    EXPECT_FALSE(Load(m));
    // What was read before the bad block stays.
    EXPECT_TRUE(P->Song.PatternPresent(0));
    EXPECT_EQ(P->Song.PatternRows[0], 4);
    // The sample header was read but not its data: silence, not stale frames.
    EXPECT_EQ(Sample(1).Length, 2u);
    EXPECT_EQ(Frames(1), (std::vector<uint16_t>{SilentFrame, SilentFrame}));
}

TEST_F(VatmLoader, StaleFramesOfAnEarlierSongAreNotHeard) {
    VatmModule first;
    first.Samples[1] = VatmSampleHeader{.Length = 6, .Is16Bit = 1};
    first.SampleData[1] = Bytes16({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(Load(first));

    VatmModule second = first;
    second.ChannelCount = 1;
    // Number 9 where block 0 is due stops the load after the sample header but before its data.
    // The frames 1 to 6 are in the earlier song as well as in this file, so silence shows that
    // neither got through.
    second.Patterns[0] = PackVatmPattern(4, {{9, {}}});  // fails before the data is read
    EXPECT_FALSE(Load(second));
    EXPECT_EQ(Frames(1), std::vector<uint16_t>(6, SilentFrame));
}

TEST_F(VatmLoader, RowCountsOutsideOneTo256FailTheLoad) {
    // 257 lies just above the largest valid count and would pass as 1 if cut to a byte. The
    // pattern must be refused before any track is made for it.
    for (uint16_t rows : {uint16_t{0}, uint16_t{257}, uint16_t{65535}}) {
        VatmModule m;
        m.ChannelCount = 1;
        m.Patterns[2] = EmptyPattern(rows, 1);
        EXPECT_FALSE(Load(m)) << rows;
        EXPECT_FALSE(P->Song.PatternPresent(2)) << rows;
    }
}

TEST_F(VatmLoader, ChannelCountZeroReadsPatternsWithoutTracksAndMakesNoSong) {
    VatmModule m;
    m.ChannelCount = 0;
    m.Orders[0] = 0;
    // Having a pattern at all keeps Playable from raising the channel count to 1. With no channels
    // the pattern has no blocks, only its row count.
    m.Patterns[0] = PackVatmPattern(16, {});
    ASSERT_FALSE(Load(m));
    EXPECT_EQ(P->PlayState.ChannelCount, 0);
    EXPECT_FALSE(P->Song.PatternPresent(0));
}

TEST_F(VatmLoader, WidestChannelCountStaysInsideTheTables) {
    VatmModule m;
    m.ChannelCount = 255;
    m.Patterns[0] = EmptyPattern(1, 255);
    ASSERT_TRUE(Load(m));
    // The channel is empty, but its slot is still filled: trimming takes back a track's rows and
    // leaves an empty track in place, not null. Only slots past the channel count are null.
    EXPECT_NE(Track(0, 254), nullptr);
    EXPECT_EQ(Track(0, 255), nullptr);
}

TEST_F(VatmLoader, InstrumentNumbersBeyondWhatAChannelHoldsNameNoInstrument) {
    VatmModule m;
    m.ChannelCount = 1;
    m.Patterns[0] = PackVatmPattern(
        3, {{0, {{.Flags = 0x01, .Instrument = 255}, {.Flags = 0x01, .Instrument = 256}, {.Flags = 0x01, .Instrument = 65535}}}});
    ASSERT_TRUE(Load(m));
    // 255 is the last number kept; anything above becomes 0. The 65535 case matters because
    // cutting it to a byte would give a valid-looking 255, while 256 would become 0 either way.
    EXPECT_EQ(Track(0, 0)->InstrumentColumn[0], 255);
    EXPECT_EQ(Track(0, 0)->InstrumentColumn[1], 0);
    EXPECT_EQ(Track(0, 0)->InstrumentColumn[2], 0);
}

TEST_F(VatmLoader, ExtraBlocksArePassedOver) {
    VatmModule m;
    m.Extras[0] = std::vector<uint8_t>(100, 0xEE);
    m.Extras[37] = {1, 2, 3};
    m.Samples[1] = VatmSampleHeader{.Length = 2};
    m.SampleData[1] = {0x11, 0x22};
    // An extra block whose length runs far past the end is harmless.
    m.OffsetOverrides[{test::vtExtraBlocks, 5}] = 1559;  // points at the tables: length is whatever is there
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Frames(1), (std::vector<uint16_t>{0x1100, 0x2200}));
}

// ---------------------------------------------------------------------------
// Malformed files

TEST_F(VatmLoader, OffsetsPastTheEndReadNothing) {
    struct Case {
        const char* what;
        test::VatmTable table;
        int entry;
    };
    const Case cases[] = {
        {"sample header", test::vtSampleHeaders, 1}, {"instrument", test::vtInstruments, 1},
        {"pattern", test::vtPatterns, 0},            {"sample data", test::vtSampleData, 1},
        {"extra block", test::vtExtraBlocks, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VatmModule m;
        m.ChannelCount = 1;
        m.Samples[1] = VatmSampleHeader{.Length = 4, .Name = "s"};
        m.SampleData[1] = {1, 2, 3, 4};
        m.Instruments[1] = VatmInstrument{.Name = "i"};
        m.Patterns[0] = EmptyPattern(8, 1);
        m.Patterns[1] = EmptyPattern(8, 1);  // still plays when pattern 0 is gone
        // Playable looks at the module's patterns, not at the overridden offsets, so it sees
        // pattern 0 as present and changes nothing. The second order is what keeps the song
        // playable when that pattern cannot be read.
        m.OrderCount = 2;
        m.Orders[0] = 0;
        m.Orders[1] = 1;
        m.Extras[0] = {9};
        // The first offset is just below the signed 32-bit limit, so adding a block size can cross
        // it; the second is -1 when taken as signed.
        for (uint32_t offset : {0x7FFFFFF0u, 0xFFFFFFFFu}) {
            m.OffsetOverrides[{c.table, c.entry}] = offset;
            ASSERT_TRUE(Load(m));
            const bool sampleGone = c.table == test::vtSampleHeaders || c.table == test::vtSampleData;
            // Losing only the data also brings the length to 0, since the length is capped by the
            // data found. The header was still read in that case, so the name "s" remains.
            EXPECT_EQ(Sample(1).Length, sampleGone ? 0u : 4u);
            EXPECT_EQ(Sample(1).SampleName, c.table == test::vtSampleHeaders ? "" : "s");
            EXPECT_EQ(Instrument(1).Present, c.table == test::vtInstruments ? 0 : 1);
            EXPECT_EQ(P->Song.PatternPresent(0), c.table != test::vtPatterns);
        }
    }
}

TEST_F(VatmLoader, StatedLengthIsCappedByTheDataTheFileHolds) {
    struct Case {
        const char* what;
        uint32_t length;
        uint8_t is16Bit;
        size_t dataBytes;
        uint32_t expected;
    };
    // In the 16-bit case, 0x80000000 frames of two bytes make 2^32 bytes, which wraps to 0 in 32
    // bits. The length must come from the bytes present: 10 bytes give 5 frames, and 7 bytes give
    // 3 with the odd byte dropped.
    const Case cases[] = {
        {"billions, 8-bit", 0xFFFFFFFFu, 0, 10, 10},
        {"billions, 16-bit", 0x80000000u, 1, 10, 5},
        {"odd byte of 16-bit data", 100, 1, 7, 3},
        {"no data block", 5000, 0, 0, 0},
        {"exactly the data", 10, 0, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VatmModule m;
        // The loop end repeats the stated length, so it must come down together with the length.
        m.Samples[1] = VatmSampleHeader{.Length = c.length, .LoopStart = 1, .LoopEnd = c.length, .LoopType = 1,
                                        .Is16Bit = c.is16Bit};
        if (c.dataBytes > 0) m.SampleData[1] = std::vector<uint8_t>(c.dataBytes, 0x90);
        ASSERT_TRUE(Load(m));
        const TSample& s = Sample(1);
        EXPECT_EQ(s.Length, c.expected);
        EXPECT_GE(s.Capacity, s.Length + (s.Length > 0 ? 1u : 0u));
        // The block must be sized by the frames found, not by the stated length: at most 11 for 10
        // frames, and 2 for an empty sample.
        EXPECT_LE(s.Capacity, std::max(c.expected + 1, 2u));
        EXPECT_LE(s.LoopEnd, s.Length);
        EXPECT_LE(s.LoopStart, s.LoopEnd);
    }
}

TEST_F(VatmLoader, LoopAndSustainPointsPastTheLengthAreBroughtInside) {
    VatmModule m;
    m.Samples[1] = VatmSampleHeader{.Length = 8, .LoopStart = 3, .LoopEnd = 500, .SustainStart = 900,
                                    .SustainEnd = 0xFFFFFFFF, .LoopType = 1, .SustainType = 2};
    m.SampleData[1] = std::vector<uint8_t>(8, 0x80);
    // The loop ends at 4 but starts at 6. Both points lie inside the sample, so it is their order
    // alone that has to switch looping off.
    m.Samples[2] = VatmSampleHeader{.Length = 8, .LoopStart = 6, .LoopEnd = 4, .LoopType = 1};
    m.SampleData[2] = std::vector<uint8_t>(8, 0x80);
    m.Samples[3] = VatmSampleHeader{.Length = 8, .LoopStart = 0, .LoopEnd = 8, .LoopType = 9};
    m.SampleData[3] = std::vector<uint8_t>(8, 0x80);
    ASSERT_TRUE(Load(m));
    EXPECT_EQ(Sample(1).LoopStart, 3u);
    EXPECT_EQ(Sample(1).LoopEnd, 8u);
    EXPECT_EQ(Sample(1).SustainEnd, 8u);
    EXPECT_LE(Sample(1).SustainStart, Sample(1).SustainEnd);
    // A loop that ends before it starts cannot loop.
    EXPECT_LE(Sample(2).LoopStart, Sample(2).LoopEnd);
    EXPECT_EQ(Sample(2).LoopType, LoopNone);
    // An unknown loop kind is one the mixer knows.
    EXPECT_LE(Sample(3).LoopType, LoopPingPong);
    for (int s = 1; s <= 3; ++s) {
        // With 8 frames the corrected end is 8, one past the last frame. The spare frame makes the
        // capacity larger than that, so a read at the end point itself stays inside the block.
        EXPECT_LT(Sample(s).LoopEnd, Sample(s).Capacity) << s;
        EXPECT_LT(Sample(s).SustainEnd, Sample(s).Capacity) << s;
    }
}

TEST_F(VatmLoader, EveryTruncationOfAFullSongLoadsSafely) {
    VatmModule m;
    m.Title = "cut";
    m.Message = "message";
    m.ChannelCount = 2;
    m.Samples[1] = VatmSampleHeader{.Length = 40, .LoopStart = 4, .LoopEnd = 40, .LoopType = 1, .Is16Bit = 1};
    m.SampleData[1] = std::vector<uint8_t>(80, 0x42);
    m.Instruments[1] = VatmInstrument{.VolPointCount = 3};
    m.Patterns[0] = PackVatmPattern(
        8, {{0, {{0x3F, 1, 49, 49, 0x40, 1, 2}, {.Flags = 0x00}, {.Flags = 0x02, .Note = 50}, {.Flags = AllFields}}},
            {1, {{.Flags = 0x10, .Effect = 3}, {.Flags = AllFields}}}});
    m.Extras[0] = {1, 2, 3, 4};
    // Playable is applied before writing, so the uncut file loads and the cuts are made from a
    // song that works.
    const std::vector<uint8_t> whole = WriteVatm(Playable(m));
    ASSERT_TRUE(Load(whole));
    // Steps of 37 bytes up to 6586, then on to 6623 and from there every single length, up to and
    // including the whole file.
    for (size_t cut = 0; cut <= whole.size(); cut += cut < 6600 ? 37 : 1) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        // The result is ignored, because a cut file may load or fail. The checks below must hold
        // both ways, and also with the previous, slightly shorter song still in the player.
        Load(part);
        for (int s = 0; s < 256; ++s) {
            const TSample& smp = Sample(s);
            // A sample with frames must have at least one spare frame behind them, even when the
            // cut falls between its header and its data.
            ASSERT_TRUE(smp.Length == 0 || smp.Length < smp.Capacity) << "cut " << cut;
            ASSERT_LE(smp.LoopEnd, smp.Length) << "cut " << cut;
        }
    }
}

}  // namespace
}  // namespace zq
