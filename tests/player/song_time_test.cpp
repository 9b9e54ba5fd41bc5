// Song time: how long a song plays before it comes back to an order it has
// played, counted tick by tick as the mixer would run them.
#include "player/song_time.h"

#include <gtest/gtest.h>

#include <memory>

#include "player/load_driver.h"
#include "player/player.h"
#include "tests/support/it_writer.h"
#include "tests/support/module_bytes.h"

namespace zq {
namespace {

constexpr uint8_t ItSetTempo = 20;  // T
constexpr uint8_t MaskCommand = 0x08;

// An IT song of one two-row pattern at speed 2: row 1 is empty, row 2 holds
// the tempo command. Tempos that divide 110,250 give ticks of whole frames.
std::vector<uint8_t> TempoSong(uint8_t tempo, uint8_t param) {
    test::ItModule m;
    m.Speed = 2;
    m.Tempo = tempo;
    test::ItPattern pattern;
    pattern.Rows = 2;
    pattern.Packed = test::ItPacker().EndRow().Mask(0, MaskCommand).Bytes({ItSetTempo, param}).EndRow().Done();
    m.Patterns.push_back(pattern);
    return test::BuildIt(m);
}

TEST(SongTime, ItTempoSlidesLengthenOrShortenTheSongByTheirTicks) {
    struct Case {
        const char* what;
        uint8_t tempo;
        uint8_t param;
        uint64_t frames;
    };
    // Six ticks: the first comes one frame early, the sixth ends the song.
    // Only the second tick of row 2 slides, so only the last gap changes.
    const Case cases[] = {
        {"T01 from 126: the last tick at tempo 125", 126, 0x01, 874 + 4 * 875 + 882},
        {"T17 from 98: the last tick at tempo 105", 98, 0x17, 1124 + 4 * 1125 + 1050},
        {"T00 with no slide before it", 126, 0x00, 874 + 5 * 875},
        {"T7E sets tempo 126 on the row's first tick", 126, 0x7E, 874 + 5 * 875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRandom random;
        auto p = std::make_unique<Player>(random);
        ASSERT_TRUE(test::LoadBytes(*p, TempoSong(c.tempo, c.param)));
        StartSong(*p);
        const TSongTime t = RunUntilLoop(*p, 1, 60ull * DefaultMixRate);
        EXPECT_TRUE(t.Looped);
        EXPECT_EQ(t.Frames, c.frames);
    }
}

// Taken literally, T01 would give 2.5 s per tick and stall the song for
// minutes; as a slide, a song that slows down a little every row stays near
// its nominal length.
TEST(SongTime, AnItSongThatKeepsSlidingDownStaysNearItsLength) {
    test::ItModule m;
    m.Speed = 6;
    m.Tempo = 125;
    test::ItPattern pattern;
    pattern.Rows = 64;
    test::ItPacker packer;
    packer.Mask(0, MaskCommand).Bytes({ItSetTempo, 0x01}).EndRow();
    for (int row = 2; row <= 64; ++row) packer.Again(0).Bytes({ItSetTempo, 0x00}).EndRow();
    pattern.Packed = packer.Done();
    m.Patterns.push_back(pattern);

    TRandom random;
    auto p = std::make_unique<Player>(random);
    ASSERT_TRUE(test::LoadBytes(*p, test::BuildIt(m)));
    StartSong(*p);
    const TSongTime t = RunUntilLoop(*p, 1, 3600ull * DefaultMixRate);
    ASSERT_TRUE(t.Looped);
    // 384 ticks: 7.68 s at tempo 125, 30 s at the floor of 32 (2.5 s / 32 a
    // tick), which five slides a row reach after 19 rows.
    const double seconds = static_cast<double>(t.Frames) / DefaultMixRate;
    EXPECT_GT(seconds, 7.68);
    EXPECT_LT(seconds, 30.0);
    EXPECT_EQ(p->PlayState.Tempo, 125);  // back to the song's own tempo at the wrap
}

}  // namespace
}  // namespace zq
