// The C++ wrapper: renders in the handle's own output channels, and reaches
// the sub-songs and the controls.
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace wrapper_test {

// Reads through stream buffer iterators, so whitespace bytes survive. A file that can't be opened
// gives an empty vector, not an error, which is why the tests check that the path exists first.
std::vector<unsigned char> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Wrapper, RenderTakesTheChannelsFromTheHandle) {
    const auto path = std::filesystem::path(ZQ_CORPUS_DIR) / "mod" / "madbomber-data--gluppobe.mod";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const auto bytes = ReadFile(path);
    struct Case {
        int Channels;
        long Frames;
    };
    for (const Case c : {Case{1, 1000}, Case{2, 1000}}) {
        SCOPED_TRACE(c.Channels);
        zqplayer::Player player;
        ASSERT_EQ(player.SetOutput(22050, c.Channels), ZQP_OK);
        ASSERT_EQ(player.Load(std::span<const unsigned char>(bytes)), ZQP_OK);
        EXPECT_EQ(player.OutputChannels(), c.Channels);
        // A buffer of exactly 1,000 frames, with a guard value after it.
        std::vector<short> pcm(static_cast<size_t>(c.Frames * c.Channels) + 1, 0x5A5A);
        // The span leaves out the last element, so writing one sample too many would overwrite the
        // guard. The result counts frames, not samples: in stereo, 2,000 shorts make 1,000 frames.
        EXPECT_EQ(player.Render(std::span<short>(pcm.data(), pcm.size() - 1)), c.Frames);
        EXPECT_EQ(pcm.back(), 0x5A5A);
        std::vector<float> pcmFloat(static_cast<size_t>(c.Frames * c.Channels));
        EXPECT_EQ(player.Render(std::span<float>(pcmFloat)), c.Frames);
    }
}

TEST(Wrapper, SubSongsAndControls) {
    const auto path = std::filesystem::path(ZQ_CORPUS_DIR) / "xm" / "heroes-sound-tracks--endscroll.xm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const auto bytes = ReadFile(path);
    zqplayer::Player player;
    ASSERT_EQ(player.Load(std::span<const unsigned char>(bytes)), ZQP_OK);
    ASSERT_GE(player.SubSongCount(), 1);
    const auto first = player.SubSongAt(0);
    ASSERT_TRUE(first.has_value());
    // Nothing has been selected yet, so the player's own duration has to be that of sub-song 0.
    EXPECT_EQ(first->Duration, player.Duration());
    // Indexes run from 0 to the count minus one; the count itself is the first index without a
    // sub-song and gives an empty optional.
    EXPECT_FALSE(player.SubSongAt(player.SubSongCount()).has_value());
    EXPECT_EQ(player.SelectSubSong(0), ZQP_OK);
    EXPECT_EQ(player.SetGain(-3.0), ZQP_OK);
    // Exact comparison works because -3.0 and 1.25 have exact binary forms.
    EXPECT_EQ(player.Gain(), -3.0);
    EXPECT_EQ(player.SetTempoFactor(1.25), ZQP_OK);
    EXPECT_EQ(player.TempoFactor(), 1.25);
    EXPECT_EQ(player.QueueOrder(0), ZQP_OK);
    EXPECT_EQ(player.QueuedOrder(), 0);
    // Without the song map the next load knows no duration.
    EXPECT_TRUE(player.SongMap());
    // The setting takes effect at a load, hence the second Load of the same bytes before the
    // duration reads -1.0, the value for an unknown length.
    EXPECT_EQ(player.SetSongMap(false), ZQP_OK);
    EXPECT_FALSE(player.SongMap());
    ASSERT_EQ(player.Load(std::span<const unsigned char>(bytes)), ZQP_OK);
    EXPECT_EQ(player.Duration(), -1.0);
}

}  // namespace wrapper_test
