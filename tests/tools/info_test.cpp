// `zqplay info` as its users meet it: the built binary run on small modules
// written here. What a file states (speed, tempo), numbers as trackers show
// them, several files at once, and file names in JSON.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/it_writer.h"
#include "tests/support/mod_writer.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/stated_timing_songs.h"
#include "tests/support/vatm_writer.h"
#include "tests/support/xm_writer.h"
#include "tools/zqplay/json_writer.h"
#include "tests/support/zqplay_fixture.h"

namespace zq {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;
using test::Slurp;
using test::TRun;

using test::StatedSpeed;
using test::StatedTempo;

std::vector<int8_t> Ramp(int frames) {
    std::vector<int8_t> v;
    for (int i = 0; i < frames; ++i) v.push_back(static_cast<int8_t>(i * 4 - 64));
    return v;
}

std::vector<uint8_t> AsBytes(const std::vector<int8_t>& v) { return std::vector<uint8_t>(v.begin(), v.end()); }

std::vector<uint8_t> ModFixture() {
    test::ModWriter w = test::StatedTimingMod();
    w.Title = "mod fixture";
    test::ModSampleSpec s;
    s.Name = "first";
    s.LengthWords = 16;
    s.Data = AsBytes(Ramp(32));
    w.Samples.push_back(s);
    w.SetCell(0, 1, 0, {1, 428, 0xF, test::RowSpeed});
    return w.Build();
}

std::vector<uint8_t> S3mFixture() {
    test::S3mWriter w = test::StatedTimingS3m();
    w.Title = "s3m fixture";
    test::S3mSampleSpec s;
    s.Name = "first";
    for (const int8_t v : Ramp(32)) s.Data.push_back(static_cast<uint8_t>(v + 128));
    w.Samples = {s};
    return w.Build();
}

std::vector<uint8_t> XmFixture() {
    test::XmModuleDef m = test::StatedTimingXm();
    m.Title = "xm fixture";
    test::XmInstrumentDef ins;
    ins.Name = "first";
    test::XmSampleDef s;
    s.Name = "first";
    s.Data = test::Delta8(Ramp(32));
    ins.Samples = {s};
    m.Instruments = {ins};
    return test::BuildXm(m);
}

std::vector<uint8_t> ItFixture() {
    test::ItModule m = test::StatedTimingIt();
    m.Name = "it fixture";
    test::ItSample s;
    s.Name = "first";
    s.Length = 32;
    s.Data = AsBytes(Ramp(32));
    m.Samples = {s};
    return test::BuildIt(m);
}

// A VATM song may keep a sample in slot 0; then sample numbers start there.
std::vector<uint8_t> VatmFixture() {
    test::VatmModule m = test::StatedTimingVatm();
    m.Title = "vatm fixture";
    m.SampleCount = 2;
    m.InstrumentCount = 1;
    for (const int slot : {0, 1}) {
        test::VatmSampleHeader h;
        h.Name = slot == 0 ? "first" : "second";
        h.Length = 32;
        m.Samples[slot] = h;
        m.SampleData[slot] = AsBytes(Ramp(32));
    }
    test::VatmInstrument ins;
    ins.Name = "first";
    m.Instruments[1] = ins;
    return test::WriteVatm(m);
}

class Info : public test::ZqplayFixture {};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The speed and tempo shown are the header's (a MOD has none: 6 and 125),
// not the first row's; samples count from 1 whatever slot the format keeps
// them in (XM samples and this VATM song's start at slot 0).
TEST_F(Info, ShowsStatedTimingAndNumbersFromOne) {
    struct TCase {
        const char* Name;
        std::function<std::vector<uint8_t>()> Build;
        int Speed, Tempo;
        int FirstSampleSlot, FirstInstrumentSlot;
    };
    const std::vector<TCase> cases = {
        {"mod", ModFixture, 6, 125, 1, 1},
        {"s3m", S3mFixture, StatedSpeed, StatedTempo, 1, 1},
        {"xm", XmFixture, StatedSpeed, StatedTempo, 0, 1},
        {"it", ItFixture, StatedSpeed, StatedTempo, 1, 1},
        {"vatm", VatmFixture, StatedSpeed, StatedTempo, 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = WriteFile(std::string("song.") + c.Name, c.Build());

        const TRun text = Run({"info", path});
        ASSERT_EQ(text.Status, 0) << text.Err;
        EXPECT_TRUE(Has(text.Out, "Speed:         " + std::to_string(c.Speed) + "\n")) << text.Out;
        EXPECT_TRUE(Has(text.Out, "Tempo:         " + std::to_string(c.Tempo) + "\n")) << text.Out;
        EXPECT_TRUE(Has(text.Out, "    #   length")) << text.Out;
        EXPECT_TRUE(Has(text.Out, "\n    1       32  ")) << text.Out;
        EXPECT_FALSE(Has(text.Out, "\n    0  ")) << text.Out;

        const TRun json = Run({"info", "--json", path});
        ASSERT_EQ(json.Status, 0) << json.Err;
        EXPECT_TRUE(Has(json.Out, "\"speed\": " + std::to_string(c.Speed) + ",")) << json.Out;
        EXPECT_TRUE(Has(json.Out, "\"tempo\": " + std::to_string(c.Tempo) + ",")) << json.Out;
        // The slot stays under "index", as before; "number" is what a tracker shows.
        EXPECT_TRUE(Has(json.Out, "\"samples\": [{\"index\": " + std::to_string(c.FirstSampleSlot) + ", \"number\": 1,"))
            << json.Out;
        EXPECT_TRUE(
            Has(json.Out, "\"instrument_list\": [{\"index\": " + std::to_string(c.FirstInstrumentSlot) + ", \"number\": 1,"))
            << json.Out;
    }
}

// Named instruments are listed by number in the text, and the VATM song's
// samples from slot 0 on are numbered 1 and 2.
TEST_F(Info, NamedInstrumentsAreListedByNumber) {
    for (const auto& [name, bytes] : {std::pair{"song.xm", XmFixture()}, std::pair{"song.vatm", VatmFixture()}}) {
        const TRun r = Run({"info", WriteFile(name, bytes)});
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(Has(r.Out, "Instruments:   1 present\n    1  first\n")) << r.Out;
    }
    const TRun vatm = Run({"info", WriteFile("song.vatm", VatmFixture())});
    EXPECT_TRUE(Has(vatm.Out, "\n    1       32  ")) << vatm.Out;
    EXPECT_TRUE(Has(vatm.Out, "\n    2       32  ")) << vatm.Out;
}

// Several files: each described in turn (text: a blank line between; JSON:
// one array of the same objects a single file gives); a file that fails is
// reported, the others still shown, and the status is 1.
// A title cannot send the terminal an escape sequence, C1 ones included
// (a UTF-8 terminal may read U+009B as one).
TEST_F(Info, ModuleTextsCannotCarryEscapeCodes) {
    test::ModWriter w = test::StatedTimingMod();
    w.Title = "a\x1b[2Jb\x9b" "1m\xE9";
    const test::TRun r = Run({"info", WriteFile("title.mod", w.Build())});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Has(r.Out, "a.[2Jb.1m\xC3\xA9")) << r.Out;
    EXPECT_FALSE(Has(r.Out, "\x1b")) << r.Out;
    EXPECT_FALSE(Has(r.Out, "\xC2\x9B")) << r.Out;
}

TEST_F(Info, SeveralFilesGoOnPastAFailure) {
    const std::string mod = WriteFile("a.mod", ModFixture());
    const std::string xm = WriteFile("b.xm", XmFixture());
    const std::string missing = (Dir / "missing.it").string();
    const TRun oneMod = Run({"info", mod});
    const TRun oneXm = Run({"info", xm});
    const TRun jsonMod = Run({"info", "--json", mod});
    const TRun jsonXm = Run({"info", "--json", xm});
    ASSERT_EQ(jsonMod.Status, 0);
    ASSERT_EQ(jsonXm.Status, 0);
    // One file stays one object, as it always was.
    EXPECT_EQ(jsonMod.Out.front(), '{');
    EXPECT_TRUE(Has(jsonMod.Out, "{\"file\": " + json::QuoteSystemText(mod) + ", \"format\": \"mod\"")) << jsonMod.Out;

    const std::string cannotOpen = "zqplay: cannot open " + missing + ": No such file or directory\n";
    const TRun text = Run({"info", mod, missing, xm});
    EXPECT_EQ(text.Status, 1);
    EXPECT_EQ(text.Out, oneMod.Out + "\n" + oneXm.Out);
    EXPECT_EQ(text.Err, cannotOpen);

    auto withoutLineEnd = [](std::string s) { return s.substr(0, s.size() - 1); };
    const TRun array = Run({"info", "--json", mod, missing, xm});
    EXPECT_EQ(array.Status, 1);
    EXPECT_EQ(array.Out, "[\n" + withoutLineEnd(jsonMod.Out) + ",\n" + withoutLineEnd(jsonXm.Out) + "\n]\n");
    EXPECT_EQ(array.Err, cannotOpen);

    const TRun allGood = Run({"info", "--json", xm, mod});
    EXPECT_EQ(allGood.Status, 0);
    EXPECT_EQ(allGood.Out, "[\n" + withoutLineEnd(jsonXm.Out) + ",\n" + withoutLineEnd(jsonMod.Out) + "\n]\n");

    // Nothing to show is still a JSON array.
    const TRun none = Run({"info", "--json", missing, missing});
    EXPECT_EQ(none.Status, 1);
    EXPECT_EQ(none.Out, "[\n]\n");
    EXPECT_EQ(none.Err, cannotOpen + cannotOpen);
}

// File names reach JSON as they are when they are UTF-8, and as Latin-1
// otherwise, so the output is always valid.
TEST_F(Info, FileNamesInJsonAreValidUtf8) {
    const std::string utf8 = WriteFile("s\xC3\xBC\xC3\x9F.mod", ModFixture());
    TRun r = Run({"info", "--json", utf8});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Has(r.Out, "{\"file\": \"" + utf8 + "\",")) << r.Out;

    const std::string latin1 = WriteFile("s\xFC\xDF.mod", ModFixture());
    r = Run({"info", "--json", latin1});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Has(r.Out, "{\"file\": \"" + (Dir / "s\xC3\xBC\xC3\x9F.mod").string() + "\",")) << r.Out;
}

TEST(JsonUtf8, TellsWellFormedFromBrokenSequences) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain/ascii.mod", true},
        {"\xC3\xA9", true},                // é
        {"\xE2\x82\xAC", true},            // €
        {"\xF0\x9F\x8E\xB5", true},        // a musical note, four bytes
        {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF, the last
        {"\xE9", false},                   // Latin-1 é
        {"\x80", false},                   // a continuation byte alone
        {"\xC0\xAF", false},               // overlong '/'
        {"\xE0\x80\xAF", false},           // overlong, three bytes
        {"\xED\xA0\x80", false},           // a surrogate
        {"\xF4\x90\x80\x80", false},       // past U+10FFFF
        {"\xE2\x82", false},               // cut short
        {"a\xC3", false},                  // cut short at the end
        {"\xC3\xA9\xC3", false},
        {"\xF5\x80\x80\x80", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(json::IsUtf8(text), valid) << testing::PrintToString(text);
    EXPECT_EQ(json::QuoteSystemText("\xC3\xA9\n"), "\"\xC3\xA9\\n\"");
    EXPECT_EQ(json::QuoteSystemText("\xE9"), "\"\xC3\xA9\"");
}

}  // namespace
}  // namespace zq
