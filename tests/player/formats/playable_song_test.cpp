// The check every loader ends with, and the header counts each one holds
// against the file: bytes that make no playable song fail the load in every
// format (the load driver then reports the failure), while the smallest
// real songs still load.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "player/load_driver.h"
#include "player/player.h"
#include "tests/support/it_writer.h"
#include "tests/support/mod_writer.h"
#include "tests/support/module_bytes.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/vatm_writer.h"
#include "tests/support/xm_writer.h"

namespace zq::playable_song_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The length comes from strlen, so the terminating zero is left out: Text("IMPM") is exactly four
// bytes and the signature cases end right after the signature.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Works on its own copy of the bytes. resize would pad with zeros if size were larger than the
// input, so callers pass a size below what the writer built.
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The one stored pattern is what separates this song from a default ItModule, which the
// it_no_pattern case expects to fail. The other IT cases start here and damage a single thing.
test::ItModule SmallIt() {
    test::ItModule m;
    m.Patterns = {test::ItPattern{}};
    return m;
}

// Same idea as SmallIt: a default XmModuleDef has no pattern and must fail, so one empty pattern
// is added to make a song that loads.
test::XmModuleDef SmallXm() {
    test::XmModuleDef m;
    m.Patterns = {test::XmPattern{}};
    return m;
}

// An empty entry list still packs into a stored pattern, which is enough for a load. The S3M cases
// change one field or table of this writer.
test::S3mWriter SmallS3m() {
    test::S3mWriter w;
    w.Patterns = {test::PackS3mPattern({})};
    return w;
}

// The pattern carries one block for each of the two channels, built from ChannelCount, so the
// count has to be set before the loop. Order 0 names the pattern stored at index 0.
test::VatmModule SmallVatm() {
    test::VatmModule m;
    m.ChannelCount = 2;
    m.Orders[0] = 0;
    std::vector<test::VatmBlock> blocks;
    for (uint8_t ch = 0; ch < m.ChannelCount; ++ch) blocks.push_back({ch, {{.Flags = 0xFF}}});
    m.Patterns[0] = test::PackVatmPattern(1, blocks);
    return m;
}

// One row of the table. Make is a function, so the bytes are built when the case runs, not when
// the suite is registered. Format is what detection must answer for those bytes, and Loads is the
// expected result of the load.
struct TCase {
    const char* Name;
    uint8_t Format;
    std::function<Bytes()> Make;
    bool Loads;
};

// Google Test puts this text into the test's name, so a case name may use letters, digits and
// underscores and must be unique within the table.
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; }
// gtest names the case; the bytes behind it say nothing.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class PlayableSong : public ::testing::TestWithParam<TCase> {};

// Detection runs first on a separate stream and stops the test if it disagrees, because a failed
// load proves nothing about a format whose loader was not reached. The bytes then go through the
// load driver into a new player.
TEST_P(PlayableSong, LoadsOnlyWhenThereIsSomethingToPlay) {
    const TCase& c = GetParam();
    TRandom random;
    auto p = std::make_unique<Player>(random);
    int failures = 0;
    // The handler is installed before the load because the failure is reported while loading.
    // Other event types are ignored, so they cannot disturb the count.
    p->OnPlayerEvent = [&failures](int32_t type, int32_t, bool, bool, const std::string&) {
        if (type == EventLoadFailed) ++failures;
    };
    const Bytes bytes = c.Make();
    TDatenStream stream;
    test::WriteTo(stream, bytes);
    ASSERT_EQ(DetectFormat(stream), c.Format);  // the case reaches the loader it is meant for
    EXPECT_EQ(test::LoadBytes(*p, bytes), c.Loads);
    // Counting the events, rather than setting a flag, catches a failure that is reported twice as
    // well as one that is not reported at all.
    EXPECT_EQ(failures, c.Loads ? 0 : 1);
}

// A test of the mutation kind: each junk case differs from a song that loads
// by the one thing named.
INSTANTIATE_TEST_SUITE_P(
    EachFormat, PlayableSong,
    ::testing::Values(
        TCase{"it_small_song", mtIt, [] { return test::BuildIt(SmallIt()); }, true},
        TCase{"it_signature_alone", mtIt, [] { return Text("IMPM"); }, false},
        TCase{"it_signature_then_zeros", mtIt,
              [] {
                  // Padding to 1,048,576 bytes gives the header plenty of data to read, so this
                  // case fails on zero counts and not on a short file.
                  Bytes b = Text("IMPM");
                  b.resize(1u << 20, 0);
                  return b;
              },
              false},
        TCase{"it_tables_cut_off", mtIt, [] { return Cut(test::BuildIt(SmallIt()), test::ItHeaderSize + 2); }, false},
        TCase{"it_no_pattern", mtIt, [] { return test::BuildIt(test::ItModule{}); }, false},
        TCase{"it_only_order_markers", mtIt,
              [] {
                  test::ItModule m = SmallIt();
                  // The pattern is stored, but 254 (skip) and 255 (end) are markers, so no
                  // position in the list leads to it.
                  m.Orders = {254, 255, 254};
                  return test::BuildIt(m);
              },
              false},
        TCase{"it_order_names_a_missing_pattern", mtIt,
              [] {
                  test::ItModule m = SmallIt();
                  m.Orders = {1, 255};  // pattern 1 was never stored
                  return test::BuildIt(m);
              },
              false},

        TCase{"xm_small_song", mtXm, [] { return test::BuildXm(SmallXm()); }, true},
        TCase{"xm_signature_alone", mtXm, [] { return Text("Extended Module: "); }, false},
        TCase{"xm_no_channels", mtXm,
              [] {
                  test::XmModuleDef m = SmallXm();
                  m.Channels = 0;
                  return test::BuildXm(m);
              },
              false},
        TCase{"xm_no_pattern", mtXm, [] { return test::BuildXm(test::XmModuleDef{}); }, false},
        TCase{"xm_pattern_headers_cut_off", mtXm,
              [] {
                  test::XmModuleDef m = SmallXm();
                  m.Patterns.assign(3, test::XmPattern{});
                  // The XM header takes 336 bytes and a pattern header 9, so the cut keeps the
                  // first of the three pattern headers whole and removes the other two.
                  return Cut(test::BuildXm(m), 336 + 9);
              },
              false},
        TCase{"xm_instrument_headers_cut_off", mtXm,
              [] {
                  test::XmModuleDef m = SmallXm();
                  // SmallXm adds no instruments, so the file ends where the first of the three
                  // stated headers would have to start.
                  m.StatedInstrumentCount = 3;
                  return test::BuildXm(m);
              },
              false},

        TCase{"s3m_small_song", mtS3m, [] { return SmallS3m().Build(); }, true},
        TCase{"s3m_bare_header", mtS3m,
              [] {
                  Bytes b(48, 0);
                  // The signature fills bytes 44 to 47 of a 48-byte buffer: enough to be detected
                  // as S3M, with nothing behind it, not even the channel settings at byte 64.
                  std::memcpy(b.data() + 44, "SCRM", 4);
                  return b;
              },
              false},
        TCase{"s3m_no_channels", mtS3m,
              [] {
                  test::S3mWriter w = SmallS3m();
                  // A setting of 255 switches a channel off. The order and the pattern stay in
                  // place, so the missing channels are the sole reason to fail.
                  w.ChannelSettings.fill(255);
                  return w.Build();
              },
              false},
        TCase{"s3m_no_pattern", mtS3m,
              [] {
                  test::S3mWriter w = SmallS3m();
                  w.Patterns.clear();
                  return w.Build();
              },
              false},
        TCase{"s3m_pointer_tables_cut_off", mtS3m,
              [] {
                  test::S3mWriter w = SmallS3m();
                  w.PatternCountField = 40;
                  // The cut leaves the 96-byte header, one order and 20 bytes of pointers. At two
                  // bytes a pointer that is room for 10 of the 40 stated patterns.
                  return Cut(w.Build(), 96 + 1 + 20);
              },
              false},

        TCase{"mod_small_song", mtMod, [] { return test::ModWriter{}.Build(); }, true},
        // Untagged bytes are the MOD loader's by default, and these make a song.
        TCase{"mod_ten_zero_bytes", mtMod, [] { return Bytes(10, 0); }, true},
        TCase{"mod_only_order_markers", mtMod,
              [] {
                  test::ModWriter w;
                  // 254 is an order marker here as well, so the pattern data in the file is not
                  // named by the list.
                  w.Orders[0] = 254;
                  return w.Build();
              },
              false},
        TCase{"mod_patterns_cut_off", mtMod,
              [] {
                  test::ModWriter w;
                  // A pattern is 64 rows of 4 channels with 4 bytes a cell, 1,024 bytes in all.
                  // The cut keeps 1,023 of them, so a single missing byte must be enough to refuse
                  // the file.
                  return Cut(w.Build(), w.PatternOffset() + 64 * 4 * 4 - 1);
              },
              false},
        TCase{"mod_unplayed_order_names_a_missing_pattern", mtMod,
              [] {
                  // Left over past the song length, as editors leave them: not the song's.
                  test::ModWriter w;
                  Bytes b = w.Build();
                  // Counts back from the pattern data over the 4-byte tag and the 128-byte order
                  // table, then forward to order 5. The finished bytes are patched to name pattern
                  // 40, which the file does not hold.
                  b[w.PatternOffset() - 4 - 128 + 5] = 40;
                  return b;
              },
              true},

        TCase{"vatm_small_song", mtVatm, [] { return test::WriteVatm(SmallVatm()); }, true},
        TCase{"vatm_tables_cut_off", mtVatm, [] { return Cut(test::WriteVatm(SmallVatm()), 3000); }, false},
        TCase{"vatm_no_pattern", mtVatm,
              [] {
                  test::VatmModule m = SmallVatm();
                  // Order 0 still names pattern 0, which is no longer stored.
                  m.Patterns.clear();
                  return test::WriteVatm(m);
              },
              false},
        TCase{"vatm_no_channels", mtVatm,
              [] {
                  test::VatmModule m = SmallVatm();
                  // The count is changed after SmallVatm has packed the pattern, so the two
                  // channel blocks stay in the file and just the stated count is wrong.
                  m.ChannelCount = 0;
                  return test::WriteVatm(m);
              },
              false}),
    CaseName);

}  // namespace
}  // namespace zq::playable_song_test
