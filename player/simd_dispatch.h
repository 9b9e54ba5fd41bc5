// Which vector instructions the mixer's inner loops use. The level is found
// once per process from what the processor offers (SSE2 is always there on
// x86-64; AVX2 with FMA and BMI where the processor has them; the web build's
// SSE2 level is WebAssembly's 128-bit SIMD) and read by the mixer once per
// voice and run, never per frame. Every level gives the same values bit for
// bit in every mode: the interpolating kernels take their sums in the same
// order whatever their lanes, and fuse no multiply with an add.
#pragma once

#include <cstdint>

namespace zq {

enum class TSimdLevel : uint8_t { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// The best level this processor and this build can run (frame by frame on
// anything but x86-64).
TSimdLevel DetectedSimdLevel();

// The level the mixer uses now: the detected one unless a test or a benchmark
// asked for a lower one.
TSimdLevel ActiveSimdLevel();

// Makes the mixer use `level` (held at the detected level) from the next
// voice on; returns the level now in use. For tests and benchmarks, which
// run each path in turn; it is the one process-wide switch of the player,
// and players should not be mixing on other threads while it changes.
TSimdLevel ForceSimdLevel(TSimdLevel level);

const char* SimdLevelName(TSimdLevel level);

}  // namespace zq
