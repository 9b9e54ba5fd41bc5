// The resampling kernels on their own: the cubic's weights and its sum at
// the extremes of the frame range, the sinc's weights.
#include "player/interpolation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>

namespace zq {
namespace {

// The cubic sum is taken in 32 bits (in 16-bit lanes where the machine
// allows): the weights of every fraction must add up to exactly one and
// their magnitudes add up to at most 1.25, or the sum could overflow.
TEST(CubicKernel, WeightsOfEveryFractionAddUpToOneAndStaySmall) {
    const TCubicTable& table = CubicTable();
    for (uint32_t f = 0; f < SincPhases; ++f) {
        int32_t sum = 0;
        int32_t magnitude = 0;
        for (const int16_t w : table[f]) {
            sum += w;
            magnitude += std::abs(w);
        }
        ASSERT_EQ(sum, 1 << CubicScaleBits) << "fraction " << f;
        ASSERT_LE(magnitude, (1 << CubicScaleBits) * 5 / 4) << "fraction " << f;
    }
}

// The kernel against the sum of the four products in 64 bits, rounded, on
// frames at both ends of the stored range and on the steepest edges.
TEST(CubicKernel, MatchesTheWideSumAtTheEndsOfTheFrameRange) {
    const TKernelTables tables = KernelTables<TInterpolation::Cubic>();
    const std::array<std::array<uint16_t, 4>, 7> frames = {{
        {0, 0, 0, 0},
        {65535, 65535, 65535, 65535},
        {0, 65535, 0, 65535},
        {65535, 0, 65535, 0},
        {0, 0, 65535, 65535},
        {65535, 65535, 0, 0},
        {0x8000, 0x8001, 0x7FFF, 0x8000},
    }};
    const uint32_t fractions[] = {0, 1, 512, 1365, 2047, 2048, 2049, 3000, 4095};
    for (size_t n = 0; n < frames.size(); ++n) {
        for (const uint32_t f : fractions) {
            const auto& w = CubicTable()[f];
            int64_t wide = 0;
            for (size_t k = 0; k < 4; ++k) wide += int64_t{w[k]} * (int64_t{frames[n][k]} - StoredZero);
            const auto expected = static_cast<int32_t>((wide + (1 << (CubicScaleBits - 1))) >> CubicScaleBits);
            EXPECT_EQ(Interpolate<TInterpolation::Cubic>(frames[n].data() + 1, f, tables), expected)
                << "frames " << n << ", fraction " << f;
        }
    }
}

// The sinc weights are the Kaiser-windowed sinc normalised to unit gain,
// its Bessel function summed to forty terms, rounded to single precision:
// a quicker way of making the table must give the same floats.
TEST(SincKernel, WeightsAreTheFullSeriesRoundedToFloats) {
    const auto besselI0 = [](double x) {
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k < 40; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    for (const uint32_t phase : {0u, 1u, 7u, 1000u, 2047u, 2048u, 3001u, 4095u}) {
        const double t = static_cast<double>(phase) / SincPhases;
        std::array<double, SincTaps> h{};
        double total = 0.0;
        for (int32_t k = 0; k < SincTaps; ++k) {
            const double x = (k - MaxTapsBefore) - t;
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double r = x / (SincTaps / 2.0);
            const double window = r * r >= 1.0 ? 0.0 : besselI0(SincKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(SincKaiserBeta);
            h[static_cast<size_t>(k)] = sinc * window;
            total += h[static_cast<size_t>(k)];
        }
        for (size_t k = 0; k < SincTaps; ++k)
            EXPECT_EQ(SincTable()[phase][k], static_cast<float>(h[k] / total)) << "phase " << phase << ", tap " << k;
    }
}

}  // namespace
}  // namespace zq
