// The oscillator tables of vibrato and tremolo. Each covers one half-wave of
// 32 steps; the oscillators flip the sign (or shift the ramp) for the second
// half, so a full period is 64 steps.
#pragma once

#include <array>
#include <cstdint>

namespace zq {

inline constexpr int WaveSteps = 32;  // entries of one half-wave
inline constexpr uint8_t WavePositionMask = WaveSteps - 1;

// Waveform selector (VibratoWave, TremoloWave): low two bits the shape, bit 2
// keeps the position when a new oscillation starts.
inline constexpr uint8_t WaveShapeMask = 0x03;
inline constexpr uint8_t WaveNoRestart = 0x04;
inline constexpr uint8_t WaveSine = 0;
inline constexpr uint8_t WaveRamp = 1;
inline constexpr uint8_t WaveSquare = 2;
inline constexpr uint8_t WaveRandom = 3;

// Half a sine period, peak 255.
inline constexpr std::array<uint8_t, WaveSteps> SineTable = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24,
};

// A falling ramp: entry i is 248 - 8 i.
inline constexpr std::array<uint8_t, WaveSteps> RampTable = {
    248, 240, 232, 224, 216, 208, 200, 192, 184, 176, 168, 160, 152, 144, 136, 128,
    120, 112, 104, 96,  88,  80,  72,  64,  56,  48,  40,  32,  24,  16,  8,   0,
};

// The square wave's level before the depth is applied (the same scale as the tables).
inline constexpr int32_t SquareLevel = 256;

// The tables' scale: depth × entry is divided by 32 (shifted right by 5).
inline constexpr int WaveScaleShift = 5;

}  // namespace zq
