// Floating-point results into integers. The player computes pitch, volume,
// filter and tick lengths in floating point once per tick and stores them in
// integer fields; these conversions are defined for every input, so that no
// damaged song can reach an undefined conversion: a value beyond the target
// type gives its nearest end, and NaN gives 0.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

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

// Nearest integer, ties to even (the default rounding mode), saturating.
template <std::integral T, std::floating_point F>
T NearestInteger(F v) {
    return SaturateToInteger<T>(std::nearbyint(v));
}

// Truncation toward zero, saturating.
template <std::integral T, std::floating_point F>
T TruncatedInteger(F v) {
    return SaturateToInteger<T>(std::trunc(v));
}

}  // namespace zq
