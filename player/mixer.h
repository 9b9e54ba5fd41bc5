// The software mixer: renders active voices into 16-bit or 8-bit, stereo or
// mono PCM and advances the sequencer between frames. With the design's
// settings (nearest frame, no ramps) it mixes exactly as the plain rule does;
// other settings go through the interpolating, ramping mixer.
//
// The output equals stepping every voice frame by frame, but the work is done
// per voice and per run of frames between two ticks: each sounding voice is
// added over the whole run into an accumulation buffer, and the run is then
// scaled, clipped and converted at once. Idle records cost one test per run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "player/quality_mixer.h"

namespace zq {

struct Player;
struct TPlayState;

inline constexpr uint32_t MixBufferBytes = 16384;

// Output modes of PlayState.OutputMode.
inline constexpr uint8_t OutputMono8 = 1;
inline constexpr uint8_t OutputStereo8 = 2;
inline constexpr uint8_t OutputMono16 = 3;
inline constexpr uint8_t OutputStereo16 = 4;

// Longest run of frames mixed at once; longer stretches between ticks are cut
// into several runs. Runs never change the result, only the scratch size.
inline constexpr uint32_t MixRunFrames = 1024;

// Scratch space of the mixer, owned by the player so that mixing allocates
// nothing. The sums are 64-bit (kept unsigned so that even absurd channel
// states wrap instead of overflowing): 256 voices of 32-bit products do not
// fit in 32 bits.
struct TMixerScratch {
    std::array<uint64_t, MixRunFrames> Left{};
    std::array<uint64_t, MixRunFrames> Right{};
    // Voices with equal left and right volumes (every voice of a song without
    // stereo separation) are summed once here and added to both sides.
    std::array<uint64_t, MixRunFrames> Centre{};
    // What the mixing modes beyond the design remember between runs, about
    // 60 KB: made by the first settings that need it (never inside a mix),
    // so that a player of the design's sound never allocates or touches it.
    std::unique_ptr<TQualityState> Quality;
};

// Bytes per output frame of a mode; anything outside 1..4 mixes as mode 4.
uint32_t BytesPerFrame(uint8_t outputMode);

// Divisor of a buffer's sums: 2^(10 - AmplificationIndex) × ChannelCount.
// A channel count of 0 counts as 1 and an index above 10 as 10, so the
// divisor is never 0 and the shift never negative.
int64_t MixDivisor(uint8_t amplificationIndex, uint8_t channelCount);

// Output channels of a mode (1 or 2), as its float values come.
uint32_t FloatChannels(uint8_t outputMode);

// Fills exactly 16,384 bytes at destination, runs the ticks that fall inside
// the buffer, and raises the "Saturation" event once if anything clipped.
void MixBuffer(Player& p, uint8_t* destination);

// The same for any number of frames (the output mode's bytes each): what a
// host uses to mix exactly up to a tick, so that its changes between ticks
// take effect at the next one. With `floats`, also writes each frame's
// values there (FloatChannels of the mode per frame) before the 16-bit
// truncation and clipping, with the output gain: 1.0 is a full-scale 16-bit
// value and louder mixes go beyond it. The 16-bit output is the same either way.
void MixFrames(Player& p, uint8_t* destination, uint32_t frames, float* floats = nullptr);

// Mixes `frames` frames, fewer than reach the next tick, and throws the sums
// away: for time that passes without being heard (a seek's way to its
// target, the song map) while a voice's filter must still hear every frame
// it filters. Leaves the tick clock to the caller; raises no event.
void MixFramesUnheard(Player& p, uint32_t frames);

}  // namespace zq
