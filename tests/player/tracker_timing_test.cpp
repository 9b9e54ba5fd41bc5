// The two clocks of the player: the design's (the first row one row in,
// exact fractional ticks, MOD periods on the PC clock), which a default
// player keeps, and the trackers' (the first row at frame 0, whole-frame
// ticks, MOD periods on the Amiga PAL clock), which every other mode plays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "player/audio_output.h"
#include "player/load_driver.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/song_time.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/mod_writer.h"
#include "tests/support/module_bytes.h"

namespace zq {
namespace {

constexpr uint16_t ModC2 = 428;  // the Amiga period of C-2 at finetune 0

// A MOD whose channel 0 plays one looping sample of a constant level as C-2
// on row 1, which also sets the tempo; the song is `rows` rows long.
std::vector<uint8_t> OneNoteMod(int rows = 64, uint8_t tempo = 125) {
    constexpr uint8_t SetSpeedOrTempo = 0xF;
    constexpr uint8_t PatternBreak = 0xD;
    test::ModWriter w;
    test::ModSampleSpec s;
    s.LengthWords = 32;
    s.LoopStartWords = 0;
    s.LoopLengthWords = 32;
    s.Data.assign(64, 60);
    w.Samples.push_back(s);
    w.SetCell(0, 1, 0, {1, ModC2, SetSpeedOrTempo, tempo});
    if (rows < 64) w.SetCell(0, rows, 1, {0, 0, PatternBreak, 0});  // the pattern ends here
    return w.Build();
}

struct TOpened {
    TRandom random;
    std::unique_ptr<Player> player = std::make_unique<Player>(random);
    test::TFakeWaveOut device;
    Player& p = *player;

    TOpened(const std::vector<uint8_t>& bytes, bool designTiming, uint16_t rate = DefaultMixRate) {
        TPlaybackSettings settings;
        settings.DesignTiming = designTiming;
        EXPECT_TRUE(SetPlaybackSettings(p, settings));
        TDatenStream stream;
        test::WriteTo(stream, bytes);
        OpenPlayer(p, rate, true, true, stream, device);
        p.Output.WaveDevice = nullptr;  // buffers are mixed by hand
    }

    // The left channel of the next mixed buffer.
    std::vector<int16_t> MixLeft() {
        std::vector<uint8_t> bytes(MixBufferBytes);
        MixBuffer(p, bytes.data());
        std::vector<int16_t> left(MixBufferBytes / 4);
        for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], &bytes[i * 4], sizeof(int16_t));
        return left;
    }
};

size_t FirstSoundingFrame(const std::vector<int16_t>& frames) {
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] != 0) return i;
    return frames.size();
}

TEST(TrackerTiming, DefaultsFollowTheMixing) {
    // A default player keeps the design's clock; settings that mix otherwise
    // take the trackers' unless the host says so.
    EXPECT_TRUE(TPlaybackSettings{}.DesignTiming);
    EXPECT_FALSE((TPlaybackSettings{TInterpolation::Sinc, true, 100}.DesignTiming));
    EXPECT_FALSE((TPlaybackSettings{TInterpolation::Nearest, true, SeparationDesign}.DesignTiming));
}

TEST(TrackerTiming, WholeFrameTicksDropTheRemainder) {
    struct Case {
        uint8_t tempo;
        uint16_t rate;
        uint32_t frames;
    };
    const Case cases[] = {
        {125, 44100, 882},  // exact either way
        {120, 44100, 918},  // 918.75
        {172, 44100, 640},  // 640.99: never rounded up
        {99, 8000, 202},    // 202.02
        {255, 65535, 642},  // 642.5
        {1, 44100, 110250},
        {0, 44100, 147},  // tempo 0 runs 300 ticks a second, as in the design
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << int(c.tempo) << " at " << c.rate << " Hz");
        EXPECT_EQ(WholeFrameTickFor(c.tempo, c.rate), c.frames * 256u);
    }
}

TEST(TrackerTiming, FirstRowAtFrameZeroThenWholeTicks) {
    TOpened song(OneNoteMod(64, 120), false);
    const TPlayState& s = song.p.PlayState;
    // The first row has started before anything is mixed, with its own tempo.
    EXPECT_EQ(s.CurrentRow, 1);
    EXPECT_EQ(s.TickCounter, 0);
    EXPECT_EQ(s.Tempo, 120);
    EXPECT_EQ(s.SamplesPerTick, 918u * 256u);
    EXPECT_TRUE(song.p.Channels[0].Active);
    EXPECT_EQ(FirstSoundingFrame(song.MixLeft()), 0u);

    // Every later tick falls a whole 918 frames after the one before.
    TOpened counted(OneNoteMod(64, 120), false);
    std::vector<uint32_t> tickFrames;
    uint32_t frame = 0;
    while (tickFrames.size() < 8) {
        const uint32_t step = FramesUntilTick(counted.p.PlayState);
        frame += step;
        counted.p.PlayState.FramesSinceTick += step;
        const uint8_t before = counted.p.PlayState.TickCounter;
        CheckTick(counted.p);
        if (counted.p.PlayState.TickCounter != before) tickFrames.push_back(frame);
    }
    for (size_t i = 0; i < tickFrames.size(); ++i) EXPECT_EQ(tickFrames[i], 918u * (i + 1)) << i;
}

TEST(TrackerTiming, TheDesignStartsOneRowIn) {
    TOpened song(OneNoteMod(), true);
    EXPECT_EQ(song.p.PlayState.CurrentRow, 0);
    // Speed 6 at 882 frames a tick, the first tick one frame early.
    std::vector<int16_t> frames = song.MixLeft();
    const std::vector<int16_t> more = song.MixLeft();
    frames.insert(frames.end(), more.begin(), more.end());
    EXPECT_EQ(FirstSoundingFrame(frames), 6u * 882u - 1u);
}

TEST(TrackerTiming, ModPeriodsOnTheAmigaPalClock) {
    // At 8,000 Hz one unit of the 20.12 step is under 2 Hz, so the step
    // shows the frequency to within 1 Hz.
    constexpr uint16_t Rate = 8000;
    struct Case {
        bool designTiming;
        double hertz;
    };
    for (const Case c : {Case{false, 8287.0}, Case{true, 8363.0}}) {
        SCOPED_TRACE(c.designTiming ? "design" : "trackers");
        TOpened song(OneNoteMod(), c.designTiming, Rate);
        while (song.p.PlayState.CurrentRow == 0) RunTick(song.p);
        const TChannel& ch = song.p.Channels[0];
        ASSERT_TRUE(ch.Active);
        EXPECT_NEAR(ch.Increment * static_cast<double>(Rate) / 4096.0, c.hertz, 1.0);
    }
}

TEST(TrackerTiming, DurationsLoseTheLeadingRow) {
    // Four rows of six ticks at 882 frames. The design's first row starts
    // at the sixth tick, the first of those one frame early.
    struct Case {
        bool designTiming;
        uint64_t frames;
    };
    for (const Case c : {Case{false, 4u * 6u * 882u}, Case{true, 4u * 6u * 882u + 5u * 882u + 881u}}) {
        SCOPED_TRACE(c.designTiming ? "design" : "trackers");
        TOpened song(OneNoteMod(4), c.designTiming);
        const TSongTime t = RunUntilLoop(song.p, 1, 10u * 44100u);
        EXPECT_TRUE(t.Looped);
        EXPECT_EQ(t.Frames, c.frames);
    }
}

TEST(TrackerTiming, SwitchingTheTimingRetunesTheRunningTick) {
    TOpened song(OneNoteMod(64, 120), true);
    EXPECT_EQ(song.p.PlayState.SamplesPerTick, SamplesPerTickFor(120, DefaultMixRate));
    TPlaybackSettings trackers;
    trackers.DesignTiming = false;
    ASSERT_TRUE(SetPlaybackSettings(song.p, trackers));
    EXPECT_EQ(song.p.PlayState.SamplesPerTick, 918u * 256u);
}

}  // namespace
}  // namespace zq
