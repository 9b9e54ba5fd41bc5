// Float output: the mix before the 16-bit rounding and clipping. Where the
// 16-bit output does not clip, a float sample × 32,768 is that value before
// truncation toward zero; where it clips, the float goes on beyond ±1.0; and
// any mix of 16-bit and float calls hands out the same frames.
#include <gtest/gtest.h>
#include <zqplayer/zqplayer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <iterator>
#include <vector>

#include "tests/support/mod_writer.h"

namespace float_output_test {

struct Owned {
    zqp_player* P = zqp_create();
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { zqp_destroy(P); }
    operator zqp_player*() const { return P; }
};

// Four channels of a full-scale square, all at once and with stereo
// separation on: loud enough to clip with some gain, quiet enough not to
// without it.
std::vector<uint8_t> SquareChord() {
    zq::test::ModWriter w;
    w.Title = "square chord";
    zq::test::ModSampleSpec s;
    s.LengthWords = 32;
    s.LoopLengthWords = 32;
    for (int i = 0; i < 64; ++i) s.Data.push_back(static_cast<uint8_t>(i < 32 ? 0x7F : 0x81));
    w.Samples.push_back(s);
    const uint16_t periods[] = {428, 339, 285, 214};
    for (int c = 0; c < 4; ++c) w.SetCell(0, 1, c, {1, periods[c], 0, 0});
    w.SetCell(0, 33, 0, {1, 320, 0, 0});
    return w.Build();
}

struct OutputCase {
    const char* Name;
    int Rate;
    int Channels;
    double GainDecibels;
    bool Exact;
};

void Prepare(zqp_player* p, const OutputCase& s, const std::vector<uint8_t>& song) {
    if (s.Exact) {
        ASSERT_EQ(zqp_set_exact(p), ZQP_OK);
    } else {
        ASSERT_EQ(zqp_set_output(p, s.Rate, s.Channels), ZQP_OK);
    }
    ASSERT_EQ(zqp_set_gain(p, s.GainDecibels), ZQP_OK);
    ASSERT_EQ(zqp_load_memory(p, song.data(), song.size()), ZQP_OK);
}

constexpr long Frames = 30000;

std::vector<short> S16(zqp_player* p, long frames, int channels) {
    std::vector<short> out(static_cast<size_t>(frames * channels));
    const long n = zqp_render_s16(p, out.data(), frames);
    out.resize(static_cast<size_t>(std::max(n, 0L) * channels));
    return out;
}

std::vector<float> F32(zqp_player* p, long frames, int channels) {
    std::vector<float> out(static_cast<size_t>(frames * channels));
    const long n = zqp_render_float(p, out.data(), frames);
    out.resize(static_cast<size_t>(std::max(n, 0L) * channels));
    return out;
}

const OutputCase Cases[] = {
    {"exact", 44100, 2, 0.0, true},
    {"stereo", 44100, 2, 0.0, false},
    {"mono 22050", 22050, 1, 0.0, false},
    {"loud stereo", 44100, 2, 12.0, false},
    {"loud exact", 44100, 2, 12.0, true},
};

TEST(LibraryFloatOutput, IsTheMixBeforeTruncationAndClipping) {
    const std::vector<uint8_t> song = SquareChord();
    for (const OutputCase& s : Cases) {
        SCOPED_TRACE(s.Name);
        const int channels = s.Exact ? 2 : s.Channels;
        Owned a;
        Owned b;
        Prepare(a, s, song);
        Prepare(b, s, song);
        const std::vector<short> ints = S16(a, Frames, channels);
        const std::vector<float> floats = F32(b, Frames, channels);
        ASSERT_EQ(ints.size(), floats.size());
        // Truncation toward zero (a float's last bit may land it on either
        // side of an integer); mono 16-bit is the average of the two sides
        // truncated, then truncated again.
        const double tolerance = channels == 1 ? 2.0 : 1.0 + 1e-3;
        size_t clipped = 0;
        size_t beyond = 0;
        size_t wrong = 0;
        for (size_t i = 0; i < ints.size(); ++i) {
            const double scaled = static_cast<double>(floats[i]) * 32768.0;
            if (ints[i] == 32767 || ints[i] == -32768) {
                ++clipped;
                // The 16-bit value is the clipped float; the float keeps the rest.
                if (std::fabs(floats[i]) > 1.0f) ++beyond;
                if (scaled * ints[i] < 0.0 || std::fabs(scaled) < 32767.0) ++wrong;
            } else if (std::trunc(scaled) != ints[i] && std::fabs(scaled - ints[i]) >= tolerance) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u);
        if (s.GainDecibels > 0.0) {
            EXPECT_GT(clipped, ints.size() / 10);
            EXPECT_GT(beyond, clipped / 2);
        } else {
            EXPECT_EQ(clipped, 0u);
        }
    }
}

// Calls of both kinds in odd sizes hand out the frames of one render of each
// kind, also when the first float call falls inside a tick mixed for 16 bits.
TEST(LibraryFloatOutput, MixedCallsGiveTheSameFrames) {
    const std::vector<uint8_t> song = SquareChord();
    for (const OutputCase& s : Cases) {
        SCOPED_TRACE(s.Name);
        const int channels = s.Exact ? 2 : s.Channels;
        const auto width = static_cast<size_t>(channels);
        Owned ints;
        Owned floats;
        Owned mixed;
        Prepare(ints, s, song);
        Prepare(floats, s, song);
        Prepare(mixed, s, song);
        const std::vector<short> allInts = S16(ints, Frames, channels);
        const std::vector<float> allFloats = F32(floats, Frames, channels);
        const long sizes[] = {301, 1, 4097, 77, 1000, 5, 2999};
        size_t at = 0;
        size_t differ = 0;
        for (size_t k = 0; at < allInts.size(); ++k) {
            const long n = std::min<long>(sizes[k % std::size(sizes)], static_cast<long>((allInts.size() - at) / width));
            if (k % 2 == 0) {
                const std::vector<short> part = S16(mixed, n, channels);
                ASSERT_EQ(part.size(), static_cast<size_t>(n) * width);
                for (size_t i = 0; i < part.size(); ++i) differ += part[i] != allInts[at + i] ? 1u : 0u;
            } else {
                const std::vector<float> part = F32(mixed, n, channels);
                ASSERT_EQ(part.size(), static_cast<size_t>(n) * width);
                for (size_t i = 0; i < part.size(); ++i) differ += part[i] != allFloats[at + i] ? 1u : 0u;
            }
            at += static_cast<size_t>(n) * width;
        }
        EXPECT_EQ(differ, 0u);
    }
}

// With a tempo factor the tick under way at the first float call is not
// mixed again (a seek would move it): that rest comes from its 16-bit values,
// and every float after it is the float render's own.
TEST(LibraryFloatOutput, FirstFloatCallUnderATempoFactorKeepsTheTick) {
    const std::vector<uint8_t> song = SquareChord();
    const OutputCase s = {"stereo", 44100, 2, 0.0, false};
    Owned ints;
    Owned floats;
    Owned mixed;
    for (zqp_player* p : {ints.P, floats.P, mixed.P}) {
        Prepare(p, s, song);
        ASSERT_EQ(zqp_set_tempo_factor(p, 1.5), ZQP_OK);
    }
    const std::vector<short> allInts = S16(ints, Frames, 2);
    const std::vector<float> allFloats = F32(floats, Frames, 2);
    constexpr long Head = 5001;
    ASSERT_EQ(S16(mixed, Head, 2).size(), static_cast<size_t>(2 * Head));
    const std::vector<float> rest = F32(mixed, Frames - Head, 2);
    ASSERT_EQ(rest.size(), allFloats.size() - 2 * Head);
    // A tick of the song (tempo 125) is 882 frames, fewer at a factor of 1.5.
    constexpr size_t TickValues = 2 * 882;
    size_t differ = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const size_t at = static_cast<size_t>(2 * Head) + i;
        const bool asInts = i < TickValues && rest[i] == static_cast<float>(allInts[at]) / 32768.0f;
        differ += rest[i] == allFloats[at] || asInts ? 0u : 1u;
    }
    EXPECT_EQ(differ, 0u);
}

}  // namespace float_output_test
