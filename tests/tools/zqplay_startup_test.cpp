// What a zqplay run loads: render to WAV and info need neither SDL nor
// libsndfile, and the commands that do need them say so plainly when they
// are missing. The tool's own WAV files are the bytes libsndfile wrote.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/mod_writer.h"
#include "tests/support/zqplay_fixture.h"
#include "tools/zqplay/wav_writer.h"

namespace zq::startup_test {
namespace {

namespace fs = std::filesystem;
using test::Slurp;
using test::TRun;

// Sets an environment variable for zqplay runs of one scope; the earlier
// value comes back after.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : Name(name) {
        if (const char* old = std::getenv(name)) Old = old;
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (Old) setenv(Name, Old->c_str(), 1);
        else unsetenv(Name);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* Name;
    std::optional<std::string> Old;
};

std::vector<uint8_t> ShortMod() {
    test::ModWriter mod;
    mod.Title = "start";
    test::ModSampleSpec saw{"saw", 32, 0, 24, 0, 32, {}};
    for (int i = 0; i < 64; ++i) saw.Data.push_back(static_cast<uint8_t>(i * 4 - 128));
    mod.Samples = {saw};
    mod.SetCell(0, 1, 0, {1, 428, 0, 0});
    return mod.Build();
}

class ZqplayStartup : public test::ZqplayFixture {
protected:
    void SetUp() override {
        ZqplayFixture::SetUp();
        if (IsSkipped()) return;
        Mod = WriteFile("start.mod", ShortMod());
    }
    std::string At(const std::string& name) const { return (Dir / name).string(); }
    std::string Mod;
};

// The dynamic loader's own list of the files it opened (glibc's LD_DEBUG)
// tells what a run brought in, linked or opened later.
TEST_F(ZqplayStartup, RenderAndInfoLoadOnlyWhatTheyUse) {
    struct TCase {
        std::vector<std::string> Args;
        bool WantsSndfile;
    };
    const std::vector<TCase> cases = {
        {{"render", "--seconds", "0.05", "-o", At("a.wav"), Mod}, false},
        {{"render", "--float", "--seconds", "0.05", "-o", At("f.wav"), Mod}, false},
        {{"info", Mod}, false},
        // The check sees a library that is opened late: FLAC brings libsndfile in.
        {{"render", "--seconds", "0.05", "-o", At("a.flac"), Mod}, true},
    };
    const TScopedEnv debug("LD_DEBUG", "files");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.front() + " " + c.Args[c.Args.size() - 2]);
        const TRun r = Run(c.Args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        // The loader's own lines name the files it opens; without them the
        // loader is not glibc's, and there is nothing to check against.
        if (r.Err.find("file=") == std::string::npos) GTEST_SKIP() << "the dynamic loader does not list its files";
        EXPECT_EQ(r.Err.find("libSDL2"), std::string::npos);
        EXPECT_EQ(r.Err.find("libsndfile") != std::string::npos, c.WantsSndfile);
        // libsndfile's codecs come with it or not at all.
        if (!c.WantsSndfile) {
            EXPECT_EQ(r.Err.find("libFLAC"), std::string::npos);
        }
    }
}

TEST_F(ZqplayStartup, MissingLibrariesAreNamed) {
    {
        const TScopedEnv noSdl("ZQPLAY_SDL_LIBRARY", At("no-such-libSDL2.so"));
        const TRun r = Run({"play", Mod}, 30);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find("playing needs the SDL2 library"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("not installed"), std::string::npos) << r.Err;
    }
    const TScopedEnv noSndfile("ZQPLAY_SNDFILE_LIBRARY", At("no-such-libsndfile.so"));
    for (const char* type : {"flac", "ogg", "opus"}) {
        SCOPED_TRACE(type);
        const std::string out = At(std::string("x.") + type);
        const TRun r = Run({"render", "--seconds", "0.05", "-o", out, Mod});
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find("libsndfile"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(out));
    }
    // WAV needs nothing of it.
    const TRun wav = Run({"render", "--seconds", "0.05", "-o", At("x.wav"), Mod});
    EXPECT_EQ(wav.Status, 0) << wav.Err;
    EXPECT_EQ(Slurp(At("x.wav")).size(), 44u + 2205u * 4u);
}

// The tool's writer against libsndfile writing the same samples with the
// settings zqplay used to give it: the same bytes, header and all.
class WavWriter : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("zq_wav_writer_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    fs::path Dir;
};

template <typename T>
std::vector<T> Wave(size_t samples) {
    std::vector<T> v(samples);
    for (size_t i = 0; i < samples; ++i) {
        const double x = std::sin(static_cast<double>(i) * 0.05) * 0.9;
        if constexpr (std::is_same_v<T, float>) v[i] = static_cast<float>(x);
        else v[i] = static_cast<short>(std::lround(x * 32767.0));
    }
    return v;
}

template <typename T>
bool WriteWithSndfile(const fs::path& path, long rate, int channels, const std::vector<T>& samples) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (std::is_same_v<T, float> ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    sf_count_t written = 0;
    if constexpr (std::is_same_v<T, float>) written = sf_writef_float(f, samples.data(), frames);
    else written = sf_writef_short(f, samples.data(), frames);
    return sf_close(f) == 0 && written == frames;
}

template <typename T>
void ExpectSameAsSndfile(const fs::path& dir, long rate, int channels, size_t frames, size_t blocks) {
    SCOPED_TRACE(std::string(std::is_same_v<T, float> ? "float" : "16-bit") + " rate " + std::to_string(rate) +
                 " channels " + std::to_string(channels) + " frames " + std::to_string(frames));
    const std::vector<T> samples = Wave<T>(frames * static_cast<size_t>(channels));
    ASSERT_TRUE(WriteWithSndfile(dir / "theirs.wav", rate, channels, samples));
    tool::TWavWriter w;
    ASSERT_TRUE(w.Open((dir / "ours.wav").string(), rate, channels, std::is_same_v<T, float>)) << w.Error();
    // Written in pieces, as render writes its blocks.
    const size_t step = frames / blocks * static_cast<size_t>(channels);
    for (size_t at = 0; at < samples.size(); at += std::max<size_t>(step, 1)) {
        const size_t n = std::min(std::max<size_t>(step, 1), samples.size() - at);
        ASSERT_TRUE(w.Write(std::span<const T>(samples.data() + at, n))) << w.Error();
    }
    ASSERT_TRUE(w.Close()) << w.Error();
    const std::string ours = Slurp(dir / "ours.wav"), theirs = Slurp(dir / "theirs.wav");
    EXPECT_EQ(ours.size(), theirs.size());
    const auto differ = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
    EXPECT_TRUE(differ.first == ours.end() && differ.second == theirs.end())
        << "first difference at byte " << (differ.first - ours.begin());
}

TEST_F(WavWriter, SameBytesAsLibsndfile) {
    struct TCase {
        long Rate;
        int Channels;
        size_t Frames;
        size_t Blocks;
    };
    const TCase cases[] = {
        {44100, 2, 4410, 3}, {48000, 1, 1000, 1}, {8000, 2, 0, 1}, {96000, 2, 1, 1}, {22050, 1, 7, 7}, {32000, 6, 100, 2},
    };
    for (const TCase& c : cases) {
        ExpectSameAsSndfile<short>(Dir, c.Rate, c.Channels, c.Frames, c.Blocks);
        ExpectSameAsSndfile<float>(Dir, c.Rate, c.Channels, c.Frames, c.Blocks);
    }
}

TEST_F(WavWriter, FailuresAreReported) {
    tool::TWavWriter w;
    EXPECT_FALSE(w.Open((Dir / "no-such-folder" / "x.wav").string(), 44100, 2, false));
    EXPECT_NE(w.Error(), "");
    // The samples must be of the type the file was opened for.
    tool::TWavWriter mixed;
    ASSERT_TRUE(mixed.Open((Dir / "x.wav").string(), 44100, 2, false));
    const float f[2] = {0.0f, 0.0f};
    EXPECT_FALSE(mixed.Write(std::span<const float>(f, 2)));
    EXPECT_TRUE(mixed.Close());
    // A full disk shows when the data does not fit.
    tool::TWavWriter full;
    if (full.Open("/dev/full", 44100, 2, false)) {
        const std::vector<short> block(1 << 16);
        bool ok = full.Write(block) && full.Close();
        EXPECT_FALSE(ok);
        EXPECT_NE(full.Error(), "");
    }
}

}  // namespace
}  // namespace zq::startup_test
