// The per-tick mixing volumes and the sustain/normal loop switch.
#include "player/channels/final_volume.h"

#include <gtest/gtest.h>

#include "player/channels/envelopes.h"
#include "tests/support/song_builder.h"

namespace zq {
namespace {

using test::SongBuilder;

// Channel 0 sounding with every factor at its maximum.
TChannel& FullVoice(SongBuilder& b) {
    // The returned reference points into `b`, so the builder must outlive it. The sample goes in
    // first because the sample's own global volume, read from the song's table, is one of the
    // factors.
    b.AddSample(1, 1000);
    TChannel& ch = b.Ch(0);
    ch.Active = 1;
    ch.Sample = 1;
    ch.Volume = 64;
    ch.ChannelVolume = 64;
    ch.VolEnvLevel = 64;
    ch.FadeVolume = FullFade;
    ch.Panning = 0;
    ch.PanEnvLevel = 0;
    return ch;
}

// With all other factors full and no separation, each side gets 8 times the global volume: 64
// gives 512 and 128 gives 1024.
TEST(MixVolumes, FullScale) {
    struct Case {
        uint8_t globalVolume;
        int32_t volume;
    };
    for (const Case c : {Case{64, 512}, Case{128, 1024}, Case{32, 256}}) {
        SongBuilder b;
        TChannel& ch = FullVoice(b);
        b.P().PlayState.GlobalVolume = c.globalVolume;
        ComputeMixVolumes(b.P(), ch);
        EXPECT_EQ(ch.LeftVolume, c.volume);
        EXPECT_EQ(ch.RightVolume, c.volume);
    }
}

// The expected values fit an offset of (2 * panning + 8 * envelope) * separation / 8, held to
// -256..256, with each side 512 * (256 -/+ offset) / 256. Panning 64 at separation 4 gives offset
// 64, so left is 512 * 192 / 256 = 384 and right 640. The two sides add up to 1024 in each case,
// so panning moves level without adding any.
TEST(MixVolumes, SeparationAndPanning) {
    struct Case {
        int32_t separation;
        int32_t panning;
        int8_t panEnvelope;
        int32_t left;
        int32_t right;
    };
    const Case cases[] = {
        {0, -128, 0, 512, 512},  // no separation: always centred
        {0, 128, 32, 512, 512},
        {8, -128, 0, 1024, 0},
        {8, 128, 32, 0, 1024},  // offset 512 held at 256
        {8, 64, 0, 256, 768},
        {4, 64, 0, 384, 640},
        {8, 0, -16, 768, 256},
        {8, -100, -32, 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.separation << " " << c.panning << " " << int(c.panEnvelope));
        SongBuilder b;
        TChannel& ch = FullVoice(b);
        b.P().Separation = c.separation;
        ch.Panning = c.panning;
        ch.PanEnvLevel = c.panEnvelope;
        ComputeMixVolumes(b.P(), ch);
        EXPECT_EQ(ch.LeftVolume, c.left);
        EXPECT_EQ(ch.RightVolume, c.right);
    }
}

// Each case lowers one factor and leaves the rest full, so the result is 512 times that factor's
// fraction: channel volume 16 of 64 gives 128. A factor of 0 silences the voice.
TEST(MixVolumes, FactorsMultiply) {
    struct Case {
        const char* what;
        int64_t fade;
        uint8_t envelope;
        int8_t sampleGlobal;
        int32_t channelVolume;
        int32_t volume;
    };
    const Case cases[] = {
        {"half fade", 32768, 64, 64, 64, 256},
        {"envelope at 0", FullFade, 0, 64, 64, 0},
        {"sample global volume 32", FullFade, 64, 32, 64, 256},
        {"channel volume 16", FullFade, 64, 64, 16, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b;
        TChannel& ch = FullVoice(b);
        ch.FadeVolume = c.fade;
        ch.VolEnvLevel = c.envelope;
        ch.ChannelVolume = c.channelVolume;
        // This factor lives in the song's sample table, not in the channel; index 1 matches the
        // `ch.Sample` set by FullVoice.
        b.P().Song.SampleTable[1].SampleGlobalVolume = c.sampleGlobal;
        ComputeMixVolumes(b.P(), ch);
        EXPECT_EQ(ch.LeftVolume, c.volume);
        EXPECT_EQ(ch.RightVolume, c.volume);
    }
}

// Doubling INT32_MIN or multiplying INT64_MAX would overflow, which is undefined for signed types,
// so such inputs have to be limited before the arithmetic. The exact volumes are left open; only
// negative results are ruled out.
TEST(MixVolumes, ValuesFarOutsideTheirRangesStayDefined) {
    SongBuilder b;
    TChannel& ch = FullVoice(b);
    ch.FadeVolume = INT64_MAX;
    ch.ChannelVolume = INT32_MAX;
    ch.Panning = INT32_MIN;
    ch.Volume = 255;
    b.P().Separation = INT32_MAX;
    b.P().PlayState.GlobalVolume = 255;
    b.P().Song.SampleTable[1].SampleGlobalVolume = -128;
    ComputeMixVolumes(b.P(), ch);
    EXPECT_GE(ch.LeftVolume, 0);
    EXPECT_GE(ch.RightVolume, 0);
}

TEST(UpdateChannels, ActiveVoicesWhileSongReady) {
    SongBuilder b(mtXm, 4);
    b.AddSample(1, 1000);
    b.AddInstrument(1, 1);
    b.SetCell(0, 1, 61, 1);
    b.PlayRow(1);
    // With four pattern channels, record 4 is the first background voice. The copy brings the
    // whole playing state along; the odd volumes 77 and 78 set below show whether the tick really
    // rewrites them.
    b.Ch(4) = b.Ch(0);  // a background copy, fading at half level
    b.Ch(4).FadeVolume = FullFade / 2;
    b.Ch(4).LeftVolume = 77;
    b.Ch(4).RightVolume = 78;
    b.Tick();
    EXPECT_EQ(b.Ch(0).LeftVolume, 512);
    EXPECT_EQ(b.Ch(0).SampleData, b.P().Song.SampleTable[1].SampleData);
    // Background voices follow their fade and envelopes too.
    EXPECT_EQ(b.Ch(4).LeftVolume, 256);
    EXPECT_EQ(b.Ch(4).RightVolume, 256);

    // The 5 is a marker no computed volume here would match; if it survives the tick, nothing was
    // mixed while the song was not ready.
    b.P().SongReady = false;
    b.Ch(0).LeftVolume = 5;
    b.Tick();
    EXPECT_EQ(b.Ch(0).LeftVolume, 5);

    // The song is ready again, so now the inactive channel alone must keep the marker in place.
    b.P().SongReady = true;
    b.Ch(0).Active = 0;
    b.Tick();
    EXPECT_EQ(b.Ch(0).LeftVolume, 5);
}

// Whatever the channel count, every one of the 256 records fades and gets its
// mixing volumes each tick; the records below the count are pattern channels
// (they fade by their step, follow their sample's data and run the filter),
// the rest background voices (a cut voice fades by twice its step).
TEST(UpdateChannels, EmptyAndFullChannelCounts) {
    constexpr int64_t Step = 1000;
    // Count 0 makes all 256 records background voices; 255, the most a uint8_t holds, leaves only
    // record 255 as one.
    for (uint8_t count : std::initializer_list<uint8_t>{0, 1, 255}) {
        SCOPED_TRACE(testing::Message() << int(count) << " channels");
        SongBuilder b(mtXm, count);
        b.AddSample(1, 1000);
        for (int c = 0; c < 256; ++c) {
            TChannel& ch = b.Ch(c);
            ch.Active = 1;
            ch.Sample = 1;
            ch.Volume = 64;
            ch.VolEnvLevel = 64;
            ch.Period = 1712;
            ch.FadeVolume = FullFade;
            ch.FadeStep = Step;
            // One below 255, the setting at which the filter stays off, so pattern channels must
            // switch it on.
            ch.Cutoff = 254;
            // The base volume and period equal the channel's own, so the expected numbers hold
            // whichever of the two a tick reads.
            b.P().PlayState.BaseVolume[static_cast<size_t>(c)] = 64;
            b.P().PlayState.BasePeriod[static_cast<size_t>(c)] = 1712;
        }
        b.Ticks(3);
        for (int c = 0; c < 256; ++c) {
            SCOPED_TRACE(testing::Message() << "record " << c);
            const TChannel& ch = b.Ch(c);
            const bool pattern = c < count;
            // A voice that had stopped would make the checks below meaningless, so this one ends
            // the test.
            ASSERT_EQ(ch.Active, 1);
            EXPECT_EQ(ch.FadeVolume, FullFade - (pattern ? 3 : 6) * Step);
            // At full volume the mixing volume is the fade level / 128.
            EXPECT_EQ(ch.LeftVolume, pattern ? 488 : 465);
            EXPECT_EQ(ch.RightVolume, ch.LeftVolume);
            EXPECT_EQ(ch.SampleData, pattern ? b.P().Song.SampleTable[1].SampleData : nullptr);
            EXPECT_EQ(ch.FilterOn, pattern ? 1 : 0);
        }
    }
}

// Sample 1: normal forward loop 0..1000, sustain loop 100..200 of `sustainType`.
SongBuilder SustainSong(uint8_t sustainType, uint32_t sustainEnd = 200) {
    // The note is only placed in the pattern here; callers must play the row before channel 0 has
    // any loop state.
    SongBuilder b(mtIt, 4);
    TSample& s = b.AddSampleInstrument(1, 1000);
    s.LoopType = LoopForward;
    s.LoopStart = 0;
    s.LoopEnd = 1000;
    s.SustainType = sustainType;
    s.SustainStart = 100;
    s.SustainEnd = sustainEnd;
    b.SetCell(0, 1, 61, 1);
    return b;
}

TEST(LoopPoints, SustainLoopUntilKeyOffThenNormalLoop) {
    SongBuilder b = SustainSong(LoopPingPong);
    b.PlayRow(1);
    TChannel& ch = b.Ch(0);
    EXPECT_EQ(ch.SustainLoopOn, 1);
    EXPECT_EQ(ch.LoopStartPos, FramePos(0));  // the normal loop until the next update
    UpdateLoopPoints(b.P());
    EXPECT_EQ(ch.ActiveLoopType, LoopPingPong);
    EXPECT_EQ(ch.LoopStartPos, FramePos(100));
    EXPECT_EQ(ch.LoopEndPos, FramePos(200));
    EXPECT_EQ(ch.LoopLengthPos, FramePos(200) - FramePos(100));

    // Puts the voice mid-sustain, running backward at a position inside both loops. Key-off has to
    // reset the direction too, or the voice would run backward through a forward loop.
    ch.LoopMode = LoopModePingPongBackward;
    ch.SamplePos = FramePos(150);
    KeyOff(b.P(), 0);
    // The switch happens within KeyOff itself, with no UpdateLoopPoints call in between.
    EXPECT_EQ(ch.ActiveLoopType, LoopForward);
    EXPECT_EQ(ch.LoopMode, LoopModeForward);
    EXPECT_EQ(ch.LoopStartPos, FramePos(0));
    EXPECT_EQ(ch.LoopEndPos, FramePos(1000));
    EXPECT_EQ(ch.SamplePos, FramePos(150));  // the voice goes on from where it is
    // Later ticks must not bring the sustain loop back; its end would show as 200.
    b.Ticks(2);
    EXPECT_EQ(ch.LoopEndPos, FramePos(1000));
}

TEST(LoopPoints, ShortSustainLoopIsNoLoop) {
    // The sustain region 100..101 is a single frame, too short to loop; two frames are the least
    // that still loop.
    SongBuilder b = SustainSong(LoopForward, 101);
    b.PlayRow(1);
    UpdateLoopPoints(b.P());
    EXPECT_EQ(b.Ch(0).ActiveLoopType, LoopNone);
    EXPECT_EQ(b.Ch(0).LoopMode, LoopModeNone);
    EXPECT_EQ(b.Ch(0).LoopEndPos, FramePos(101));  // like a short normal loop: the region ends there
}

TEST(LoopPoints, NoSustainLoopNoSwitch) {
    // The sustain start and end are still set to 100 and 200; the type alone decides that there is
    // no sustain loop.
    SongBuilder b = SustainSong(LoopNone);
    b.PlayRow(1);
    EXPECT_EQ(b.Ch(0).SustainLoopOn, 0);
    UpdateLoopPoints(b.P());
    EXPECT_EQ(b.Ch(0).LoopEndPos, FramePos(1000));
    EXPECT_EQ(b.Ch(0).ActiveLoopType, LoopForward);
}

// Without a loop the stored points are ignored and the region runs to the sample's length, 1000. A
// loop too short or reversed also stops looping, but keeps its own end. An unknown type plays as
// ping-pong.
TEST(LoopPoints, LoopRegionsFromTheSample) {
    struct Case {
        const char* what;
        uint8_t type;
        uint32_t start;
        uint32_t end;
        uint8_t loopType;
        uint32_t regionEnd;
    };
    const Case cases[] = {
        {"forward", LoopForward, 10, 500, LoopForward, 500},
        {"ping-pong", LoopPingPong, 10, 500, LoopPingPong, 500},
        {"no loop ends at the sample end", LoopNone, 10, 500, LoopNone, 1000},
        {"one-frame loop", LoopForward, 10, 11, LoopNone, 11},
        {"two-frame loop", LoopForward, 10, 12, LoopForward, 12},
        {"end before start", LoopForward, 500, 10, LoopNone, 10},
        {"unknown kind", 7, 10, 500, LoopPingPong, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSample s;
        s.Length = 1000;
        s.LoopType = c.type;
        s.LoopStart = c.start;
        s.LoopEnd = c.end;
        TChannel ch;
        LoadLoopFields(ch, s);
        EXPECT_EQ(ch.ActiveLoopType, c.loopType);
        // Comparing the mode with a loop type relies on both sets of constants sharing values for
        // none, forward and the initial ping-pong direction.
        EXPECT_EQ(ch.LoopMode, c.loopType);
        EXPECT_EQ(ch.LoopEndPos, FramePos(c.regionEnd));
        // The length stays end minus start even for the reversed case, 10 - 500.
        EXPECT_EQ(ch.LoopLengthPos, ch.LoopEndPos - ch.LoopStartPos);
    }
}

}  // namespace
}  // namespace zq
