// Voice positions: a silent run advanced at once lands exactly where
// stepping it frame by frame would, loop events included.
#include "player/voice_stepping.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "player/channels/channel.h"

namespace zq {
namespace {

// start and end are whole frames, while pos and inc are already in fixed point, 4096 to a frame.
// The loop length is derived here and must agree with the two ends unless a test overrides it.
TChannel VoiceWith(uint8_t mode, uint32_t start, uint32_t end, uint32_t pos, uint32_t inc) {
    TChannel c;
    c.Active = 1;
    c.LoopMode = mode;
    c.LoopStartPos = FramePos(start);
    c.LoopEndPos = FramePos(end);
    c.LoopLengthPos = c.LoopEndPos - c.LoopStartPos;
    c.SamplePos = pos;
    c.Increment = inc;
    return c;
}

// Takes the voice by value, so both ways start from the same state. The reference loop stops once
// the voice goes inactive, but AdvanceSilent gets the full count and has to stop at the same place
// itself. LoopMode is compared too, because a ping-pong voice can change direction on the way.
void ExpectSameAsStepping(TChannel voice, uint32_t frames, const std::string& what) {
    TChannel stepped = voice;
    for (uint32_t i = 0; i < frames && stepped.Active; ++i) StepPosition(stepped);
    AdvanceSilent(voice, frames);
    EXPECT_EQ(voice.SamplePos, stepped.SamplePos) << what;
    EXPECT_EQ(voice.LoopMode, stepped.LoopMode) << what;
    EXPECT_EQ(voice.Active, stepped.Active) << what;
}

TEST(VoiceStepping, SilentRunsLandWhereFrameByFrameSteppingDoes) {
    struct Case {
        const char* name;
        TChannel voice;
        uint32_t frames;
    };
    // The cases sit on the edges of the arithmetic. At step 4096 an unlooped voice of 100 frames
    // reaches its end exactly on step 100, and 0xFFFFF000 + 0x00300000 wraps in 32 bits to
    // 0x002FF000.
    const Case cases[] = {
        {"unlooped, stays inside", VoiceWith(LoopModeNone, 0, 5000, FramePos(0), 4096), 4096},
        {"unlooped, ends", VoiceWith(LoopModeNone, 0, 100, FramePos(0), 4096 + 5), 1024},
        {"unlooped, ends on the last frame", VoiceWith(LoopModeNone, 0, 100, FramePos(0), 4096), 100},
        {"forward from before the loop", VoiceWith(LoopModeForward, 100, 200, FramePos(3) + 77, 3 * 4096 + 9), 1000},
        {"forward, huge step", VoiceWith(LoopModeForward, 100, 103, FramePos(100), 0x7FFFF000u), 1024},
        {"forward, one-frame loop", VoiceWith(LoopModeForward, 10, 11, FramePos(10), 4096 / 3), 1024},
        {"ping-pong", VoiceWith(LoopModePingPongForward, 10, 20, FramePos(16), 4096), 1024},
        {"ping-pong, fine step", VoiceWith(LoopModePingPongForward, 10, 300, FramePos(0) + 5, 1234), 1024},
        {"ping-pong backward", VoiceWith(LoopModePingPongBackward, 10, 20, FramePos(12) + 99, 5000), 999},
        {"ping-pong of two frames, big steps", VoiceWith(LoopModePingPongForward, 4, 6, FramePos(4), 3 * 4096), 1024},
        {"ping-pong, step wider than the loop", VoiceWith(LoopModePingPongForward, 4, 7, FramePos(5), 0x10000000u), 1023},
        {"ping-pong, step 0xFFFFFFFF", VoiceWith(LoopModePingPongForward, 4, 6, FramePos(4), 0xFFFFFFFFu), 1024},
        {"ping-pong backward with start 0", VoiceWith(LoopModePingPongBackward, 0, 9, FramePos(3), 0x00100000u), 1024},
        {"position near 2^32", VoiceWith(LoopModeForward, 2, 9, 0xFFFFF000u, 0x00300000u), 1024},
        {"no step", VoiceWith(LoopModePingPongForward, 4, 60, FramePos(5), 0), 1024},
        {"unknown mode", VoiceWith(9, 4, 60, FramePos(5), 4096), 1024},
    };
    for (const Case& c : cases) ExpectSameAsStepping(c.voice, c.frames, c.name);

    // With start equal to end the loop length is 0, which must not be used as a divisor.
    TChannel empty = VoiceWith(LoopModeForward, 5, 5, FramePos(5), 4096);
    ExpectSameAsStepping(empty, 10, "forward loop of length 0");
    TChannel inverted = VoiceWith(LoopModeForward, 0, 8, FramePos(1), 0x5000);
    // Replaces the derived length of 8 frames with one far beyond the loop end; subtracting it in
    // 32 bits adds 256 instead of moving back.
    inverted.LoopLengthPos = 0xFFFFFF00u;
    ExpectSameAsStepping(inverted, 300, "forward loop longer than its end");
}

TEST(VoiceStepping, RandomVoicesAgreeWithSteppingFrameByFrame) {
    // The fixed seed makes a failing round come back when the same build runs again.
    std::mt19937 engine(77);
    // The engine gives 32-bit values in a wider type.
    const auto rng = [&engine] { return static_cast<uint32_t>(engine()); };
    const uint32_t steps[] = {1, 4095, 4096, 4097, 3 * 4096 + 123, 100000, 0x01000000u, 0x7FFFFFFFu};
    for (int round = 0; round < 3000; ++round) {
        const uint32_t length = 1 + rng() % 400;
        const uint32_t start = rng() % length;
        // Keeps start < end <= length, so no loop is empty and the divisor is at least 1: length
        // 10 with start 9 can only give end 10.
        const uint32_t end = start + 1 + rng() % (length - start);
        const auto mode = static_cast<uint8_t>(rng() % 4);
        // The position may lie before the loop or past its end, with any fraction of a frame.
        const uint32_t pos = FramePos(rng() % (length + 1)) + rng() % 4096;
        const uint32_t inc = steps[rng() % std::size(steps)] + rng() % 64;
        ExpectSameAsStepping(VoiceWith(mode, start, end, pos, inc), rng() % 1025, "round " + std::to_string(round));
        // One bad round is enough; its number is in the message, and later rounds would only
        // repeat the noise.
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace zq
