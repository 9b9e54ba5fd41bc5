// Floating-point to integer conversions: rounding, saturation and NaN.
#include "player/float_to_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zq {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(FloatToInt, NearestRoundsTiesToEvenAndSaturates) {
    struct Case {
        double v;
        int32_t expected;
    };
    // Ties go both ways here: 2.5 drops to the even 2 and 3.5 climbs to the even 4. 2147483647.4
    // still rounds to a value int32_t can hold, while 2147483648.0 is one too many and stops at
    // INT32_MAX. NaN has no nearest integer and gives 0.
    const Case cases[] = {
        {2.5, 2},          {3.5, 4},          {-2.5, -2},        {776.75, 777},
        {2147483647.4, INT32_MAX},            {2147483648.0, INT32_MAX},   {1e300, INT32_MAX},
        {-2147483648.4, INT32_MIN},           {-1e300, INT32_MIN},         {Inf, INT32_MAX},
        {-Inf, INT32_MIN}, {NaN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NearestInteger<int32_t>(c.v), c.expected) << c.v;
}

// The rounding without the library call must agree with std::nearbyint in
// every precision, above all at ties, just below and above the power of two
// from which every value is whole, and across zero.
template <typename F>
void ExpectRoundingAsLibrary() {
    constexpr int Digits = std::numeric_limits<F>::digits;
    const F top = std::ldexp(F{1}, Digits - 1);  // from here on every value is whole
    // For float, top is 2^23 = 8388608, and just below it floats lie 0.5 apart. So top − 0.5 is an
    // exact tie that goes up to the even 8388608, and top / 2 + 0.5 = 4194304.5 is one that goes
    // down to 4194304.
    const F cases[] = {
        F{0},           F{-0.0},        F{0.5},         F{1.5},          F{2.5},          F{-0.5},
        F{-1.5},        F{-2.5},        F{0.25},        F{-0.75},     F{776.75},       F{1e6} + F{0.5},
        top,            -top,           top - F{0.5},   -(top - F{0.5}), top - F{1},      top - F{1.5},
        top / 2 + F{0.5}, -(top / 2 + F{0.5}), top * 4,  std::numeric_limits<F>::denorm_min(),
        std::numeric_limits<F>::max(), -std::numeric_limits<F>::max(), std::numeric_limits<F>::infinity(),
    };
    // std::nearbyint follows the current rounding mode, so the comparison relies on the default,
    // ties to even. EXPECT_EQ takes 0.0 and −0.0 as equal, which leaves the sign of a zero
    // unchecked; NaN equals nothing, itself included, and needs its own check below.
    for (const F v : cases) EXPECT_EQ(RoundHalfEven(v), std::nearbyint(v)) << static_cast<long double>(v);
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<F>::quiet_NaN())));
}

TEST(FloatToInt, RoundingAgreesWithTheLibraryInEveryPrecision) {
    ExpectRoundingAsLibrary<float>();
    ExpectRoundingAsLibrary<double>();
    ExpectRoundingAsLibrary<long double>();
}

TEST(FloatToInt, TruncationGoesTowardZeroAndSaturates) {
    struct Case {
        double v;
        int32_t expected;
    };
    // 2147483647.9 merely loses its fraction and lands on INT32_MAX; 3e9 gets there by saturation.
    const Case cases[] = {
        {2.9, 2}, {-2.9, -2}, {2147483647.9, INT32_MAX}, {3e9, INT32_MAX}, {-3e9, INT32_MIN}, {NaN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TruncatedInteger<int32_t>(c.v), c.expected) << c.v;
}

TEST(FloatToInt, EveryTargetWidthKeepsItsOwnRange) {
    EXPECT_EQ(NearestInteger<uint32_t>(-0.4), 0u);
    EXPECT_EQ(NearestInteger<uint32_t>(-5.0), 0u);
    EXPECT_EQ(NearestInteger<uint32_t>(4294967295.0), 4294967295u);
    EXPECT_EQ(NearestInteger<uint32_t>(4294967296.0), 4294967295u);
    EXPECT_EQ(NearestInteger<uint32_t>(NaN), 0u);
    EXPECT_EQ(NearestInteger<uint32_t>(1e30L), 4294967295u);  // extended precision too
    EXPECT_EQ(NearestInteger<int16_t>(40000.0), 32767);
    EXPECT_EQ(NearestInteger<int16_t>(-40000.0), -32768);
    // The tie goes to the even 256, one past the range, so the 255 comes from saturation.
    EXPECT_EQ(NearestInteger<uint8_t>(255.5), 255);
    EXPECT_EQ(NearestInteger<int32_t>(2147483520.0f), 2147483520);  // the largest float below 2^31
    // INT32_MAX has no exact float and converts to 2^31, so a range check written as "greater than
    // the converted limit" would let this value through.
    EXPECT_EQ(NearestInteger<int32_t>(2147483648.0f), INT32_MAX);
    EXPECT_EQ(NearestInteger<int64_t>(9.3e18), INT64_MAX);
}

}  // namespace
}  // namespace zq
