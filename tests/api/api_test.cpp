// The public library as its users meet it: only zqplayer.h and the shared
// library. Load errors, block-size invariance, exact seeking, the repeat
// modes, mutes, the position and live state of the frames handed out,
// metadata, settings and several threads at once.
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.h>
#include <zqplayer/zqplayer.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/it_writer.h"
#include "tests/support/mod_writer.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/vatm_writer.h"
#include "tests/support/stated_timing_songs.h"
#include "tests/support/xm_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string Corpus = ZQ_CORPUS_DIR;
const std::string SmallXm = Corpus + "/xm/heroes-sound-tracks--endscroll.xm";
const std::string SmallMod = Corpus + "/mod/madbomber-data--gluppobe.mod";
const std::string SmallIt = Corpus + "/it/pingus-data--pingus-5.it";
const std::string SmallS3m = Corpus + "/s3m/gl-117-data--dark.s3m";

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 4-channel MOD: pattern 0 repeats rows 1..4 three times (E60 / E62), order 1
// jumps back to order 0 on its 8th row (a loop of the whole song).
std::vector<uint8_t> LoopingMod() {
    zq::test::ModWriter w;
    w.Title = "api fixture";
    w.SongLength = 2;
    w.Orders[0] = 0;
    w.Orders[1] = 1;
    zq::test::ModSampleSpec s;
    s.Name = "square";
    s.LengthWords = 32;
    s.LoopStartWords = 0;
    s.LoopLengthWords = 32;
    for (int i = 0; i < 64; ++i) s.Data.push_back(static_cast<uint8_t>(i < 32 ? 0x50 : 0xB0));
    w.Samples.push_back(s);
    w.SetCell(0, 1, 0, {1, 428, 0, 0});
    w.SetCell(0, 1, 1, {1, 214, 0, 0});
    w.SetCell(0, 1, 2, {0, 0, 0xE, 0x60});
    w.SetCell(0, 1, 3, {0, 0, 0xF, 0x03});
    w.SetCell(0, 3, 1, {1, 320, 0, 0});
    w.SetCell(0, 4, 2, {0, 0, 0xE, 0x62});
    w.SetCell(0, 9, 0, {1, 320, 0, 0});
    w.SetCell(0, 17, 3, {1, 856, 0xC, 0x20});
    w.SetCell(1, 1, 0, {1, 285, 0, 0});
    w.SetCell(1, 8, 2, {0, 0, 0xB, 0x00});
    return w.Build();
}

struct Handle {
    zqp_player* P = zqp_create();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { zqp_destroy(P); }
    operator zqp_player*() const { return P; }
};

void LoadOrDie(zqp_player* p, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(zqp_load_memory(p, bytes.data(), bytes.size()), ZQP_OK);
}

// Everything until the end, in blocks of `block` frames.
std::vector<short> RenderAll(zqp_player* p, long block, int channels = 2) {
    std::vector<short> out;
    std::vector<short> buffer(static_cast<size_t>(block * channels));
    for (long n; (n = zqp_render_s16(p, buffer.data(), block)) > 0;)
        out.insert(out.end(), buffer.begin(), buffer.begin() + n * channels);
    return out;
}

std::vector<short> RenderFrames(zqp_player* p, long frames) {
    std::vector<short> out(static_cast<size_t>(frames * 2));
    const long n = zqp_render_s16(p, out.data(), frames);
    out.resize(static_cast<size_t>(std::max(n, 0L) * 2));
    return out;
}

TEST(Library, VersionMacroAndRunTimeQueryAgree) {
    EXPECT_EQ(zqp_version(), ZQP_VERSION);
    EXPECT_STREQ(zqp_version_string(), ZQP_VERSION_STRING);
    EXPECT_EQ(ZQP_VERSION, ZQP_VERSION_MAJOR * 10000L + ZQP_VERSION_MINOR * 100L + ZQP_VERSION_PATCH);
}

TEST(Library, EveryResultHasItsOwnMessage) {
    const int results[] = {ZQP_OK, ZQP_ERROR_CANNOT_READ, ZQP_ERROR_NOT_A_MODULE, ZQP_ERROR_DAMAGED,
                           ZQP_ERROR_TOO_LARGE, ZQP_ERROR_OUT_OF_MEMORY, ZQP_ERROR_INVALID_ARGUMENT, ZQP_ERROR_NO_SONG,
                           ZQP_ERROR_INTERNAL};
    std::vector<std::string> seen;
    for (const int r : results) {
        const std::string text = zqp_error_message(r);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
        seen.push_back(text);
    }
    EXPECT_STREQ(zqp_error_message(-99), "unknown error");
    EXPECT_STREQ(zqp_error_message(ZQP_ERROR_NOT_A_MODULE), "not a module");
}

TEST(LibraryErrors, NullHandleIsRefusedEverywhere) {
    short s[2];
    float f[2];
    const char bytes[] = "x";
    EXPECT_EQ(zqp_load_memory(nullptr, bytes, 1), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_load_file(nullptr, SmallXm.c_str()), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_render_s16(nullptr, s, 1), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_render_float(nullptr, f, 1), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_seek(nullptr, 1.0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_seek_order(nullptr, 0, 0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_output(nullptr, 44100, 2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_interpolation(nullptr, 0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_ramping(nullptr, 0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_separation(nullptr, 50), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_exact(nullptr), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_repeat(nullptr, 0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_mute(nullptr, 0, 1), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_channel_state(nullptr, 0, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_sample_info(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_has_song(nullptr), 0);
    EXPECT_EQ(zqp_duration(nullptr), -1.0);
    EXPECT_EQ(zqp_time(nullptr), 0.0);
    EXPECT_EQ(zqp_order(nullptr), -1);
    EXPECT_STREQ(zqp_format(nullptr), "");
    EXPECT_STREQ(zqp_title(nullptr, nullptr), "");
    EXPECT_EQ(zqp_sample_name(nullptr, 0, nullptr), nullptr);
    zqp_destroy(nullptr);
}

TEST(LibraryErrors, RenderArgumentsAreChecked) {
    Handle h;
    LoadOrDie(h, LoopingMod());
    short s[8] = {};
    EXPECT_EQ(zqp_render_s16(h, nullptr, 4), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_render_float(h, nullptr, 4), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_render_s16(h, s, -1), ZQP_ERROR_INVALID_ARGUMENT);
    // Zero frames: nothing to do, nothing moves, null buffer allowed.
    EXPECT_EQ(zqp_render_s16(h, nullptr, 0), 0);
    EXPECT_EQ(zqp_render_s16(h, s, 0), 0);
    EXPECT_EQ(zqp_time(h), 0.0);
}

struct TBadLoad {
    const char* Name;
    std::vector<unsigned char> Bytes;
    int Expected;
};

TEST(LibraryErrors, BadBytesLeaveAValidSilentHandle) {
    std::vector<unsigned char> junk(5000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>((i * 7919) >> 3);
    const std::vector<TBadLoad> cases = {
        {"no bytes", {}, ZQP_ERROR_NOT_A_MODULE},
        {"junk", junk, ZQP_ERROR_NOT_A_MODULE},
    };
    for (const TBadLoad& c : cases) {
        SCOPED_TRACE(c.Name);
        Handle h;
        // A good song first: a failed load must not leave it playing.
        LoadOrDie(h, LoopingMod());
        EXPECT_EQ(zqp_load_memory(h, c.Bytes.empty() ? nullptr : c.Bytes.data(), c.Bytes.size()), c.Expected);
        EXPECT_EQ(zqp_has_song(h), 0);
        short s[16];
        EXPECT_EQ(zqp_render_s16(h, s, 8), 0);
        EXPECT_EQ(zqp_seek(h, 1.0), ZQP_ERROR_NO_SONG);
        EXPECT_EQ(zqp_seek_order(h, 0, 0), ZQP_ERROR_NO_SONG);
        EXPECT_EQ(zqp_channel_state(h, 0, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_NO_SONG);
        EXPECT_EQ(zqp_duration(h), -1.0);
        EXPECT_EQ(zqp_channel_count(h), 0);
        EXPECT_STREQ(zqp_format(h), "");
        // And it loads again.
        LoadOrDie(h, LoopingMod());
        EXPECT_EQ(zqp_render_s16(h, s, 8), 8);
    }
}

TEST(LibraryErrors, TruncatedModulesLoadOrFailCleanly) {
    // Short reads are not errors for the loaders: a file cut after its
    // header is a song with silent or missing parts, never a crash.
    const std::vector<unsigned char> xm = ReadFile(SmallXm);
    for (const size_t keep : {size_t{80}, size_t{400}, xm.size() / 2, xm.size() - 1}) {
        SCOPED_TRACE(keep);
        Handle h;
        const int status = zqp_load_memory(h, xm.data(), keep);
        EXPECT_TRUE(status == ZQP_OK || status == ZQP_ERROR_DAMAGED) << status;
        std::vector<short> buffer(2 * 5000);
        EXPECT_GE(zqp_render_s16(h, buffer.data(), 5000), 0);
    }
}

TEST(LibraryErrors, FilesThatCannotBeRead) {
    const fs::path dir = fs::temp_directory_path() / ("zqp_api_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "empty.mod").close();
    struct TCase {
        const char* Name;
        fs::path Path;
        int Expected;
    };
    const std::vector<TCase> cases = {
        {"missing", dir / "missing.xm", ZQP_ERROR_CANNOT_READ},
        {"a directory", dir, ZQP_ERROR_CANNOT_READ},
        {"0 bytes", dir / "empty.mod", ZQP_ERROR_NOT_A_MODULE},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Handle h;
        EXPECT_EQ(zqp_load_file(h, c.Path.c_str()), c.Expected);
        EXPECT_EQ(zqp_has_song(h), 0);
    }
    Handle h;
    EXPECT_EQ(zqp_load_file(h, nullptr), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_load_file(h, SmallXm.c_str()), ZQP_OK);
    fs::remove_all(dir);
}

// A pipe states no size: its bytes are read in pieces, all of them (the
// song plays as from the file), and no more than one past the limit.
TEST(LibraryErrors, PipesAreReadWholeAndRefusedPastTheLimit) {
    const fs::path dir = fs::temp_directory_path() / ("zqp_pipe_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path fifo = dir / "song.xm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ifstream in(SmallXm, std::ios::binary);
    const std::vector<char> song((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(song.size(), 65536u) << "the song must take more than one piece";
    std::vector<char> huge(static_cast<size_t>(ZQP_MAX_MODULE_BYTES) + 4096);
    std::copy(song.begin(), song.end(), huge.begin());
    // The reader stops past the limit and closes: the writer must not die of it.
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    const auto load = [&](const std::vector<char>& bytes, Handle& h) {
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            for (size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            if (fd >= 0) ::close(fd);
        });
        const int status = zqp_load_file(h, fifo.c_str());
        writer.join();
        return status;
    };
    Handle piped, file;
    EXPECT_EQ(load(song, piped), ZQP_OK);
    ASSERT_EQ(zqp_load_file(file, SmallXm.c_str()), ZQP_OK);
    std::vector<short> a(2 * 4096), b(2 * 4096);
    EXPECT_EQ(zqp_render_s16(piped, a.data(), 4096), 4096);
    EXPECT_EQ(zqp_render_s16(file, b.data(), 4096), 4096);
    EXPECT_EQ(a, b);
    Handle tooLarge;
    EXPECT_EQ(load(huge, tooLarge), ZQP_ERROR_TOO_LARGE);
    EXPECT_EQ(zqp_has_song(tooLarge), 0);
    std::signal(SIGPIPE, oldPipe);
    fs::remove_all(dir);
}

TEST(LibraryErrors, SettingsOutOfRangeAreRefused) {
    Handle h;
    EXPECT_EQ(zqp_set_output(h, 7999, 2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_output(h, 65536, 2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_output(h, 44100, 0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_output(h, 44100, 3), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_interpolation(h, -1), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_interpolation(h, 4), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_ramping(h, 2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_separation(h, 201), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_separation(h, -2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_repeat(h, -2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_mute(h, 256, 1), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_mute(h, 0, 2), ZQP_ERROR_INVALID_ARGUMENT);
    // The ends of each range are taken.
    EXPECT_EQ(zqp_set_output(h, ZQP_MIN_RATE, 1), ZQP_OK);
    EXPECT_EQ(zqp_set_output(h, ZQP_MAX_RATE, 2), ZQP_OK);
    EXPECT_EQ(zqp_set_separation(h, 0), ZQP_OK);
    EXPECT_EQ(zqp_set_separation(h, 200), ZQP_OK);
    EXPECT_EQ(zqp_set_separation(h, ZQP_SEPARATION_DESIGN), ZQP_OK);
    EXPECT_EQ(zqp_set_repeat(h, ZQP_REPEAT_FOREVER), ZQP_OK);
    LoadOrDie(h, LoopingMod());
    EXPECT_EQ(zqp_seek(h, -1.0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_seek(h, std::nan("")), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_seek_order(h, 5, 0), ZQP_ERROR_INVALID_ARGUMENT);   // never played
    EXPECT_EQ(zqp_seek_order(h, 0, 200), ZQP_ERROR_INVALID_ARGUMENT); // no such row
    EXPECT_EQ(zqp_channel_state(h, 4, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_INVALID_ARGUMENT);
}

TEST(LibraryRender, BlockSizesNeverChangeTheSamples) {
    for (const std::string& file : {SmallXm, SmallIt}) {
        SCOPED_TRACE(file);
        Handle whole;
        ASSERT_EQ(zqp_load_file(whole, file.c_str()), ZQP_OK);
        const std::vector<short> reference = RenderAll(whole, 100000);
        ASSERT_GT(reference.size(), 44100u);
        EXPECT_NEAR(static_cast<double>(reference.size() / 2) / 44100.0, zqp_duration(whole), 1e-9);

        Handle pieces;
        ASSERT_EQ(zqp_load_file(pieces, file.c_str()), ZQP_OK);
        const long sizes[] = {1, 7, 4096, 4095, 100000, 333, 1, 8191};
        std::vector<short> out;
        std::vector<short> buffer(2 * 100000);
        for (size_t i = 0;; ++i) {
            const long n = zqp_render_s16(pieces, buffer.data(), sizes[i % std::size(sizes)]);
            if (n <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
        }
        EXPECT_TRUE(out == reference);

        // Float is the same sequence before 16-bit truncation and clipping.
        Handle floats;
        ASSERT_EQ(zqp_load_file(floats, file.c_str()), ZQP_OK);
        std::vector<float> f(2 * 3001);
        size_t at = 0;
        bool same = true;
        for (long n; (n = zqp_render_float(floats, f.data(), 3001)) > 0;)
            for (long i = 0; i < 2 * n; ++i, ++at) {
                const float scaled = f[static_cast<size_t>(i)] * 32768.0f;
                const bool clipped = reference[at] == 32767 || reference[at] == -32768;
                same = same && (clipped ? std::fabs(scaled) >= 32767.0f : std::fabs(scaled - reference[at]) < 1.001f);
            }
        EXPECT_TRUE(same);
        EXPECT_EQ(at, reference.size());
    }
}

TEST(LibraryRender, RepeatModes) {
    const std::vector<uint8_t> mod = LoopingMod();
    Handle once;
    LoadOrDie(once, mod);
    const std::vector<short> one = RenderAll(once, 4096);
    const double pass = zqp_duration(once);
    ASSERT_GT(pass, 1.0);
    EXPECT_EQ(one.size() / 2, static_cast<size_t>(std::nearbyint(pass * 44100)));
    short s[4];
    EXPECT_EQ(zqp_render_s16(once, s, 2), 0);  // stays at the end

    Handle twice;
    ASSERT_EQ(zqp_set_repeat(twice, 2), ZQP_OK);
    LoadOrDie(twice, mod);
    const std::vector<short> three = RenderAll(twice, 1000);
    // The first row plays at once, so every later pass, which starts at the
    // jump, is exactly as long as the first.
    EXPECT_EQ(three.size(), 3 * one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), three.begin()));

    Handle forever;
    ASSERT_EQ(zqp_set_repeat(forever, ZQP_REPEAT_FOREVER), ZQP_OK);
    LoadOrDie(forever, mod);
    std::vector<short> buffer(2 * 44100);
    std::vector<short> endless;
    for (int second = 0; second < 20; ++second) {
        ASSERT_EQ(zqp_render_s16(forever, buffer.data(), 44100), 44100);
        endless.insert(endless.end(), buffer.begin(), buffer.end());
    }
    EXPECT_DOUBLE_EQ(zqp_time(forever), 20.0);
    EXPECT_TRUE(std::equal(three.begin(), three.end(), endless.begin()));
}

TEST(LibrarySeek, ExactForwardBackwardIntoLoopsAndAfterTheSongLooped) {
    const std::vector<uint8_t> mod = LoopingMod();
    Handle ref;
    ASSERT_EQ(zqp_set_repeat(ref, 2), ZQP_OK);
    LoadOrDie(ref, mod);
    const std::vector<short> reference = RenderAll(ref, 4096);
    const double pass = zqp_duration(ref);

    Handle h;
    ASSERT_EQ(zqp_set_repeat(h, 2), ZQP_OK);
    LoadOrDie(h, mod);
    RenderFrames(h, 12345);
    // Rows 1..4 of the first pattern repeat (a pattern loop); the song loops
    // after `pass` seconds. Forward, backward, inside a block, on a block
    // edge, into the pattern loop, past a song loop, and back to 0.
    const double targets[] = {0.5, 0.1, 0.2, 4096.0 / 44100, pass * 0.05, pass + 0.3, pass * 2.5, 1.0, 0.0,
                              pass * 1.02, 3.0 / 44100};
    for (const double t : targets) {
        SCOPED_TRACE(t);
        ASSERT_EQ(zqp_seek(h, t), ZQP_OK);
        const auto first = static_cast<size_t>(std::nearbyint(t * 44100));
        EXPECT_DOUBLE_EQ(zqp_time(h), static_cast<double>(first) / 44100);
        const std::vector<short> got = RenderFrames(h, 5000);
        ASSERT_EQ(got.size(), 2 * 5000u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + static_cast<std::ptrdiff_t>(2 * first)));
    }
    // Beyond the end: nothing more to render.
    ASSERT_EQ(zqp_seek(h, pass * 10), ZQP_OK);
    EXPECT_EQ(RenderFrames(h, 10).size(), 0u);
    EXPECT_EQ(zqp_time(h), static_cast<double>(reference.size() / 2) / 44100);
}

TEST(LibrarySeek, ToAnOrderAndRow) {
    const std::vector<uint8_t> mod = LoopingMod();
    Handle ref;
    LoadOrDie(ref, mod);
    const std::vector<short> reference = RenderAll(ref, 4096);

    Handle h;
    LoadOrDie(h, mod);
    // The first row starts at once, each later row 3 ticks of 882 frames
    // after the one before: a seek to a row lands on that grid, after the
    // pattern loop's repeats.
    const double firstRow = 0;
    const double row = 3.0 * 882 / 44100;
    auto rowsAfterFirst = [&](double t) { return (t - firstRow) / row; };
    ASSERT_EQ(zqp_seek_order(h, 1, 0), ZQP_OK);
    EXPECT_NEAR(rowsAfterFirst(zqp_time(h)), std::nearbyint(rowsAfterFirst(zqp_time(h))), 1e-6);
    EXPECT_GT(rowsAfterFirst(zqp_time(h)), 64);
    EXPECT_EQ(zqp_order(h), 1);
    const auto first = static_cast<size_t>(std::nearbyint(zqp_time(h) * 44100));
    const std::vector<short> got = RenderFrames(h, 2000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + static_cast<std::ptrdiff_t>(2 * first)));

    ASSERT_EQ(zqp_seek_order(h, 0, 0), ZQP_OK);
    EXPECT_EQ(zqp_time(h), 0.0);
    ASSERT_EQ(zqp_seek_order(h, 0, 10), ZQP_OK);
    EXPECT_NEAR(rowsAfterFirst(zqp_time(h)), std::nearbyint(rowsAfterFirst(zqp_time(h))), 1e-6);
    EXPECT_GT(rowsAfterFirst(zqp_time(h)), 10);  // the loop's repeats come first
}

TEST(LibraryChannels, MutedChannelsAreSilentAndKeepTheSongsTiming) {
    const std::vector<uint8_t> mod = LoopingMod();
    Handle plain;
    LoadOrDie(plain, mod);
    const std::vector<short> full = RenderAll(plain, 4096);

    Handle all;
    for (int c = 0; c < 4; ++c) ASSERT_EQ(zqp_mute(all, c, 1), ZQP_OK);  // before the load: kept
    LoadOrDie(all, mod);
    const std::vector<short> silent = RenderAll(all, 4096);
    EXPECT_EQ(silent.size(), full.size());
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](short v) { return v == 0; }));

    // Channel 1 alone muted: different sound, same length; unmuted again it
    // plays as before from the next mixed block on.
    Handle one;
    LoadOrDie(one, mod);
    ASSERT_EQ(zqp_mute(one, 1, 1), ZQP_OK);
    EXPECT_EQ(zqp_muted(one, 1), 1);
    const std::vector<short> without = RenderAll(one, 4096);
    EXPECT_EQ(without.size(), full.size());
    EXPECT_FALSE(without == full);
    ASSERT_EQ(zqp_mute(one, 1, 0), ZQP_OK);
    ASSERT_EQ(zqp_seek(one, 0.0), ZQP_OK);
    EXPECT_TRUE(RenderAll(one, 4096) == full);
}

TEST(LibraryChannels, LiveStateFollowsTheNotes) {
    Handle h;
    LoadOrDie(h, LoopingMod());
    int sounding = -1, note = -1, instrument = -1;
    float volume = -1;
    // The first row plays from the first frame on.
    ASSERT_EQ(zqp_channel_state(h, 0, &sounding, &note, &instrument, &volume), ZQP_OK);
    EXPECT_EQ(sounding, 1);
    EXPECT_GT(volume, 0.9f);
    RenderFrames(h, 8192);
    ASSERT_EQ(zqp_channel_state(h, 0, &sounding, &note, &instrument, &volume), ZQP_OK);
    EXPECT_EQ(sounding, 1);
    EXPECT_EQ(note, 61);  // period 428 is C of the middle octave
    EXPECT_EQ(instrument, 1);
    EXPECT_GT(volume, 0.9f);
    EXPECT_LE(volume, 1.0f);
    ASSERT_EQ(zqp_channel_state(h, 2, &sounding, nullptr, nullptr, &volume), ZQP_OK);
    EXPECT_EQ(sounding, 0);
    ASSERT_EQ(zqp_mute(h, 0, 1), ZQP_OK);
    RenderFrames(h, 8192);
    ASSERT_EQ(zqp_channel_state(h, 0, &sounding, nullptr, nullptr, &volume), ZQP_OK);
    EXPECT_EQ(sounding, 0);
}

// A MOD whose every row start is known. Order 0 plays pattern 0 at speed 6,
// tempo 125 (rate / 50 frames a tick); order 1 plays pattern 1 at speed 3
// (F03 on its first row) and from its third row at tempo 250 (F FA: rate / 100
// frames a tick), and breaks off after its sixth row, where the song ends.
// Channel 0 starts a looped note on row 4 of order 0 and keeps it; channel 1
// plays a note on row 0 and silences it (C00) on row 2.
std::vector<uint8_t> TimingMod() {
    zq::test::ModWriter w;
    w.SongLength = 2;
    w.Orders[0] = 0;
    w.Orders[1] = 1;
    zq::test::ModSampleSpec s;
    s.LengthWords = 32;
    s.LoopStartWords = 0;
    s.LoopLengthWords = 32;
    for (int i = 0; i < 64; ++i) s.Data.push_back(static_cast<uint8_t>(i < 32 ? 0x50 : 0xB0));
    w.Samples.push_back(s);
    // The writer counts rows from 1.
    w.SetCell(0, 1 + 4, 0, {1, 428, 0, 0});
    w.SetCell(0, 1 + 0, 1, {1, 214, 0, 0});
    w.SetCell(0, 1 + 2, 1, {0, 0, 0xC, 0x00});
    w.SetCell(1, 1 + 0, 2, {0, 0, 0xF, 0x03});
    w.SetCell(1, 1 + 2, 2, {0, 0, 0xF, 0xFA});
    w.SetCell(1, 1 + 5, 3, {0, 0, 0xD, 0x00});
    return w.Build();
}

struct TTimingPlace {
    int Order;
    int Row;
    int Speed;
    int Tempo;
    bool Channel0;  // the note of row 4 sounds
    bool Channel1;  // the note of rows 0..1 sounds
};

// The frame at which TimingMod's first row starts: at once, as the trackers
// played it (the library's default sound).
constexpr long FirstRowFrame = 0;

// Where TimingMod is at `frame`, counted from the rows' lengths alone.
TTimingPlace TimingPlaceAt(long frame, long rate) {
    const long slow = rate / 50;
    const long fast = rate / 100;
    const long firstRow = FirstRowFrame;
    const long order0Row = 6 * slow;
    const long order1Start = firstRow + 64 * order0Row;
    const long fastStart = order1Start + 2 * 3 * slow;
    TTimingPlace at{0, 0, 6, 125, frame >= firstRow + 4 * order0Row,
                    frame >= firstRow && frame < firstRow + 2 * order0Row};
    if (frame < firstRow) return at;
    if (frame < order1Start) {
        at.Row = static_cast<int>((frame - firstRow) / order0Row);
        return at;
    }
    at.Order = 1;
    at.Speed = 3;
    if (frame < fastStart) {
        at.Row = static_cast<int>((frame - order1Start) / (3 * slow));
        return at;
    }
    at.Row = 2 + static_cast<int>((frame - fastStart) / (3 * fast));
    at.Tempo = 250;
    return at;
}

// The first frame after TimingMod's end: the start of order 1's seventh row.
long TimingEnd(long rate) { return FirstRowFrame + 64 * 6 * (rate / 50) + 2 * 3 * (rate / 50) + 4 * 3 * (rate / 100); }

struct TReported {
    int Order, Pattern, Row, Speed, Tempo;
    std::vector<std::tuple<int, int, int, float>> Channels;  // sounding, note, instrument, volume
    bool operator==(const TReported&) const = default;
};

TReported Reported(zqp_player* p) {
    TReported r{zqp_order(p), zqp_pattern(p), zqp_row(p), zqp_speed(p), zqp_tempo(p), {}};
    for (int c = 0; c < zqp_channel_count(p); ++c) {
        int sounding = -1, note = -1, instrument = -1;
        float volume = -1;
        EXPECT_EQ(zqp_channel_state(p, c, &sounding, &note, &instrument, &volume), ZQP_OK);
        r.Channels.emplace_back(sounding, note, instrument, volume);
    }
    return r;
}

void ExpectPlace(const TReported& r, const TTimingPlace& at) {
    EXPECT_EQ(r.Order, at.Order);
    EXPECT_EQ(r.Pattern, at.Order);  // order n plays pattern n
    EXPECT_EQ(r.Row, at.Row);
    EXPECT_EQ(r.Speed, at.Speed);
    EXPECT_EQ(r.Tempo, at.Tempo);
    ASSERT_EQ(r.Channels.size(), 4u);
    EXPECT_EQ(std::get<0>(r.Channels[0]), at.Channel0 ? 1 : 0);
    EXPECT_EQ(std::get<0>(r.Channels[1]), at.Channel1 ? 1 : 0);
    EXPECT_EQ(std::get<0>(r.Channels[2]), 0);
    EXPECT_EQ(std::get<0>(r.Channels[3]), 0);
    if (at.Channel0) {
        EXPECT_EQ(std::get<1>(r.Channels[0]), 61);  // period 428
        EXPECT_EQ(std::get<2>(r.Channels[0]), 1);
        EXPECT_GT(std::get<3>(r.Channels[0]), 0.9f);
    } else {
        EXPECT_EQ(std::get<3>(r.Channels[0]), 0.0f);
    }
}

struct TOutputCase {
    long Rate;
    int Channels;
};

// The output formats the position tests run in: the default (4,096 frames
// and 4 or 5 ticks to a mixed block), and mono at the lowest rate (8,192
// frames and over 50 ticks to a block).
constexpr TOutputCase TimingOutputs[] = {{44100, 2}, {ZQP_MIN_RATE, 1}};

TEST(LibraryPosition, PositionAndLiveStateDescribeTheLastFrameHandedOut) {
    const std::vector<uint8_t> mod = TimingMod();
    for (const TOutputCase& out : TimingOutputs) {
        SCOPED_TRACE(out.Rate);
        const long slow = out.Rate / 50;
        const long firstRow = FirstRowFrame;
        const long row4 = firstRow + 4 * 6 * slow;
        const long fastStart = firstRow + 64 * 6 * slow + 2 * 3 * slow;
        const long end = TimingEnd(out.Rate);
        // Frames handed out: one, around a tick, around the first row and the
        // note on row 4, around mixed blocks, odd counts, the change of speed
        // and of tempo, the last frame of the song (counts past it dropped).
        std::vector<long> counts = {1,        2,         slow - 1,      slow,          slow + 1,
                                    firstRow, firstRow + 1, firstRow + 2, 4095,        4096,
                                    4097,     8191,      8192,          8193,          12345,
                                    row4 - 1, row4,      row4 + 1,      99999,         fastStart - 1,
                                    fastStart, fastStart + 1, fastStart + 3 * (out.Rate / 100) + 1, end - 1, end};
        std::erase_if(counts, [&](long n) { return n < 1 || n > end; });
        std::sort(counts.begin(), counts.end());

        Handle pieces;
        ASSERT_EQ(zqp_set_output(pieces, out.Rate, out.Channels), ZQP_OK);
        LoadOrDie(pieces, mod);
        EXPECT_EQ(zqp_duration(pieces), static_cast<double>(end) / static_cast<double>(out.Rate));
        std::vector<short> buffer(static_cast<size_t>(out.Channels) * 5000);
        const long steps[] = {1, 7, 881, 4097, 333, 4095, 883, 1000};
        long handed = 0;
        size_t step = 0;
        for (const long n : counts) {
            SCOPED_TRACE(n);
            // Up to n in pieces of odd sizes.
            while (handed < n) {
                const long want = std::min(steps[step++ % std::size(steps)], n - handed);
                ASSERT_EQ(zqp_render_s16(pieces, buffer.data(), want), want);
                handed += want;
            }
            const TReported got = Reported(pieces);
            ExpectPlace(got, TimingPlaceAt(n - 1, out.Rate));

            // A fresh handle rendering n frames in one call says the same.
            Handle whole;
            ASSERT_EQ(zqp_set_output(whole, out.Rate, out.Channels), ZQP_OK);
            LoadOrDie(whole, mod);
            std::vector<short> all(static_cast<size_t>(n * out.Channels));
            ASSERT_EQ(zqp_render_s16(whole, all.data(), n), n);
            EXPECT_TRUE(Reported(whole) == got);
        }
        // After the end nothing is handed out and nothing moves.
        EXPECT_EQ(zqp_render_s16(pieces, buffer.data(), 10), 0);
        ExpectPlace(Reported(pieces), TimingPlaceAt(end - 1, out.Rate));
    }
}

TEST(LibraryPosition, BeforeTheFirstFrameAndAfterASeekTheNextFrameIsDescribed) {
    const std::vector<uint8_t> mod = TimingMod();
    for (const TOutputCase& out : TimingOutputs) {
        SCOPED_TRACE(out.Rate);
        const long slow = out.Rate / 50;
        const long firstRow = FirstRowFrame;
        const long row4 = firstRow + 4 * 6 * slow;
        const long order1 = firstRow + 64 * 6 * slow;
        Handle h;
        ASSERT_EQ(zqp_set_output(h, out.Rate, out.Channels), ZQP_OK);
        LoadOrDie(h, mod);
        ExpectPlace(Reported(h), TimingPlaceAt(0, out.Rate));

        // Forward and backward, inside a mixed block and on its edges, onto
        // the first frame of a row and the one before it.
        const long targets[] = {row4, row4 - 1, 4096, 8192, firstRow, firstRow + 1, order1 + 5, order1 - 1, 12345, 0, row4};
        std::vector<short> one(static_cast<size_t>(out.Channels));
        for (const long t : targets) {
            SCOPED_TRACE(t);
            ASSERT_EQ(zqp_seek(h, static_cast<double>(t) / static_cast<double>(out.Rate)), ZQP_OK);
            ASSERT_EQ(zqp_time(h), static_cast<double>(t) / static_cast<double>(out.Rate));
            ExpectPlace(Reported(h), TimingPlaceAt(t, out.Rate));
            // Handing out that frame keeps its tick.
            ASSERT_EQ(zqp_render_s16(h, one.data(), 1), 1);
            ExpectPlace(Reported(h), TimingPlaceAt(t, out.Rate));
        }

        // A seek to a row lands on its first frame and reports that row.
        ASSERT_EQ(zqp_seek_order(h, 0, 4), ZQP_OK);
        EXPECT_EQ(zqp_time(h), static_cast<double>(row4) / static_cast<double>(out.Rate));
        ExpectPlace(Reported(h), TimingPlaceAt(row4, out.Rate));
        ASSERT_EQ(zqp_seek_order(h, 1, 3), ZQP_OK);
        const long order1Row3 = order1 + 2 * 3 * slow + 3 * (out.Rate / 100);
        EXPECT_EQ(zqp_time(h), static_cast<double>(order1Row3) / static_cast<double>(out.Rate));
        const TTimingPlace at = TimingPlaceAt(order1Row3, out.Rate);
        EXPECT_EQ(at.Row, 3);
        EXPECT_EQ(at.Tempo, 250);
        ExpectPlace(Reported(h), at);
    }
}

TEST(LibraryMetadata, WhatTheSongHolds) {
    Handle h;
    LoadOrDie(h, LoopingMod());
    size_t length = 0;
    EXPECT_STREQ(zqp_format(h), "mod");
    EXPECT_STREQ(zqp_title(h, &length), "api fixture");
    EXPECT_EQ(length, 11u);
    EXPECT_STREQ(zqp_message(h, nullptr), "");
    EXPECT_EQ(zqp_channel_count(h), 4);
    EXPECT_EQ(zqp_order_count(h), 2);
    EXPECT_EQ(zqp_order_pattern(h, 1), 1);
    EXPECT_EQ(zqp_order_pattern(h, 2), -1);
    EXPECT_EQ(zqp_pattern_count(h), 2);
    EXPECT_EQ(zqp_pattern_rows(h, 0), 64);
    EXPECT_EQ(zqp_pattern_rows(h, 2), 0);
    EXPECT_EQ(zqp_initial_speed(h), 6);  // a MOD states none; the first row's F03 is a command
    EXPECT_EQ(zqp_initial_tempo(h), 125);
    EXPECT_EQ(zqp_sample_count(h), 1);
    ASSERT_EQ(zqp_sample_slots(h), 2);  // MOD samples count from 1
    EXPECT_STREQ(zqp_sample_name(h, 1, &length), "square");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(zqp_sample_name(h, 2, nullptr), nullptr);
    long len = 0, start = -1, end = 0;
    int kind = -1, bits = 0, packed = -1;
    ASSERT_EQ(zqp_sample_info(h, 1, &len, &start, &end, &kind, &bits, &packed), ZQP_OK);
    EXPECT_EQ(len, 64);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 64);
    EXPECT_EQ(kind, ZQP_LOOP_FORWARD);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(packed, 0);
    EXPECT_EQ(zqp_sample_info(h, 9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_GE(zqp_instrument_count(h), 1);
    EXPECT_EQ(zqp_instrument_present(h, 1), 1);

    // The wrapper gives the same through views.
    zqplayer::Player p;
    ASSERT_EQ(p.LoadFile(SmallXm), ZQP_OK);
    EXPECT_EQ(p.Format(), "xm");
    EXPECT_GT(p.Channels(), 0);
    EXPECT_GT(p.Instruments(), 0);
    EXPECT_EQ(p.Title().find('\0'), std::string_view::npos);
}

using zq::test::RowSpeed;
using zq::test::RowTempo;
using zq::test::StatedSpeed;
using zq::test::StatedTempo;

TEST(LibraryMetadata, InitialSpeedAndTempoAreWhatTheFileStates) {
    constexpr int ModSpeed = 6, ModTempo = 125;  // a MOD has no header field for them
    const struct {
        const char* Format;
        std::vector<uint8_t> Bytes;
        int Speed;
        int Tempo;
    } cases[] = {
        {"s3m", zq::test::StatedTimingS3m().Build(), StatedSpeed, StatedTempo},
        {"xm", zq::test::BuildXm(zq::test::StatedTimingXm()), StatedSpeed, StatedTempo},
        {"it", zq::test::BuildIt(zq::test::StatedTimingIt()), StatedSpeed, StatedTempo},
        {"vatm", zq::test::WriteVatm(zq::test::StatedTimingVatm()), StatedSpeed, StatedTempo},
        {"mod", zq::test::StatedTimingMod().Build(), ModSpeed, ModTempo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        Handle h;
        LoadOrDie(h, c.Bytes);
        EXPECT_STREQ(zqp_format(h), c.Format);
        EXPECT_EQ(zqp_initial_speed(h), c.Speed);
        EXPECT_EQ(zqp_initial_tempo(h), c.Tempo);
        // The first row's commands still play.
        RenderFrames(h, 4096);
        EXPECT_EQ(zqp_speed(h), RowSpeed);
        EXPECT_EQ(zqp_tempo(h), RowTempo);
    }
}

TEST(LibrarySettings, OutputRateAndChannels) {
    Handle stereo;
    ASSERT_EQ(zqp_load_file(stereo, SmallMod.c_str()), ZQP_OK);
    Handle mono;
    ASSERT_EQ(zqp_set_output(mono, 48000, 1), ZQP_OK);
    ASSERT_EQ(zqp_load_file(mono, SmallMod.c_str()), ZQP_OK);
    // Ticks follow the rate: the song lasts as long at either rate, but for
    // the part of a frame that each whole-frame tick drops (at most one frame
    // of a tick's several hundred).
    EXPECT_NEAR(zqp_duration(mono), zqp_duration(stereo), zqp_duration(stereo) / 500);
    const std::vector<short> m = RenderAll(mono, 5000, 1);
    EXPECT_NEAR(static_cast<double>(m.size()) / 48000, zqp_duration(mono), 1e-9);

    // Changing the output mid-song goes on from the same time.
    Handle h;
    ASSERT_EQ(zqp_load_file(h, SmallMod.c_str()), ZQP_OK);
    RenderFrames(h, 44100);
    ASSERT_EQ(zqp_set_output(h, 22050, 2), ZQP_OK);
    EXPECT_DOUBLE_EQ(zqp_time(h), 1.0);
    // Exact mode is the design's 44,100 Hz stereo.
    ASSERT_EQ(zqp_set_exact(h), ZQP_OK);
    EXPECT_DOUBLE_EQ(zqp_time(h), 1.0);
    std::vector<short> buffer(2 * 100);
    EXPECT_EQ(zqp_render_s16(h, buffer.data(), 100), 100);
}

// The library plays songs as the trackers timed them (the first row at
// once); zqp_set_exact keeps the design's start, the first row one row in
// (three ticks at speed 3, the first of them one frame short), before or
// after the load, and any other sound setting goes back to the trackers'.
TEST(LibrarySettings, TheExactModeKeepsTheDesignsTiming) {
    constexpr double LeadingRow = (3.0 * 882.0 - 1.0) / 44100.0;
    Handle trackers;
    LoadOrDie(trackers, LoopingMod());
    Handle exact;
    ASSERT_EQ(zqp_set_exact(exact), ZQP_OK);
    LoadOrDie(exact, LoopingMod());
    EXPECT_NEAR(zqp_duration(exact) - zqp_duration(trackers), LeadingRow, 1e-9);
    EXPECT_NE(RenderFrames(trackers, 1)[0], 0);
    EXPECT_EQ(RenderFrames(exact, 1)[0], 0);

    Handle switched;
    LoadOrDie(switched, LoopingMod());
    ASSERT_EQ(zqp_set_exact(switched), ZQP_OK);
    EXPECT_DOUBLE_EQ(zqp_duration(switched), zqp_duration(exact));
    ASSERT_EQ(zqp_set_interpolation(switched, ZQP_INTERPOLATION_NEAREST), ZQP_OK);
    EXPECT_DOUBLE_EQ(zqp_duration(switched), zqp_duration(trackers));
}

TEST(LibraryThreads, HandlesOnSeveralThreadsAtOnce) {
    const std::vector<std::string> files = {SmallXm, SmallMod, SmallIt, SmallS3m};
    auto firstSeconds = [](const std::string& file, long frames) {
        Handle h;
        if (zqp_load_file(h, file.c_str()) != ZQP_OK) return std::vector<short>();
        zqp_seek(h, 0.25);
        return RenderFrames(h, frames);
    };
    constexpr long Frames = 3 * 44100;
    std::vector<std::vector<short>> alone;
    for (const std::string& f : files) alone.push_back(firstSeconds(f, Frames));
    std::vector<std::vector<short>> together(files.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] { together[i] = firstSeconds(files[i], Frames); });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(alone[i].size(), 2u * Frames) << files[i];
        EXPECT_TRUE(alone[i] == together[i]) << files[i];
    }
}

}  // namespace
