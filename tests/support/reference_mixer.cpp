// The test oracle for the mixer.
#include "tests/support/reference_mixer.h"

#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"

namespace zq::test {

namespace {

// The frame at a biased position, or silence where the voice may not read:
// outside its own store and the 16 guard frames on either side.
int32_t FrameAt(const Player& p, const TChannel& ch) {
    const TSample& sample = p.Song.SampleTable[ch.Sample];
    // A voice still holding a pointer the sample table no longer has gets silence, so replaced
    // sample memory is not read.
    if (ch.SampleData == nullptr || ch.SampleData != sample.SampleData) return 0;
    // Positions have 12 fraction bits and a bias of 256 frames: 0x100000 >> 12 is 256, which is
    // frame 0. The bias lets the guard frames before the start have positions above zero.
    const int64_t index = static_cast<int64_t>(ch.SamplePos >> 12) - 256;
    if (index < -16 || index >= static_cast<int64_t>(sample.Capacity) + 16) return 0;
    return static_cast<int32_t>(ch.SampleData[index]) - 0x8000;
}

void StopVoice(TChannel& ch) {
    ch.Active = 0;
    ch.SamplePos = 0x100000;
    ch.LeftVolume = 0;
    ch.RightVolume = 0;
}

// Moves a voice by one output frame. Mode 0 plays once, 1 loops forward, and 2 and 3 are the
// forward and backward legs of a ping-pong loop; in another mode the position stays put.
void Advance(TChannel& ch) {
    const uint64_t pos = ch.SamplePos;
    if (ch.LoopMode == 0) {
        const uint64_t next = pos + ch.Increment;
        if (next >= ch.LoopEndPos)
            StopVoice(ch);
        else
            ch.SamplePos = static_cast<uint32_t>(next);
    } else if (ch.LoopMode == 1) {
        uint64_t next = pos + ch.Increment;
        if (next >= ch.LoopEndPos) {
            // Without this stop, the remainder below would divide by zero.
            if (ch.LoopLengthPos == 0) {
                StopVoice(ch);
                return;
            }
            // The remainder keeps a step longer than the loop inside it: with end 1000, length 300
            // and next 1350, over is 350 and the position becomes 700 + 50 = 750.
            const uint64_t over = next - ch.LoopEndPos;
            const int64_t wrapped = static_cast<int64_t>(ch.LoopEndPos) - static_cast<int64_t>(ch.LoopLengthPos) +
                                    static_cast<int64_t>(over % ch.LoopLengthPos);
            next = static_cast<uint64_t>(wrapped);
        }
        ch.SamplePos = static_cast<uint32_t>(next);
    } else if (ch.LoopMode == 2) {
        const uint64_t next = pos + ch.Increment;
        // At a turn just the direction changes; the position is held for this frame and moves back
        // on the next.
        if (next >= ch.LoopEndPos)
            ch.LoopMode = 3;
        else
            ch.SamplePos = static_cast<uint32_t>(next);
    } else if (ch.LoopMode == 3) {
        // Signed, so that a step below zero compares as less than the loop start instead of
        // wrapping to a huge position.
        const int64_t next = static_cast<int64_t>(pos) - static_cast<int64_t>(ch.Increment);
        if (next <= static_cast<int64_t>(ch.LoopStartPos))
            ch.LoopMode = 2;
        else
            ch.SamplePos = static_cast<uint32_t>(next);
    }
}

}  // namespace

// The destination must hold MixBufferBytes bytes. Each pass writes one frame of 1, 2 or 4 bytes,
// depending on the output mode.
void ReferenceMixBuffer(Player& p, uint8_t* destination) {
    TPlayState& ps = p.PlayState;
    const int amplification = p.AmplificationIndex > 10 ? 10 : p.AmplificationIndex;
    const int64_t channels = ps.ChannelCount == 0 ? 1 : ps.ChannelCount;
    // Index 10 with 4 channels divides by 4, index 7 by 8 * 4 = 32. A channel count of zero is
    // taken as one to keep the divisor above zero.
    const int64_t divisor = (int64_t{1} << (10 - amplification)) * channels;
    const uint8_t mode = ps.OutputMode;
    int32_t clipCount = 0;
    uint8_t* out = destination;
    uint8_t* const end = destination + MixBufferBytes;

    while (out < end) {
        // Unsigned sums wrap in a defined way on overflow; they are turned back to signed before
        // the division.
        uint64_t leftSum = 0;
        uint64_t rightSum = 0;
        for (TChannel& ch : p.Channels) {
            if (p.Loading || !ch.Active) continue;
            // A silent voice is not summed, but it moves on as if it were.
            const bool silent = ch.FadeVolume <= 0 || (ch.LeftVolume <= 0 && ch.RightVolume <= 0);
            // The step comes before the read, so a voice is first heard one increment past its
            // starting position. A voice that stops here adds nothing, its volumes now being zero.
            Advance(ch);
            if (silent) continue;
            int32_t v = FrameAt(p, ch);
            if (ch.FilterOn) {
                const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(v) * ch.FilterA0) +
                                     static_cast<uint64_t>(static_cast<int64_t>(ch.FilterY1) * ch.FilterB1) +
                                     static_cast<uint64_t>(static_cast<int64_t>(ch.FilterY2) * ch.FilterB2);
                // The coefficients are scaled by 4096. Division rounds toward zero where a shift
                // would round down: -4097 gives -1, not -2.
                v = static_cast<int32_t>(static_cast<int64_t>(sum) / 4096);
                // The older output must be saved before FilterY1 is overwritten.
                ch.FilterY2 = ch.FilterY1;
                ch.FilterY1 = v;
            }
            leftSum += static_cast<uint64_t>(static_cast<int64_t>(ch.LeftVolume) * v);
            rightSum += static_cast<uint64_t>(static_cast<int64_t>(ch.RightVolume) * v);
        }
        int64_t left = static_cast<int64_t>(leftSum) / divisor;
        int64_t right = static_cast<int64_t>(rightSum) / divisor;
        // Left and right are counted separately, so one frame can add two to clipCount.
        if (left < -32768) left = -32768, ++clipCount;
        if (left > 32767) left = 32767, ++clipCount;
        if (right < -32768) right = -32768, ++clipCount;
        if (right > 32767) right = 32767, ++clipCount;

        auto put16 = [&out](int64_t value) {
            const auto bits = static_cast<uint16_t>(static_cast<int16_t>(value));
            *out++ = static_cast<uint8_t>(bits & 0xFF);
            *out++ = static_cast<uint8_t>(bits >> 8);
        };
        if (mode == 1) {
            *out++ = static_cast<uint8_t>((left + right + 65536) >> 9);
        } else if (mode == 2) {
            *out++ = static_cast<uint8_t>((left + 32768) >> 8);
            *out++ = static_cast<uint8_t>((right + 32768) >> 8);
        } else if (mode == 3) {
            put16((left + right) / 2);
        } else {
            put16(left);
            put16(right);
        }

        ++ps.FramesSinceTick;
        // Called after every frame rather than once per buffer, so a tick can fall in mid-buffer
        // and act on the frames after it.
        CheckTick(p);
    }
    // Clipping is reported once per buffer with the total, not once per clipped value.
    if (clipCount > 0) RaiseEvent(p, EventSaturation, clipCount, 0, SaturationText);
}

}  // namespace zq::test
