// Resampling kernels of the playback settings beyond the design: the value of
// a voice between two sample frames, by nearest frame, linear, 4-point cubic
// (Catmull-Rom) or 8-tap windowed sinc. Every kernel reads the frames around
// the voice's frame through a pointer at that frame (frames biased by 0x8000
// as stored), so the same kernel reads the sample store directly or a small
// window of the frames that really play next at a loop point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "player/settings.h"

namespace zq {

inline constexpr int32_t StoredZero = 0x8000;
inline constexpr uint32_t PositionFractionBits = 12;

// Frames each kernel reads before and after the frame at the position.
struct TTapSpan {
    int32_t Before;
    int32_t After;
};
constexpr TTapSpan TapSpanOf(TInterpolation mode) {
    switch (mode) {
        case TInterpolation::Linear: return {0, 1};
        case TInterpolation::Cubic: return {1, 2};
        case TInterpolation::Sinc: return {3, 4};
        default: return {0, 0};
    }
}
inline constexpr int32_t MaxTapsBefore = 3;
inline constexpr int32_t MaxTapsAfter = 4;
inline constexpr int32_t WindowFrames = MaxTapsBefore + 1 + MaxTapsAfter;

// The sinc table: 8 taps for each of the 4,096 fractions a position can
// have (so no phase is rounded), in 1.14 fixed point, every phase summing to
// exactly 1. Kaiser window with beta 10, cutoff at the source's Nyquist
// frequency: a sine of 16 frames a cycle comes out about 85 dB clean, one
// of 64 frames about 90 dB (bench/sine_snr).
inline constexpr int32_t SincTaps = 8;
inline constexpr uint32_t SincPhases = 1u << PositionFractionBits;
inline constexpr int32_t SincScaleBits = 14;
inline constexpr double SincKaiserBeta = 10.0;
using TSincTable = std::array<std::array<int16_t, SincTaps>, SincPhases>;
const TSincTable& SincTable();

// The cubic's four Catmull-Rom weights for every fraction, 1.14 fixed point,
// summing to exactly 1: a table lookup and four products instead of a
// chain of dependent multiplications per frame.
inline constexpr int32_t CubicTaps = 4;
inline constexpr int32_t CubicScaleBits = 14;
using TCubicTable = std::array<std::array<int16_t, CubicTaps>, SincPhases>;
const TCubicTable& CubicTable();

// The kernels' tables, fetched once by a caller before its loop.
struct TKernelTables {
    const TSincTable& Sinc;
    const TCubicTable& Cubic;
};
inline TKernelTables KernelTables() { return {SincTable(), CubicTable()}; }

template <TInterpolation Mode>
inline int32_t Interpolate(const uint16_t* at, uint32_t fraction, const TKernelTables& tables) {
    if constexpr (Mode == TInterpolation::Linear) {
        const int32_t s0 = at[0] - StoredZero;
        const int32_t s1 = at[1] - StoredZero;
        return s0 + (((s1 - s0) * static_cast<int32_t>(fraction)) >> PositionFractionBits);
    } else if constexpr (Mode == TInterpolation::Cubic) {
        // Catmull-Rom through at[0] and at[1] with the slopes from at[-1] and at[2].
        const auto& c = tables.Cubic[fraction];
        int32_t sum = 0;
        for (int32_t k = 0; k < CubicTaps; ++k) sum += c[static_cast<size_t>(k)] * (at[k - 1] - StoredZero);
        return (sum + (1 << (CubicScaleBits - 1))) >> CubicScaleBits;
    } else if constexpr (Mode == TInterpolation::Sinc) {
        const auto& c = tables.Sinc[fraction];
        int32_t sum = 0;
        for (int32_t k = 0; k < SincTaps; ++k) sum += c[static_cast<size_t>(k)] * (at[k - MaxTapsBefore] - StoredZero);
        return (sum + (1 << (SincScaleBits - 1))) >> SincScaleBits;
    } else {
        static_cast<void>(tables);
        return at[0] - StoredZero;
    }
}

}  // namespace zq
