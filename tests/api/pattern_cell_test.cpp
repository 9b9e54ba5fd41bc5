// Pattern data through the public API: a cell as the song holds it, and the
// same cell in the notation of the song's own tracker, for a small song of
// each format with known cells; the range checks; and every cell of real
// songs formatted to one length.
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/it_writer.h"
#include "tests/support/mod_writer.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/vatm_writer.h"
#include "tests/support/xm_writer.h"

namespace pattern_cell_test {

namespace fs = std::filesystem;

// Owns one player for the length of a scope. A failed load is only recorded by EXPECT_EQ, which
// does not stop the test, so the handle is still destroyed at the end. Copying is deleted because
// a second destructor would destroy the same P again.
struct Loaded {
    zqp_player* P = zqp_create();
    explicit Loaded(const std::vector<uint8_t>& bytes) { EXPECT_EQ(zqp_load_memory(P, bytes.data(), bytes.size()), ZQP_OK); }
    ~Loaded() { zqp_destroy(P); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
};

// The return value counts characters without the closing zero, so it must equal strlen of the
// text.
std::string Formatted(const zqp_player* p, int pattern, int row, int channel) {
    char text[ZQP_CELL_TEXT_SIZE];
    const int n = zqp_format_cell(p, pattern, row, channel, text, sizeof text);
    EXPECT_GT(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(text));
    return text;
}

// MOD: period 428 is ProTracker's C-2; samples and commands in hexadecimal.
std::vector<uint8_t> Mod() {
    zq::test::ModWriter w;
    w.SongLength = 1;
    w.Orders[0] = 0;
    // SetCell counts rows from 1 but channels from 0: this cell is read back at row 0, channel 0,
    // and the one set at (0, 2, 1) at row 1, channel 1.
    w.SetCell(0, 1, 0, {1, 428, 0xC, 0x40});
    w.SetCell(0, 2, 1, {0x1F, 856, 0xE, 0x61});
    // Command 0 with a parameter is an effect, expected as effect 10 of the model. With parameter
    // 0, as in a cell left unset, it must read as effect 0, no effect.
    w.SetCell(0, 3, 2, {0, 0, 0x0, 0x47});
    return w.Build();
}

// S3M: note byte 0x40 is C-4; the volume is shown as it was typed.
std::vector<uint8_t> S3m() {
    zq::test::S3mWriter w;
    using E = zq::test::S3mEntry;
    // Rows count from 1 here too. A missing optional differs from a zero: the volume 0 of the
    // third entry must come back as 16 and print as 00, while the missing volume of the second
    // gives 0 and prints as dots.
    w.Patterns = {zq::test::PackS3mPattern({
        E{1, 0, std::pair<uint8_t, uint8_t>{0x40, 1}, uint8_t{40}, std::pair<uint8_t, uint8_t>{1, 0x06}},
        E{2, 1, std::pair<uint8_t, uint8_t>{254, 0}, std::nullopt, std::nullopt},
        E{3, 2, std::nullopt, uint8_t{0}, std::pair<uint8_t, uint8_t>{20, 0x80}},
    })};
    return w.Build();
}

// XM: note 49 is C-4; instruments, volumes and commands in hexadecimal.
std::vector<uint8_t> Xm() {
    zq::test::XmModuleDef m;
    zq::test::XmPattern p;
    p.Rows = 2;
    // Each row has to account for all four channels, the last through Empty(1). The first argument
    // of Packed is a mask of the fields stored: 0x01 keeps the note alone, 0x18 in the next row
    // the effect and its parameter.
    p.Full({49, 1, 0x50, 0xF, 0x06}).Packed(0x01, {97, 0, 0, 0, 0}).Full({0, 0, 0x6A, 0xE, 0x93}).Empty(1);
    // XM effects above 9 go on in letters from A = 10, so 33 is shown as X (10 + 23) and 20 as K.
    p.Full({0, 0x1A, 0xF4, 33, 0x15}).Full({0, 0, 0, 0, 0}).Packed(0x18, {0, 0, 0, 20, 0x31}).Empty(1);
    m.Patterns = {p};
    return zq::test::BuildXm(m);
}

// IT: note 60 is C-5; the volume column in its letters.
std::vector<uint8_t> It() {
    zq::test::ItModule m;
    zq::test::ItPattern p;
    p.Rows = 2;
    // The mask says which bytes follow: 1 for the note, 2 for the instrument, 4 for the volume, 8
    // for the effect with its parameter. So 0x0F needs five bytes and 0x0C three; a count that
    // disagrees would shift everything read after it.
    p.Packed = zq::test::ItPacker()
                   .Mask(0, 0x0F).Bytes({60, 1, 64, 1, 0x06})
                   .Mask(1, 0x01).Bytes({255})
                   .Mask(2, 0x04).Bytes({160})
                   .EndRow()
                   .Mask(0, 0x0C).Bytes({206, 19, 0xB2})
                   .EndRow()
                   .Done();
    m.Patterns = {p};
    return zq::test::BuildIt(m);
}

// VATM holds the model's own codes; a song that plays by S3M rules is shown
// as Scream Tracker shows it.
std::vector<uint8_t> VatmS3mRules() {
    zq::test::VatmModule m;
    m.ChannelCount = 2;
    m.Rules = 2;
    m.Orders[0] = 0;
    // These values are already in the model's codes, so note 61, instrument 3, volume 0x50 and
    // effect 19 with 0xD2 must come back unchanged. Only the text converts: 0x50 is 80, and 80 -
    // 16 gives the 64 shown.
    zq::test::VatmCell first{0x3B, 3, 61, 0, 0x50, 19, 0xD2};
    zq::test::VatmCell last{0xFF, 0, 0, 0, 0, 0, 0};
    m.Patterns[0] = zq::test::PackVatmPattern(2, {{0, {first, last}}, {1, {last}}});
    return zq::test::WriteVatm(m);
}

// One expected cell. Row and Channel count from 0, whatever the writers use. Note to Parameter are
// the codes zqp_pattern_cell returns, which are common to the formats, and Text is the same cell
// in the notation of its own tracker.
struct Cell {
    const char* Song;
    std::vector<uint8_t> (*Make)();
    int Row, Channel;
    int Note, Instrument, Volume, Effect, Parameter;
    const char* Text;
};

// Note 61 is C-2 in MOD, C-4 in S3M and XM and C-5 in IT, so the octave belongs to the text and
// not to the model. A plain volume is stored plus 16, which leaves 0 for an empty column: S3M
// volume 40 reads as 56, IT volume 64 as 80. Effects are renumbered too: XM's F06 and S3M's A06
// are both effect 1.
const Cell Cells[] = {
    {"mod", Mod, 0, 0, 61, 1, 0, 27, 0x40, "C-2 01 C40"},
    {"mod", Mod, 1, 1, 49, 0x1F, 0, 28, 0x61, "C-1 1F E61"},
    {"mod", Mod, 2, 2, 0, 0, 0, 10, 0x47, "--- 00 047"},
    {"mod", Mod, 3, 3, 0, 0, 0, 0, 0, "--- 00 000"},
    {"s3m", S3m, 0, 0, 61, 1, 56, 1, 0x06, "C-4 01 40 A06"},
    {"s3m", S3m, 1, 1, 254, 0, 0, 0, 0, "^^^ .. .. ..."},
    {"s3m", S3m, 2, 2, 0, 0, 16, 20, 0x80, "... .. 00 T80"},
    {"xm", Xm, 0, 0, 61, 1, 0x50, 1, 0x06, "C-4 01 40 F06"},
    {"xm", Xm, 0, 1, 252, 0, 0, 0, 0, "=== .. .. ..."},
    {"xm", Xm, 0, 2, 0, 0, 0x6A, 28, 0x93, "... .. -A E93"},
    {"xm", Xm, 1, 0, 0, 0x1A, 0xF4, 32, 0x15, "... 1A M4 X15"},
    {"xm", Xm, 1, 2, 0, 0, 0, 29, 0x31, "... .. .. K31"},
    {"xm", Xm, 1, 3, 0, 0, 0, 0, 0, "... .. .. ..."},
    {"it", It, 0, 0, 61, 1, 80, 1, 0x06, "C-5 01 v64 A06"},
    {"it", It, 0, 1, 252, 0, 0, 0, 0, "=== .. ... ..."},
    {"it", It, 0, 2, 0, 0, 176, 0, 0, "... .. p32 ..."},
    {"it", It, 1, 0, 0, 0, 222, 19, 0xB2, "... .. h03 SB2"},
    {"vatm", VatmS3mRules, 0, 0, 61, 3, 0x50, 19, 0xD2, "C-4 03 64 SD2"},
    {"vatm", VatmS3mRules, 1, 1, 0, 0, 0, 0, 0, "... .. .. ..."},
};

TEST(PatternCell, KnownCellsAsStoredAndInEachTrackersNotation) {
    for (const Cell& c : Cells) {
        SCOPED_TRACE(std::string(c.Song) + " row " + std::to_string(c.Row) + " channel " + std::to_string(c.Channel));
        Loaded song(c.Make());
        // No row of the table expects -1, so an output the call leaves unwritten fails its
        // comparison.
        int note = -1, instrument = -1, volume = -1, effect = -1, parameter = -1;
        ASSERT_EQ(zqp_pattern_cell(song.P, 0, c.Row, c.Channel, &note, &instrument, &volume, &effect, &parameter), ZQP_OK);
        EXPECT_EQ(note, c.Note);
        EXPECT_EQ(instrument, c.Instrument);
        EXPECT_EQ(volume, c.Volume);
        EXPECT_EQ(effect, c.Effect);
        EXPECT_EQ(parameter, c.Parameter);
        EXPECT_EQ(Formatted(song.P, 0, c.Row, c.Channel), c.Text);
    }
}

TEST(PatternCell, OutOfRangeAndMissingSongAreErrors) {
    Loaded song(Xm());
    const int rows = zqp_pattern_rows(song.P, 0);
    const int channels = zqp_channel_count(song.P);
    ASSERT_EQ(rows, 2);
    struct Place {
        int Pattern, Row, Channel;
    };
    // Each place breaks one limit and keeps the other two coordinates at 0. Since indexes count
    // from 0, rows and channels are themselves the first values past the end, and pattern 1 is the
    // first past the song's single pattern.
    for (const Place& at : {Place{1, 0, 0}, Place{-1, 0, 0}, Place{256, 0, 0}, Place{0, rows, 0}, Place{0, -1, 0},
                            Place{0, 0, channels}, Place{0, 0, -1}}) {
        SCOPED_TRACE(std::to_string(at.Pattern) + "/" + std::to_string(at.Row) + "/" + std::to_string(at.Channel));
        EXPECT_EQ(zqp_pattern_cell(song.P, at.Pattern, at.Row, at.Channel, nullptr, nullptr, nullptr, nullptr, nullptr),
                  ZQP_ERROR_INVALID_ARGUMENT);
        char text[ZQP_CELL_TEXT_SIZE];
        EXPECT_EQ(zqp_format_cell(song.P, at.Pattern, at.Row, at.Channel, text, sizeof text), ZQP_ERROR_INVALID_ARGUMENT);
    }
    // A null player is a bad argument, while a real player with nothing loaded reports the missing
    // song.
    EXPECT_EQ(zqp_pattern_cell(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_INVALID_ARGUMENT);
    zqp_player* empty = zqp_create();
    EXPECT_EQ(zqp_pattern_cell(empty, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_NO_SONG);
    EXPECT_EQ(zqp_format_cell(empty, 0, 0, 0, nullptr, 0), ZQP_ERROR_NO_SONG);
    // A failed load leaves no song to read.
    const char junk[] = "not a module at all";
    EXPECT_NE(zqp_load_memory(empty, junk, sizeof junk), ZQP_OK);
    EXPECT_EQ(zqp_format_cell(empty, 0, 0, 0, nullptr, 0), ZQP_ERROR_NO_SONG);
    zqp_destroy(empty);
}

TEST(PatternCell, FormatCellTruncatesAsSnprintfDoes) {
    Loaded song(Xm());
    // "C-4 01 40 F06" has 13 characters. With no buffer and size 0 the call only measures, and
    // with too small a buffer it still returns the full length, so a caller can tell that the text
    // was cut.
    EXPECT_EQ(zqp_format_cell(song.P, 0, 0, 0, nullptr, 0), 13);
    char small[4] = {'x', 'x', 'x', 'x'};
    // Four bytes hold three characters and the closing zero. The buffer starts full of x, so a
    // missing zero would show.
    EXPECT_EQ(zqp_format_cell(song.P, 0, 0, 0, small, sizeof small), 13);
    EXPECT_STREQ(small, "C-4");
    char one[1] = {'x'};
    EXPECT_EQ(zqp_format_cell(song.P, 0, 0, 0, one, 1), 13);
    EXPECT_EQ(one[0], '\0');
    // A null buffer is accepted only with size 0.
    EXPECT_EQ(zqp_format_cell(song.P, 0, 0, 0, nullptr, 8), ZQP_ERROR_INVALID_ARGUMENT);
}

// Whatever real songs hold, every cell formats, within the stated room, and
// all cells of a song to the same width, so that a view can line them up.
TEST(PatternCell, EveryCellOfRealSongsFormatsToOneWidth) {
    const fs::path corpus = ZQ_CORPUS_DIR;
    int songs = 0;
    for (const char* format : {"mod", "s3m", "xm", "it"}) {
        if (!fs::is_directory(corpus / format)) continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(corpus / format)) files.push_back(e.path());
        // The order of a directory iterator is unspecified; sorting makes the three files taken
        // per format the same on each run.
        std::sort(files.begin(), files.end());
        for (size_t i = 0; i < files.size() && i < 3; ++i) {
            SCOPED_TRACE(files[i].string());
            std::ifstream in(files[i], std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            Loaded song(bytes);
            ++songs;
            int width = -1;
            // Walks the order list, so a pattern that is played several times is formatted each
            // time. An entry whose pattern reports no rows adds no cells.
            for (int order = 0; order < zqp_order_count(song.P); ++order) {
                const int pattern = zqp_order_pattern(song.P, order);
                for (int row = 0; row < zqp_pattern_rows(song.P, pattern); ++row)
                    for (int channel = 0; channel < zqp_channel_count(song.P); ++channel) {
                        const int n = zqp_format_cell(song.P, pattern, row, channel, nullptr, 0);
                        ASSERT_GT(n, 0);
                        // Strictly less, because the closing zero needs a place in the buffer as
                        // well.
                        ASSERT_LT(n, ZQP_CELL_TEXT_SIZE);
                        if (width < 0) width = n;
                        ASSERT_EQ(n, width) << "pattern " << pattern << " row " << row << " channel " << channel;
                    }
            }
        }
    }
    // Missing format folders are passed over above, so without this check a run with no corpus
    // would pass having tested nothing.
    EXPECT_GT(songs, 0) << "no corpus at " << corpus;
}

}  // namespace pattern_cell_test
