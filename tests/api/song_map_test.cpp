// Song time through the library: seeks that equal playing through on every
// real module, sub-songs of generated songs with separators and unreachable
// stretches, and the game controls (gain, tempo and pitch factors, a queued
// order).
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/it_writer.h"
#include "tests/support/s3m_writer.h"

namespace song_map_test {

namespace fs = std::filesystem;

struct Handle {
    zqp_player* P = zqp_create();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { zqp_destroy(P); }
    operator zqp_player*() const { return P; }
};

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<short> Render(zqp_player* p, long frames) {
    std::vector<short> out(static_cast<size_t>(frames) * 2);
    const long n = zqp_render_s16(p, out.data(), frames);
    out.resize(static_cast<size_t>(std::max(n, 0L)) * 2);
    return out;
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    const fs::path root = ZQ_CORPUS_DIR;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// What a caller can see of the player at one frame.
struct TState {
    int Order, Pattern, Row, Speed, Tempo;
    std::vector<int> Channels;  // sounding, note, instrument per pattern channel
    bool operator==(const TState&) const = default;
};

TState StateOf(zqp_player* p) {
    TState s{zqp_order(p), zqp_pattern(p), zqp_row(p), zqp_speed(p), zqp_tempo(p), {}};
    const int channels = zqp_channel_count(p);
    for (int c = 0; c < channels; ++c) {
        int sounding = 0, note = 0, instrument = 0;
        zqp_channel_state(p, c, &sounding, &note, &instrument, nullptr);
        s.Channels.insert(s.Channels.end(), {sounding, note, instrument});
    }
    return s;
}

// Frames compared after each seek.
constexpr long Compared = 2048;

// Targets of one song (frames): the start, a few frames in, a row edge and
// the middle of that row, spots through the song, the last frames of the
// first pass, the loop (the second pass begins) and past it.
std::vector<uint64_t> TargetsOf(zqp_player* probe, uint64_t passFrames) {
    std::vector<uint64_t> t = {0, 3};
    const int orders = zqp_order_count(probe);
    for (int order = orders / 2; order < orders; ++order) {
        if (zqp_seek_order(probe, order, 1) != ZQP_OK) continue;
        const auto edge = static_cast<uint64_t>(std::nearbyint(zqp_time(probe) * 44100));
        t.insert(t.end(), {edge, edge - 1, edge + 441});
        break;
    }
    for (const double f : {0.25, 0.5, 0.9}) t.push_back(static_cast<uint64_t>(f * static_cast<double>(passFrames)));
    t.insert(t.end(), {passFrames - Compared, passFrames - 1, passFrames, passFrames + 44100});
    return t;
}

// The exact mode on every real module: a seek, forward or backward, then a
// render equals rendering through byte for byte, and the position and
// channel state a caller sees at the target equal those of playing through.
TEST(SongMapSeek, EqualsPlayingThroughOnEveryCorpusFile) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = ReadFile(path);
        Handle through;
        ASSERT_EQ(zqp_set_exact(through), ZQP_OK);
        ASSERT_EQ(zqp_set_repeat(through, 1), ZQP_OK);
        ASSERT_EQ(zqp_load_memory(through, bytes.data(), bytes.size()), ZQP_OK);
        const double duration = zqp_duration(through);
        if (duration <= 0) continue;  // no loop within the cap: nothing to aim at
        const auto pass = static_cast<uint64_t>(std::nearbyint(duration * 44100));

        Handle h;
        ASSERT_EQ(zqp_set_exact(h), ZQP_OK);
        ASSERT_EQ(zqp_set_repeat(h, 1), ZQP_OK);
        ASSERT_EQ(zqp_load_memory(h, bytes.data(), bytes.size()), ZQP_OK);
        std::vector<uint64_t> targets = TargetsOf(h, pass);
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

        // Playing through, once: the state at each target and the frames
        // after it. After a render the state describes the last frame handed
        // out, after a seek the next one, so a target's state is taken once
        // its own frame has been rendered.
        std::vector<TState> states(targets.size());
        std::vector<std::vector<short>> sound(targets.size());
        const uint64_t end = targets.back() + Compared;
        for (uint64_t at = 0; at < end;) {
            uint64_t next = std::min(end, at + 65536);
            for (const uint64_t t : targets)
                if (t + 1 > at) next = std::min(next, t + 1);
            const uint64_t asked = next - at;
            const std::vector<short> chunk = Render(through, static_cast<long>(asked));
            const uint64_t got = chunk.size() / 2;
            for (size_t k = 0; k < targets.size(); ++k) {
                const uint64_t from = std::max(at, targets[k]);
                const uint64_t to = std::min(at + got, targets[k] + Compared);
                if (from < to)
                    sound[k].insert(sound[k].end(), chunk.begin() + static_cast<std::ptrdiff_t>(2 * (from - at)),
                                    chunk.begin() + static_cast<std::ptrdiff_t>(2 * (to - at)));
            }
            at += got;
            for (size_t k = 0; k < targets.size(); ++k)
                if (targets[k] + 1 == at) states[k] = StateOf(through);
            if (got < asked) break;  // the song has ended
        }
        // Seeking, last target first so that most seeks go backward.
        for (size_t k = targets.size(); k-- > 0;) {
            SCOPED_TRACE(targets[k]);
            ASSERT_EQ(zqp_seek(h, static_cast<double>(targets[k]) / 44100), ZQP_OK);
            EXPECT_TRUE(StateOf(h) == states[k]);
            EXPECT_TRUE(Render(h, Compared) == sound[k]);
        }
    }
}

// A default-mode seek (sinc, ramps) lands on the same frames too, on every
// real module (filters, note cuts and the fading copies of ended voices
// among them): at row edges, one frame either side, and either side of the
// ramps' fall length after an edge (3 ms, 132 frames: where a seek starts
// mixing when no filter is on), and at spots inside rows.
TEST(SongMapSeek, DefaultModeEqualsPlayingThroughOnEveryCorpusFile) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    constexpr uint64_t Span = 44100 * 20;
    constexpr uint64_t Fall = 132;
    constexpr long Heard = 1024;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = ReadFile(path);
        Handle through;
        ASSERT_EQ(zqp_load_memory(through, bytes.data(), bytes.size()), ZQP_OK);
        const std::vector<short> all = Render(through, static_cast<long>(Span));
        Handle h;
        ASSERT_EQ(zqp_load_memory(h, bytes.data(), bytes.size()), ZQP_OK);
        std::vector<uint64_t> targets = {0, 1, Fall, 44100 * 3 + 17, 44100 * 7 + 501, 44100 * 11 + 2047};
        for (const int row : {8, 21}) {
            if (zqp_seek_order(h, 0, row) != ZQP_OK) continue;
            const auto edge = static_cast<uint64_t>(std::nearbyint(zqp_time(h) * 44100));
            for (const uint64_t t : {edge - 1, edge, edge + 1, edge + Fall - 1, edge + Fall, edge + Fall + 1})
                targets.push_back(t);
        }
        for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
            const uint64_t target = *it;
            if (target + Heard > all.size() / 2) continue;
            SCOPED_TRACE(target);
            ASSERT_EQ(zqp_seek(h, static_cast<double>(target) / 44100), ZQP_OK);
            const std::vector<short> got = Render(h, Heard);
            ASSERT_EQ(got.size(), static_cast<size_t>(2 * Heard));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(2 * target)));
        }
    }
}

// A resonant filter holds a memory of the frames before: the ticks a seek
// runs without mixing leave it behind, and the pre-roll before the target
// must bring it back. An IT with a strongly resonant filter on a noisy
// looped sample, notes starting on two channels: in the exact and the
// default mode a seek lands on the frames of playing through.
std::vector<uint8_t> FilteredIt() {
    zq::test::ItModule m;
    m.Flags = 0x0D;  // stereo, instruments, linear slides
    zq::test::ItInstrument ins = zq::test::ItInstrument::OnSample(1);
    constexpr uint8_t Set = 0x80;  // the instrument sets the value
    ins.FilterCutoff = Set | 50;
    ins.FilterResonance = Set | 120;
    m.Instruments.push_back(ins);
    zq::test::ItSample noise;
    noise.Flags = 0x11;  // looped
    noise.Length = 256;
    noise.LoopEnd = 256;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < noise.Length; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.Data.push_back(static_cast<uint8_t>(seed >> 24));
    }
    m.Samples.push_back(noise);
    zq::test::ItPattern pattern;
    pattern.Rows = 64;
    zq::test::ItPacker rows;
    constexpr uint8_t NoteAndInstrument = 0x03;
    for (int row = 0; row < pattern.Rows; ++row) {
        if (row % 16 == 0) rows.Mask(0, NoteAndInstrument).Bytes({static_cast<uint8_t>(48 + row / 4), 1});
        if (row % 16 == 6) rows.Mask(1, NoteAndInstrument).Bytes({static_cast<uint8_t>(60 - row / 8), 1});
        rows.EndRow();
    }
    pattern.Packed = rows.Done();
    m.Patterns.push_back(pattern);
    m.Orders = {0, 0, 255};
    return zq::test::BuildIt(m);
}

// The third case changes the interpolation after the load: the song map,
// made with sinc, is made again for cubic.
TEST(SongMapSeek, AFilterOnAtTheTargetEqualsPlayingThrough) {
    const std::vector<uint8_t> bytes = FilteredIt();
    enum class TCase { Exact, Default, CubicAfterTheLoad };
    for (const TCase c : {TCase::Exact, TCase::Default, TCase::CubicAfterTheLoad}) {
        SCOPED_TRACE(static_cast<int>(c));
        Handle through;
        if (c == TCase::Exact) {
            ASSERT_EQ(zqp_set_exact(through), ZQP_OK);
        } else if (c == TCase::CubicAfterTheLoad) {
            ASSERT_EQ(zqp_set_interpolation(through, ZQP_INTERPOLATION_CUBIC), ZQP_OK);
        }
        ASSERT_EQ(zqp_load_memory(through, bytes.data(), bytes.size()), ZQP_OK);
        const std::vector<short> all = Render(through, 44100 * 12);
        Handle h;
        if (c == TCase::Exact) {
            ASSERT_EQ(zqp_set_exact(h), ZQP_OK);
        }
        ASSERT_EQ(zqp_load_memory(h, bytes.data(), bytes.size()), ZQP_OK);
        if (c == TCase::CubicAfterTheLoad) {
            ASSERT_EQ(zqp_set_interpolation(h, ZQP_INTERPOLATION_CUBIC), ZQP_OK);
        }
        for (const uint64_t target : {uint64_t{44100 * 9 + 5}, uint64_t{44100 * 2 + 300}, uint64_t{44100 * 5},
                                      uint64_t{200}, uint64_t{44100 * 7 + 1234}}) {
            SCOPED_TRACE(target);
            ASSERT_EQ(zqp_seek(h, static_cast<double>(target) / 44100), ZQP_OK);
            const std::vector<short> got = Render(h, 4096);
            ASSERT_EQ(got.size(), size_t{2 * 4096});
            int largest = 0;
            for (size_t i = 0; i < got.size(); ++i)
                largest = std::max(largest, std::abs(got[i] - all[2 * target + i]));
            EXPECT_EQ(largest, 0);
        }
    }
}

// ---------------------------------------------------------------- sub-songs

constexpr uint8_t S3mJump = 2;   // B: jump to order
constexpr uint8_t S3mSpeed = 1;  // A: set speed
constexpr uint8_t OrderSkip = 254;
constexpr uint8_t OrderEnd = 255;
constexpr uint64_t TickFrames = 882;  // tempo 125 at 44,100 Hz

// A one-note S3M pattern of 64 rows with optional effects on row 1 and row 64.
std::vector<uint8_t> S3mPattern(std::optional<std::pair<uint8_t, uint8_t>> first,
                                std::optional<std::pair<uint8_t, uint8_t>> last) {
    std::vector<zq::test::S3mEntry> entries;
    entries.push_back({1, 0, std::make_pair(uint8_t{0x40}, uint8_t{1}), std::nullopt, first});
    if (last) entries.push_back({64, 1, std::nullopt, std::nullopt, last});
    return zq::test::PackS3mPattern(entries);
}

// Three songs in one order list, as games keep them: orders 0-1 loop by a
// jump back to 0; an end marker; orders 3-4 loop by a jump back to 3; a skip
// marker; order 6 (speed 3) never reached by the second song, runs to the
// end of the list and starts over.
std::vector<uint8_t> ThreeSongS3m() {
    zq::test::S3mWriter w;
    w.Title = "three songs";
    w.Samples.push_back(zq::test::LoopedSaw());
    w.Patterns.push_back(S3mPattern(std::nullopt, std::nullopt));
    w.Patterns.push_back(S3mPattern(std::nullopt, std::make_pair(S3mJump, uint8_t{0})));
    w.Patterns.push_back(S3mPattern(std::nullopt, std::nullopt));
    w.Patterns.push_back(S3mPattern(std::nullopt, std::make_pair(S3mJump, uint8_t{3})));
    w.Patterns.push_back(S3mPattern(std::make_pair(S3mSpeed, uint8_t{3}), std::nullopt));
    w.Orders = {0, 1, OrderEnd, 2, 3, OrderSkip, 4};
    return w.Build();
}

struct TSubSongCase {
    int FirstOrder;
    uint64_t Frames;  // one pass in the exact mode
    int Speed;
};

TEST(SubSongs, SeparatorsAndUnreachableStretchesStartSongsOfTheirOwn) {
    // The first row starts one frame before a row's worth of ticks (the exact
    // mode's timing); then whole rows of speed × 882 frames.
    const uint64_t row6 = 6 * TickFrames;
    const uint64_t row3 = 3 * TickFrames;
    const TSubSongCase expected[] = {
        {0, row6 - 1 + 128 * row6, 6},
        {3, row6 - 1 + 128 * row6, 6},
        // Speed 3; the end of its stretch leads back to its own start.
        {6, row3 - 1 + 64 * row3, 3},
    };
    const std::vector<uint8_t> bytes = ThreeSongS3m();
    Handle h;
    ASSERT_EQ(zqp_set_exact(h), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(h, bytes.data(), bytes.size()), ZQP_OK);
    ASSERT_EQ(zqp_subsong_count(h), 3);
    EXPECT_EQ(zqp_subsong(h), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        int first = -1, speed = -1, tempo = -1;
        double duration = 0;
        ASSERT_EQ(zqp_subsong_info(h, i, &first, &duration, &speed, &tempo), ZQP_OK);
        EXPECT_EQ(first, expected[i].FirstOrder);
        EXPECT_EQ(speed, expected[i].Speed);
        EXPECT_EQ(tempo, 125);
        EXPECT_DOUBLE_EQ(duration, static_cast<double>(expected[i].Frames) / 44100);

        // Selecting it plays it from its start, for exactly its duration.
        ASSERT_EQ(zqp_select_subsong(h, i), ZQP_OK);
        EXPECT_EQ(zqp_subsong(h), i);
        EXPECT_DOUBLE_EQ(zqp_duration(h), duration);
        EXPECT_EQ(zqp_time(h), 0.0);
        EXPECT_EQ(zqp_order(h), expected[i].FirstOrder);
        uint64_t frames = 0;
        for (long n; (n = static_cast<long>(Render(h, 8192).size() / 2)) > 0;) frames += static_cast<uint64_t>(n);
        EXPECT_EQ(frames, expected[i].Frames);
    }
    EXPECT_EQ(zqp_select_subsong(h, 3), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_select_subsong(h, -1), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_subsong_info(h, 3, nullptr, nullptr, nullptr, nullptr), ZQP_ERROR_INVALID_ARGUMENT);

    // A seek inside a sub-song counts from its start and equals playing it through.
    ASSERT_EQ(zqp_select_subsong(h, 1), ZQP_OK);
    const std::vector<short> through = Render(h, 420000);
    ASSERT_EQ(zqp_seek(h, 400000.0 / 44100), ZQP_OK);
    EXPECT_EQ(zqp_order(h), 4);
    const std::vector<short> got = Render(h, 4096);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), through.begin() + 2 * 400000));
    EXPECT_EQ(zqp_seek_order(h, 0, 0), ZQP_ERROR_INVALID_ARGUMENT);  // another sub-song's order
}

// An IT whose first song jumps back before its last orders: those orders are
// a second song; skip markers inside it are passed over.
TEST(SubSongs, ItOrdersNeverReachedFormASecondSong) {
    zq::test::ItModule m;
    m.Flags = 0x01;
    zq::test::ItSample s;
    s.Name = "square";
    s.Length = 32;
    for (int i = 0; i < 32; ++i) s.Data.push_back(static_cast<uint8_t>(i < 16 ? 0x40 : 0xC0));
    m.Samples.push_back(s);
    // Pattern 0: 16 rows, a note; pattern 1: 16 rows ending with B00; pattern 2: 32 rows.
    auto pattern = [](uint16_t rows, bool jump) {
        zq::test::ItPattern p;
        p.Rows = rows;
        // Row 0: channel 1 note C-5, sample 1 (no instruments).
        p.Packed = {0x81, 0x03, 60, 1};
        for (uint16_t r = 0; r + 1 < rows; ++r) p.Packed.push_back(0);
        if (jump) {
            p.Packed.insert(p.Packed.end(), {0x81, 0x08, 2, 0});  // effect B00 on the last row
        }
        p.Packed.push_back(0);
        return p;
    };
    m.Patterns = {pattern(16, false), pattern(16, true), pattern(32, false)};
    m.Orders = {0, 1, 254, 2, 255};
    const std::vector<uint8_t> bytes = zq::test::BuildIt(m);
    Handle h;
    ASSERT_EQ(zqp_set_exact(h), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(h, bytes.data(), bytes.size()), ZQP_OK);
    ASSERT_EQ(zqp_subsong_count(h), 2);
    const uint64_t row = 6 * TickFrames;
    const double expected[] = {static_cast<double>(row - 1 + 32 * row) / 44100,
                               // pattern 2, then the end of the list leads round to orders 0 and 1
                               static_cast<double>(row - 1 + (32 + 32) * row) / 44100};
    for (int i = 0; i < 2; ++i) {
        int first = -1;
        double duration = 0;
        ASSERT_EQ(zqp_subsong_info(h, i, &first, &duration, nullptr, nullptr), ZQP_OK);
        EXPECT_EQ(first, i == 0 ? 0 : 3);
        EXPECT_DOUBLE_EQ(duration, expected[i]) << i;
    }
}

// Every real module gives at least one sub-song, the first from its first
// playable order with the duration zqp_duration reports.
TEST(SubSongs, CorpusFilesListTheirSongs) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    int several = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = ReadFile(path);
        Handle h;
        ASSERT_EQ(zqp_load_memory(h, bytes.data(), bytes.size()), ZQP_OK);
        const int count = zqp_subsong_count(h);
        ASSERT_GE(count, 1);
        double first = 0;
        ASSERT_EQ(zqp_subsong_info(h, 0, nullptr, &first, nullptr, nullptr), ZQP_OK);
        EXPECT_EQ(first, zqp_duration(h));
        int lastOrder = -1;
        for (int i = 0; i < count; ++i) {
            int order = -1;
            ASSERT_EQ(zqp_subsong_info(h, i, &order, nullptr, nullptr, nullptr), ZQP_OK);
            EXPECT_LT(order, zqp_order_count(h));
            if (i > 0) {
                EXPECT_GT(order, lastOrder);  // later songs start at later orders
            }
            lastOrder = order;
        }
        if (count > 1) ++several;
    }
    RecordProperty("files_with_several_songs", several);
}

// ---------------------------------------------------------------- game controls

std::vector<uint8_t> PlainS3m(int patterns) {
    zq::test::S3mWriter w;
    w.Samples.push_back(zq::test::LoopedSaw());
    w.Orders.clear();
    for (int p = 0; p < patterns; ++p) {
        w.Patterns.push_back(S3mPattern(std::nullopt, std::nullopt));
        w.Orders.push_back(static_cast<uint8_t>(p));
    }
    return w.Build();
}

uint64_t FramesToEnd(zqp_player* p) {
    uint64_t frames = 0;
    for (long n; (n = static_cast<long>(Render(p, 8192).size() / 2)) > 0;) frames += static_cast<uint64_t>(n);
    return frames;
}

TEST(GameControls, TempoFactorTwoHalvesTheSong) {
    const std::vector<uint8_t> bytes = PlainS3m(2);
    Handle normal;
    ASSERT_EQ(zqp_set_exact(normal), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(normal, bytes.data(), bytes.size()), ZQP_OK);
    const uint64_t full = FramesToEnd(normal);

    Handle fast;
    ASSERT_EQ(zqp_set_exact(fast), ZQP_OK);
    ASSERT_EQ(zqp_set_tempo_factor(fast, 2.0), ZQP_OK);
    EXPECT_EQ(zqp_tempo_factor(fast), 2.0);
    ASSERT_EQ(zqp_load_memory(fast, bytes.data(), bytes.size()), ZQP_OK);
    // Every tick is half as long; the exact mode's first tick comes one
    // frame early in both.
    EXPECT_EQ(FramesToEnd(fast) + 1, (full + 1) / 2);
    // The song map keeps the song's own time.
    EXPECT_DOUBLE_EQ(zqp_duration(fast), zqp_duration(normal));

    EXPECT_EQ(zqp_set_tempo_factor(fast, 0.2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_tempo_factor(fast, 4.5), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_tempo_factor(fast, std::nan("")), ZQP_ERROR_INVALID_ARGUMENT);
}

TEST(GameControls, GainScalesTheMixBeforeTheClip) {
    const std::vector<uint8_t> bytes = PlainS3m(1);
    Handle plain;
    ASSERT_EQ(zqp_set_exact(plain), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(plain, bytes.data(), bytes.size()), ZQP_OK);
    const std::vector<short> ref = Render(plain, 60000);

    Handle half;
    ASSERT_EQ(zqp_set_exact(half), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(half, bytes.data(), bytes.size()), ZQP_OK);
    ASSERT_EQ(zqp_set_gain(half, 20 * std::log10(0.5)), ZQP_OK);
    const std::vector<short> got = Render(half, 60000);
    ASSERT_EQ(got.size(), ref.size());
    int loud = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        EXPECT_NEAR(got[i], ref[i] / 2.0, 1.0) << i;
        if (std::abs(ref[i]) > 1000) ++loud;
    }
    EXPECT_GT(loud, 1000);

    Handle silent;
    ASSERT_EQ(zqp_load_memory(silent, bytes.data(), bytes.size()), ZQP_OK);
    ASSERT_EQ(zqp_set_gain(silent, -INFINITY), ZQP_OK);
    const std::vector<short> none = Render(silent, 60000);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](short v) { return v == 0; }));
    EXPECT_EQ(zqp_set_gain(silent, 12.5), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_gain(silent, INFINITY), ZQP_ERROR_INVALID_ARGUMENT);
}

TEST(GameControls, QueuedOrderLandsOnTheNextPatternsFirstRow) {
    const std::vector<uint8_t> bytes = PlainS3m(4);
    Handle h;
    ASSERT_EQ(zqp_set_exact(h), ZQP_OK);
    ASSERT_EQ(zqp_set_repeat(h, ZQP_REPEAT_FOREVER), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(h, bytes.data(), bytes.size()), ZQP_OK);
    Render(h, 10000);
    ASSERT_EQ(zqp_order(h), 0);
    ASSERT_EQ(zqp_queue_order(h, 3), ZQP_OK);
    EXPECT_EQ(zqp_queued_order(h), 3);
    // Order 0 plays to its end: frame orderEnd - 1 is the last of its row 63,
    // frame orderEnd the first of row 0 of order 3.
    const uint64_t row = 6 * TickFrames;
    const uint64_t orderEnd = row - 1 + 64 * row;
    Render(h, static_cast<long>(orderEnd - 10000));
    EXPECT_EQ(zqp_order(h), 0);
    EXPECT_EQ(zqp_row(h), 63);
    Render(h, 1);
    EXPECT_EQ(zqp_order(h), 3);
    EXPECT_EQ(zqp_row(h), 0);
    EXPECT_EQ(zqp_queued_order(h), -1);
    EXPECT_EQ(zqp_queue_order(h, 4), ZQP_ERROR_INVALID_ARGUMENT);
}

TEST(GameControls, SettingsAndControlsReadBack) {
    Handle h;
    EXPECT_EQ(zqp_output_rate(h), 44100);
    EXPECT_EQ(zqp_output_channels(h), 2);
    EXPECT_EQ(zqp_interpolation(h), ZQP_INTERPOLATION_SINC);
    EXPECT_EQ(zqp_ramping(h), 1);
    EXPECT_EQ(zqp_separation(h), 100);
    EXPECT_EQ(zqp_exact(h), 0);
    EXPECT_EQ(zqp_repeat(h), 0);
    EXPECT_EQ(zqp_gain(h), 0.0);
    EXPECT_EQ(zqp_pitch_factor(h), 1.0);
    ASSERT_EQ(zqp_set_exact(h), ZQP_OK);
    EXPECT_EQ(zqp_exact(h), 1);
    EXPECT_EQ(zqp_interpolation(h), ZQP_INTERPOLATION_NEAREST);
    EXPECT_EQ(zqp_ramping(h), 0);
    EXPECT_EQ(zqp_separation(h), ZQP_SEPARATION_DESIGN);
    ASSERT_EQ(zqp_set_output(h, 22050, 1), ZQP_OK);
    EXPECT_EQ(zqp_output_rate(h), 22050);
    EXPECT_EQ(zqp_output_channels(h), 1);
    EXPECT_EQ(zqp_exact(h), 0);
    ASSERT_EQ(zqp_set_repeat(h, ZQP_REPEAT_FOREVER), ZQP_OK);
    EXPECT_EQ(zqp_repeat(h), ZQP_REPEAT_FOREVER);
    ASSERT_EQ(zqp_set_pitch_factor(h, 0.5), ZQP_OK);
    EXPECT_EQ(zqp_pitch_factor(h), 0.5);
    EXPECT_EQ(zqp_output_rate(nullptr), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_subsong_count(h), ZQP_ERROR_NO_SONG);
    EXPECT_EQ(zqp_subsong_count(nullptr), ZQP_ERROR_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------- without the song map

// A load without the song map plays the same frames and seeks as exactly,
// running the ticks from the start; what only the map knows is reported as
// unknown. One file of each format, the filtered IT, and a song played to
// its end (the pass is still counted by the player itself).
TEST(SongMapOff, PlaysAndSeeksAsWithTheMap) {
    const fs::path root = ZQ_CORPUS_DIR;
    std::vector<std::vector<uint8_t>> songs = {FilteredIt()};
    for (const char* name : {"mod/madbomber-data--gluppobe.mod", "s3m/gl-117-data--dark.s3m",
                             "xm/heroes-sound-tracks--endscroll.xm", "it/madbomber-data--bizjung.it"})
        if (fs::exists(root / name)) songs.push_back(ReadFile(root / name));
    for (size_t k = 0; k < songs.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t>& bytes = songs[k];
        Handle mapped;
        ASSERT_EQ(zqp_load_memory(mapped, bytes.data(), bytes.size()), ZQP_OK);
        Handle bare;
        ASSERT_EQ(zqp_set_song_map(bare, 0), ZQP_OK);
        EXPECT_EQ(zqp_song_map(bare), 0);
        ASSERT_EQ(zqp_load_memory(bare, bytes.data(), bytes.size()), ZQP_OK);
        EXPECT_EQ(zqp_duration(bare), -1.0);
        EXPECT_EQ(zqp_subsong_count(bare), 1);
        double duration = 0;
        int first = -1;
        ASSERT_EQ(zqp_subsong_info(bare, 0, &first, &duration, nullptr, nullptr), ZQP_OK);
        EXPECT_EQ(duration, -1.0);
        int mappedFirst = -1;
        ASSERT_EQ(zqp_subsong_info(mapped, 0, &mappedFirst, nullptr, nullptr, nullptr), ZQP_OK);
        EXPECT_EQ(first, mappedFirst);
        EXPECT_EQ(zqp_seek_order(bare, 0, 4), ZQP_ERROR_INVALID_ARGUMENT);

        const std::vector<short> all = Render(mapped, 44100 * 12);
        EXPECT_TRUE(Render(bare, 44100 * 12) == all);
        for (const uint64_t target : {uint64_t{44100 * 9 + 77}, uint64_t{44100 * 2 + 5}, uint64_t{0}}) {
            SCOPED_TRACE(target);
            ASSERT_EQ(zqp_seek(bare, static_cast<double>(target) / 44100), ZQP_OK);
            const std::vector<short> got = Render(bare, 8192);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(2 * target)));
        }
    }
    // The end of a song comes where it comes with the map.
    const std::vector<uint8_t> bytes = ThreeSongS3m();
    Handle mapped;
    ASSERT_EQ(zqp_load_memory(mapped, bytes.data(), bytes.size()), ZQP_OK);
    Handle bare;
    ASSERT_EQ(zqp_set_song_map(bare, 0), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(bare, bytes.data(), bytes.size()), ZQP_OK);
    const std::vector<short> whole = Render(mapped, 44100 * 120);
    ASSERT_LT(whole.size(), size_t{2 * 44100 * 120});
    EXPECT_TRUE(Render(bare, 44100 * 120) == whole);
}

TEST(SongMapOff, SettingIsCheckedAndKept) {
    Handle h;
    EXPECT_EQ(zqp_song_map(h), 1);
    EXPECT_EQ(zqp_set_song_map(nullptr, 0), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_song_map(nullptr), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_set_song_map(h, 2), ZQP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqp_song_map(h), 1);
    EXPECT_EQ(zqp_set_song_map(h, 0), ZQP_OK);
    EXPECT_EQ(zqp_song_map(h), 0);
    EXPECT_EQ(zqp_set_song_map(h, 1), ZQP_OK);
    EXPECT_EQ(zqp_song_map(h), 1);
}

}  // namespace song_map_test
