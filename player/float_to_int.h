// Floating-point results into integers. The player computes pitch, volume,
// filter and tick lengths in floating point once per tick and stores them in
// integer fields; these conversions are defined for every input, so that no
// damaged song can reach an undefined conversion: a value beyond the target
// type gives its nearest end, and NaN gives 0.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <concepts>
#include <limits>
#include <type_traits>

namespace zq {

// An integral-valued floating-point number into T, saturating; NaN gives 0.
template <std::integral T, std::floating_point F>
constexpr T SaturateToInteger(F whole) {
    using Limits = std::numeric_limits<T>;
    // Both ends are exact in any floating type: the lower is 0 or −2^digits,
    // the upper bound 2^digits is the first value past the largest T.
    constexpr F lower = static_cast<F>(Limits::min());
    constexpr F upper = static_cast<F>(Limits::max() / 2 + 1) * F{2};
    if (std::isnan(whole)) return T{0};
    if (whole <= lower) return Limits::min();
    if (whole >= upper) return Limits::max();
    return static_cast<T>(whole);
}

template <std::floating_point F>
constexpr F PowerOfTwo(int exponent) {
    F r = 1;
    for (int i = 0; i < exponent; ++i) r *= 2;
    return r;
}

// std::nearbyint under the default rounding mode (nearest, ties to even),
// without the library call: nearbyintl saves and restores the whole
// floating-point environment, which made it a visible share of a render (the
// pitch of every voice is rounded on every tick). From 2^(digits-1) up every
// value of F is an integer; below it, adding that power of two leaves no
// fraction bits, so the addition itself rounds, and subtracting it again is
// exact. Only where arithmetic is done in the type's own precision: with
// excess precision (x87 doubles) the library call stays.
template <std::floating_point F>
F RoundHalfEven(F v) {
    if constexpr (FLT_EVAL_METHOD == 0 || std::is_same_v<F, long double>) {
        constexpr F Shifter = PowerOfTwo<F>(std::numeric_limits<F>::digits - 1);
        if (!(std::fabs(v) < Shifter)) return v;  // already whole, infinite or NaN
        return v >= 0 ? (v + Shifter) - Shifter : (v - Shifter) + Shifter;
    } else {
        return std::nearbyint(v);
    }
}

// The same for a float well inside ±2^22, where the hot loops need neither
// the range check nor the sign: after adding 1.5 × 2^23 a float keeps no
// fraction bits whatever the sign of x, so the addition itself rounds.
inline int32_t NearestSmall(float x) {
    constexpr float Shifter = 1.5f * PowerOfTwo<float>(std::numeric_limits<float>::digits - 1);
    return static_cast<int32_t>((x + Shifter) - Shifter);
}

// Nearest integer, ties to even (the default rounding mode), saturating.
template <std::integral T, std::floating_point F>
T NearestInteger(F v) {
    return SaturateToInteger<T>(RoundHalfEven(v));
}

// Truncation toward zero, saturating.
template <std::integral T, std::floating_point F>
T TruncatedInteger(F v) {
    return SaturateToInteger<T>(std::trunc(v));
}

}  // namespace zq
