// The mixer's inner loops over a block of frames, one set per vector level:
// the resampling kernels that turn a voice's positions into values, and the
// volume products that add values into the run's sums. Every level gives the
// same values bit for bit (the float sums of the sinc kernel are taken in the
// same order in every lane layout), so the level only decides the speed.
#pragma once

#include <cstdint>

#include "player/interpolation.h"
#include "player/simd_dispatch.h"

namespace zq {

// Values of a voice stepping `step` per frame from `pos` (the first value at
// pos + step; a backward voice steps by the two's complement of its
// increment), reading frame (position >> 12) + offset of data. Fills
// out[0..count) and returns the position after the last frame. Every frame a
// kernel's taps reach must be readable, and for the nearest frame the one
// after it too (a vector path reads both at once).
using TBlockKernel = uint32_t (*)(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                                  const TKernelTables& tables, int32_t* out);

// sums[i] += volume × values[i], in 64 bits, wrapping.
using TAccumulate = void (*)(uint64_t* sums, const int32_t* values, int64_t volume, uint32_t count);

// A voice without filter or ramp, its values added straight into one sum
// (second null) or two, each with its volume: the kernel and the products in
// one pass where that is quicker (frame by frame), a block at a time where
// the values come out of vector lanes. Returns the position after the last
// frame and leaves that frame's value in last.
using TMixStraight = uint32_t (*)(const uint16_t* data, int32_t offset, uint32_t pos, uint32_t step, uint32_t count,
                                  const TKernelTables& tables, uint64_t* first, int64_t firstVolume, uint64_t* second,
                                  int64_t secondVolume, int32_t& last);

// The first frames of a run turned into 16-bit stereo output for a divisor
// of 2^shift: sums (left + centre, right + centre; left and right null when
// every voice is centred) shifted toward zero, clipped and stored as
// little-endian frames. Converts whole blocks while their sums fit in 32 bits
// and returns how many frames it did (0 where the level has no such path);
// adds the clipped values to clipCount.
using TConvertShifted = uint32_t (*)(const uint64_t* left, const uint64_t* right, const uint64_t* centre,
                                     uint32_t frames, int shift, uint8_t* out, int32_t& clipCount);

// The same for any other divisor, divided in double precision and truncated
// toward zero as the mixer's own loop does (each lane takes the same IEEE
// operations, so the values are the same).
using TConvertDivided = uint32_t (*)(const uint64_t* left, const uint64_t* right, const uint64_t* centre,
                                     uint32_t frames, double divisor, uint8_t* out, int32_t& clipCount);

struct TMixKernels {
    TBlockKernel Nearest;
    // The nearest frame for callers that keep the seven frames after every
    // position readable too (the design's mixing, inside a sample store with
    // its guards): the vector path then reads a block's frames in one go.
    TBlockKernel NearestInStore;
    TBlockKernel Linear;
    TBlockKernel Cubic;
    TBlockKernel Sinc;
    TAccumulate Accumulate;
    TConvertShifted ConvertShifted;
    TConvertDivided ConvertDivided;
    // The same kernels with their products (NearestInStore's for the design's mixing).
    TMixStraight NearestStraight;
    TMixStraight NearestInStoreStraight;
    TMixStraight LinearStraight;
    TMixStraight CubicStraight;
    TMixStraight SincStraight;

    template <TInterpolation Mode>
    TBlockKernel Kernel() const {
        if constexpr (Mode == TInterpolation::Linear) return Linear;
        if constexpr (Mode == TInterpolation::Cubic) return Cubic;
        if constexpr (Mode == TInterpolation::Sinc) return Sinc;
        return Nearest;
    }
    template <TInterpolation Mode>
    TMixStraight Straight() const {
        if constexpr (Mode == TInterpolation::Linear) return LinearStraight;
        if constexpr (Mode == TInterpolation::Cubic) return CubicStraight;
        if constexpr (Mode == TInterpolation::Sinc) return SincStraight;
        return NearestStraight;
    }
};

// The kernels of a level, and of the level in use (read once per run or voice).
const TMixKernels& MixKernelsFor(TSimdLevel level);
inline const TMixKernels& MixKernels() { return MixKernelsFor(ActiveSimdLevel()); }

// Frames the mixer runs through a kernel at once: its values live on the stack.
inline constexpr uint32_t KernelBlockFrames = 64;

}  // namespace zq
