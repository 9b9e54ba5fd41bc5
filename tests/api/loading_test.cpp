// What a load accepts and what it hands back: junk in any format is refused
// (a host checking its assets must hear that a file is broken), the smallest
// real songs still load, the texts stay valid however the handle replaces
// its player, and IT songs report the channels they use.
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.h>
#include <zqplayer/zqplayer.hpp>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/it_writer.h"
#include "tests/support/mod_writer.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/vatm_writer.h"
#include "tests/support/xm_writer.h"

namespace loading_test {

using Bytes = std::vector<uint8_t>;

// The terminating zero is left out, so Text("IMPM") is exactly four bytes and the file ends right
// after its signature.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The vector comes in by value, so the shrinking happens on a private copy. The size must be below
// the length of the built file: resize would otherwise pad with zeros and nothing would be cut
// off.
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// ---------------------------------------------------------------- the smallest songs of each format

zq::test::ItModule SmallIt() {
    zq::test::ItModule m;
    // One default pattern is enough to load. The junk cases below start from this song and spoil a
    // single property, so a refusal can be put down to that property.
    m.Patterns = {zq::test::ItPattern{}};
    return m;
}

zq::test::XmModuleDef SmallXm() {
    zq::test::XmModuleDef m;
    m.Patterns = {zq::test::XmPattern{}};
    return m;
}

zq::test::S3mWriter SmallS3m() {
    zq::test::S3mWriter w;
    w.Patterns = {zq::test::PackS3mPattern({})};
    return w;
}

zq::test::VatmModule SmallVatm() {
    zq::test::VatmModule m;
    m.ChannelCount = 2;
    m.Orders[0] = 0;
    std::vector<zq::test::VatmBlock> blocks;
    // One block for each channel, so the pattern stays in step with ChannelCount: with 2 channels,
    // blocks 0 and 1.
    for (uint8_t ch = 0; ch < m.ChannelCount; ++ch) blocks.push_back({ch, {{.Flags = 0xFF}}});
    m.Patterns[0] = zq::test::PackVatmPattern(1, blocks);
    return m;
}

// Make is a function rather than the bytes themselves, so a song is built only when its test runs
// and not while the tests are being registered.
struct TCase {
    const char* Name;
    std::function<Bytes()> Make;
};

// gtest puts this after the test name, as in EachFormat/Junk.IsRefused/xm_no_channels. Names may
// therefore hold only letters, digits and underscores, and must not repeat within one suite.
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; }
// gtest names the case; the bytes behind it say nothing.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// The counterpart of the junk cases: if one of these songs stopped loading, the junk built from it
// would be refused for the wrong reason and prove nothing.
class SmallestSongs : public ::testing::TestWithParam<TCase> {};

TEST_P(SmallestSongs, Load) {
    const Bytes bytes = GetParam().Make();
    zqplayer::Player p;
    EXPECT_EQ(p.Load(std::span<const unsigned char>(bytes)), ZQP_OK);
    EXPECT_GT(p.Channels(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachFormat, SmallestSongs,
    ::testing::Values(TCase{"it", [] { return zq::test::BuildIt(SmallIt()); }},
                      TCase{"xm", [] { return zq::test::BuildXm(SmallXm()); }},
                      TCase{"s3m", [] { return SmallS3m().Build(); }},
                      TCase{"mod", [] { return zq::test::ModWriter{}.Build(); }},
                      TCase{"vatm", [] { return zq::test::WriteVatm(SmallVatm()); }}),
    CaseName);

// ---------------------------------------------------------------- junk

class Junk : public ::testing::TestWithParam<TCase> {};

// Either of the two statuses will do, since the boundary between "not a module" and "damaged" is
// left to the loader. Any other error fails, and the handle must be left without a song and with
// zero channels.
TEST_P(Junk, IsRefused) {
    const Bytes bytes = GetParam().Make();
    zqp_player* h = zqp_create();
    ASSERT_NE(h, nullptr);
    const int status = zqp_load_memory(h, bytes.data(), bytes.size());
    EXPECT_TRUE(status == ZQP_ERROR_NOT_A_MODULE || status == ZQP_ERROR_DAMAGED)
        << "status " << status << " for " << bytes.size() << " bytes";
    EXPECT_EQ(zqp_has_song(h), 0);
    EXPECT_EQ(zqp_channel_count(h), 0);
    zqp_destroy(h);
}

INSTANTIATE_TEST_SUITE_P(
    EachFormat, Junk,
    ::testing::Values(
        TCase{"it_signature_alone", [] { return Text("IMPM"); }},
        TCase{"it_signature_then_zeros",
              [] {
                  Bytes b = Text("IMPM");
                  // 4u << 20 is 4,194,304 bytes, so the file is long enough for its header and
                  // every field after the signature reads as zero. A check of the length alone
                  // cannot refuse it.
                  b.resize(4u << 20, 0);
                  return b;
              }},
        TCase{"it_tables_cut_off", [] { return Cut(zq::test::BuildIt(SmallIt()), zq::test::ItHeaderSize + 2); }},
        TCase{"it_only_order_markers",
              [] {
                  zq::test::ItModule m = SmallIt();
                  // In an IT order list 254 is skipped and 255 ends the song, so the stored
                  // pattern is never reached.
                  m.Orders = {254, 254, 255};
                  return zq::test::BuildIt(m);
              }},
        TCase{"it_order_names_no_pattern",
              [] {
                  zq::test::ItModule m = SmallIt();
                  // Only pattern 0 is stored, so order 0 points past the end of the pattern table.
                  m.Orders = {3, 255};
                  return zq::test::BuildIt(m);
              }},
        TCase{"xm_signature_alone", [] { return Text("Extended Module: "); }},
        TCase{"xm_no_channels",
              [] {
                  zq::test::XmModuleDef m = SmallXm();
                  m.Channels = 0;
                  return zq::test::BuildXm(m);
              }},
        TCase{"xm_no_patterns",
              [] {
                  zq::test::XmModuleDef m = SmallXm();
                  m.Patterns.clear();
                  return zq::test::BuildXm(m);
              }},
        TCase{"xm_pattern_headers_cut_off",
              [] {
                  zq::test::XmModuleDef m = SmallXm();
                  m.Patterns.assign(3, zq::test::XmPattern{});
                  // The patterns of an XM file start at 60 + 276 = 336 and a pattern header takes
                  // 9 bytes. The cut keeps the first header and loses the other two of the three
                  // promised.
                  return Cut(zq::test::BuildXm(m), 336 + 9);
              }},
        TCase{"xm_instruments_cut_off",
              [] {
                  zq::test::XmModuleDef m = SmallXm();
                  // Only the stated count changes; SmallXm adds no instruments, so the file ends
                  // before the 200 it promises.
                  m.StatedInstrumentCount = 200;
                  return zq::test::BuildXm(m);
              }},
        TCase{"s3m_bare_header",
              [] {
                  Bytes b(48, 0);
                  // The signature sits at offset 44 and fills the last four of the 48 bytes. A
                  // full S3M header takes 96.
                  std::memcpy(b.data() + 44, "SCRM", 4);
                  return b;
              }},
        TCase{"s3m_no_channels",
              [] {
                  zq::test::S3mWriter w = SmallS3m();
                  w.ChannelSettings.fill(255);
                  return w.Build();
              }},
        TCase{"s3m_no_patterns",
              [] {
                  zq::test::S3mWriter w = SmallS3m();
                  w.Patterns.clear();
                  return w.Build();
              }},
        TCase{"s3m_pointer_tables_cut_off",
              [] {
                  zq::test::S3mWriter w = SmallS3m();
                  w.PatternCountField = 300;
                  // One byte remains after the 96-byte header, far too little for the pointers of
                  // 300 patterns.
                  return Cut(w.Build(), 96 + 1);
              }},
        TCase{"mod_patterns_cut_off",
              [] {
                  zq::test::ModWriter w;
                  // A four-channel MOD pattern takes 64 * 4 * 4 = 1024 bytes, and only 100 of them
                  // are kept.
                  return Cut(w.Build(), w.PatternOffset() + 100);
              }},
        TCase{"mod_order_names_missing_pattern",
              [] {
                  zq::test::ModWriter w;
                  w.SongLength = 2;
                  Bytes b = w.Build();
                  // The 128-byte order table and the 4-byte tag come directly before the patterns,
                  // hence the subtraction; + 1 picks the second order. SongLength has to be 2, or
                  // that order would lie outside the song.
                  b[w.PatternOffset() - 4 - 128 + 1] = 9;  // order 1 names pattern 9, never stored
                  return b;
              }},
        TCase{"vatm_tables_cut_off", [] { return Cut(zq::test::WriteVatm(SmallVatm()), 2000); }},
        TCase{"vatm_no_channels",
              [] {
                  zq::test::VatmModule m = SmallVatm();
                  m.ChannelCount = 0;
                  // The pattern has blocks for channels 0 and 1, which no longer exist, so it goes
                  // too.
                  m.Patterns.clear();
                  return zq::test::WriteVatm(m);
              }},
        TCase{"vatm_no_patterns",
              [] {
                  zq::test::VatmModule m = SmallVatm();
                  m.Patterns.clear();
                  return zq::test::WriteVatm(m);
              }}),
    CaseName);

// ---------------------------------------------------------------- texts

// An IT song with every kind of text, playing a note on channels 1..5 of 64.
Bytes TextSong() {
    zq::test::ItModule m;
    m.Name = "dangling title";
    m.Message = "first line\rsecond line\r";
    m.Flags = 0x0D;  // stereo, instruments, linear slides
    zq::test::ItSample s;
    s.Name = "sample name";
    s.Length = 4000;
    s.Flags = 0x11;  // 8-bit, looped
    s.LoopEnd = 4000;
    // A square wave with a period of 50: 4000 / 50 gives 80 whole periods, so the wave runs on
    // evenly from the loop's end.
    for (uint32_t i = 0; i < s.Length; ++i) s.Data.push_back(static_cast<uint8_t>(i % 50 < 25 ? 0x40 : 0xC0));
    m.Samples = {s};
    zq::test::ItInstrument ins = zq::test::ItInstrument::OnSample(1);
    m.Instruments = {ins};
    zq::test::ItPacker packed;
    // Mask 0x03 announces a note and an instrument, and the two bytes supply them: note 60,
    // instrument 1. Channels 0 to 4 get a cell, which is where the 5 in the channel tests comes
    // from.
    for (int ch = 0; ch < 5; ++ch) packed.Mask(ch, 0x03).Bytes({60, 1});
    packed.EndRow(64);
    zq::test::ItPattern pat;
    pat.Packed = packed.Done();
    m.Patterns = {pat};
    return zq::test::BuildIt(m);
}

class Loaded : public ::testing::Test {
protected:
    void SetUp() override {
        Song = TextSong();
        ASSERT_EQ(P.Load(std::span<const unsigned char>(Song)), ZQP_OK);
    }
    // Declared before P and therefore destroyed after it, so the bytes outlast the player that
    // loaded them.
    Bytes Song;
    zqplayer::Player P;
};

// Every way the handle starts its player over: the texts taken before must
// still be readable (the sanitizer build sees a read of freed memory).
TEST_F(Loaded, TextsOutliveEveryNewPlayer) {
    const char* title = zqp_title(P.Handle(), nullptr);
    const char* message = zqp_message(P.Handle(), nullptr);
    const char* sample = zqp_sample_name(P.Handle(), 1, nullptr);
    const char* instrument = zqp_instrument_name(P.Handle(), 1, nullptr);
    const std::string_view titleView = P.Title();
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(instrument, nullptr);
    const std::string instrumentBefore = instrument;  // IT files' instrument names are not read

    // The changes run in turn on one handle, so the texts taken at the start have to survive all
    // of them together, not just one.
    const std::vector<std::pair<const char*, std::function<int()>>> changes = {
        {"backward seek",
         [&] {
             std::vector<short> buffer(2 * 20000);
             // Playing 20,000 frames first makes the seek to 0.0 go backward; from the start of
             // the song it would have nothing to undo.
             zqp_render_s16(P.Handle(), buffer.data(), 20000);
             return zqp_seek(P.Handle(), 0.0);
         }},
        {"set output", [&] { return zqp_set_output(P.Handle(), 22050, 1); }},
        {"set exact", [&] { return zqp_set_exact(P.Handle()); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        ASSERT_EQ(change(), ZQP_OK);
        EXPECT_STREQ(title, "dangling title");
        // The carriage returns of the IT message come back as newlines, and the one at the end is
        // dropped.
        EXPECT_STREQ(message, "first line\nsecond line");
        EXPECT_STREQ(sample, "sample name");
        EXPECT_EQ(instrument, instrumentBefore);
        EXPECT_EQ(titleView, "dangling title");
        // Compares the two pointers, not the characters: asking again must return the same stored
        // string, not an equal copy.
        EXPECT_EQ(zqp_title(P.Handle(), nullptr), title);
    }
}

// ---------------------------------------------------------------- IT channels

TEST_F(Loaded, ItReportsTheChannelsItsCellsUse) {
    EXPECT_EQ(zqp_channel_count(P.Handle()), 5);
    EXPECT_EQ(zqp_channel_state(P.Handle(), 4, nullptr, nullptr, nullptr, nullptr), ZQP_OK);
    // Channels count from 0, so with 5 in use 4 is the last valid index and 5 the first refused.
    // The null outputs are allowed, as the call above shows.
    EXPECT_EQ(zqp_channel_state(P.Handle(), 5, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_INVALID_ARGUMENT);
}

TEST_F(Loaded, ItChannelsSoundAsBefore) {
    // Reporting 5 channels must not shrink the song to them: all five notes
    // sound once the first row has started (after one row in exact mode).
    std::vector<short> buffer(2 * 8192);
    ASSERT_EQ(zqp_render_s16(P.Handle(), buffer.data(), 8192), 8192);
    for (int ch = 0; ch < 5; ++ch) {
        // Set to 0 for each channel, so a value left from the previous one cannot pass the check.
        int sounding = 0;
        ASSERT_EQ(zqp_channel_state(P.Handle(), ch, &sounding, nullptr, nullptr, nullptr), ZQP_OK);
        EXPECT_EQ(sounding, 1) << "channel " << ch;
    }
}

}  // namespace loading_test
