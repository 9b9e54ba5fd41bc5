// The processor's vector level, found once, and the tests' override of it.
#include "player/simd_dispatch.h"

#include <algorithm>
#include <atomic>

namespace zq {

namespace {

TSimdLevel Detect() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    // The AVX2 kernels are built for BMI1 and BMI2 as well, which every
    // processor with AVX2 has; asked all the same.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        return TSimdLevel::Avx2;
    return TSimdLevel::Sse2;
#elif defined(__wasm_simd128__) && defined(__SSE2__)
    // A WebAssembly module built for SIMD128 only loads where it runs.
    return TSimdLevel::Sse2;
#else
    return TSimdLevel::Scalar;
#endif
}

// Relaxed is enough: the level only picks among paths that all mix correctly.
std::atomic<TSimdLevel>& Active() {
    static std::atomic<TSimdLevel> level{DetectedSimdLevel()};
    return level;
}

}  // namespace

TSimdLevel DetectedSimdLevel() {
    static const TSimdLevel level = Detect();
    return level;
}

TSimdLevel ActiveSimdLevel() { return Active().load(std::memory_order_relaxed); }

TSimdLevel ForceSimdLevel(TSimdLevel level) {
    const TSimdLevel used = std::min(level, DetectedSimdLevel());
    Active().store(used, std::memory_order_relaxed);
    return used;
}

const char* SimdLevelName(TSimdLevel level) {
    switch (level) {
        case TSimdLevel::Avx2: return "avx2+fma";
#if defined(__wasm_simd128__)
        case TSimdLevel::Sse2: return "simd128";
#else
        case TSimdLevel::Sse2: return "sse2";
#endif
        default: return "scalar";
    }
}

}  // namespace zq
