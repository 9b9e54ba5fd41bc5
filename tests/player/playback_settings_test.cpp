// Playback beyond the design: the settings and their refusals, stereo
// separation, the interpolations and their reads at loop points, volume
// ramps, other output rates, and every mode over the real songs.
#include "player/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "player/audio_output.h"
#include "player/channels/filter.h"
#include "player/channels/final_volume.h"
#include "player/mix_voice.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/module_bytes.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

constexpr TInterpolation AllModes[] = {TInterpolation::Nearest, TInterpolation::Linear, TInterpolation::Cubic,
                                       TInterpolation::Sinc};

const char* NameOf(TInterpolation m) {
    switch (m) {
        case TInterpolation::Linear: return "linear";
        case TInterpolation::Cubic: return "cubic";
        case TInterpolation::Sinc: return "sinc";
        default: return "nearest";
    }
}

constexpr uint16_t Stored(int32_t v) { return static_cast<uint16_t>(v + 0x8000); }

// One player, one channel, no ticks unless a test asks: the mixer alone.
struct TRig {
    TRandom random;
    std::unique_ptr<Player> player = std::make_unique<Player>(random);
    Player& p = *player;

    explicit TRig(TPlaybackSettings s = {}) {
        p.PlayState.ChannelCount = 1;
        p.PlayState.OutputMode = OutputStereo16;
        p.PlayState.TickBoundary = 0xFFFF0000u;
        EXPECT_TRUE(SetPlaybackSettings(p, s));
    }
    void SetSample(int index, const std::vector<uint16_t>& frames, uint16_t guard) {
        ReserveSampleData(p.Song, static_cast<uint16_t>(index), static_cast<int32_t>(frames.size() + 1));
        TSample& s = p.Song.SampleTable[static_cast<size_t>(index)];
        std::copy(frames.begin(), frames.end(), s.SampleData);
        s.SampleData[frames.size()] = guard;
        s.Length = static_cast<uint32_t>(frames.size());
    }
    TChannel& Voice(int ch, int sample, uint32_t pos, uint32_t inc, uint8_t loopMode, uint32_t start, uint32_t end) {
        TChannel& c = p.Channels[static_cast<size_t>(ch)];
        c.Active = 1;
        c.Sample = static_cast<uint8_t>(sample);
        c.SampleData = p.Song.SampleTable[static_cast<size_t>(sample)].SampleData;
        c.FadeVolume = FullFade;
        c.LeftVolume = c.RightVolume = 1024;
        c.SamplePos = pos;
        c.Increment = inc;
        c.LoopMode = loopMode;
        c.LoopStartPos = FramePos(start);
        c.LoopEndPos = FramePos(end);
        c.LoopLengthPos = c.LoopEndPos - c.LoopStartPos;
        return c;
    }
    // Left channel of one 16-bit stereo buffer.
    std::vector<int32_t> MixLeft() {
        std::vector<uint8_t> b(MixBufferBytes);
        MixBuffer(p, b.data());
        std::vector<int32_t> left;
        for (size_t i = 0; i < b.size(); i += 4) left.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
        return left;
    }
};

int32_t LargestJump(const std::vector<int32_t>& s) {
    int32_t jump = 0;
    for (size_t i = 1; i < s.size(); ++i) jump = std::max(jump, std::abs(s[i] - s[i - 1]));
    return jump;
}

// ---------------------------------------------------------------- settings

TEST(PlaybackSettings, DefaultsAreTheDesignsSound) {
    const TPlaybackSettings s;
    EXPECT_EQ(s.Interpolation, TInterpolation::Nearest);
    EXPECT_FALSE(s.Ramping);
    EXPECT_EQ(s.SeparationPercent, SeparationDesign);
}

TEST(PlaybackSettings, BadValuesAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        TPlaybackSettings settings;
        bool valid;
    };
    const Case cases[] = {
        {"sinc, ramps, 100 %", {TInterpolation::Sinc, true, 100}, true},
        {"mono", {TInterpolation::Linear, false, 0}, true},
        {"widest", {TInterpolation::Cubic, true, MaxSeparationPercent}, true},
        {"design separation", {TInterpolation::Nearest, true, SeparationDesign}, true},
        {"separation above 200", {TInterpolation::Nearest, false, 201}, false},
        {"separation -2", {TInterpolation::Nearest, false, -2}, false},
        {"interpolation 4", {static_cast<TInterpolation>(4), false, 100}, false},
        {"interpolation 255", {static_cast<TInterpolation>(255), false, 100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidSettings(c.settings), c.valid) << c.name;
        TRig rig;
        const TPlaybackSettings before{TInterpolation::Linear, true, 50};
        ASSERT_TRUE(SetPlaybackSettings(rig.p, before));
        EXPECT_EQ(SetPlaybackSettings(rig.p, c.settings), c.valid) << c.name;
        EXPECT_TRUE(rig.p.Settings == (c.valid ? c.settings : before)) << c.name;
    }
}

// ---------------------------------------------------------------- stereo separation

TEST(PlaybackSettings, SeparationScalesThePanningTheSongSets) {
    struct Case {
        int32_t percent;
        int32_t panning;
        int32_t left;
        int32_t right;
    };
    // Every volume factor at its maximum (512 a side when centred).
    const Case cases[] = {
        {0, -128, 512, 512},   {0, 128, 512, 512},     {100, -128, 1024, 0}, {100, 128, 0, 1024},
        {100, -64, 768, 256},  {200, -64, 1024, 0},    {200, 128, 0, 1024},  {50, -128, 768, 256},
        {100, 0, 512, 512},    {200, 0, 512, 512},
    };
    for (const Case& c : cases) {
        TRig rig({TInterpolation::Nearest, false, c.percent});
        rig.p.PlayState.GlobalVolume = 64;
        rig.p.Separation = 0;  // the design's rule would centre this song
        rig.p.Song.SampleTable[1].SampleGlobalVolume = 64;
        TChannel& ch = rig.p.Channels[0];
        ch.Sample = 1;
        ch.Volume = 64;
        ch.ChannelVolume = 64;
        ch.VolEnvLevel = 64;
        ch.FadeVolume = FullFade;
        ch.Panning = c.panning;
        ComputeMixVolumes(rig.p, ch);
        EXPECT_EQ(ch.LeftVolume, c.left) << c.percent << " % at " << c.panning;
        EXPECT_EQ(ch.RightVolume, c.right) << c.percent << " % at " << c.panning;
    }
}

TEST(PlaybackSettings, DesignSeparationKeepsTheSongsOwnRule) {
    TRig rig;
    rig.p.PlayState.GlobalVolume = 64;
    rig.p.Song.SampleTable[1].SampleGlobalVolume = 64;
    TChannel& ch = rig.p.Channels[0];
    ch.Sample = 1, ch.Volume = 64, ch.ChannelVolume = 64, ch.VolEnvLevel = 64, ch.FadeVolume = FullFade;
    ch.Panning = -128;
    rig.p.Separation = 0;
    ComputeMixVolumes(rig.p, ch);
    EXPECT_EQ(ch.LeftVolume, ch.RightVolume);
    rig.p.Separation = 8;
    ComputeMixVolumes(rig.p, ch);
    EXPECT_EQ(ch.LeftVolume, 1024);
    EXPECT_EQ(ch.RightVolume, 0);
}

// ---------------------------------------------------------------- interpolation

TEST(Interpolation, EveryModeReadsOnlyWhatPlaysAroundShortLoops) {
    // The loop holds a constant; everything around it in the store is loud
    // garbage. A read past a loop point into the store would show.
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t start;
        uint32_t end;
    };
    const Case cases[] = {
        {"forward, 1 frame", LoopModeForward, 20, 21},   {"forward, 2 frames", LoopModeForward, 20, 22},
        {"forward, 3 frames", LoopModeForward, 20, 23},  {"ping-pong, 2 frames", LoopModePingPongForward, 20, 22},
        {"ping-pong, 3 frames", LoopModePingPongForward, 20, 23},
    };
    constexpr int32_t Level = 1000;
    for (const Case& c : cases)
        for (const TInterpolation m : AllModes)
            for (const uint32_t step : {4096u / 7, 4096u, 4096u * 5 / 2}) {
                TRig rig({m, false, SeparationDesign});
                std::vector<uint16_t> frames(40, Stored(30000));
                for (uint32_t k = c.start; k < c.end; ++k) frames[k] = Stored(Level);
                rig.SetSample(1, frames, Stored(-30000));
                rig.Voice(0, 1, FramePos(c.start), step, c.mode, c.start, c.end);
                const auto left = rig.MixLeft();
                for (size_t f = 0; f < left.size(); ++f)
                    ASSERT_EQ(left[f], Level) << c.name << ", " << NameOf(m) << ", step " << step << ", frame " << f;
            }
}

// Where a voice starts, at its sample's first frame or back at the start of
// a long loop, the taps before it read what plays there (silence before the
// sample, the loop's end inside the loop), whichever way the mixer reads:
// every value equals the kernel's over a window built frame by frame.
TEST(Interpolation, TheFirstFramesOfASampleAndOfALoopReadWhatPlaysBeforeThem) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t start;
        uint32_t end;
        uint32_t from;  // the voice's first frame
    };
    constexpr uint32_t Length = 1200;
    const Case cases[] = {
        {"unlooped, from the start", LoopModeNone, 0, Length, 0},
        {"loop from frame 20, from the start", LoopModeForward, 20, Length, 0},
        {"long loop, back at its start", LoopModeForward, 100, 1100, 100},
        {"whole sample looped, from the start", LoopModeForward, 0, Length, 0},
    };
    const auto stored = [](uint32_t i) { return Stored(static_cast<int32_t>((i * 37) % 2000) - 1000); };
    for (const Case& c : cases)
        for (const TInterpolation m : {TInterpolation::Linear, TInterpolation::Cubic, TInterpolation::Sinc})
            for (const uint32_t step : {4096u / 10, 4096u / 3, 4096u * 3 / 2}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << NameOf(m) << ", step " << step);
                TRig rig({m, false, SeparationDesign});
                std::vector<uint16_t> frames(Length);
                for (uint32_t i = 0; i < Length; ++i) frames[i] = stored(i);
                rig.SetSample(1, frames, frames[0]);
                rig.Voice(0, 1, FramePos(c.from), step, c.mode, c.start, c.end);
                const auto left = rig.MixLeft();
                // What plays at frame i for a voice at frame `at` that has not
                // wrapped yet: inside the loop, the frames before its start
                // are those before its end.
                const auto played = [&](int64_t i, int64_t at) -> uint16_t {
                    const bool inLoop = c.mode != LoopModeNone && at >= static_cast<int64_t>(c.start);
                    if (inLoop && i < static_cast<int64_t>(c.start)) i += c.end - c.start;
                    return i < 0 || i >= static_cast<int64_t>(Length) ? uint16_t{StoredZero} : frames[static_cast<size_t>(i)];
                };
                const TKernelTables tables = m == TInterpolation::Sinc    ? KernelTables<TInterpolation::Sinc>()
                                             : m == TInterpolation::Cubic ? KernelTables<TInterpolation::Cubic>()
                                                                          : KernelTables<TInterpolation::Linear>();
                uint32_t pos = FramePos(c.from);
                for (size_t f = 0; f < 300; ++f) {
                    pos += step;
                    const int64_t at = static_cast<int64_t>(pos >> PositionFractionBits) - PositionBias;
                    std::array<uint16_t, WindowFrames> window{};
                    for (int32_t k = 0; k < WindowFrames; ++k) window[static_cast<size_t>(k)] = played(at + k - MaxTapsBefore, at);
                    const uint32_t fraction = pos & ((1u << PositionFractionBits) - 1);
                    const uint16_t* centre = window.data() + MaxTapsBefore;
                    const int32_t expected = m == TInterpolation::Sinc    ? Interpolate<TInterpolation::Sinc>(centre, fraction, tables)
                                             : m == TInterpolation::Cubic ? Interpolate<TInterpolation::Cubic>(centre, fraction, tables)
                                                                          : Interpolate<TInterpolation::Linear>(centre, fraction, tables);
                    ASSERT_EQ(left[f], expected) << "frame " << f;
                }
            }
}

TEST(Interpolation, LinearReadsTheLoopStartAfterAForwardEndAndTheMirrorAtATurn) {
    // Frames 100, 200, 300 looped; half-frame steps from the start.
    struct Case {
        uint8_t mode;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        // 0.5 → 150, 1.0 → 200, 1.5 → 250, 2.0 → 300, 2.5 → between 300 and the loop start 100, 0 → 100
        {LoopModeForward, {150, 200, 250, 300, 200, 100, 150}},
        // ... 2.5 → between 300 and its mirror 300; the turn repeats the position
        {LoopModePingPongForward, {150, 200, 250, 300, 300, 300, 300, 250}},
    };
    for (const Case& c : cases) {
        TRig rig({TInterpolation::Linear, false, SeparationDesign});
        rig.SetSample(1, {Stored(100), Stored(200), Stored(300), Stored(30000)}, Stored(30000));
        rig.Voice(0, 1, FramePos(0), 2048, c.mode, 0, 3);
        const auto left = rig.MixLeft();
        for (size_t f = 0; f < c.expected.size(); ++f) EXPECT_EQ(left[f], c.expected[f]) << int(c.mode) << " frame " << f;
    }
}

TEST(Interpolation, AfterAnUnloopedEndEveryModeReadsSilence) {
    // A constant sample whose store holds garbage right after its last frame.
    for (const TInterpolation m : AllModes) {
        TRig rig({m, false, SeparationDesign});
        rig.SetSample(1, std::vector<uint16_t>(50, Stored(1000)), Stored(30000));
        TChannel& v = rig.Voice(0, 1, FramePos(0), 4096 / 3, LoopModeNone, 0, 50);
        const auto left = rig.MixLeft();
        const int32_t highest = *std::max_element(left.begin(), left.end());
        EXPECT_LE(highest, 1000 * 12 / 10) << NameOf(m);  // a sinc may ring a little, never read the garbage
        EXPECT_EQ(v.Active, 0) << NameOf(m);
        // The last frames fade toward silence in every mode but nearest.
        EXPECT_GE(left[140], 0) << NameOf(m);
    }
}

TEST(Interpolation, EveryModeKeepsPitchAndTiming) {
    // A looped 64-frame sine at 4.3 frames a step: the same number of cycles
    // in every mode, and an unlooped copy ends on the same frame.
    std::vector<uint16_t> sine(64);
    for (size_t k = 0; k < sine.size(); ++k)
        sine[k] = Stored(static_cast<int32_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * static_cast<double>(k) / 64.0))));
    int referenceCrossings = -1;
    for (const TInterpolation m : AllModes) {
        for (const bool ramps : {false, true}) {
            TRig rig({m, ramps, SeparationDesign});
            rig.SetSample(1, sine, sine[0]);
            rig.SetSample(2, std::vector<uint16_t>(3000, Stored(500)), Stored(500));
            rig.p.PlayState.ChannelCount = 2;
            rig.Voice(0, 1, FramePos(0), 4096 * 43 / 10, LoopModeForward, 0, 64);
            TChannel& tail = rig.Voice(1, 2, FramePos(0), 4096 * 3 / 2, LoopModeNone, 0, 3000);
            tail.RightVolume = tail.LeftVolume = 0;  // silent: it only keeps time
            const auto left = rig.MixLeft();
            int crossings = 0;
            for (size_t f = 1; f < left.size(); ++f) crossings += (left[f - 1] < 0) != (left[f] < 0);
            if (referenceCrossings < 0) referenceCrossings = crossings;
            EXPECT_NEAR(crossings, referenceCrossings, 1) << NameOf(m) << (ramps ? " ramped" : "");
            // 4096 × 4.3 / 64 = 275.2 cycles, two crossings each
            EXPECT_NEAR(crossings, 550, 2) << NameOf(m);
            EXPECT_EQ(tail.Active, 0) << NameOf(m);
        }
    }
}

// ---------------------------------------------------------------- ramps

// A full-volume constant note cut between two buffers (as a tick would cut
// it), with and without ramps: the largest step of the output.
int32_t CutJump(bool ramps, TInterpolation m) {
    TRig rig({m, ramps, SeparationDesign});
    rig.SetSample(1, std::vector<uint16_t>(20000, Stored(30000)), Stored(30000));
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096, LoopModeForward, 0, 20000);
    std::vector<int32_t> all = rig.MixLeft();
    v.Active = 0;  // the cut
    const auto after = rig.MixLeft();
    all.insert(all.end(), after.begin(), after.end());
    EXPECT_EQ(after.back(), 0);
    return LargestJump(std::vector<int32_t>(all.begin() + 100, all.end()));  // the note's own start aside
}

TEST(VolumeRamping, RampsRemoveTheStepOfANoteCut) {
    for (const TInterpolation m : AllModes) {
        EXPECT_EQ(CutJump(false, m), 30000) << NameOf(m);
        // Over the fall of 3 ms (132 frames at 44,100 Hz) each step is about 30000 / 132.
        EXPECT_LE(CutJump(true, m), 30000 / 100) << NameOf(m);
    }
}

TEST(VolumeRamping, NotesRiseAndVolumeChangesGlide) {
    TRig rig({TInterpolation::Nearest, true, SeparationDesign});
    rig.SetSample(1, std::vector<uint16_t>(20000, Stored(30000)), Stored(30000));
    rig.MixLeft();  // the song runs before the note comes
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096, LoopModeForward, 0, 20000);
    auto first = rig.MixLeft();
    EXPECT_LT(first[0], 30000 / 10);  // starts near silence
    EXPECT_EQ(first[RampFrames(RampRiseMicroseconds, 44100)], 30000);
    v.LeftVolume = v.RightVolume = 256;  // a quarter, as a volume slide would set it
    const auto second = rig.MixLeft();
    EXPECT_LE(LargestJump(second), 30000 / 100);
    EXPECT_EQ(second.back(), 7500);
}

TEST(VolumeRamping, AVoiceThatRunsOffItsEndFadesInsteadOfStopping) {
    TRig rig({TInterpolation::Linear, true, SeparationDesign});
    rig.SetSample(1, std::vector<uint16_t>(2000, Stored(30000)), Stored(30000));
    TChannel& v = rig.Voice(0, 1, FramePos(0), 4096, LoopModeNone, 0, 2000);
    const auto left = rig.MixLeft();
    EXPECT_EQ(v.Active, 0);
    EXPECT_LE(LargestJump(std::vector<int32_t>(left.begin() + 100, left.end())), 30000 / 100);
    EXPECT_EQ(left.back(), 0);
}

TEST(VolumeRamping, AVoiceMovedToABackgroundChannelIsNeitherDoubledNorCut) {
    // What a new-note action does between two ticks: the old voice is copied
    // into a virtual channel and the pattern channel starts a new note.
    TRig rig({TInterpolation::Cubic, true, SeparationDesign});
    rig.SetSample(1, std::vector<uint16_t>(20000, Stored(20000)), Stored(20000));
    rig.SetSample(2, std::vector<uint16_t>(20000, Stored(0)), Stored(0));
    rig.p.PlayState.ChannelCount = 1;
    rig.Voice(0, 1, FramePos(0), 4096, LoopModeForward, 0, 20000);
    std::vector<int32_t> all = rig.MixLeft();
    rig.p.Channels[100] = rig.p.Channels[0];
    rig.Voice(0, 2, FramePos(0), 4096, LoopModeForward, 0, 20000);
    const auto after = rig.MixLeft();
    all.insert(all.end(), after.begin(), after.end());
    const std::vector<int32_t> settled(all.begin() + 100, all.end());
    EXPECT_LE(LargestJump(settled), 20000 / 100);
    EXPECT_LE(*std::max_element(settled.begin(), settled.end()), 20000);
    EXPECT_EQ(after.back(), 20000);
}

// ---------------------------------------------------------------- output rates

TEST(OutputRate, OpenTakesAnyRateTheDeviceCanRun) {
    struct Case {
        uint16_t rate;
        uint16_t mixRate;
    };
    for (const Case c : {Case{8000, 8000}, Case{22050, 22050}, Case{48000, 48000}, Case{65535, 65535},
                         Case{7999, DefaultMixRate}, Case{0, DefaultMixRate}}) {
        TRandom random;
        auto p = std::make_unique<Player>(random);
        TDatenStream stream;
        test::TFakeWaveOut device;
        OpenPlayer(*p, c.rate, true, true, stream, device);
        EXPECT_EQ(p->MixRate, c.mixRate) << c.rate;
        EXPECT_EQ(p->Output.WaveFormat.Rate, c.mixRate) << c.rate;
        EXPECT_EQ(p->PlayState.SamplesPerTick, SamplesPerTickFor(p->PlayState.Tempo, c.mixRate)) << c.rate;
    }
}

TEST(OutputRate, TheFilterStaysStableAtEveryRate) {
    // The damping clamp keeps the two-pole filter stable even where the
    // highest cutoff lies above the output's Nyquist frequency.
    for (const uint16_t rate : std::initializer_list<uint16_t>{8000, 11025, 22050, 44100, 48000, 65535}) {
        TRig rig;
        rig.p.MixRate = rate;
        for (const int32_t cutoff : {0, 64, 127, 200, 254})
            for (const int32_t resonance : {0, 64, 128, 200, 255}) {
                TChannel& ch = rig.p.Channels[0];
                ch.Cutoff = cutoff;
                ch.Resonance = resonance;
                ComputeFilter(rig.p, 0, static_cast<float>(rate));
                ch.FilterY1 = ch.FilterY2 = 0;
                int64_t peak = 0;
                for (int f = 0; f < 20000; ++f) {
                    const int32_t x = (f / 7) % 2 ? 32767 : -32768;
                    peak = std::max<int64_t>(peak, std::abs(int64_t{FilterFrame(ch, x)}));
                }
                EXPECT_LT(peak, 32768 * 64) << rate << " Hz, cutoff " << cutoff << ", resonance " << resonance;
            }
    }
}

// ---------------------------------------------------------------- real songs in every mode


class EveryModeCorpusTest : public testing::TestWithParam<std::filesystem::path> {};

// A few seconds of each song in each mode, at other rates too: the sanitizer
// build checks the reads; here every mode must also sound and stay in range.
TEST_P(EveryModeCorpusTest, RendersInEveryMode) {
    std::ifstream in(GetParam(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    struct Mode {
        TPlaybackSettings settings;
        uint16_t rate;
        bool stereo;
        bool sixteenBit;
    };
    const Mode modes[] = {
        {{TInterpolation::Linear, true, 100}, 44100, true, true},
        {{TInterpolation::Cubic, false, 200}, 48000, true, false},
        {{TInterpolation::Sinc, true, 100}, 8000, false, true},
        {{TInterpolation::Nearest, true, 0}, 65535, false, false},
    };
    for (const Mode& m : modes) {
        TRandom random;
        auto p = std::make_unique<Player>(random);
        TDatenStream stream;
        test::WriteTo(stream, bytes);
        test::TFakeWaveOut device;
        ASSERT_TRUE(SetPlaybackSettings(*p, m.settings));
        OpenPlayer(*p, m.rate, m.stereo, m.sixteenBit, stream, device);
        p->Output.WaveDevice = nullptr;
        const uint32_t frames = MixBufferBytes / BytesPerFrame(p->PlayState.OutputMode);
        const int buffers = static_cast<int>(3 * m.rate / frames + 1);
        std::vector<uint8_t> out(MixBufferBytes);
        const uint8_t silence = m.sixteenBit ? 0 : 128;
        bool sounded = false;
        for (int i = 0; i < buffers; ++i) {
            MixBuffer(*p, out.data());
            sounded = sounded || std::count(out.begin(), out.end(), silence) != static_cast<long>(out.size());
        }
        EXPECT_TRUE(sounded) << NameOf(m.settings.Interpolation) << " at " << m.rate;
    }
}


INSTANTIATE_TEST_SUITE_P(Corpus, EveryModeCorpusTest, testing::ValuesIn(test::CorpusModules()), test::CorpusTestName);

}  // namespace
}  // namespace zq
