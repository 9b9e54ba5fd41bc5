// The calls the header marks real-time safe allocate nothing: rendering
// (after a load, the first call included), every getter, the live state,
// mutes, the game controls, seeks and sub-song changes. Every allocation of
// the program goes through the operators below, which count while a test
// asks them to.
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

namespace realtime_test {

// Atomic, since the operators below serve the whole program and may be called from several
// threads.
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
// While set, every allocation fails, as on a machine out of memory.
std::atomic<bool> Failing{false};

// Takes memory from malloc and not from new, which would lead back here. Size 0 asks for 1 byte
// because malloc(0) may return null, and that would look like a failure. A refused allocation
// throws before it is counted.
void* Take(std::size_t size) {
    if (Failing.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* TakeAligned(std::size_t size, std::align_val_t align) {
    if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

// Counts the allocations made while it lives.
class TCount {
public:
    // The total is cleared before counting starts. Both variables are shared by the whole program,
    // so only one TCount may live at a time: a second would clear the first one's total and stop
    // its counting when it ends.
    TCount() {
        Allocations = 0;
        Counting = true;
    }
    ~TCount() { Counting = false; }
    long Made() const { return Allocations.load(); }
};

}  // namespace realtime_test

// Replacements for the global operators must stand outside any namespace. Defined once here, they
// apply to the whole program, including the library's own use of new where it is linked into the
// same binary.
void* operator new(std::size_t size) { return realtime_test::Take(size); }
void* operator new[](std::size_t size) { return realtime_test::Take(size); }
// The nothrow form has to report failure as null. It is noexcept, so letting bad_alloc out would
// end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return realtime_test::Take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void* operator new(std::size_t size, std::align_val_t a) { return realtime_test::TakeAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return realtime_test::TakeAligned(size, a); }
// Memory from malloc and from aligned_alloc is both released by free, so the delete operators can
// all do the same and ignore size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace realtime_test {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every getter once; the values do not matter here.
void AskEverything(zqp_player* p) {
    // Outputs go to locals on the stack, so that the calls themselves need no allocation from the
    // test.
    int a = 0, b = 0, c = 0;
    float f = 0;
    double d = 0;
    size_t n = 0;
    zqp_duration(p);
    zqp_time(p);
    zqp_order(p);
    zqp_pattern(p);
    zqp_row(p);
    zqp_speed(p);
    zqp_tempo(p);
    zqp_format(p);
    zqp_title(p, &n);
    zqp_message(p, &n);
    zqp_channel_count(p);
    zqp_order_count(p);
    zqp_pattern_count(p);
    zqp_order_pattern(p, 0);
    zqp_pattern_rows(p, 0);
    zqp_initial_speed(p);
    zqp_initial_tempo(p);
    zqp_initial_global_volume(p);
    zqp_mixing_volume(p);
    zqp_linear_slides(p);
    zqp_sample_slots(p);
    zqp_sample_count(p);
    zqp_sample_name(p, 1, &n);
    long l1 = 0, l2 = 0, l3 = 0;
    zqp_instrument_slots(p);
    zqp_instrument_count(p);
    zqp_instrument_present(p, 1);
    zqp_instrument_name(p, 1, &n);
    for (int ch = 0; ch < 4; ++ch) {
        zqp_channel_state(p, ch, &a, &b, &c, &f);
        zqp_muted(p, ch);
    }
    zqp_output_rate(p);
    zqp_output_channels(p);
    zqp_interpolation(p);
    zqp_ramping(p);
    zqp_separation(p);
    zqp_exact(p);
    zqp_repeat(p);
    zqp_gain(p);
    zqp_tempo_factor(p);
    zqp_pitch_factor(p);
    zqp_queued_order(p);
    zqp_subsong_count(p);
    zqp_subsong(p);
    zqp_subsong_info(p, 0, &a, &d, &b, &c);
    (void)l1;
    (void)l2;
    (void)l3;
}

TEST(RealTime, RenderGettersSeeksAndControlsAllocateNothing) {
    const std::filesystem::path root = ZQ_CORPUS_DIR;
    const std::filesystem::path files[] = {root / "xm" / "heroes-sound-tracks--endscroll.xm",
                                           root / "it" / "pingus-data--pingus-5.it",
                                           root / "s3m" / "gl-117-data--dark.s3m",
                                           root / "mod" / "madbomber-data--gluppobe.mod"};
    // Without the song map too: its seeks run the ticks from the start.
    for (const bool mapped : {true, false}) {
    for (const bool exact : {false, true}) {
        for (const auto& path : files) {
            if (!std::filesystem::exists(path)) {
                GTEST_SKIP() << "no corpus";
            }
            SCOPED_TRACE(path.filename().string());
            SCOPED_TRACE(exact);
            SCOPED_TRACE(mapped);
            const std::vector<uint8_t> bytes = ReadFile(path);
            zqp_player* p = zqp_create();
            ASSERT_NE(p, nullptr);
            // Set before the load, because the load is what makes the song map.
            ASSERT_EQ(zqp_set_song_map(p, mapped ? 1 : 0), ZQP_OK);
            if (exact) {
                ASSERT_EQ(zqp_set_exact(p), ZQP_OK);
            }
            {
                // The count sees the library's own allocations: a load makes many.
                TCount count;
                ASSERT_EQ(zqp_load_memory(p, bytes.data(), bytes.size()), ZQP_OK);
                EXPECT_GT(count.Made(), 0);
            }
            // The buffers are made before the counter starts; inside its scope their own
            // allocations would be counted as the library's.
            std::vector<short> pcm(2 * 4096);
            std::vector<float> pcmFloat(2 * 4096);
            {
                // The render sizes vary with 1 + (i * 37) % 4096: 1, 38, 75 and so on, wrapping to
                // 12 at i = 111. They never exceed the 4096 frames the buffer holds.
                TCount count;
                // The first call after the load, then through the song and across its end.
                for (int i = 0; i < 200; ++i) zqp_render_s16(p, pcm.data(), 1 + (i * 37) % 4096);
                zqp_render_float(p, pcmFloat.data(), 1000);
                AskEverything(p);
                zqp_mute(p, 1, 1);
                zqp_mute(p, 1, 0);
                zqp_set_gain(p, -6.0);
                zqp_set_tempo_factor(p, 1.5);
                zqp_set_pitch_factor(p, 0.75);
                zqp_queue_order(p, 0);
                zqp_render_s16(p, pcm.data(), 4096);
                // Back to the song's own tempo and pitch before the seeks.
                zqp_set_tempo_factor(p, 1.0);
                zqp_set_pitch_factor(p, 1.0);
                // Without the map the duration is unknown, so a fixed 40 seconds serves as the
                // scale for the seek targets.
                const double duration = mapped ? zqp_duration(p) : 40.0;
                // Goes far forward, back, to the start, past the end and to the middle, so that
                // seeks in both directions are counted.
                for (const double t : {duration * 0.9, duration * 0.1, 0.0, duration + 1.0, duration * 0.5})
                    zqp_seek(p, t);
                zqp_seek_order(p, 0, 0);
                zqp_select_subsong(p, zqp_subsong_count(p) - 1);
                zqp_select_subsong(p, 0);
                // With repeat off the song ends and a render returns 0, which is what finishes the
                // loop below. Starting half a second before the end keeps that loop short when the
                // map is there.
                zqp_set_repeat(p, 0);
                zqp_seek(p, duration - 0.5);
                while (zqp_render_s16(p, pcm.data(), 4096) > 0) {
                }
                AskEverything(p);
                // Read while count is still alive, so everything since the top of this block is
                // included.
                EXPECT_EQ(count.Made(), 0);
            }
            zqp_destroy(p);
        }
    }
    }
}

// Settings whose mixer state cannot be allocated are refused and change
// nothing; the song plays on as before.
TEST(OutOfMemory, SettingsThatCannotBeMadeAreRefusedAndChangeNothing) {
    const auto path = std::filesystem::path(ZQ_CORPUS_DIR) / "mod" / "madbomber-data--gluppobe.mod";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const std::vector<uint8_t> bytes = ReadFile(path);
    zqp_player* p = zqp_create();
    // The exact mode gives the settings to compare with later: nearest interpolation and zqp_exact
    // equal to 1. A refused change must leave both.
    ASSERT_EQ(zqp_set_exact(p), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(p, bytes.data(), bytes.size()), ZQP_OK);
    std::vector<short> pcm(2 * 1000);
    ASSERT_EQ(zqp_render_s16(p, pcm.data(), 1000), 1000);
    // Failing covers this one call only. It is cleared before the checks, because the test
    // framework may need memory too, for example to report a failure.
    Failing = true;
    const int status = zqp_set_interpolation(p, ZQP_INTERPOLATION_SINC);
    Failing = false;
    EXPECT_EQ(status, ZQP_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(zqp_interpolation(p), ZQP_INTERPOLATION_NEAREST);
    EXPECT_EQ(zqp_exact(p), 1);
    // A full 1000 frames shows that the old mixer state is still in place and usable after the
    // refusal.
    EXPECT_EQ(zqp_render_s16(p, pcm.data(), 1000), 1000);
    // With memory again, the same call works.
    EXPECT_EQ(zqp_set_interpolation(p, ZQP_INTERPOLATION_SINC), ZQP_OK);
    EXPECT_EQ(zqp_interpolation(p), ZQP_INTERPOLATION_SINC);
    zqp_destroy(p);
}

}  // namespace realtime_test
