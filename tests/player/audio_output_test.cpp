// The audio output: the device format, the ring of four buffers, the
// send-then-mix order of the pump, a device that falls behind, and a device
// that never opened.
#include "player/audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/null_wave_out.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/module_bytes.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

constexpr uint8_t Marker = 0xAA;


struct TPumpRig {
    TRandom random;
    std::unique_ptr<Player> player = std::make_unique<Player>(random);
    Player& p = *player;
    TDatenStream stream;

    // An empty stream loads nothing: the song is silent whatever the engine does.
    explicit TPumpRig(const std::vector<char>& module = {}) {
        test::WriteTo(stream, module);
    }

    void Open(IWaveOut& device, bool stereo = true, bool sixteenBit = true) {
        EXPECT_TRUE(OpenPlayer(p, DefaultMixRate, stereo, sixteenBit, stream, device));
    }

    void MarkRing() {
        for (uint32_t i = 0; i < WaveBufferCount; ++i) std::fill_n(p.Output.Buffer(i), WaveBufferBytes, Marker);
    }

    // The buffer the mixer wrote since MarkRing, or -1; fails if it wrote two.
    int MixedBuffer() {
        int mixed = -1;
        for (uint32_t i = 0; i < WaveBufferCount; ++i) {
            const uint8_t* b = p.Output.Buffer(i);
            if (std::count(b, b + WaveBufferBytes, Marker) == static_cast<long>(WaveBufferBytes)) continue;
            EXPECT_EQ(mixed, -1) << "two buffers mixed in one call";
            mixed = static_cast<int>(i);
        }
        return mixed;
    }

    // One pump call: which buffer it mixed (-1 for none).
    int Pump() {
        MarkRing();
        PumpAudio(p);
        return MixedBuffer();
    }
};

TEST(AudioOutputTest, DeviceFormatAndOutputModeFollowTheOpenFlags) {
    struct Case {
        bool stereo;
        bool sixteenBit;
        uint16_t channels;
        uint16_t bits;
        uint16_t blockAlign;
        uint32_t bytesPerSecond;
        uint8_t mode;
    };
    const Case cases[] = {
        {true, true, 2, 16, 4, 4 * 44100, OutputStereo16},
        {false, true, 1, 16, 2, 2 * 44100, OutputMono16},
        {true, false, 2, 8, 2, 2 * 44100, OutputStereo8},
        {false, false, 1, 8, 1, 44100, OutputMono8},
    };
    for (const Case& c : cases) {
        TPumpRig rig;
        test::TFakeWaveOut device;
        rig.Open(device, c.stereo, c.sixteenBit);
        const std::string name = std::to_string(c.channels) + "x" + std::to_string(c.bits);
        EXPECT_EQ(device.OpenCalls, 1) << name;
        EXPECT_EQ(device.Format.FormatTag, WaveFormatPcm) << name;
        EXPECT_EQ(device.Format.Channels, c.channels) << name;
        EXPECT_EQ(device.Format.BitsPerSample, c.bits) << name;
        EXPECT_EQ(device.Format.BlockAlign, c.blockAlign) << name;
        EXPECT_EQ(device.Format.Rate, 44100u) << name;
        EXPECT_EQ(device.Format.AvgBytesPerSec, c.bytesPerSecond) << name;
        EXPECT_EQ(device.Format.ExtraSize, 0) << name;
        EXPECT_EQ(rig.p.PlayState.OutputMode, c.mode) << name;
        EXPECT_EQ(rig.p.Stereo, c.stereo) << name;
        EXPECT_EQ(rig.p.SixteenBit, c.sixteenBit) << name;
    }
}

// The mixer runs at the device's rate (the playback-settings change: any
// rate from 8,000 Hz); a rate below that opens both at 44,100 Hz.
TEST(AudioOutputTest, TheRateGoesToTheDeviceAndTheMixer) {
    TPumpRig rig;
    test::TFakeWaveOut device;
    EXPECT_TRUE(OpenPlayer(rig.p, 22050, true, false, rig.stream, device));
    EXPECT_EQ(device.Format.Rate, 22050u);
    EXPECT_EQ(device.Format.AvgBytesPerSec, 2u * 22050u);
    EXPECT_EQ(rig.p.MixRate, 22050);

    TPumpRig low;
    test::TFakeWaveOut lowDevice;
    EXPECT_TRUE(OpenPlayer(low.p, 4000, true, false, low.stream, lowDevice));
    EXPECT_EQ(lowDevice.Format.Rate, DefaultMixRate);
    EXPECT_EQ(low.p.MixRate, DefaultMixRate);
}

TEST(AudioOutputTest, OpenLoadsTheSongAndSchedulesTheFirstTickOneFrameEarly) {
    const auto module = test::ReadFile<char>(std::filesystem::path(ZQ_CORPUS_DIR) / "mod/circuslinux-data--hiscreen.mod");
    ASSERT_FALSE(module.empty());
    TPumpRig rig(module);
    test::TFakeWaveOut device;
    rig.Open(device);
    const TPlayState& s = rig.p.PlayState;
    EXPECT_EQ(s.SamplesPerTick, SamplesPerTickFor(s.Tempo, DefaultMixRate));
    EXPECT_EQ(s.FramesSinceTick, 1);
    EXPECT_EQ(s.TickConsumed, 0u);
    EXPECT_EQ(s.TickBoundary, s.SamplesPerTick);
    EXPECT_EQ(rig.p.Output.FillIndex, 0u);
    EXPECT_EQ(rig.p.Output.SendIndex, 0u);
    for (uint32_t i = 0; i < WaveBufferCount; ++i) {
        const uint8_t* b = rig.p.Output.Buffer(i);
        EXPECT_EQ(std::count(b, b + WaveBufferBytes, 0), static_cast<long>(WaveBufferBytes)) << "buffer " << i;
    }
    EXPECT_TRUE(device.Queued.empty());
}

TEST(AudioOutputTest, EachCallSendsOneBufferAndMixesTheOneSentBefore) {
    TPumpRig rig;
    test::TFakeWaveOut device;
    rig.Open(device);
    // Call 1 sends buffer 0 and mixes nothing; call k mixes buffer k - 2 and sends k - 1.
    EXPECT_EQ(rig.Pump(), -1);
    for (int call = 2; call <= 4; ++call) EXPECT_EQ(rig.Pump(), call - 2) << "call " << call;
    ASSERT_EQ(device.Queued.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(device.Queued[static_cast<size_t>(i)].Index, i);
        EXPECT_EQ(device.Queued[static_cast<size_t>(i)].Data, rig.p.Output.Buffer(static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(device.Queued[0].Bytes.size(), WaveBufferBytes);

    // The device has played nothing yet: call 5 still owes the mix of buffer 3,
    // then the pump waits.
    EXPECT_EQ(rig.Pump(), 3);
    for (int call = 6; call <= 10; ++call) EXPECT_EQ(rig.Pump(), -1) << "call " << call;
    EXPECT_EQ(device.Queued.size(), 4u);

    // Buffer 0 played: it is sent again, and mixed by the call after.
    device.Finish(0);
    EXPECT_EQ(rig.Pump(), -1);
    ASSERT_EQ(device.Queued.size(), 5u);
    EXPECT_EQ(device.Queued[4].Index, 0);
    EXPECT_EQ(rig.Pump(), 0);
    EXPECT_EQ(rig.Pump(), -1);
    EXPECT_EQ(device.Queued.size(), 5u);
}

TEST(AudioOutputTest, ADeviceThatFallsBehindNeverLetsMixingRunMoreThanOneBufferAhead) {
    TPumpRig rig;
    test::TFakeWaveOut device;
    rig.Open(device);
    std::mt19937 rng(7);
    int sends = 0;
    int mixes = 0;
    std::vector<int> lastSent(WaveBufferCount, -1);  // call at which each buffer was last sent
    for (int call = 0; call < 400; ++call) {
        if (rng() % 3 == 0) device.Finish(static_cast<int>(rng() % WaveBufferCount));
        const size_t before = device.Queued.size();
        const int mixed = rig.Pump();
        if (device.Queued.size() > before) {
            ++sends;
            lastSent[static_cast<size_t>(device.Queued.back().Index)] = call;
            device.Done[device.Queued.back().Index] = false;
        }
        if (mixed >= 0) {
            ++mixes;
            // Only a buffer already sent (and so waiting at the device) is mixed.
            ASSERT_GE(lastSent[static_cast<size_t>(mixed)], 0) << "call " << call;
            ASSERT_LT(lastSent[static_cast<size_t>(mixed)], call) << "call " << call;
        }
        ASSERT_LE(mixes, sends) << "call " << call;
        ASSERT_GE(mixes, sends - 1) << "call " << call;
    }
    EXPECT_GT(sends, 20);
}

TEST(AudioOutputTest, AFailedOpenMixesFourBuffersThenStandsStillWithoutBlocking) {
    struct Case {
        const char* name;
        std::unique_ptr<IWaveOut> device;
    };
    Case cases[2] = {{"test double", std::make_unique<test::TFakeWaveOut>(false)},
                     {"null device", std::make_unique<TNullWaveOut>()}};
    for (Case& c : cases) {
        TPumpRig rig;
        rig.Open(*c.device);
        std::vector<int> mixed;
        for (int call = 1; call <= 12; ++call) mixed.push_back(rig.Pump());
        const std::vector<int> expected = {-1, 0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1};
        EXPECT_EQ(mixed, expected) << c.name;
        EXPECT_EQ(rig.p.Output.SendIndex, 0u) << c.name;
        EXPECT_EQ(rig.p.Output.FillIndex, 0u) << c.name;
    }
    // Nothing reaches a device that is not open.
    auto* fake = static_cast<test::TFakeWaveOut*>(cases[0].device.get());
    EXPECT_TRUE(fake->Queued.empty());
    EXPECT_EQ(fake->IsDoneCalls, 0);
}

TEST(AudioOutputTest, PumpBeforeOpenDoesNothing) {
    TRandom random;
    auto p = std::make_unique<Player>(random);
    const uint32_t before = p->PlayState.FramesSinceTick;
    PumpAudio(*p);
    PumpAudio(*p);
    EXPECT_EQ(p->PlayState.FramesSinceTick, before);
    EXPECT_EQ(p->Output.SendIndex, 0u);
}

TEST(AudioOutputTest, AnUnreadableModuleOpensAndPlaysSilence) {
    const std::string junk = "Extended Module: truncated";
    TPumpRig rig(std::vector<char>(junk.begin(), junk.end()));
    test::TFakeWaveOut device;
    device.AutoFinish = true;
    rig.Open(device);
    for (int call = 0; call < 12; ++call) PumpAudio(rig.p);
    ASSERT_EQ(device.Queued.size(), 12u);
    for (const auto& q : device.Queued)
        EXPECT_EQ(std::count(q.Bytes.begin(), q.Bytes.end(), 0), static_cast<long>(WaveBufferBytes));
}

// What the device receives, one trip round the ring after the silent start,
// is the mixer's output in order, buffer after buffer.
TEST(AudioOutputTest, TheDeviceReceivesTheMixedStreamInOrder) {
    const auto module = test::ReadFile<char>(std::filesystem::path(ZQ_CORPUS_DIR) / "xm/vodovod--walk.xm");
    ASSERT_FALSE(module.empty());
    TPumpRig rig(module);
    test::TFakeWaveOut device;
    device.AutoFinish = true;
    rig.Open(device);

    TPumpRig twin(module);
    test::TFakeWaveOut twinDevice;
    twin.Open(twinDevice);

    for (int call = 0; call < 40; ++call) PumpAudio(rig.p);
    ASSERT_EQ(device.Queued.size(), 40u);
    std::vector<uint8_t> expected(WaveBufferBytes);
    for (size_t sent = WaveBufferCount; sent < device.Queued.size(); ++sent) {
        MixBuffer(twin.p, expected.data());
        ASSERT_TRUE(device.Queued[sent].Bytes == expected) << "send " << sent;
    }
}

}  // namespace
}  // namespace zq
