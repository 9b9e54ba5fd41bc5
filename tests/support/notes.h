// The note numbers the tests write most.
#pragma once

#include <cstdint>

namespace zq::test {

// Middle C: period 1712 (Amiga) or 4608 (linear) with an 8363 Hz sample.
inline constexpr uint16_t C4 = 61;
inline constexpr uint16_t C5 = 73;

}  // namespace zq::test
