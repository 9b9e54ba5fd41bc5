// The mixer's vector paths: each block kernel and the volume products of
// every level the processor has give exactly what the frame-by-frame path
// gives, on made-up frames and on whole renders of real songs in every mode.
#include "player/mix_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "player/audio_output.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/module_bytes.h"
#include "tests/support/reference_mixer.h"

namespace zq::mix_kernels_test {

// The levels above frame-by-frame that this processor can run.
std::vector<TSimdLevel> VectorLevelsHere() {
    std::vector<TSimdLevel> levels;
    for (int l = static_cast<int>(TSimdLevel::Sse2); l <= static_cast<int>(DetectedSimdLevel()); ++l)
        levels.push_back(static_cast<TSimdLevel>(l));
    return levels;
}

// Holds the mixer on one level for a scope.
struct TForcedLevel {
    explicit TForcedLevel(TSimdLevel level) { ForceSimdLevel(level); }
    ~TForcedLevel() { ForceSimdLevel(DetectedSimdLevel()); }
    TForcedLevel(const TForcedLevel&) = delete;
    TForcedLevel& operator=(const TForcedLevel&) = delete;
};

struct TKernelCase {
    const char* name;
    uint32_t startFrame;
    uint32_t startFraction;
    uint32_t step;  // a backward voice steps by the two's complement
    uint32_t count;
};

// Counts around each level's block width (4 and 8) and the mixer's block,
// and calls longer than a block; steps from a crawl to several frames a
// step, forwards and backwards, on both sides of the fastest step whose
// frames the sinc kernels convert once per block (eight frames a step).
const std::vector<TKernelCase>& KernelCases() {
    static const std::vector<TKernelCase> cases = {
        {"one frame", 5000, 17, 4096, 1},
        {"short tail", 5000, 4000, 4096, 7},
        {"one block", 5000, 0, 4096, 8},
        {"block and one", 5000, 2048, 4097, 9},
        {"crawl", 5000, 123, 1, 64},
        {"slow", 5000, 4095, 1234, 61},
        {"fast", 3000, 99, 3 * 4096 + 1001, 64},
        {"very fast", 1000, 5, 40 * 4096 + 7, 64},
        {"backward", 9000, 11, 0u - 4096, 64},
        {"backward slow", 9000, 3000, 0u - 777, 33},
        {"backward fast", 9000, 1, 0u - (5 * 4096 + 4095), 64},
        {"just within a window", 5000, 0, 2 * 4096 + 2730, 64},
        {"just beyond a window", 5000, 0, 2 * 4096 + 2731, 64},
        {"backward within a window", 9000, 4095, 0u - (2 * 4096 + 2730), 64},
        {"longer than a block", 3000, 321, 4096 + 1555, 203},
        {"backward, longer than a block", 9000, 2, 0u - 3001, 130},
        {"fastest converted", 1000, 0, 8 * 4096, 64},
        {"just too fast to convert", 1000, 4095, 8 * 4096 + 1, 64},
        {"backward, fastest converted", 9000, 7, 0u - 8 * 4096, 64},
        {"backward, just too fast to convert", 9000, 0, 0u - (8 * 4096 + 1), 64},
        {"standing still", 5000, 2049, 0, 64},
    };
    return cases;
}

// Random frames with the extremes mixed in, so that the products and sums
// reach their largest magnitudes.
std::vector<uint16_t> TestFrames(size_t count) {
    std::mt19937 rng(7);
    std::vector<uint16_t> frames(count);
    for (size_t i = 0; i < count; ++i) {
        const auto r = static_cast<uint32_t>(rng());
        frames[i] = r % 5 == 0 ? 0x0000 : r % 5 == 1 ? 0xFFFF : static_cast<uint16_t>(r >> 8);
    }
    return frames;
}

uint32_t BlockOf(const TMixKernels& k, TInterpolation mode, bool inStore, const uint16_t* data, const TKernelCase& c,
                 std::vector<int32_t>& out) {
    const TKernelTables tables{&SincTable(), &CubicTable()};
    const uint32_t pos = ((c.startFrame + PositionBias) << PositionFractionBits) + c.startFraction;
    out.assign(c.count, std::numeric_limits<int32_t>::min());
    const TBlockKernel kernel = mode == TInterpolation::Linear  ? k.Linear
                                : mode == TInterpolation::Cubic ? k.Cubic
                                : mode == TInterpolation::Sinc  ? k.Sinc
                                : inStore                       ? k.NearestInStore
                                                                : k.Nearest;
    return kernel(data, -static_cast<int32_t>(PositionBias), pos, c.step, c.count, tables, out.data());
}

TEST(MixKernels, EveryLevelGivesTheFrameByFrameValuesAndPosition) {
    const std::vector<uint16_t> frames = TestFrames(12000);
    const TMixKernels& reference = MixKernelsFor(TSimdLevel::Scalar);
    for (const TSimdLevel level : VectorLevelsHere()) {
        const TMixKernels& kernels = MixKernelsFor(level);
        // The nearest frame twice: as any caller reads it and as the design's mixing does.
        for (const auto& [mode, inStore] : {std::pair{TInterpolation::Nearest, false}, std::pair{TInterpolation::Nearest, true},
                                            std::pair{TInterpolation::Linear, false}, std::pair{TInterpolation::Cubic, false},
                                            std::pair{TInterpolation::Sinc, false}}) {
            for (const TKernelCase& c : KernelCases()) {
                std::vector<int32_t> want;
                std::vector<int32_t> got;
                const uint32_t wantPos = BlockOf(reference, mode, false, frames.data(), c, want);
                const uint32_t gotPos = BlockOf(kernels, mode, inStore, frames.data(), c, got);
                const std::string what = std::string(SimdLevelName(level)) + " mode " +
                                         std::to_string(static_cast<int>(mode)) + (inStore ? " in store " : " ") + c.name;
                EXPECT_EQ(gotPos, wantPos) << what;
                EXPECT_EQ(got, want) << what;
            }
        }
    }
}

// The kernels with their products, as the mixer calls them for a voice
// without filter or ramp: into one sum and into two.
struct TStraightVolumes {
    int64_t First;
    int64_t Second;
    bool Sides;
};

std::vector<TStraightVolumes> StraightVolumes() {
    constexpr int64_t maxSigned = std::numeric_limits<int32_t>::max();
    constexpr int64_t maxUnsigned = std::numeric_limits<uint32_t>::max();
    return {{700, 0, false},
            {700, 300, true},
            {maxSigned, -1, true},
            {maxSigned + 1, 0, false},
            {maxUnsigned, 2, true},
            {maxUnsigned + 1, 0, false},
            {-5, maxUnsigned + 1, true},
            {std::numeric_limits<int32_t>::min(), 0, false}};
}

TEST(MixKernels, EveryLevelAddsTheFrameByFrameProductsStraight) {
    const std::vector<uint16_t> frames = TestFrames(12000);
    const TKernelTables tables{&SincTable(), &CubicTable()};
    const TMixKernels& reference = MixKernelsFor(TSimdLevel::Scalar);
    const auto straightOf = [](const TMixKernels& k, TInterpolation mode, bool inStore) {
        return mode == TInterpolation::Linear  ? k.LinearStraight
               : mode == TInterpolation::Cubic ? k.CubicStraight
               : mode == TInterpolation::Sinc  ? k.SincStraight
               : inStore                       ? k.NearestInStoreStraight
                                               : k.NearestStraight;
    };
    std::mt19937_64 rng(5);
    for (const TSimdLevel level : VectorLevelsHere()) {
        for (const auto& [mode, inStore] : {std::pair{TInterpolation::Nearest, false}, std::pair{TInterpolation::Nearest, true},
                                            std::pair{TInterpolation::Linear, false}, std::pair{TInterpolation::Cubic, false},
                                            std::pair{TInterpolation::Sinc, false}}) {
            for (const TKernelCase& c : KernelCases()) {
                // Real volumes, then the edges of the vector products' ranges
                // (32-bit signed and unsigned), where the straight kernels
                // hand the voice on to a slower path.
                for (const auto& [firstVolume, secondVolume, sides] : StraightVolumes()) {
                    const uint32_t pos = ((c.startFrame + PositionBias) << PositionFractionBits) + c.startFraction;
                    std::vector<uint64_t> start(2 * c.count);
                    for (auto& v : start) v = rng();
                    std::vector<uint64_t> want = start;
                    std::vector<uint64_t> got = start;
                    int32_t wantLast = 0;
                    int32_t gotLast = 0;
                    const auto add = [&](const TMixKernels& k, bool store, std::vector<uint64_t>& sums, int32_t& last) {
                        return straightOf(k, mode, store)(frames.data(), -static_cast<int32_t>(PositionBias), pos, c.step,
                                                          c.count, tables, sums.data(), firstVolume,
                                                          sides ? sums.data() + c.count : nullptr, secondVolume, last);
                    };
                    const uint32_t wantPos = add(reference, false, want, wantLast);
                    const uint32_t gotPos = add(MixKernelsFor(level), inStore, got, gotLast);
                    const std::string what = std::string(SimdLevelName(level)) + " mode " +
                                             std::to_string(static_cast<int>(mode)) + (inStore ? " in store " : " ") +
                                             c.name + (sides ? " two sides" : " one sum") + " volumes " +
                                             std::to_string(firstVolume) + "/" + std::to_string(secondVolume);
                    EXPECT_EQ(gotPos, wantPos) << what;
                    EXPECT_EQ(gotLast, wantLast) << what;
                    EXPECT_EQ(got, want) << what;
                }
            }
        }
    }
}

TEST(MixKernels, EveryLevelAddsTheSameVolumeProducts) {
    // Volumes within 32 bits take the vector products; wider ones (no real
    // voice has them) must still come out as 64-bit products.
    // The SSE2 products take volumes up to 2^32 - 1.
    const int64_t volumes[] = {0,         1,         -1,        1024, -700, 65535, std::numeric_limits<int32_t>::max(),
                               std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(),
                               int64_t{1} << 32, int64_t{1} << 40, -(int64_t{1} << 33) + 5};
    std::mt19937 rng(11);
    std::vector<int32_t> values(67);
    for (auto& v : values) v = static_cast<int32_t>(rng());
    values[0] = std::numeric_limits<int32_t>::min();
    values[1] = std::numeric_limits<int32_t>::max();
    std::vector<uint64_t> start(values.size());
    for (auto& s : start) s = (uint64_t{rng()} << 32) | rng();
    for (const TSimdLevel level : VectorLevelsHere()) {
        for (const int64_t volume : volumes) {
            for (const uint32_t count : {1u, 3u, 4u, 5u, 8u, 9u, 67u}) {
                std::vector<uint64_t> want = start;
                std::vector<uint64_t> got = start;
                MixKernelsFor(TSimdLevel::Scalar).Accumulate(want.data(), values.data(), volume, count);
                MixKernelsFor(level).Accumulate(got.data(), values.data(), volume, count);
                EXPECT_EQ(got, want) << SimdLevelName(level) << " volume " << volume << " count " << count;
            }
        }
    }
}

// A scaling of the output: a shift for power-of-two divisors, or a divisor.
struct TScaling {
    int Shift = 0;
    int64_t Divisor = 0;  // 0: shift
    int64_t Unit() const { return Divisor != 0 ? Divisor : int64_t{1} << Shift; }
    std::string Name() const {
        return Divisor != 0 ? "divisor " + std::to_string(Divisor) : "shift " + std::to_string(Shift);
    }
};

// The output rule for one 64-bit sum: divided (or shifted) toward zero, in
// integers, clipped to 16 bits, a clip counted.
int16_t ScaledFrame(uint64_t sum, const TScaling& scaling, int32_t& clips) {
    const auto x = static_cast<int64_t>(sum);
    const int64_t q = scaling.Divisor != 0 ? x / scaling.Divisor
                                           : (x + ((x >> 63) & ((int64_t{1} << scaling.Shift) - 1))) >> scaling.Shift;
    if (q > 32767 || q < -32768) ++clips;
    return static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
}

// A vector level converts the run's frames while their sums fit in 32 bits,
// as the rule gives them, and leaves the rest (from a block whose sums do
// not fit) to the mixer's own loop.
TEST(MixKernels, EveryLevelConvertsTheSumsThatFitAsTheOutputRuleDoes) {
    constexpr uint32_t Frames = 61;
    std::mt19937_64 rng(17);
    // Divisors are 2^(0..10) times a channel count of 1 to 256.
    const TScaling scalings[] = {{0},       {1},        {6},         {12},          {17},         {24},
                                 {0, 3},    {0, 6},     {0, 96},     {0, 1000},     {0, 24576},   {0, 261120}};
    for (const TSimdLevel level : VectorLevelsHere()) {
        for (const TScaling& scaling : scalings) {
            for (const bool sides : {false, true}) {
                // No sum too wide, then one at frame 37 (2^31, one past the range).
                for (const bool wide : {false, true}) {
                    std::vector<uint64_t> left(Frames);
                    std::vector<uint64_t> right(Frames);
                    std::vector<uint64_t> centre(Frames);
                    const int64_t unit = scaling.Unit();
                    const int64_t reach = std::min(unit << 17, int64_t{1} << 29);
                    const auto draw = [&] { return static_cast<uint64_t>(static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * reach)) - reach); };
                    for (uint32_t k = 0; k < Frames; ++k) {
                        left[k] = draw();
                        right[k] = draw();
                        centre[k] = draw();
                    }
                    // The ends of the 32-bit range, then sums that land on
                    // the ends of the 16-bit range and one past them (a
                    // negative one rounds toward zero, back inside).
                    const int64_t edges[] = {INT32_MAX,        INT32_MIN,         32767 * unit,
                                             32768 * unit,     -32768 * unit,     -32769 * unit,
                                             -32768 * unit - 1, 32768 * unit - 1};
                    for (size_t k = 0; k < std::size(edges); ++k) {
                        const size_t at = 3 + k;
                        centre[at] = static_cast<uint64_t>(std::clamp<int64_t>(edges[k], INT32_MIN, INT32_MAX));
                        left[at] = right[at] = 0;
                    }
                    if (wide) {
                        centre[37] = uint64_t{1} << 31;
                        left[37] = right[37] = 0;
                    }
                    std::vector<uint8_t> out(4 * Frames, 0xAA);
                    int32_t clips = 0;
                    const TMixKernels& kernels = MixKernelsFor(level);
                    const uint64_t* l = sides ? left.data() : nullptr;
                    const uint64_t* r = sides ? right.data() : nullptr;
                    const uint32_t done =
                        scaling.Divisor != 0
                            ? kernels.ConvertDivided(l, r, centre.data(), Frames, static_cast<double>(scaling.Divisor),
                                                     out.data(), clips)
                            : kernels.ConvertShifted(l, r, centre.data(), Frames, scaling.Shift, out.data(), clips);
                    const std::string what = std::string(SimdLevelName(level)) + " " + scaling.Name() +
                                             (sides ? " two sides" : " centred") + (wide ? " with a wide sum" : "");
                    EXPECT_LE(done, wide ? 37u : Frames) << what;
                    EXPECT_GE(done, wide ? 37u - 8 : Frames - 8) << what;
                    int32_t wantClips = 0;
                    for (uint32_t k = 0; k < done; ++k) {
                        const int16_t wl = ScaledFrame(sides ? left[k] + centre[k] : centre[k], scaling, wantClips);
                        const int16_t wr = ScaledFrame(sides ? right[k] + centre[k] : centre[k], scaling, wantClips);
                        int16_t got[2];
                        std::memcpy(got, out.data() + 4 * k, sizeof got);
                        ASSERT_EQ(got[0], wl) << what << " frame " << k;
                        ASSERT_EQ(got[1], wr) << what << " frame " << k;
                    }
                    EXPECT_EQ(clips, wantClips) << what;
                    for (size_t b = 4 * done; b < out.size(); ++b) ASSERT_EQ(out[b], 0xAA) << what << " byte " << b;
                }
            }
        }
    }
}

TEST(MixKernels, ForcingALevelAboveTheProcessorsKeepsTheProcessors) {
    TForcedLevel held(TSimdLevel::Avx2);
    EXPECT_EQ(ActiveSimdLevel(), DetectedSimdLevel());
    EXPECT_EQ(ForceSimdLevel(TSimdLevel::Scalar), TSimdLevel::Scalar);
    EXPECT_EQ(ActiveSimdLevel(), TSimdLevel::Scalar);
}

// ---------------------------------------------------------------- real songs

std::unique_ptr<Player> OpenWith(TRandom& random, const std::filesystem::path& file, const TPlaybackSettings& s) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto p = std::make_unique<Player>(random);
    EXPECT_TRUE(SetPlaybackSettings(*p, s));
    TDatenStream stream;
    test::WriteTo(stream, bytes);
    test::TFakeWaveOut device;
    OpenPlayer(*p, DefaultMixRate, true, true, stream, device);
    p->Output.WaveDevice = nullptr;  // the device goes out of scope; buffers are mixed by hand
    return p;
}

// `seconds` of a song mixed with the settings on one level.
std::vector<uint8_t> Render(const std::filesystem::path& file, const TPlaybackSettings& s, TSimdLevel level,
                            int seconds, bool oracle) {
    const TForcedLevel held(level);
    TRandom random;
    auto p = OpenWith(random, file, s);
    const int buffers = static_cast<int>(static_cast<int64_t>(seconds) * DefaultMixRate * 4 / MixBufferBytes);
    std::vector<uint8_t> out(static_cast<size_t>(buffers) * MixBufferBytes);
    for (int i = 0; i < buffers; ++i) {
        uint8_t* at = out.data() + static_cast<size_t>(i) * MixBufferBytes;
        if (oracle)
            test::ReferenceMixBuffer(*p, at);
        else
            MixBuffer(*p, at);
    }
    return out;
}

TEST(MixKernels, EveryLevelRendersRealSongsAsTheFrameByFramePathInEveryMode) {
    struct TMode {
        const char* name;
        TPlaybackSettings settings;
    };
    const TMode modes[] = {
        {"exact", {}},
        {"nearest+ramp panned", {TInterpolation::Nearest, true, 100}},
        {"linear panned", {TInterpolation::Linear, false, 100}},
        {"cubic", {TInterpolation::Cubic, false, SeparationDesign}},
        {"sinc panned", {TInterpolation::Sinc, false, 100}},
        {"sinc+ramp", {TInterpolation::Sinc, true, 60}},
    };
    // One song per format; the IT song has filtered voices, and the second
    // XM song ten channels (a divisor that is no power of two).
    const char* picks[] = {"mod/circuslinux-data--hiscreen.mod", "s3m/gl-117-data--electro.s3m", "xm/vodovod--walk.xm",
                           "it/biniax2-data--biniax_common02.it", "xm/heroes-sound-tracks--heroes02.xm"};
    constexpr int Seconds = 6;
    for (const char* pick : picks) {
        const std::filesystem::path file = std::filesystem::path(ZQ_CORPUS_DIR) / pick;
        if (!std::filesystem::exists(file)) {
            ADD_FAILURE() << "missing " << file;
            continue;
        }
        for (const TMode& m : modes) {
            // The exact mode answers to the oracle, the others to the frame-by-frame path.
            const bool exact = DesignMixing(m.settings);
            const auto want = Render(file, m.settings, TSimdLevel::Scalar, Seconds, exact);
            for (const TSimdLevel level : VectorLevelsHere()) {
                const auto got = Render(file, m.settings, level, Seconds, false);
                const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
                EXPECT_TRUE(diff.first == got.end()) << pick << " " << m.name << " on " << SimdLevelName(level)
                                                     << ": differs at byte " << (diff.first - got.begin());
            }
        }
    }
}

}  // namespace zq::mix_kernels_test
