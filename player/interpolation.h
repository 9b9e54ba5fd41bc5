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

#include "player/float_to_int.h"
#include "player/settings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// have (so no phase is rounded), Kaiser window with beta 10, cutoff at the
// source's Nyquist frequency. The weights are single-precision floats
// normalised to unit gain and summed in single precision: 14-bit integer
// weights left an error of about a sixth of an output step at every frame
// (a 16-frame sine came out only 86 dB clean), while a float sum of eight
// 16-bit frames is exact to far below one step.
inline constexpr int32_t SincTaps = 8;
inline constexpr uint32_t SincPhases = 1u << PositionFractionBits;
inline constexpr double SincKaiserBeta = 10.0;
using TSincTable = std::array<std::array<float, SincTaps>, SincPhases>;
// The table as constant data (sinc_table.cpp, written from MakeSincTable).
const TSincTable& SincTable();
// The formula the stored table comes from: for its generator and its test.
TSincTable MakeSincTable();

// The cubic's four Catmull-Rom weights for every fraction, 1.14 fixed point,
// summing to exactly 1: a table lookup and four products instead of a
// chain of dependent multiplications per frame.
inline constexpr int32_t CubicTaps = 4;
inline constexpr int32_t CubicScaleBits = 14;
using TCubicTable = std::array<std::array<int16_t, CubicTaps>, SincPhases>;
const TCubicTable& CubicTable();

// The kernels' tables, fetched once by a caller before its loop. Only the
// table of the mode at hand is fetched: the sinc table costs a few
// milliseconds to compute and 128 KB to hold, which a cubic render of a
// whole song should not pay for.
struct TKernelTables {
    const TSincTable* Sinc = nullptr;
    const TCubicTable* Cubic = nullptr;
};
template <TInterpolation Mode>
TKernelTables KernelTables() {
    if constexpr (Mode == TInterpolation::Sinc) return {&SincTable(), nullptr};
    if constexpr (Mode == TInterpolation::Cubic) return {nullptr, &CubicTable()};
    return {};
}

// Reads the table a mode's kernel uses, a value per cache line: after a load
// (which walks the whole song) the first frames mixed then find the weights
// in the cache as every later frame does, instead of fetching one row per
// frame from memory. Nothing for the modes without a table.
void WarmKernelTables(TInterpolation mode);

// The sum of the four cubic products, weights times frames. Every product
// and partial sum fits in 32 bits (the weights' magnitudes add up to at most
// 1.25 × 2^14), so the products can be taken in 16-bit lanes: with SSE2
// one multiply-add does all four, on the frames made signed by flipping
// their top bit; elsewhere the plain sum does the same.
inline int32_t CubicSum(const uint16_t* first, const std::array<int16_t, CubicTaps>& weights) {
#if defined(__SSE2__)
    const __m128i frames = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                         _mm_set1_epi16(static_cast<int16_t>(-StoredZero)));
    const __m128i pairs = _mm_madd_epi16(frames, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights.data())));
    return _mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 1, 1, 1))));
#else
    return weights[0] * (first[0] - StoredZero) + weights[1] * (first[1] - StoredZero) +
           weights[2] * (first[2] - StoredZero) + weights[3] * (first[3] - StoredZero);
#endif
}

template <TInterpolation Mode>
inline int32_t Interpolate(const uint16_t* at, uint32_t fraction, const TKernelTables& tables) {
    if constexpr (Mode == TInterpolation::Linear) {
        const int32_t s0 = at[0] - StoredZero;
        const int32_t s1 = at[1] - StoredZero;
        return s0 + (((s1 - s0) * static_cast<int32_t>(fraction)) >> PositionFractionBits);
    } else if constexpr (Mode == TInterpolation::Cubic) {
        // Catmull-Rom through at[0] and at[1] with the slopes from at[-1] and
        // at[2], written out: as a loop the compiler kept the four taps a
        // loop, which made cubic slower than the eight-tap sinc.
        const auto& c = (*tables.Cubic)[fraction];
        return (CubicSum(at - 1, c) + (1 << (CubicScaleBits - 1))) >> CubicScaleBits;
    } else if constexpr (Mode == TInterpolation::Sinc) {
        const auto& c = (*tables.Sinc)[fraction];
        const uint16_t* first = at - MaxTapsBefore;
        // Products, then a fixed tree of sums: written so, the compiler does
        // both four lanes at a time (a running sum would have to stay in order).
        std::array<float, SincTaps> product;
        for (size_t k = 0; k < SincTaps; ++k) product[k] = c[k] * static_cast<float>(first[k] - StoredZero);
        constexpr size_t Half = SincTaps / 2;
        std::array<float, Half> pair;
        for (size_t k = 0; k < Half; ++k) pair[k] = product[k] + product[k + Half];
        return NearestSmall((pair[0] + pair[2]) + (pair[1] + pair[3]));
    } else {
        static_cast<void>(tables);
        return at[0] - StoredZero;
    }
}

}  // namespace zq
