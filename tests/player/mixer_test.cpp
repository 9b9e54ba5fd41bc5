// The mixer: the output of hand-made voices, loop ends, wraps and turns, the
// four output modes, clipping, tick placement, hostile channel states, and the
// fast mixer against the frame-by-frame oracle on hand-made and real songs.
#include "player/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/audio_output.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/simd_dispatch.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/module_bytes.h"
#include "tests/support/reference_mixer.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

using Buffer = std::vector<uint8_t>;

// Holds the arguments of one OnPlayerEvent call in the order they came, so that a test can check
// after a buffer how many events were raised and what each one carried.
struct TEvent {
    int32_t Type;
    int32_t Code;
    bool FlagA;
    bool FlagB;
    std::string Text;
};

// Stored frames are unsigned with the zero line at 0x8000, so the signed value is shifted up by
// that much: -32768 becomes 0, 0 becomes 0x8000 and 32767 becomes 0xFFFF. Values outside the
// signed 16-bit range wrap around in the cast.
constexpr uint16_t FrameOf(int32_t signedValue) { return static_cast<uint16_t>(signedValue + 0x8000); }

// Sample frame k of the test samples: distinct small values, so each output
// tells which frame was read.
constexpr int32_t RampValue(int k) { return (k + 1) * 7; }

// A player whose ticks stay out of the way unless a test schedules them: the
// mixer is looked at on its own.
struct TMixRig {
    // The order of these members matters, because members are built in the order they are
    // declared: the player is constructed with random, and p is bound to the object that player
    // owns.
    TRandom random;
    std::unique_ptr<Player> player = std::make_unique<Player>(random);
    Player& p = *player;
    std::vector<TEvent> events;

    // One channel at amplification 0 gives a divisor of 1024, so a voice with volume 1024 comes
    // out with its frame values unchanged. The expected values in most tests lean on this.
    explicit TMixRig(uint8_t mode = OutputStereo16) {
        p.PlayState.ChannelCount = 1;
        p.AmplificationIndex = 0;
        p.PlayState.OutputMode = mode;
        // The tick length in frames is the boundary minus what is consumed, divided by 256. This
        // value gives 16,776,960 frames, against 4096 in a 16-bit stereo buffer.
        p.PlayState.TickBoundary = 0xFFFF0000u;  // no tick for far more than a buffer
        p.PlayState.TickConsumed = 0;
        p.PlayState.FramesSinceTick = 0;
        // The callback keeps a pointer to this rig, so a rig has to stay where it was built for as
        // long as its player may raise events.
        p.OnPlayerEvent = [this](int32_t type, int32_t code, bool a, bool b, const std::string& text) {
            events.push_back({type, code, a, b, text});
        };
    }

    // Sample `index` holding the given frames (plus the guard frame loaders add).
    void SetSample(int index, const std::vector<uint16_t>& frames) {
        // One frame more than the sample's length is reserved, while Length below counts just the
        // real frames. The extra frame is not written here; it lies at the index where an unlooped
        // voice ends.
        ReserveSampleData(p.Song, static_cast<uint16_t>(index), static_cast<int32_t>(frames.size() + 1));
        TSample& s = p.Song.SampleTable[static_cast<size_t>(index)];
        std::copy(frames.begin(), frames.end(), s.SampleData);
        s.Length = static_cast<uint32_t>(frames.size());
    }
    // Ramp values fit a signed 16-bit frame up to index 4680, where 4681 × 7 is exactly 32767.
    // Longer ramps wrap from there on, so a test may compare against RampValue only for frames at
    // or below that index.
    void SetRamp(int index, int length) {
        std::vector<uint16_t> frames;
        for (int k = 0; k < length; ++k) frames.push_back(FrameOf(RampValue(k)));
        SetSample(index, frames);
    }

    // An unlooped voice at full volume on channel `ch`, `step` frames per frame.
    TChannel& Voice(int ch, int sample, uint32_t startPos, uint32_t increment) {
        // The returned reference points into the player's own channel table, so a test can change
        // the voice after this call and read back the state the mixer left in it. The filter
        // fields are not touched here.
        TChannel& c = p.Channels[static_cast<size_t>(ch)];
        const TSample& s = p.Song.SampleTable[static_cast<size_t>(sample)];
        c.Active = 1;
        c.Sample = static_cast<uint8_t>(sample);
        // The pointer is copied from the sample table at this moment, so the sample has to be set
        // before the voice. When a sample is set again later, the voice must be given the new
        // pointer by hand.
        c.SampleData = s.SampleData;
        c.FadeVolume = FullFade;
        c.LeftVolume = 1024;
        c.RightVolume = 1024;
        c.LoopMode = LoopModeNone;
        // Positions and steps carry 12 fraction bits: a step of 4096 is one whole frame per output
        // frame, 2048 is half a frame, and 0x800 added to FramePos(194) means frame 194.5.
        c.SamplePos = startPos;
        c.Increment = increment;
        c.LoopStartPos = FramePos(0);
        // The end counts for unlooped voices too, since it is where they stop. It lies one past
        // the last real frame.
        c.LoopEndPos = FramePos(s.Length);
        c.LoopLengthPos = c.LoopEndPos - c.LoopStartPos;
        return c;
    }

    // Sets the length together with both ends, because the mixer is given it as a field of its
    // own. Tests that need the three to disagree write the fields directly.
    static void SetLoop(TChannel& c, uint8_t mode, uint32_t start, uint32_t end) {
        c.LoopMode = mode;
        c.LoopStartPos = FramePos(start);
        c.LoopEndPos = FramePos(end);
        c.LoopLengthPos = c.LoopEndPos - c.LoopStartPos;
    }

    Buffer Mix() {
        // The buffer starts out as 0xAA, which is neither the 16-bit silence byte 0 nor the 8-bit
        // one 128, so bytes the mixer failed to write would show up in the silence tests.
        Buffer b(MixBufferBytes, 0xAA);
        MixBuffer(p, b.data());
        return b;
    }
    Buffer MixReference() {
        Buffer b(MixBufferBytes, 0xAA);
        test::ReferenceMixBuffer(p, b.data());
        return b;
    }
};

// Joins the bytes low byte first. The sum is an int, and passing it through uint16_t before
// int16_t turns the top bit into the sign: 0x18 and 0xFC give 0xFC18, which is -1000.
std::vector<int16_t> Samples16(const Buffer& b) {
    std::vector<int16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    return out;
}

// Left channel of a 16-bit stereo buffer.
std::vector<int16_t> Left16(const Buffer& b) {
    const auto all = Samples16(b);
    std::vector<int16_t> left;
    for (size_t i = 0; i < all.size(); i += 2) left.push_back(all[i]);
    return left;
}

// ---------------------------------------------------------------- basics

TEST(MixerTest, BufferWithoutVoicesIsSilenceInEveryMode) {
    struct Case {
        uint8_t mode;
        uint8_t byte;
    };
    // Eight-bit output is unsigned with its middle at 128, while 16-bit output is signed with its
    // middle at 0, so silence is a different byte in the two widths.
    for (const Case c : {Case{OutputMono8, 128}, Case{OutputStereo8, 128}, Case{OutputMono16, 0}, Case{OutputStereo16, 0}}) {
        TMixRig rig(c.mode);
        const Buffer b = rig.Mix();
        EXPECT_EQ(std::count(b.begin(), b.end(), c.byte), static_cast<long>(MixBufferBytes)) << "mode " << int(c.mode);
        EXPECT_TRUE(rig.events.empty());
    }
}

// The mixer moves a voice by its step before it reads, so output frame 0 carries sample frame 1.
// The last of the 4096 output frames reads sample frame 4096, which the ramp of 5000 frames still
// covers.
TEST(MixerTest, FullVolumeVoiceOnOneChannelPlaysItsFramesUnchangedStartingOneStepIn) {
    TMixRig rig;
    rig.SetRamp(1, 5000);
    rig.Voice(0, 1, FramePos(0), 4096);
    const auto s = Samples16(rig.Mix());
    for (int f = 0; f < 4096; ++f) {
        ASSERT_EQ(s[static_cast<size_t>(2 * f)], RampValue(f + 1)) << "frame " << f;
        ASSERT_EQ(s[static_cast<size_t>(2 * f + 1)], RampValue(f + 1)) << "frame " << f;
    }
}

TEST(MixerTest, DivisorFollowsAmplificationAndChannelCount) {
    struct Case {
        uint8_t index;
        uint8_t channels;
        int64_t divisor;
    };
    // The cases fit a value of 1024 halved once per amplification step and multiplied by the
    // channel count: 1024 / 16 = 64 at index 4, and 256 × 12 = 3072 at index 2. An index as high
    // as 200 bottoms out at 1 per channel, giving 3 for three channels, so the divisor does not
    // reach zero.
    for (const Case c : {Case{0, 1, 1024}, Case{4, 1, 64}, Case{2, 12, 3072}, Case{0, 0, 1024}, Case{200, 3, 3}})
        EXPECT_EQ(MixDivisor(c.index, c.channels), c.divisor) << int(c.index) << "/" << int(c.channels);

    // 12 channels at index 2: a frame of 30,000 at volume 512 gives 30000 × 512 / 3072.
    TMixRig rig;
    rig.p.PlayState.ChannelCount = 12;
    rig.p.AmplificationIndex = 2;
    rig.SetSample(1, std::vector<uint16_t>(5000, FrameOf(30000)));
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096);
    v.LeftVolume = 512;
    // A negative volume turns the wave upside down. The left side comes out as 5000 and the right
    // as -5000.
    v.RightVolume = -512;
    const auto s = Samples16(rig.Mix());
    EXPECT_EQ(s[0], 30000 * 512 / 3072);
    EXPECT_EQ(s[1], -(30000 * 512 / 3072));  // truncated toward zero, not down
}

// A count of zero must not become a divisor of zero. Treated as one channel, the divisor is 1024
// and the first output is frame 1 of the ramp, value 14.
TEST(MixerTest, ChannelCountZeroMixesAsOneChannel) {
    TMixRig rig;
    rig.p.PlayState.ChannelCount = 0;
    rig.SetRamp(1, 5000);
    rig.Voice(0, 1, FramePos(0), 4096);
    EXPECT_EQ(Samples16(rig.Mix())[0], RampValue(1));
}

TEST(MixerTest, OutputModesConvertTheSameFrames) {
    // Left 1000, right -3000 (the voice is panned by its volumes).
    struct Case {
        uint8_t mode;
        std::vector<uint8_t> firstFrameBytes;
    };
    // Gives the two bytes of a 16-bit sample in output order, low byte first. The cast to unsigned
    // comes before the shift, so negative values split into plain bytes.
    const auto word = [](int16_t v) {
        const auto u = static_cast<uint16_t>(v);
        return std::vector<uint8_t>{static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)};
    };
    std::vector<uint8_t> stereo16 = word(1000);
    const auto right16 = word(-3000);
    stereo16.insert(stereo16.end(), right16.begin(), right16.end());
    // With left 1000 and right -3000, 8-bit mono is 63536 >> 9 = 124: the sum of both sides is
    // lifted by 65536, and the shift halves it and drops the low byte in one go. In 8-bit stereo,
    // 33768 >> 8 = 131 and 29768 >> 8 = 116. In 16-bit mono, -2000 / 2 = -1000.
    const Case cases[] = {
        {OutputMono8, {static_cast<uint8_t>((1000 - 3000 + 65536) >> 9)}},
        {OutputStereo8, {static_cast<uint8_t>((1000 + 32768) >> 8), static_cast<uint8_t>((-3000 + 32768) >> 8)}},
        {OutputMono16, word(-1000)},
        {OutputStereo16, stereo16},
    };
    for (const Case& c : cases) {
        TMixRig rig(c.mode);
        // Eight-bit mono spends one byte per frame, so a buffer of 16,384 bytes moves the voice on
        // by 16,384 frames. The sample is longer than that, which keeps the voice from ending
        // before its position is checked.
        rig.SetSample(1, std::vector<uint16_t>(20000, FrameOf(1000)));
        TChannel& v = rig.Voice(0, 1, FramePos(0), 4096);
        v.RightVolume = -3072;
        const Buffer b = rig.Mix();
        const size_t n = c.firstFrameBytes.size();
        for (size_t frame = 0; frame < MixBufferBytes / n; frame += 997)
            ASSERT_TRUE(std::equal(c.firstFrameBytes.begin(), c.firstFrameBytes.end(), b.begin() + static_cast<std::ptrdiff_t>(frame * n)))
                << "mode " << int(c.mode) << " frame " << frame;
        // The voice moved one frame per output frame of the mode.
        EXPECT_EQ(v.SamplePos, FramePos(static_cast<uint32_t>(MixBufferBytes / n))) << "mode " << int(c.mode);
    }
}

// With the right side muted the sum is -3, and division gives -1 where an arithmetic right shift
// would give -2. The first check, -6 / 2, is exact and comes out the same either way.
TEST(MixerTest, MonoSixteenBitHalvesTowardZero) {
    TMixRig rig(OutputMono16);
    rig.SetSample(1, std::vector<uint16_t>(9000, FrameOf(-3)));
    rig.Voice(0, 1, FramePos(0), 4096);
    EXPECT_EQ(Samples16(rig.Mix())[0], -3);  // (-3 + -3) / 2
    rig.p.Channels[0].RightVolume = 0;
    rig.p.Channels[0].SamplePos = FramePos(0);
    EXPECT_EQ(Samples16(rig.Mix())[0], -1);  // -3 / 2 truncates to -1
}

TEST(MixerTest, FloatsAreTheMixBeforeTruncationAndClipping) {
    // Sample value 1000; the volumes scale it by volume / 1024 (one channel,
    // amplification 0), the gain on top. 1.0 is 32,768.
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t leftVolume;
        int32_t rightVolume;
        double gain;
        std::vector<double> first;  // the first frame's floats × 32,768
    };
    // A volume of 1023 gives 1000 × 1023 / 1024 = 999.0234375, a fraction that integer output
    // drops, and 40960 gives 40000, beyond what 16 bits can hold. The last case has equal volumes
    // on both sides and still keeps its fraction.
    const Case cases[] = {
        {"fraction kept", OutputStereo16, 1023, -3072, 1.0, {999.0234375, -3000.0}},
        {"beyond the clip", OutputStereo16, 40960, -40960, 1.0, {40000.0, -40000.0}},
        {"gain", OutputStereo16, 1024, 3072, 0.5, {500.0, 1500.0}},
        {"mono is the mean", OutputMono16, 1023, -3072, 1.0, {(999.0234375 - 3000.0) / 2}},
        {"centre voice", OutputStereo16, 1025, 1025, 1.0, {1000.9765625, 1000.9765625}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer withFloats(MixBufferBytes, 0xAA);
        Buffer without(MixBufferBytes, 0xAA);
        const uint32_t frames = 3000;
        // Room for two floats per frame plus one more, all preset to -99. In mono only one float
        // per frame is written, so the first untouched slot is found at frames × width and not at
        // the end of the vector.
        std::vector<float> floats(2 * frames + 1, -99.0f);
        // Both passes build a new rig, so the second run starts from the same position and state
        // as the first. The gain is set in both, which leaves the float pointer as the one
        // difference between the two calls.
        for (bool wantFloats : {true, false}) {
            TMixRig rig(c.mode);
            rig.p.OutputGain = c.gain;
            rig.SetSample(1, std::vector<uint16_t>(20000, FrameOf(1000)));
            TChannel& v = rig.Voice(0, 1, FramePos(0), 4096);
            v.LeftVolume = c.leftVolume;
            v.RightVolume = c.rightVolume;
            MixFrames(rig.p, (wantFloats ? withFloats : without).data(), frames, wantFloats ? floats.data() : nullptr);
        }
        // The 16-bit output does not change when floats are asked for.
        EXPECT_TRUE(withFloats == without);
        const size_t width = c.first.size();
        // Exact comparison works because the expected values are whole multiples of 1/2048 and
        // small enough for the 24-bit mantissa of a float; dividing by 32,768 only changes the
        // exponent.
        for (size_t f = 0; f < frames; f += 499)
            for (size_t k = 0; k < width; ++k)
                EXPECT_EQ(floats[f * width + k], static_cast<float>(c.first[k] / 32768.0)) << "frame " << f;
        // Exactly the frames asked for, the mode's channels each.
        EXPECT_EQ(floats[frames * width], -99.0f);
    }
}

// ---------------------------------------------------------------- loops

TEST(MixerTest, UnloopedVoiceEndsOnTheFrameThatReachesTheEndAndContributesNothingToIt) {
    // The ramp has frames 0 to 9. Output frames 0 to 8 read sample frames 1 to 9, and output frame
    // 9 would land on position 10, the end. There the voice is switched off, its volumes are
    // cleared and its position goes back to SampleStartPos.
    TMixRig rig;
    rig.SetRamp(1, 10);
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096);
    const auto left = Left16(rig.Mix());
    for (int f = 0; f < 9; ++f) EXPECT_EQ(left[static_cast<size_t>(f)], RampValue(f + 1)) << f;
    for (size_t f = 9; f < left.size(); ++f) ASSERT_EQ(left[f], 0) << f;
    EXPECT_EQ(v.Active, 0);
    EXPECT_EQ(v.SamplePos, SampleStartPos);
    EXPECT_EQ(v.LeftVolume, 0);
    EXPECT_EQ(v.RightVolume, 0);
}

// The loop is 100 frames long, so passing its end takes 100 off the position and leaves the
// fraction alone. After 4096 steps the whole part is 100 + 12382 % 100 = 182, and the voice rests
// at 182.5.
TEST(MixerTest, ForwardLoopWrapsBackByTheLoopLengthKeepingTheFraction) {
    TMixRig rig;
    rig.SetRamp(1, 300);
    TChannel& v = rig.Voice(0, 1, FramePos(194) + 0x800, 3 * 4096);
    TMixRig::SetLoop(v, LoopModeForward, 100, 200);
    const auto left = Left16(rig.Mix());
    // 197.5, then 200.5 wraps to 100.5, then 103.5, ...
    EXPECT_EQ(left[0], RampValue(197));
    EXPECT_EQ(left[1], RampValue(100));
    EXPECT_EQ(left[2], RampValue(103));
    for (size_t f = 0; f < left.size(); ++f) {
        ASSERT_GE(left[f], RampValue(100)) << f;
        ASSERT_LT(left[f], RampValue(200)) << f;
    }
    // 4096 steps of 3 frames from 194.5, folded into [100, 200).
    EXPECT_EQ(v.SamplePos, FramePos(100 + (194 + 3 * 4096 - 100) % 100) + 0x800);
}

// The step is 524,287 frames and the loop has 3. The remainder of one step is 1 and of two steps
// 2, so the first outputs are frames 101 and 102. Taking off one loop length at a time would need
// about 174,762 rounds per output frame.
TEST(MixerTest, ForwardLoopWithAHugeStepWrapsInOneGo) {
    TMixRig rig;
    rig.SetRamp(1, 300);
    TChannel& v = rig.Voice(0, 1, FramePos(100), 0x7FFFF000u);  // half a million frames per frame
    TMixRig::SetLoop(v, LoopModeForward, 100, 103);
    const auto left = Left16(rig.Mix());
    const uint32_t step = 0x7FFFFu;  // whole frames per step
    EXPECT_EQ(left[0], RampValue(static_cast<int>(100 + step % 3)));
    EXPECT_EQ(left[1], RampValue(static_cast<int>(100 + (2 * step) % 3)));
}

TEST(MixerTest, PingPongTurnsAtBothEndsWithoutReadingPastThem) {
    TMixRig rig;
    std::vector<uint16_t> frames;
    for (int k = 0; k < 40; ++k) frames.push_back(FrameOf(k >= 10 && k < 20 ? RampValue(k) : 30000));
    rig.SetSample(1, frames);  // only the loop 10..19 holds ramp values
    TChannel& v = rig.Voice(0, 1, FramePos(16), 4096);
    TMixRig::SetLoop(v, LoopModePingPongForward, 10, 20);
    const auto left = Left16(rig.Mix());
    // Going up, position 20 is the end, so the voice turns and reads 19 a second time. Going down,
    // reaching the start at 10 turns it to 11 again, so frame 10 does not appear in this sequence.
    const int expected[] = {17, 18, 19, 19, 18, 17, 16, 15, 14, 13, 12, 11, 11, 12, 13};
    for (size_t f = 0; f < std::size(expected); ++f) EXPECT_EQ(left[f], RampValue(expected[f])) << f;
    for (size_t f = 0; f < left.size(); ++f) ASSERT_NE(left[f], 30000) << f;
}

TEST(MixerTest, PingPongOfTwoFramesWithBigStepsStaysInside) {
    TMixRig rig;
    std::vector<uint16_t> frames(10, FrameOf(30000));
    frames[4] = FrameOf(RampValue(4));
    frames[5] = FrameOf(RampValue(5));
    rig.SetSample(1, frames);
    // The later steps are longer than the whole loop of two frames, so a single reflection at one
    // end could land beyond the other. Voice and SetLoop run again for each step and put back the
    // position and direction that the previous buffer changed.
    for (const uint32_t step : {4096u, 3u * 4096u, 0x10000000u, 0xFFFFFFFFu}) {
        TChannel& v = rig.Voice(0, 1, FramePos(4), step);
        TMixRig::SetLoop(v, LoopModePingPongForward, 4, 6);
        const auto left = Left16(rig.Mix());
        for (size_t f = 0; f < left.size(); ++f) ASSERT_TRUE(left[f] == RampValue(4) || left[f] == RampValue(5)) << step << " " << f;
    }
}

// ---------------------------------------------------------------- clipping, Loading

TEST(MixerTest, ClippedValuesAreCountedAndReportedOncePerBuffer) {
    TMixRig rig;
    // Doubling 32767 gives 65534 and doubling -32768 gives -65536, so both voices go past the
    // 16-bit range, in opposite directions. The closing zero frames do not clip.
    std::vector<uint16_t> loud(5, FrameOf(32767));
    loud.push_back(FrameOf(0));
    rig.SetSample(1, loud);
    std::vector<uint16_t> quiet(3, FrameOf(-32768));
    quiet.push_back(FrameOf(0));
    rig.SetSample(2, quiet);
    // Channel 0 sounds only left, channel 3 only right; both double their frames.
    TChannel& a = rig.Voice(0, 1, FramePos(0) - 4096, 4096);
    a.RightVolume = 0;
    a.LeftVolume = 2048;
    // Channel 3 sounds although ChannelCount is 1: the count goes into the divisor and does not
    // limit which channel records are mixed. Starting one frame before the sample makes the first
    // output read frame 0.
    TChannel& b = rig.Voice(3, 2, FramePos(0) - 4096, 4096);
    b.LeftVolume = 0;
    b.RightVolume = 2048;
    const auto s = Samples16(rig.Mix());
    for (size_t f = 0; f < 5; ++f) EXPECT_EQ(s[2 * f], 32767) << f;
    for (size_t f = 0; f < 3; ++f) EXPECT_EQ(s[2 * f + 1], -32768) << f;
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].Type, EventSaturation);
    // Clipped values are counted per side and not per frame: five on the left and three on the
    // right make 8, although the two sides clip during the same first three frames.
    EXPECT_EQ(rig.events[0].Code, 8);
    EXPECT_FALSE(rig.events[0].FlagA);
    EXPECT_FALSE(rig.events[0].FlagB);
    EXPECT_EQ(rig.events[0].Text, "Saturation");

    rig.Mix();  // nothing clips any more
    EXPECT_EQ(rig.events.size(), 1u);
}

// While Loading is set the voice keeps its position, but the frames still count towards the next
// tick: 5 + 4096. This differs from a silent voice, which does move on.
TEST(MixerTest, LoadingMixesSilenceButTimeStillPasses) {
    TMixRig rig;
    rig.SetRamp(1, 9000);
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096);
    rig.p.Loading = true;
    rig.p.PlayState.FramesSinceTick = 5;
    const Buffer b = rig.Mix();
    EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(MixBufferBytes));
    EXPECT_EQ(v.SamplePos, FramePos(0));
    EXPECT_EQ(rig.p.PlayState.FramesSinceTick, 5 + 4096);
}

TEST(MixerTest, InactiveRecordsAreSkippedWithoutMoving) {
    TMixRig rig;
    rig.SetRamp(1, 9000);
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096);
    v.Active = 0;
    const Buffer b = rig.Mix();
    EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(MixBufferBytes));
    EXPECT_EQ(v.SamplePos, FramePos(0));
}

// A voice that is active but silent is not summed, yet it moves on exactly
// as if it were mixed, so a later volume finds it where time has taken it.
TEST(MixerTest, SilentActiveVoicesMoveOnWithoutSounding) {
    struct Case {
        const char* name;
        std::function<void(TChannel&)> make;
    };
    // A voice counts as silent when its fade is zero or below, or when neither volume is above
    // zero. A negative volume beside a positive one still sounds, as the panned voices in the
    // tests above show.
    const Case cases[] = {
        {"faded out", [](TChannel& c) { c.FadeVolume = 0; }},
        {"negative fade", [](TChannel& c) { c.FadeVolume = -1; }},
        {"both volumes zero", [](TChannel& c) { c.LeftVolume = c.RightVolume = 0; }},
        {"both volumes negative", [](TChannel& c) { c.LeftVolume = c.RightVolume = -7; }},
    };
    for (const Case& c : cases) {
        TMixRig rig;
        rig.SetRamp(1, 9000);
        // The step is 1.5 frames, so 4096 output frames move the voice by 6144, well short of the
        // ramp's 9000. The voice must therefore still be active afterwards.
        TChannel& v = rig.Voice(0, 1, FramePos(0), 4096 + 2048);
        c.make(v);
        const Buffer b = rig.Mix();
        EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(MixBufferBytes)) << c.name;
        EXPECT_EQ(v.SamplePos, FramePos(0) + 4096u * (4096 + 2048)) << c.name;
        EXPECT_EQ(v.Active, 1) << c.name;
    }
}

// The first buffer moves the voice by 4096 half steps. The next output is step 4097, at position
// 2048.5, which reads frame 2048, and the one after it is at exactly 2049.
TEST(MixerTest, AVoiceGivenVolumeAgainContinuesWhereTimeTookIt) {
    TMixRig rig;
    rig.SetRamp(1, 20000);
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096 / 2);
    v.LeftVolume = v.RightVolume = 0;
    rig.Mix();  // 4096 silent frames
    v.LeftVolume = v.RightVolume = 1024;
    const auto left = Left16(rig.Mix());
    // Frame 4097 of the voice sits 4097 × 0.5 frames into the sample.
    EXPECT_EQ(left[0], RampValue(4097 / 2));
    EXPECT_EQ(left[1], RampValue(4098 / 2));
}

// A silent voice also reaches its end: 1000 frames are used up within the 4096 of the first
// buffer. Active is then 0, and setting the volumes again does not start it.
TEST(MixerTest, AnUnloopedSampleThatRanOutWhileSilentDoesNotComeBack) {
    TMixRig rig;
    rig.SetRamp(1, 1000);
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096);
    v.LeftVolume = v.RightVolume = 0;
    rig.Mix();
    EXPECT_EQ(v.Active, 0);
    EXPECT_EQ(v.SamplePos, SampleStartPos);
    v.LeftVolume = v.RightVolume = 1024;  // a later tick would find nothing to raise
    const Buffer b = rig.Mix();
    EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(MixBufferBytes));
}

// ---------------------------------------------------------------- ticks

TEST(MixerTest, FramesUntilTickMatchesCountingFrameByFrame) {
    // The count is 32 bits wide, so even the longest tick (tempo 1: 110,250
    // frames) is reached.
    const auto brute = [](const TPlayState& s) {
        // Adds one frame before each comparison, so the smallest answer is 1, even when the tick
        // is already overdue. With a boundary of 882 × 256, nothing consumed and 880 frames
        // passed, 881 is not enough and 882 is, so the answer is 2.
        uint32_t since = s.FramesSinceTick;
        for (uint32_t k = 1;; ++k) {
            ++since;
            if (since >= (s.TickBoundary - s.TickConsumed) / 256u) return k;
        }
    };
    const uint32_t boundaries[] = {0, 255, 256, 882 * 256, 225792, 65535u * 256, 65536u * 256, 110250u * 256};
    // With 100 × 256 consumed and a boundary of 0, 255 or 256, the unsigned difference wraps to
    // almost 2^32. The next tick is then about 16.8 million frames away, and FramesUntilTick must
    // wrap in the same way.
    const uint32_t consumed[] = {0, 100 * 256};
    const uint32_t since[] = {0, 1, 880, 881, 882, 65534, 65535, 70000};
    for (uint32_t b : boundaries)
        for (uint32_t c : consumed)
            for (uint32_t f : since) {
                TPlayState s{};
                s.TickBoundary = b;
                s.TickConsumed = c;
                s.FramesSinceTick = f;
                ASSERT_EQ(FramesUntilTick(s), brute(s)) << b << " " << c << " " << f;
            }
}

// The sequencer's clock advances identically under both mixers; at tempo 125
// from an open the first tick comes after 881 frames, then every 882.
TEST(MixerTest, TicksFallOnTheSameFramesAsWhenSteppingFrameByFrame) {
    // No voices are set up, so this compares the clock alone. The tempos give ticks of different
    // lengths, and the last one is zero.
    for (const uint8_t tempo : std::initializer_list<uint8_t>{125, 108, 255, 32, 0}) {
        TMixRig fast;
        TMixRig slow;
        for (TMixRig* rig : {&fast, &slow}) {
            TPlayState& s = rig->p.PlayState;
            s.Tempo = tempo;
            s.Speed = 3;
            s.SamplesPerTick = SamplesPerTickFor(tempo, rig->p.MixRate);
            s.TickBoundary = s.SamplesPerTick;
            s.TickConsumed = 0;
            // Starting the count at 1 makes the first tick come one frame early, at 881 instead of
            // 882.
            s.FramesSinceTick = 1;
        }
        for (int buffer = 0; buffer < 6; ++buffer) {
            fast.Mix();
            slow.MixReference();
            const TPlayState& a = fast.p.PlayState;
            const TPlayState& b = slow.p.PlayState;
            ASSERT_EQ(a.FramesSinceTick, b.FramesSinceTick) << int(tempo) << " buffer " << buffer;
            ASSERT_EQ(a.TickConsumed, b.TickConsumed) << int(tempo) << " buffer " << buffer;
            ASSERT_EQ(a.TickBoundary, b.TickBoundary) << int(tempo) << " buffer " << buffer;
            ASSERT_EQ(a.TickCounter, b.TickCounter) << int(tempo) << " buffer " << buffer;
        }
        // The last of the 27 ticks falls at 881 + 26 × 882 = 23813, so 763 frames have passed
        // since then when the sixth buffer ends at 24576.
        if (tempo == 125) {
            // After 6 × 4096 frames the ticks fell at 881, 1763, ..., 23813.
            EXPECT_EQ(fast.p.PlayState.FramesSinceTick, 24576 - 881 - 26 * 882);
        }
    }
}

// ---------------------------------------------------------------- fast against oracle

// Two players set up alike: one mixed by MixBuffer, one by the oracle. Every
// buffer, every voice's state and every event must agree.
struct TTwin {
    TMixRig fast;
    TMixRig slow;

    // The setup runs once for each rig and must leave both in the same state. Random choices
    // inside it therefore need a generator that starts again from the same seed on each call.
    TTwin(uint8_t mode, const std::function<void(TMixRig&)>& setup) : fast(mode), slow(mode) {
        setup(fast);
        setup(slow);
    }

    // The assertions return from this function but not from its caller, so a caller that loops
    // over many cases has to ask HasFatalFailure itself if it wants to stop.
    void ExpectSame(int buffers, const std::string& what) {
        for (int i = 0; i < buffers; ++i) {
            const Buffer a = fast.Mix();
            const Buffer b = slow.MixReference();
            const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
            ASSERT_TRUE(diff.first == a.end()) << what << ": buffer " << i << " differs at byte " << (diff.first - a.begin());
            for (size_t c = 0; c < 256; ++c) {
                const TChannel& x = fast.p.Channels[c];
                const TChannel& y = slow.p.Channels[c];
                // State is compared as well as sound, because a wrong position or filter memory
                // may not be heard until a later buffer. All 256 records are checked, whatever the
                // channel count is.
                ASSERT_TRUE(x.SamplePos == y.SamplePos && x.LoopMode == y.LoopMode && x.Active == y.Active &&
                            x.FilterY1 == y.FilterY1 && x.FilterY2 == y.FilterY2 && x.LeftVolume == y.LeftVolume &&
                            x.RightVolume == y.RightVolume)
                    << what << ": channel " << c << " after buffer " << i;
            }
        }
        ASSERT_EQ(fast.events.size(), slow.events.size()) << what;
        for (size_t e = 0; e < fast.events.size(); ++e) EXPECT_EQ(fast.events[e].Code, slow.events[e].Code) << what;
    }
};

void MatchOracleOnRandomVoices(const std::string& path);

// Every vector path the processor has is held to the oracle in turn.
TEST(MixerTest, MatchesTheOracleOnRandomVoicesOnEveryVectorPath) {
    for (int level = 0; level <= static_cast<int>(DetectedSimdLevel()); ++level) {
        ForceSimdLevel(static_cast<TSimdLevel>(level));
        MatchOracleOnRandomVoices(SimdLevelName(static_cast<TSimdLevel>(level)));
        // The detected level is put back before the failure check below, so that a failed round
        // does not leave the tests that follow on a forced path.
        ForceSimdLevel(DetectedSimdLevel());
        if (testing::Test::HasFatalFailure()) return;
    }
}

void MatchOracleOnRandomVoices(const std::string& path) {
    // The fixed seed repeats the same rounds on every run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(20240517);
    const uint32_t lengths[] = {1, 2, 3, 17, 100, 1000, 30000};
    const uint32_t steps[] = {0, 1, 4095, 4096, 4097, 8192, 3 * 4096 + 123, 100000, 0x01000000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (int round = 0; round < 60; ++round) {
        const uint8_t mode = static_cast<uint8_t>(1 + round % 4);
        // The seed is drawn outside the setup, which runs twice. Drawing it inside would give the
        // two rigs different songs.
        const uint32_t seed = static_cast<uint32_t>(rng());
        TTwin twin(mode, [&](TMixRig& r) {
            std::mt19937 local(seed);
            const auto draw = [&local](uint32_t n) { return static_cast<uint32_t>(local() % n); };
            r.p.PlayState.ChannelCount = static_cast<uint8_t>(1 + draw(8));
            r.p.AmplificationIndex = static_cast<uint8_t>(draw(5));
            for (int s = 1; s <= 8; ++s) {
                const uint32_t length = lengths[draw(std::size(lengths))];
                std::vector<uint16_t> frames(length);
                for (auto& f : frames) f = static_cast<uint16_t>(local());
                r.SetSample(s, frames);
            }
            const int voices = 1 + static_cast<int>(draw(24));
            for (int v = 0; v < voices; ++v) {
                const int sample = 1 + static_cast<int>(draw(8));
                const uint32_t length = r.p.Song.SampleTable[static_cast<size_t>(sample)].Length;
                // The start may lie anywhere from frame 0 to the end itself, plus a fraction.
                // Channels are drawn with repetition, so a later voice can replace an earlier one
                // on the same record, and it then keeps the filter fields the earlier one had.
                TChannel& c = r.Voice(static_cast<int>(draw(256)), sample, FramePos(draw(length + 1)) + draw(4096),
                                      steps[draw(std::size(steps))] + draw(64));
                // The start lies in 0 to length and the end between the start and the length, so
                // loops of length zero occur, but none reaches past the sample.
                const uint32_t start = draw(length + 1);
                const uint32_t end = start + draw(length - start + 1);
                TMixRig::SetLoop(c, static_cast<uint8_t>(draw(4)), start, end);
                // About a quarter of the voices are turned into plain unlooped ones that end where
                // their sample ends.
                if (draw(4) == 0) {
                    c.LoopMode = LoopModeNone;
                    c.LoopEndPos = FramePos(length);
                }
                // Volumes run from -100 to 2099, from slightly negative to about twice the full
                // 1024, so the rounds take in inverted sides, silent voices and clipping.
                c.LeftVolume = static_cast<int32_t>(draw(2200)) - 100;
                c.RightVolume = static_cast<int32_t>(draw(2200)) - 100;
                c.FadeVolume = draw(8) == 0 ? 0 : FullFade;
                if (draw(3) == 0) {
                    c.FilterOn = 1;
                    c.FilterA0 = static_cast<int32_t>(draw(400));
                    c.FilterB1 = 4096 + static_cast<int32_t>(draw(3000));
                    c.FilterB2 = -static_cast<int32_t>(draw(3000));
                    c.FilterY1 = static_cast<int32_t>(draw(2000)) - 1000;
                }
            }
        });
        // Three buffers in a row test what is carried over from one to the next: positions, loop
        // direction, filter memory and voices that have ended.
        twin.ExpectSame(3, path + " round " + std::to_string(round));
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Sums are scaled in 32-bit lanes where a whole block of them fits and one by
// one where it does not: a loud voice holds the sums just inside the 32-bit
// range and a quiet one moves single frames across its edge, for a divisor
// that is a power of two (64 channels) and one that is not (48), centred and
// on two sides.
TEST(MixerTest, SumsAcrossTheThirtyTwoBitEdgeMatchTheOracle) {
    struct Case {
        const char* name;
        int32_t loudFrame;
        int32_t loudVolume;  // loudFrame × loudVolume lies next to the edge
        int32_t sideOffset;  // right volume of the loud voice minus its left
    };
    // With 64 channels the divisor is 65536. A sum of 2^31 - 1 then gives 32767 and passes, while
    // 2^31 gives 32768 and clips, so a sum that wrapped at the edge would change both the sound
    // and the reported count. With 48 channels the divisor is 49152.
    const Case cases[] = {
        {"top, centred", 32767, 65538, 0},      // 2^31 - 2
        {"top, two sides", 32767, 65538, -1},
        {"bottom, centred", -32768, 65536, 0},  // -2^31
        {"bottom, two sides", -32768, 65536, 1},
    };
    // At volume 1 these values are added to the loud sum as they stand: at the top +1 still fits
    // into 32 bits and +2 does not, and at the bottom -1 is already outside. The list has 11
    // entries, an odd number, so over time each value meets every lane of a block of 4, 8 or 16.
    const std::vector<uint16_t> nudges = {FrameOf(0), FrameOf(1), FrameOf(2), FrameOf(3), FrameOf(-1),
                                          FrameOf(-2), FrameOf(5), FrameOf(-7), FrameOf(1), FrameOf(0), FrameOf(4)};
    for (const Case& k : cases) {
        for (const uint8_t channels : {uint8_t{64}, uint8_t{48}}) {
            TTwin twin(OutputStereo16, [&](TMixRig& r) {
                r.p.PlayState.ChannelCount = channels;
                r.SetSample(1, std::vector<uint16_t>(16, FrameOf(k.loudFrame)));
                r.SetSample(2, nudges);
                TChannel& loud = r.Voice(0, 1, FramePos(0), 4096);
                TMixRig::SetLoop(loud, LoopModeForward, 0, 16);
                loud.LeftVolume = k.loudVolume;
                loud.RightVolume = k.loudVolume + k.sideOffset;
                TChannel& nudge = r.Voice(1, 2, FramePos(0), 4096);
                TMixRig::SetLoop(nudge, LoopModeForward, 0, static_cast<uint32_t>(nudges.size()));
                nudge.LeftVolume = nudge.RightVolume = 1;
            });
            twin.ExpectSame(2, std::string(k.name) + ", " + std::to_string(channels) + " channels");
        }
    }
}

// States no sane channel engine produces: each must neither read outside
// the voice's frame store nor hang nor overflow, and both mixers must agree.
TEST(MixerTest, HostileChannelStatesStaySafeAndMatchTheOracle) {
    struct Case {
        const char* name;
        std::function<void(TMixRig&, TChannel&)> make;
    };
    // Static so that the lambdas below can use it without a capture, and so that the channel's
    // pointer into it stays valid. It belongs to no sample of the player.
    static std::vector<uint16_t> foreign(64, FrameOf(1234));
    const Case cases[] = {
        {"position near 2^32, big step, no loop",
         [](TMixRig&, TChannel& c) { c.SamplePos = 0xFFFFF000u, c.Increment = 0x00200000u; }},
        {"position near 2^32, forward loop",
         [](TMixRig&, TChannel& c) {
             TMixRig::SetLoop(c, LoopModeForward, 2, 9);
             // The sum of position and step passes 2^32. Cut to 32 bits it would be 0x002FF000, a
             // small position that no longer shows that the loop end was crossed.
             c.SamplePos = 0xFFFFF000u, c.Increment = 0x00300000u;
         }},
        {"ping-pong forward near 2^32",
         [](TMixRig&, TChannel& c) {
             TMixRig::SetLoop(c, LoopModePingPongForward, 2, 9);
             c.SamplePos = 0xFFFFF000u, c.Increment = 0xF0000000u;
         }},
        {"ping-pong backward below 0",
         [](TMixRig&, TChannel& c) {
             TMixRig::SetLoop(c, LoopModePingPongBackward, 2, 9);
             // Going backward by this step leads far below zero. In 32-bit arithmetic, taking off
             // 0xFFFFFFFF would move the position up by one instead.
             c.SamplePos = FramePos(3), c.Increment = 0xFFFFFFFFu;
         }},
        {"ping-pong backward with start 0", [](TMixRig&, TChannel& c) {
             // SetLoop is bypassed, so LoopLengthPos keeps the value Voice gave it when the start
             // is changed here.
             c.LoopMode = LoopModePingPongBackward, c.LoopStartPos = 0, c.SamplePos = FramePos(3);
             c.Increment = 0x00100000u;
         }},
        {"forward loop of length 0",
         [](TMixRig&, TChannel& c) { TMixRig::SetLoop(c, LoopModeForward, 5, 5), c.SamplePos = FramePos(5); }},
        {"forward loop longer than its end",
         [](TMixRig&, TChannel& c) {
             // Taking 0xFFFFFF00 off a 32-bit position really adds 256, so a wrap that trusts this
             // length would move the voice further past the end instead of back into the loop.
             c.LoopMode = LoopModeForward, c.LoopEndPos = FramePos(8), c.LoopLengthPos = 0xFFFFFF00u;
             c.Increment = 0x5000;
         }},
        {"loop end far past the store",
         [](TMixRig&, TChannel& c) { TMixRig::SetLoop(c, LoopModeForward, 2, 900000), c.Increment = 0x40000000u; }},
        {"end past the store, no loop",
         [](TMixRig&, TChannel& c) { c.LoopEndPos = 0xFFFFFFFFu, c.Increment = 0x00800000u; }},
        {"start before the bias", [](TMixRig&, TChannel& c) { c.SamplePos = 0, c.Increment = 4096; }},
        {"start before the bias, looping",
         [](TMixRig&, TChannel& c) { TMixRig::SetLoop(c, LoopModeForward, 1, 4), c.SamplePos = 0, c.Increment = 4096; }},
        {"unknown loop mode", [](TMixRig&, TChannel& c) { c.LoopMode = 9, c.SamplePos = 0x7FFFFFFFu; }},
        {"null sample data", [](TMixRig&, TChannel& c) { c.SampleData = nullptr; }},
        {"sample data of another sample", [](TMixRig& r, TChannel& c) { c.SampleData = r.p.Song.SampleTable[3].SampleData; }},
        {"sample data from nowhere", [](TMixRig&, TChannel& c) { c.SampleData = foreign.data() + 16; }},
        {"empty sample",
         [](TMixRig& r, TChannel& c) {
             ReserveSampleData(r.p.Song, 1, 0);
             // The sample was reserved again after Voice had copied its pointer, so the channel
             // has to be pointed at the new store.
             c.SampleData = r.p.Song.SampleTable[1].SampleData;
             c.LoopEndPos = FramePos(0);
         }},
        {"one-frame sample with a loop",
         [](TMixRig& r, TChannel& c) {
             r.SetRamp(1, 1);
             c.SampleData = r.p.Song.SampleTable[1].SampleData;
             TMixRig::SetLoop(c, LoopModePingPongForward, 0, 1);
         }},
        {"overflowing filter",
         [](TMixRig&, TChannel& c) {
             c.FilterOn = 1, c.FilterA0 = std::numeric_limits<int32_t>::max();
             c.FilterB1 = std::numeric_limits<int32_t>::max(), c.FilterB2 = std::numeric_limits<int32_t>::min();
             c.FilterY1 = std::numeric_limits<int32_t>::max(), c.FilterY2 = std::numeric_limits<int32_t>::max();
         }},
        {"every record at the largest volume",
         [](TMixRig& r, TChannel& c) {
             c.FilterOn = 1, c.FilterA0 = 1 << 30;
             c.LeftVolume = c.RightVolume = std::numeric_limits<int32_t>::max();
             // All records get the same voice, filter included. With 256 of them the volumes alone
             // add up to about 2^39, before any frame value is multiplied in, so the sums need far
             // more than 32 bits.
             for (TChannel& other : r.p.Channels) other = c;
         }},
    };
    for (const Case& k : cases) {
        for (const uint8_t mode : {OutputStereo16, OutputMono8}) {
            TTwin twin(mode, [&](TMixRig& r) {
                r.SetRamp(1, 40);
                // Sample 3 serves the case that gives a voice of sample 1 another sample's data.
                // It has 5 frames against 40, so a limit taken from sample 1 would let the voice
                // run past this shorter store.
                r.SetRamp(3, 5);
                TChannel& c = r.Voice(0, 1, FramePos(1), 4096 + 77);
                // Runs last, so that a case can overwrite anything the ordinary voice was given,
                // including its sample.
                k.make(r, c);
            });
            twin.ExpectSame(2, k.name);
        }
    }
}

TEST(MixerTest, ReadsOutsideTheStoreAreSilence) {
    // A voice pushed outside its store plays silence there instead of memory
    // that is not its own; inside the guards it still reads them.
    TMixRig rig;
    rig.SetRamp(1, 8);
    // A step of 0 keeps the voice on frame 100 of an 8-frame sample, and the end is moved out of
    // reach below so that the voice is not simply stopped. It stays active, and once it is put on
    // frame 2 it sounds again with value 21.
    TChannel& v = rig.Voice(0, 1, FramePos(100), 0);
    v.LoopEndPos = 0xFFFFFFFFu;
    EXPECT_EQ(Left16(rig.Mix())[0], 0);
    v.SamplePos = FramePos(2);
    EXPECT_EQ(Left16(rig.Mix())[0], RampValue(2));
}

// ---------------------------------------------------------------- real songs


bool OpenSong(Player& p, const std::filesystem::path& file, bool stereo, bool sixteenBit) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep the compiler from reading this line as a function declaration. A
    // file that cannot be opened yields no bytes, so it is reported as false below just like an
    // empty one.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return false;
    TDatenStream stream;
    test::WriteTo(stream, bytes);
    test::TFakeWaveOut device;
    OpenPlayer(p, DefaultMixRate, stereo, sixteenBit, stream, device);
    p.Output.WaveDevice = nullptr;  // the device goes out of scope; the buffers are driven by hand
    return true;
}

// Renders `seconds` of a song with both mixers, buffer against buffer.
// Returns the number of buffers that were not silence.
int CompareOnSong(const std::filesystem::path& file, bool stereo, bool sixteenBit, int seconds) {
    // Each player has its own generator, so numbers drawn by one do not shift the sequence the
    // other one sees.
    TRandom randomA;
    TRandom randomB;
    auto fast = std::make_unique<Player>(randomA);
    auto slow = std::make_unique<Player>(randomB);
    // The function returns a value, and the ASSERT macros need a void function, so failures here
    // are recorded and the function goes on.
    EXPECT_TRUE(OpenSong(*fast, file, stereo, sixteenBit));
    EXPECT_TRUE(OpenSong(*slow, file, stereo, sixteenBit));
    const uint32_t frameBytes = BytesPerFrame(fast->PlayState.OutputMode);
    // Rounded down to whole buffers. The count depends on the mode, since a narrower frame makes
    // one buffer last longer.
    const int buffers = static_cast<int>(static_cast<int64_t>(seconds) * DefaultMixRate * frameBytes / MixBufferBytes);
    const uint8_t silence = sixteenBit ? 0 : 128;
    Buffer a(MixBufferBytes);
    Buffer b(MixBufferBytes);
    int sounding = 0;
    for (int i = 0; i < buffers; ++i) {
        MixBuffer(*fast, a.data());
        test::ReferenceMixBuffer(*slow, b.data());
        const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
        // Stops at the first difference, because the two players would most likely drift further
        // apart and report the same fault again for each later buffer.
        if (diff.first != a.end()) {
            ADD_FAILURE() << file.filename() << ": buffer " << i << " differs at byte " << (diff.first - a.begin());
            return sounding;
        }
        if (std::count(a.begin(), a.end(), silence) != static_cast<long>(a.size())) ++sounding;
    }
    return sounding;
}

// One test per corpus file, so that ctest spreads them over the cores.
class MixerCorpusTest : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(MixerCorpusTest, RendersTheSameWithBothMixersForThirtySecondsAndIsNotSilent) {
    // A fault that silenced both mixers alike would pass the comparison.
    EXPECT_GT(CompareOnSong(GetParam(), true, true, 30), 0) << GetParam() << " was silent";
}


// An empty list would produce no song tests at all, with nothing to fail. TheCorpusIsThere below
// is the test that fails in that case.
INSTANTIATE_TEST_SUITE_P(Corpus, MixerCorpusTest, testing::ValuesIn(test::CorpusModules()), test::CorpusTestName);

TEST(MixerCorpusFiles, TheCorpusIsThere) { EXPECT_FALSE(test::CorpusModules().empty()) << "no corpus under " << ZQ_CORPUS_DIR; }

TEST(MixerCorpusFiles, AllFourOutputModesMatchOnAFewFiles) {
    // One file for each of the four module formats. The per-file tests above use 16-bit stereo, so
    // the other three output modes meet real songs here.
    const char* picks[] = {"mod/circuslinux-data--hiscreen.mod", "s3m/gl-117-data--electro.s3m", "xm/vodovod--walk.xm",
                           "it/biniax2-data--biniax_common02.it"};
    for (const char* pick : picks) {
        const std::filesystem::path file = std::filesystem::path(ZQ_CORPUS_DIR) / pick;
        if (!std::filesystem::exists(file)) {
            ADD_FAILURE() << "missing " << file;
            continue;
        }
        for (const bool stereo : {false, true})
            for (const bool sixteenBit : {false, true}) {
                // The count of sounding buffers is not used here; differences are recorded inside
                // the call. The check below then ends the test at the first failure instead of
                // rendering the remaining modes and files.
                CompareOnSong(file, stereo, sixteenBit, 30);
                if (HasFailure()) return;
            }
    }
}

}  // namespace
}  // namespace zq
