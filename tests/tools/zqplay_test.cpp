// zqplay as a user meets it: the built binary run on corpus files and on
// small files written here, checked by exit status, stdout and stderr.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/zqplay/json_writer.h"
#include "tests/support/zqplay_fixture.h"

namespace zq {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;
using test::Slurp;
using test::TRun;

// A checker of JSON syntax, enough to prove the output parses.
class TJsonSyntax {
public:
    // Keeps only a reference, so the text must outlive the checker; the tests meet this by
    // building it as a temporary around a TRun's Out.
    explicit TJsonSyntax(const std::string& text) : T(text) {}
    bool Valid() {
        Space();
        if (!Value()) return false;
        Space();
        return I == T.size();
    }

private:
    void Space() {
        while (I < T.size() && (T[I] == ' ' || T[I] == '\n' || T[I] == '\t' || T[I] == '\r')) ++I;
    }
    // Skips blanks first, then takes c if it is next. On false the blanks stay skipped but c is
    // not consumed, so callers can try another character at the same place.
    bool Eat(char c) {
        Space();
        if (I < T.size() && T[I] == c) {
            ++I;
            return true;
        }
        return false;
    }
    bool Value() {
        Space();
        if (I >= T.size()) return false;
        const char c = T[I];
        if (c == '{') return Container('}', true);
        if (c == '[') return Container(']', false);
        if (c == '"') return String();
        // compare clamps its range to the end of the text, so a cut-off word such as "tru" simply
        // does not match.
        if (T.compare(I, 4, "true") == 0 || T.compare(I, 4, "null") == 0) return I += 4, true;
        if (T.compare(I, 5, "false") == 0) return I += 5, true;
        const size_t start = I;
        if (T[I] == '-') ++I;
        // Takes a run of digits and reports whether there was at least one, which is what rejects
        // a bare "-" or any unknown word.
        auto digits = [&] {
            const size_t from = I;
            while (I < T.size() && std::isdigit(static_cast<unsigned char>(T[I]))) ++I;
            return I > from;
        };
        if (!digits()) return false;
        // The comma operator steps over the point before asking for digits, so "1." is refused.
        if (I < T.size() && T[I] == '.' && (++I, !digits())) return false;
        return I > start;
    }
    bool Container(char close, bool object) {
        ++I;
        if (Eat(close)) return true;
        do {
            // String does not skip blanks itself, hence the Space before it; Eat does so before
            // the colon.
            if (object && !(Space(), String() && Eat(':'))) return false;
            if (!Value()) return false;
        } while (Eat(','));
        return Eat(close);
    }
    bool String() {
        if (I >= T.size() || T[I] != '"') return false;
        for (++I; I < T.size(); ++I) {
            const auto c = static_cast<unsigned char>(T[I]);
            if (c == '"') return ++I, true;
            // JSON allows control characters in a string only as escapes, so a raw newline or NUL
            // is an error.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++I >= T.size()) return false;
                if (T[I] == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (++I >= T.size() || !std::isxdigit(static_cast<unsigned char>(T[I]))) return false;
                } else if (std::string_view("\"\\/bfnrt").find(T[I]) == std::string_view::npos) {
                    return false;
                }
            } else if (c >= 0x80) {
                // A two-byte UTF-8 sequence is all a Latin-1 text can produce.
                if (c < 0xC2 || c > 0xC3 || ++I >= T.size() || (static_cast<unsigned char>(T[I]) & 0xC0) != 0x80)
                    return false;
            }
        }
        // The text ended before a closing quote.
        return false;
    }
    // A view of the caller's text, not a copy.
    const std::string& T;
    // The read position shared by all the methods; it only moves forward.
    size_t I = 0;
};

// A small 15-sample MOD (no tag): title, 15 sample headers, song length,
// restart byte, 128 orders, one 4-channel pattern, then sample 1's data.
struct TMod15 {
    // The header takes 20 + 15 * 30 + 2 + 128 = 600 bytes and the pattern 64 rows * 4 channels * 4
    // bytes = 1024. Everything starts at zero, so samples 2 to 15 are empty and the pattern holds
    // no notes.
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(600 + 1024, 0);

    TMod15() {
        const std::string title = "tiny";
        std::copy(title.begin(), title.end(), Bytes.begin());
        // Lengths are in 16-bit words: 8 words are 16 bytes, the loop starts at byte 4 and runs 8
        // bytes to byte 12. JsonDescribesATinyMod expects these byte values.
        SetSample(1, "lead", 8, 48, 2, 4);
        Bytes[470] = 1;  // song length
        Bytes[472] = 0;  // order 0 plays pattern 0
        // Appends the 16 bytes that sample 1's header promises; only the new bytes get 0x10. A
        // change to the length in the header needs the same change here.
        Bytes.resize(Bytes.size() + 16, 0x10);
    }
    // k counts from 1, so sample 15 sits at 20 + 14 * 30 = 440 and ends at 470, where the song
    // length follows. The name must fit in 22 bytes, since a longer one would run into the length
    // field, and it relies on the zeros already there for its padding.
    void SetSample(int k, const std::string& name, uint16_t words, uint8_t volume, uint16_t loopStartWords,
                   uint16_t loopWords) {
        const size_t at = 20 + static_cast<size_t>(k - 1) * 30;
        std::copy(name.begin(), name.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at));
        PutBe16(at + 22, words);
        Bytes[at + 25] = volume;
        PutBe16(at + 26, loopStartWords);
        PutBe16(at + 28, loopWords);
    }
    // MOD files store 16-bit numbers high byte first, whatever the host's order: 0x0102 is written
    // as 01 02.
    void PutBe16(size_t at, uint16_t v) {
        Bytes[at] = static_cast<uint8_t>(v >> 8);
        Bytes[at + 1] = static_cast<uint8_t>(v);
    }
};

// Lets a test give its run conditions in the argument list itself. Run strips a leading marker and
// turns it into the fixture's interrupt and timeout parameters, so the marker does not reach
// zqplay.
class Zqplay : public test::ZqplayFixture {
protected:
    // A first argument "--timeout" runs the command under a time limit (a
    // hang fails instead of stalling the suite); "--interrupt-after-start"
    // sends it SIGINT once it runs, as Ctrl-C in a terminal does.
    test::TRun Run(std::vector<std::string> args) const {
        bool interrupt = false;
        int timeout = 0;
        // Only the first argument is looked at and only one marker is taken, so a time limit and
        // an interrupt cannot be combined. args is a copy, so erasing from it leaves the caller's
        // list alone.
        if (!args.empty() && args[0] == "--timeout") {
            timeout = 60;
            args.erase(args.begin());
        } else if (!args.empty() && args[0] == "--interrupt-after-start") {
            interrupt = true;
            args.erase(args.begin());
        }
        return ZqplayFixture::Run(args, interrupt, timeout);
    }
};

TEST_F(Zqplay, HelpGoesToStdoutAndSucceeds) {
    const TRun main = Run({"--help"});
    EXPECT_EQ(main.Status, 0);
    EXPECT_NE(main.Out.find("usage: zqplay"), std::string::npos);
    EXPECT_NE(main.Out.find("info"), std::string::npos);
    EXPECT_EQ(main.Err, "");

    // Help must win over the missing file argument: plain "info" is a usage error with status 2 in
    // the next test.
    const TRun info = Run({"info", "--help"});
    EXPECT_EQ(info.Status, 0);
    EXPECT_NE(info.Out.find("usage: zqplay info"), std::string::npos);
    EXPECT_NE(info.Out.find("--json"), std::string::npos);
}

TEST_F(Zqplay, UsageErrorsPrintUsageToStderrWithStatus2) {
    // No arguments, an unknown option, an unknown command, and info without a file or with an
    // option it does not know.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus"},
        {"frobnicate"},
        {"info"},
        {"info", "--json"},
        {"info", "--bogus", "x.mod"},
    };
    for (const auto& args : cases) {
        std::string shown;
        // The cases share their assertions, so the trace is what tells which command line failed.
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE("zqplay " + shown);
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Out, "");
        EXPECT_NE(r.Err.find("usage: zqplay"), std::string::npos) << r.Err;
    }
}

TEST_F(Zqplay, UnreadableFilesNameTheSystemsReason) {
    const std::string missing = (Dir / "no-such.xm").string();
    const TRun r = Run({"info", missing});
    EXPECT_EQ(r.Status, 1);
    // The whole of stderr is compared, so the message must be a single line ending in the system's
    // own text for ENOENT.
    EXPECT_EQ(r.Err, "zqplay: cannot open " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.Out, "");

    // On Linux a directory can be opened for reading and fails only when read, so this failure can
    // arise later than the missing file's; the message must have the same form.
    const TRun dir = Run({"info", Dir.string()});
    EXPECT_EQ(dir.Status, 1);
    EXPECT_EQ(dir.Err, "zqplay: cannot open " + Dir.string() + ": Is a directory\n");
}

TEST_F(Zqplay, RefusesFilesTooLargeToBeModules) {
    const fs::path huge = Dir / "huge.mod";
    // The temporary stream closes at the end of the statement, so the file exists on disk before
    // it is resized.
    std::ofstream(huge).put('x');
    // 67,108,865 bytes, one more than 64 MiB.
    fs::resize_file(huge, 64ull * 1024 * 1024 + 1);  // sparse: costs no disk
    const TRun r = Run({"info", huge.string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("zqplay: " + huge.string() + ": too large to be a module"), std::string::npos) << r.Err;
}

TEST_F(Zqplay, ALoaderFailureIsReportedAsDamaged) {
    // A VATM signature with a version other than 256 is refused by the loader.
    std::vector<uint8_t> bytes(2048, 0);
    // The rest stays zero, so the version cannot read as 256. The signature is recognised but
    // loading fails, which must give a different message from "not a module".
    bytes[0] = 'V', bytes[1] = 'A', bytes[2] = 'T', bytes[3] = 'M';
    const std::string path = WriteFile("bad.vatm", bytes);
    const TRun r = Run({"info", path});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "zqplay: " + path + ": damaged or unsupported module\n");
    EXPECT_EQ(r.Out, "");
}

// Untagged data is only handed to the MOD loader when it holds together as
// a 15-sample MOD (or carries a 31-sample tag at 1080).
TEST_F(Zqplay, UntaggedDataMustLookLikeA15SampleMod) {
    // Change edits the bytes of an otherwise valid TMod15, so each case shows the effect of one
    // departure from it.
    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Change;
        bool Accepted;
    };
    // Offset 20 + 14 * 30 + 25 is the volume of sample 15. The song length is 1, yet orders beyond
    // it count too: byte 473 set to 1 names pattern 1, which needs 600 + 2 * 1024 = 2648 bytes.
    // The valid file has 1640, so it is refused until resized. That resize leaves no room for
    // sample data, and the file is still accepted.
    const std::vector<TCase> cases = {
        {"valid", [](auto&) {}, true},
        {"song length 128", [](auto& b) { b[470] = 128; }, true},
        {"song length 0", [](auto& b) { b[470] = 0; }, false},
        {"song length 129", [](auto& b) { b[470] = 129; }, false},
        {"order entry 128, even unused", [](auto& b) { b[472 + 127] = 128; }, false},
        {"sample volume 64", [](auto& b) { b[20 + 14 * 30 + 25] = 64; }, true},
        {"sample volume 65", [](auto& b) { b[20 + 14 * 30 + 25] = 65; }, false},
        {"an order names a pattern past the end", [](auto& b) { b[473] = 1; }, false},
        {"file holds that pattern", [](auto& b) { b[473] = 1; b.resize(600 + 2 * 1024); }, true},
        {"cut inside the pattern", [](auto& b) { b.resize(600 + 1000); }, false},
        {"empty", [](auto& b) { b.clear(); }, false},
        {"text", [](auto& b) { const std::string t(700, 'z'); b.assign(t.begin(), t.end()); }, false},
        {"garbage with a 31-sample tag, as long as the patterns it names",
         [](auto& b) {
             // With every order 0xEE the highest pattern is 238, so 0xEF = 239 patterns must be
             // present after the 1084-byte header. The tag fills that header's last four bytes.
             b.assign(1084 + 0xEF * 1024, 0xEE);
             const std::string tag = "M.K.";
             std::copy(tag.begin(), tag.end(), b.begin() + 1080);
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh module for each case, so that the edits do not add up.
        TMod15 mod;
        c.Change(mod.Bytes);
        // The .bin extension gives no hint of the format, so the contents must decide.
        const std::string path = WriteFile("case.bin", mod.Bytes);
        const TRun r = Run({"info", "--json", path});
        if (c.Accepted) {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_NE(r.Out.find("\"format\": \"mod\""), std::string::npos) << r.Out;
        } else {
            EXPECT_EQ(r.Status, 1);
            // Every refusal gives this same message, whichever check failed.
            EXPECT_EQ(r.Err, "zqplay: " + path + ": not a module\n");
        }
    }
}

TEST_F(Zqplay, JsonDescribesATinyMod) {
    TMod15 mod;
    const std::string path = WriteFile("tiny.mod", mod.Bytes);
    const TRun r = Run({"info", "--json", path});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Checked before the substrings below, since those would also be found in broken JSON.
    EXPECT_TRUE(TJsonSyntax(r.Out).Valid()) << r.Out;
    // The strings match the writer's exact spacing. The bracket closing right after sample 1
    // proves that the 14 empty samples are left out. Speed 6 and tempo 125 are the usual MOD
    // defaults, as the empty pattern sets neither.
    for (const char* expected : {
             "\"format\": \"mod\"",
             "\"title\": \"tiny\"",
             "\"channels\": 4",
             "\"orders\": 1",
             "\"order_list\": [0]",
             "\"patterns\": 1",
             "\"samples\": [{\"index\": 1, \"number\": 1, \"name\": \"lead\", \"length\": 16, \"loop_start\": 4, "
             "\"loop_end\": 12, "
             "\"loop_type\": \"forward\", \"is16bit\": false, \"compressed\": false}]",
             "\"speed\": 6",
             "\"tempo\": 125",
             "\"global_volume\": 64",
             "\"linear_slides\": false",
         })
        EXPECT_NE(r.Out.find(expected), std::string::npos) << "missing " << expected << " in\n" << r.Out;
}

TEST_F(Zqplay, NamesWithArbitraryBytesGiveValidJson) {
    TMod15 mod;
    // A control character, a quote, a backslash, DEL and two bytes above 0x7F, which are to be
    // read as Latin-1.
    const std::string title = "a\x01\"b\\c\x7F\xE9\xFF";
    // Clears the whole 20-byte title field, so nothing of the old title can remain behind the new
    // one.
    std::fill(mod.Bytes.begin(), mod.Bytes.begin() + 20, 0);
    std::copy(title.begin(), title.end(), mod.Bytes.begin());
    const std::string path = WriteFile("names.mod", mod.Bytes);
    const TRun r = Run({"info", "--json", path});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(TJsonSyntax(r.Out).Valid()) << r.Out;
    EXPECT_NE(r.Out.find("\"title\": \"a\\u0001\\\"b\\\\c\\u007f\xC3\xA9\xC3\xBF\""), std::string::npos) << r.Out;

    const TRun text = Run({"info", path});
    ASSERT_EQ(text.Status, 0) << text.Err;
    // The text form shows a dot for the control character and for DEL, and leaves the quote and
    // backslash unescaped.
    EXPECT_NE(text.Out.find("a.\"b\\c.\xC3\xA9\xC3\xBF"), std::string::npos) << text.Out;
}

TEST(JsonQuote, EscapesAndMapsLatin1) {
    // The case with a NUL passes its length, because a string built from a plain literal would end
    // there. In the last one 0x80 becomes C2 80 and 0xFF becomes C3 BF; these two lead bytes are
    // the only ones TJsonSyntax accepts.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
        {std::string("\0\x1f", 2), "\"\\u0000\\u001f\""},
        {"\x7f", "\"\\u007f\""},
        {"\x80\xA0\xFF", "\"\xC2\x80\xC2\xA0\xC3\xBF\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(json::Quote(in), out);
}

TEST(JsonWriter, SeparatesNestedValues) {
    // The caller never writes a separator. The sequence covers the places where a writer can get
    // them wrong: no comma after a key or an opening bracket, and one after a nested container
    // closes, even an empty one.
    json::TWriter w;
    w.BeginObject();
    w.Key("a");
    w.BeginArray();
    w.Int(1);
    w.BeginObject();
    w.EndObject();
    w.BeginArray();
    w.EndArray();
    w.Bool(true);
    w.EndArray();
    w.Key("b");
    w.String("x");
    w.EndObject();
    EXPECT_EQ(w.Text(), "{\"a\": [1, {}, [], true], \"b\": \"x\"}");
}

// One corpus file per format folder: the JSON parses and names the format
// of the folder; the text form shows the same song.
TEST_F(Zqplay, DescribesCorpusFilesOfEveryFormat) {
    const fs::path corpus = ZQ_CORPUS_DIR;
    int seen = 0;
    for (const char* folder : {"mod", "s3m", "xm", "it", "vatm"}) {
        std::error_code ec;
        // A folder that is absent is skipped; passing ec keeps a failed lookup from throwing.
        if (!fs::is_directory(corpus / folder, ec)) continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(corpus / folder)) files.push_back(e.path());
        if (files.empty()) continue;
        // Directory order is unspecified, so sorting makes every run pick the same file.
        std::sort(files.begin(), files.end());
        const std::string path = files.front().string();
        SCOPED_TRACE(path);
        // Counted before the checks; a failing ASSERT below ends the whole test, so the remaining
        // folders are then not tried.
        ++seen;

        const TRun json = Run({"info", "--json", path});
        ASSERT_EQ(json.Status, 0) << json.Err;
        EXPECT_TRUE(TJsonSyntax(json.Out).Valid()) << json.Out;
        EXPECT_NE(json.Out.find(std::string("\"format\": \"") + folder + "\""), std::string::npos);
        // The brace after the bracket demands at least one entry in the list.
        EXPECT_NE(json.Out.find("\"samples\": [{"), std::string::npos) << "no sample with data";

        const TRun text = Run({"info", path});
        ASSERT_EQ(text.Status, 0) << text.Err;
        std::string upper = folder;
        // toupper is undefined for negative values, hence the step through unsigned char.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(text.Out.find("Format:        " + upper + "\n"), std::string::npos) << text.Out;
        EXPECT_NE(text.Out.find("Instruments:"), std::string::npos);
    }
    // One of the five folders may be absent or empty, but a missing corpus must not pass as
    // success.
    EXPECT_GE(seen, 4);
}


// render: exact lengths with --seconds, the first loop without, and the
// WAV header a player expects.
TEST_F(Zqplay, RenderWritesAWavOfTheAskedLength) {
    const std::string mod = WriteFile("tiny.mod", TMod15().Bytes);
    const std::string wav = (Dir / "one.wav").string();
    TRun r = Run({"render", "-o", wav, "--seconds", "1", mod});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    const std::string bytes = Slurp(wav);
    // A 44-byte header and 44100 frames of 4 bytes (two 16-bit channels), 176,444 bytes in all.
    ASSERT_EQ(bytes.size(), 44u + 44100u * 4u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // 12 bytes of RIFF header, 8 of chunk header and 16 of format data put the data chunk at 36.
    EXPECT_EQ(bytes.substr(36, 4), "data");

    // Without --seconds: up to the first loop, as long as info's duration.
    const std::string loop = (Dir / "loop.wav").string();
    r = Run({"render", "-o", loop, mod});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const TRun info = Run({"info", "--json", mod});
    ASSERT_EQ(info.Status, 0);
    const size_t at = info.Out.find("\"duration_seconds\": ");
    ASSERT_NE(at, std::string::npos);
    // 20 is the length of the searched key with its quotes, colon and space; stod stops at the
    // first character after the number.
    const double seconds = std::stod(info.Out.substr(at + 20));
    // File size back to seconds: take off the header, then divide by 4 bytes per frame and 44100
    // frames per second. The tolerance is one frame.
    EXPECT_NEAR((static_cast<double>(Slurp(loop).size()) - 44.0) / 4.0 / 44100.0, seconds, 1.0 / 44100.0);
    // A tick lasts 2.5 / 125 = 0.02 s, so 64 rows of 6 ticks take 7.68 s.
    EXPECT_GT(seconds, 7.0);  // 64 rows at speed 6, tempo 125

    // --loops 1 plays the song once more, exactly as long: the first row
    // plays at once, as every later pass's does.
    const std::string twice = (Dir / "twice.wav").string();
    ASSERT_EQ(Run({"render", "-o", twice, "--loops", "1", mod}).Status, 0);
    EXPECT_NEAR((static_cast<double>(Slurp(twice).size()) - 44.0) / 4.0 / 44100.0, 2 * seconds, 0.001);

    // The exact mode keeps the design's start: its first pass is longer by
    // the six ticks that pass before the first row (the first one frame short).
    const std::string exact = (Dir / "exact.wav").string();
    ASSERT_EQ(Run({"render", "-o", exact, "--exact", mod}).Status, 0);
    // At tempo 125 a tick is 44100 * 0.02 = 882 frames, so the extra is 6 * 882 - 1 = 5291 frames,
    // about 0.12 s.
    EXPECT_NEAR((static_cast<double>(Slurp(exact).size()) - 44.0) / 4.0 / 44100.0, seconds + (6 * 882 - 1) / 44100.0,
                1.0 / 44100.0);
}

TEST_F(Zqplay, RenderAndPlayRefuseBadArguments) {
    const std::string mod = WriteFile("tiny.mod", TMod15().Bytes);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"render", "--seconds", "0", mod}, {"render", "--loops", "-1", mod}, {"render", "--frob", mod},
             {"render"}, {"play"}, {"play", "--frob", mod}}) {
        const TRun r = Run(args);
        // The modulo keeps the index in range for the one-word cases: 1 % 1 is 0, so the command
        // itself is shown twice.
        EXPECT_EQ(r.Status, 2) << args[0] << " " << args[1 % args.size()];
        EXPECT_NE(r.Err.find("usage: zqplay"), std::string::npos);
    }
    // A well-formed command on a missing file is status 1; 2 is kept for errors in the command
    // line.
    EXPECT_EQ(Run({"render", (Dir / "missing.xm").string()}).Status, 1);
}

TEST_F(Zqplay, PlayWithoutASoundDeviceSaysSo) {
    const std::string mod = WriteFile("tiny.mod", TMod15().Bytes);
    // The child inherits this environment, so the variable must be set before Run.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const TRun r = Run({"play", mod});
    // Set back before any check, so that programs started later in this process get SDL's silent
    // driver even when the checks fail.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("no sound device"), std::string::npos) << r.Err;
}


// The type of the value after the first `"key": ` at or after `from`:
// 's' string, 'n' number, 'b' bool, 'z' null, 'a' array, 'o' object, '?' none.
char JsonTypeOf(const std::string& json, const std::string& key, size_t from = 0) {
    // A plain text search, not a parse: it depends on the writer's single space after the colon,
    // and from is what steers it to the right object when a key occurs in several.
    const size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) return '?';
    // The value starts after the key, two quotes, a colon and a space: for "speed" that is 5 + 4 =
    // 9 characters on.
    const char c = json[at + key.size() + 4];
    if (c == '"') return 's';
    if (c == '-' || (c >= '0' && c <= '9')) return 'n';
    if (c == 't' || c == 'f') return 'b';
    if (c == 'n') return 'z';
    if (c == '[') return 'a';
    if (c == '{') return 'o';
    return '?';
}

// Every key the manual documents, with its type, on a module of each format.
TEST_F(Zqplay, InfoJsonHasEveryDocumentedKeyWithItsType) {
    const std::vector<std::pair<std::string, char>> topLevel = {
        {"file", 's'},         {"format", 's'},       {"title", 's'},        {"message", 's'},        {"duration_seconds", 'n'},
        {"channels", 'n'},     {"orders", 'n'},       {"order_list", 'a'},     {"patterns", 'n'},
        {"pattern_rows", 'a'}, {"samples", 'a'},      {"instruments", 'n'},    {"instrument_list", 'a'},
        {"speed", 'n'},        {"tempo", 'n'},        {"global_volume", 'n'},  {"mixing_volume", 'n'},
        {"linear_slides", 'b'}};
    // Looked up from the start of the samples array, because keys such as "index" and "name" also
    // occur in the instrument list.
    const std::vector<std::pair<std::string, char>> perSample = {
        {"index", 'n'},     {"number", 'n'},    {"name", 's'},    {"length", 'n'},  {"loop_start", 'n'},
        {"loop_end", 'n'},  {"loop_type", 's'}, {"is16bit", 'b'}, {"compressed", 'b'}};
    const fs::path corpus = ZQ_CORPUS_DIR;
    const std::vector<fs::path> files = {corpus / "mod/madbomber-data--gluppobe.mod", corpus / "s3m/gl-117-data--dark.s3m",
                                         corpus / "xm/heroes-sound-tracks--endscroll.xm",
                                         corpus / "it/pingus-data--pingus-5.it"};
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const TRun r = Run({"info", "--json", file.string()});
        ASSERT_EQ(r.Status, 0) << r.Err;
        for (const auto& [key, type] : topLevel) EXPECT_EQ(JsonTypeOf(r.Out, key), type) << key;
        // Searching with the opening brace fails on an empty array, where there would be no entry
        // to check.
        const size_t samples = r.Out.find("\"samples\": [{");
        ASSERT_NE(samples, std::string::npos);
        for (const auto& [key, type] : perSample) EXPECT_EQ(JsonTypeOf(r.Out, key, samples), type) << key;
        // "index" occurs in the samples too, so each lookup starts at its own array.
        const size_t rows = r.Out.find("\"pattern_rows\": [{");
        ASSERT_NE(rows, std::string::npos);
        EXPECT_EQ(JsonTypeOf(r.Out, "index", rows), 'n');
        EXPECT_EQ(JsonTypeOf(r.Out, "rows", rows), 'n');
        const size_t instruments = r.Out.find("\"instrument_list\": [{");
        ASSERT_NE(instruments, std::string::npos);
        EXPECT_EQ(JsonTypeOf(r.Out, "index", instruments), 'n');
        EXPECT_EQ(JsonTypeOf(r.Out, "number", instruments), 'n');
        EXPECT_EQ(JsonTypeOf(r.Out, "name", instruments), 's');
    }
}

TEST_F(Zqplay, RenderToAnOutputThatCannotBeWritten) {
    const std::string mod = WriteFile("tiny.mod", TMod15().Bytes);
    // The directory does not exist, so the open fails even for root, which a mere lack of
    // permission would not ensure. The message must name the path that was asked for.
    const TRun r = Run({"render", "-o", "/nonexistent/dir/x.wav", mod});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("cannot write /nonexistent/dir/x.wav"), std::string::npos) << r.Err;
}

// The input is read once: from a FIFO (which can be read only once) info
// and render work as on the plain file, with the song's real duration.
TEST_F(Zqplay, InputIsReadOnceAlsoFromAFifo) {
    const std::vector<uint8_t> bytes = TMod15().Bytes;
    const std::string plain = WriteFile("tiny.mod", bytes);
    // The plain file's results serve as the reference for both FIFO runs.
    const TRun expected = Run({"info", "--json", plain});
    ASSERT_EQ(expected.Status, 0);
    const std::string expectedWav = (Dir / "plain.wav").string();
    ASSERT_EQ(Run({"render", "-o", expectedWav, plain}).Status, 0);

    const fs::path fifo = Dir / "fifo.mod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool render : {false, true}) {
        SCOPED_TRACE(render ? "render" : "info --json");
        // The writer feeds the FIFO once; a second open would wait for ever,
        // so the command runs under a time limit.
        std::thread writer([&] {
            // Opening a FIFO for writing blocks until a reader opens it, so this has to happen on
            // another thread while Run starts the command.
            std::ofstream f(fifo, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        });
        const std::string wav = (Dir / "fifo.wav").string();
        const TRun r = render ? Run({"--timeout", "render", "-o", wav, fifo.string()})
                              : Run({"--timeout", "info", "--json", fifo.string()});
        // Must come before the ASSERT, which returns from the test: destroying a thread that is
        // still joinable ends the whole process.
        writer.join();
        ASSERT_EQ(r.Status, 0) << r.Err;
        // The WAV files must agree byte for byte. The info outputs are compared from "format" on,
        // which skips the differing path printed before it.
        if (render)
            EXPECT_EQ(Slurp(wav), Slurp(expectedWav));
        else  // the same but for the file's name
            EXPECT_EQ(r.Out.substr(r.Out.find("\"format\"")), expected.Out.substr(expected.Out.find("\"format\"")));
    }
}

// render never writes over its input, also through a symbolic or hard
// link, and leaves no partial or temporary file behind.
TEST_F(Zqplay, RenderNeverOverwritesItsInput) {
    const std::vector<uint8_t> bytes = TMod15().Bytes;
    const std::string mod = WriteFile("song.mod", bytes);
    // The links end in .wav so that they pass the check of the output type and reach the
    // comparison with the input.
    fs::create_symlink(mod, Dir / "symlink.wav");
    fs::create_hard_link(mod, Dir / "hardlink.wav");
    fs::create_hard_link(mod, Dir / "song.wav");
    // A name without a sound file's extension is refused as such.
    const std::vector<std::pair<std::string, int>> outputs = {
        {mod, 2}, {(Dir / "symlink.wav").string(), 1}, {(Dir / "hardlink.wav").string(), 1},
        {(Dir / "." / "song.wav").string(), 1}};
    // The .mod name fails as a usage error, status 2; the others fail with status 1 because they
    // lead to the same file under another name, the last one spelled with an extra "." in its
    // path.
    for (const auto& [out, status] : outputs) {
        SCOPED_TRACE(out);
        const TRun r = Run({"render", "-o", out, mod});
        EXPECT_EQ(r.Status, status);
        EXPECT_NE(r.Err.find(status == 1 ? "is the input" : "unknown output type"), std::string::npos) << r.Err;
        // Checked after every attempt, since a truncated input would also spoil the attempts that
        // follow.
        EXPECT_EQ(Slurp(mod), std::string(bytes.begin(), bytes.end()));
    }
    // A render that fails leaves an existing output as it was.
    const std::string keep = WriteFile("keep.wav", {1, 2, 3});
    // Not a module, so the render fails after its command line has been accepted.
    const std::string junk = WriteFile("junk.bin", std::vector<uint8_t>(100, 0xEE));
    EXPECT_EQ(Run({"render", "-o", keep, junk}).Status, 1);
    EXPECT_EQ(Slurp(keep), std::string("\1\2\3"));
    // A good one replaces it whole, and nothing temporary stays.
    ASSERT_EQ(Run({"render", "--seconds", "0.5", "-o", keep, mod}).Status, 0);
    // Half a second is 22050 frames, so none of the three old bytes can account for the size.
    EXPECT_EQ(Slurp(keep).size(), 44u + 22050u * 4u);
    // rfind with position 0 matches only at the start of the name, so this looks for leftovers
    // whose names begin with ".zqplay".
    for (const auto& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename().string().rfind(".zqplay", 0), std::string::npos) << e.path();
}

TEST_F(Zqplay, CommandLineConventions) {
    const std::string mod = WriteFile("tiny.mod", TMod15().Bytes);
    // A missing file in place of a command is reported as a missing file.
    const std::string missing = (Dir / "missing.mod").string();
    TRun r = Run({missing});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "zqplay: cannot open " + missing + ": No such file or directory\n");
    // A bare name with an extension is taken as a file too, while "frobnicate" in the usage test
    // is an unknown command with status 2.
    r = Run({"missing.mod"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("cannot open missing.mod"), std::string::npos) << r.Err;

    // File names are printed as the bytes they are (here UTF-8).
    const std::string utf8 = WriteFile("s\xC3\xBC\xC3\x9F.mod", TMod15().Bytes);
    r = Run({"info", utf8});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("File:          " + utf8 + "\n"), std::string::npos) << r.Out;

    // -o - writes the WAV to standard output; --option=value; -- ends options.
    const std::string wav = (Dir / "one.wav").string();
    ASSERT_EQ(Run({"render", "--seconds=1", "-o", wav, mod}).Status, 0);
    r = Run({"render", "--seconds", "1", "-o", "-", mod});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Standard output must hold the WAV and nothing else, header included.
    EXPECT_EQ(r.Out, Slurp(wav));
    const std::string dashed = WriteFile("-dashed.mod", TMod15().Bytes);
    const fs::path cwd = fs::current_path();
    // The bare name is needed: a full path starts with a slash and would not look like an option.
    // The child inherits this directory, and it is restored before the check because later tests
    // share the process.
    fs::current_path(Dir);
    r = Run({"info", "--json", "--", "-dashed.mod"});
    fs::current_path(cwd);
    EXPECT_EQ(r.Status, 0) << r.Err;

    // --seconds takes a positive decimal number only.
    for (const char* bad : {"0x10", "1e-9", "inf", "nan", "-1", "1.", ".5", "0", "0.0", "2000"}) {
        // strtod would take the hexadecimal, exponent, inf and nan forms, so they test for a
        // stricter reading. "1." and ".5" lack digits on one side of the point, and 2000 is well
        // formed but over the upper limit.
        r = Run({"render", "--seconds", bad, "-o", wav, mod});
        EXPECT_EQ(r.Status, 2) << bad;
        EXPECT_NE(r.Err.find("usage: zqplay render"), std::string::npos) << bad;
    }
    EXPECT_EQ(Run({"render", "--seconds", "0.25", "-o", wav, mod}).Status, 0);
}

TEST_F(Zqplay, PlaybackOptionsAreCheckedAndPassedOn) {
    const std::string mod = WriteFile("tiny.mod", TMod15().Bytes);
    const std::string wav = (Dir / "x.wav").string();
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--interpolation", "bicubic"}, {"--interpolation"}, {"--ramping", "yes"}, {"--separation", "201"},
             {"--separation", "-5"}, {"--separation", "50%"}, {"--rate", "7999"}, {"--rate", "65536"},
             {"--rate", "44.1k"}, {"--exact=yes"}}) {
        // The option under test goes before the file. For "--interpolation" alone this makes the
        // file's path its value, which is no known mode.
        std::vector<std::string> args = {"render", "-o", wav};
        args.insert(args.end(), bad.begin(), bad.end());
        args.push_back(mod);
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 2) << bad[0];
        EXPECT_NE(r.Err.find("usage: zqplay render"), std::string::npos) << bad[0];
        // play must refuse the same options as render.
        std::vector<std::string> play = {"play"};
        play.insert(play.end(), bad.begin(), bad.end());
        play.push_back(mod);
        EXPECT_EQ(Run(play).Status, 2) << bad[0];
    }
    // The rate shapes the file; the song lasts as long.
    ASSERT_EQ(Run({"render", "--rate=22050", "--seconds", "1", "-o", wav, mod}).Status, 0);
    const std::string bytes = Slurp(wav);
    ASSERT_EQ(bytes.size(), 44u + 22050u * 4u);
    // Bytes 24 and 25 are the low half of the sample rate, low byte first: 22050 is 0x5622, stored
    // as 22 56.
    EXPECT_EQ(static_cast<unsigned char>(bytes[24]) | (static_cast<unsigned char>(bytes[25]) << 8), 22050);
    // Includes both ends of the separation range, 0 and 200, next to the refused 201 and -5, and
    // both ways of giving a value.
    for (const std::vector<std::string>& good : std::vector<std::vector<std::string>>{
             {"--exact"}, {"--interpolation", "nearest", "--ramping", "off", "--separation", "0"},
             {"--interpolation=cubic", "--separation=200", "--rate=48000"}}) {
        std::vector<std::string> args = {"render", "--seconds", "0.5", "-o", wav};
        args.insert(args.end(), good.begin(), good.end());
        args.push_back(mod);
        EXPECT_EQ(Run(args).Status, 0) << good[0];
    }
    const TRun help = Run({"render", "--help"});
    for (const char* option : {"--interpolation", "--ramping", "--separation", "--rate", "--exact"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
}

TEST_F(Zqplay, CtrlCEndsWithStatus130) {
    const std::string song = std::string(ZQ_CORPUS_DIR) + "/mod/madbomber-data--astraltr.mod";
    // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
    const TRun r = Run({"--interrupt-after-start", "play", song});
    EXPECT_EQ(r.Status, 130) << r.Err;
}

// zqplay play on a terminal (a pseudo-terminal here): an arrow key's escape
// sequence neither quits nor leaks; a lone Esc quits.
class ZqplayOnATerminal : public Zqplay {
protected:
    // Starts `zqplay play FILE` on a new pseudo-terminal and waits for its
    // status line, so that the terminal is in raw mode before keys are sent.
    bool Start(const std::string& file) {
        // forkpty makes the terminal the child's controlling terminal and its standard input,
        // output and error, so all that the program prints arrives at Master.
        Child = forkpty(&Master, nullptr, nullptr, nullptr);
        if (Child == 0) {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // Returns only on failure. The cast makes the end marker a real pointer, which a
            // variadic call does not do for a bare 0.
            execl(Binary.c_str(), Binary.c_str(), "play", file.c_str(), static_cast<char*>(nullptr));
            // Leaves at once, so the copied test process neither runs on as a second test nor
            // flushes the parent's buffered output again.
            _exit(127);
        }
        return Child > 0 && WaitForOutput("order", 60000);
    }
    // Gathers all output, because a read can end in the middle of the word. Each round counts as
    // 50 ms even if poll returns sooner, so timeoutMs is an upper bound on the polling time rather
    // than an exact wait. Output read along with the match is dropped.
    bool WaitForOutput(const std::string& text, int timeoutMs) {
        std::string seen;
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            pollfd p{Master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char chunk[256];
                const ssize_t got = read(Master, chunk, sizeof chunk);
                // On Linux, reading the master fails once the program has closed its side, so an
                // early exit is noticed without waiting out the time.
                if (got <= 0) return false;
                seen.append(chunk, static_cast<size_t>(got));
                if (seen.find(text) != std::string::npos) return true;
            }
        }
        return false;
    }
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failed
    // write.
    void Send(const std::string& keys) { ASSERT_EQ(write(Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    // The exit status once the program has ended within the time, else -1.
    int ExitWithin(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            // Keep draining the terminal (a closed one reads nothing at once).
            pollfd p{Master, POLLIN, 0};
            char chunk[256];
            // The program could block on a full terminal and then not exit. poll has a zero
            // timeout, and the read happens only when data is there, so neither holds up the loop.
            if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) [[maybe_unused]] const ssize_t got = read(Master, chunk, sizeof chunk);
            usleep(50000);
            int status = 0;
            // WNOHANG gives 0 while the program still runs, and the loop goes on.
            if (waitpid(Child, &status, WNOHANG) == Child) {
                // The process has been reaped and its number may be reused, so TearDown must not
                // signal it.
                Child = -1;
                // -2 marks death by a signal, apart from -1 for a program still running.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
        }
        return -1;
    }
    // Also covers tests that stopped early: a child still running is killed and then waited for,
    // so that no zombie remains.
    void TearDown() override {
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        if (Master >= 0) close(Master);
        Zqplay::TearDown();
    }
    // Above 0 only while there is a child to reap; -1 before Start, after a failed fork and once
    // ExitWithin has seen the end.
    pid_t Child = -1;
    int Master = -1;
};

TEST_F(ZqplayOnATerminal, ArrowKeysDoNotQuitALoneEscDoes) {
    const std::string song = std::string(ZQ_CORPUS_DIR) + "/mod/madbomber-data--astraltr.mod";
    ASSERT_TRUE(Start(song));
    // The bytes an up arrow sends; they start with the same byte as a lone Esc.
    Send("\x1b[A");
    // A longer sequence with digits and a closing tilde, as function keys send, which must be
    // swallowed to its end.
    Send("\x1b[21~");
    // Here -1 is the wanted result: the program is still playing after 1.5 seconds.
    EXPECT_EQ(ExitWithin(1500), -1) << "an escape sequence stopped playing";
    Send("\x1b");
    // Quitting by key is a normal end with status 0, unlike the 130 after Ctrl-C.
    EXPECT_EQ(ExitWithin(20000), 0);
}
}  // namespace
}  // namespace zq
