// The SDL2 wave-out device, on SDL's dummy audio driver (no sound card
// needed): its callback reads the sent buffers in order, the newest held back
// until the next is sent; a buffer is done once read; and the player's pump
// keeps going on it.
#include "platform/sdl_wave_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "player/audio_output.h"
#include "player/player.h"
#include "player/stream.h"

namespace zq {
namespace {

// The dummy driver consumes queued audio in real time without any hardware.
void UseDummyAudio() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

// Polls until the condition holds; false if it did not within the limit
// (a generous bound that only stops a broken device from hanging the test).
template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SdlWaveOutTest, SentBuffersAreDoneInOrderOnceReadTheNewestWaitingForTheNext) {
    UseDummyAudio();
    TSdlWaveOut device;
    ASSERT_TRUE(device.Open(MakeWaveFormat(44100, true, true)));
    std::vector<uint8_t> silence(WaveBufferBytes, 0);
    device.Queue(0, silence.data(), WaveBufferBytes);
    device.Queue(1, silence.data(), WaveBufferBytes);
    device.Queue(2, silence.data(), WaveBufferBytes);
    EXPECT_EQ(device.QueuedBytes(), 2u * WaveBufferBytes);

    ASSERT_TRUE(WaitFor([&] { return device.IsDone(0); }));
    ASSERT_TRUE(WaitFor([&] { return device.IsDone(1); }));
    // The newest is never read before another one follows it.
    EXPECT_FALSE(device.IsDone(2));
    EXPECT_EQ(device.ConsumedBytes(), 2u * WaveBufferBytes);

    // Sent again under the same index, a buffer is pending again; the one
    // before it may play now.
    device.Queue(0, silence.data(), WaveBufferBytes);
    EXPECT_FALSE(device.IsDone(0));
    ASSERT_TRUE(WaitFor([&] { return device.IsDone(2); }));
    EXPECT_FALSE(device.IsDone(0));
    EXPECT_EQ(device.ConsumedBytes(), device.QueuedBytes());
}

TEST(SdlWaveOutTest, EveryPlayerFormatOpens) {
    UseDummyAudio();
    for (const bool stereo : {false, true})
        for (const bool sixteenBit : {false, true}) {
            TSdlWaveOut device;
            EXPECT_TRUE(device.Open(MakeWaveFormat(44100, stereo, sixteenBit))) << stereo << sixteenBit;
        }
}

TEST(SdlWaveOutTest, AFormatItCannotPlayFailsToOpenAndThenDoesNothing) {
    UseDummyAudio();
    TSdlWaveOut device;
    TWaveFormat format = MakeWaveFormat(44100, true, true);
    format.Channels = 3;
    EXPECT_FALSE(device.Open(format));
    std::vector<uint8_t> bytes(64, 0);
    device.Queue(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_FALSE(device.IsDone(0));
    EXPECT_EQ(device.QueuedBytes(), 0u);
    EXPECT_FALSE(device.IsDone(-1));
    EXPECT_FALSE(device.IsDone(TSdlWaveOut::MaxBuffers));
}

TEST(SdlWaveOutTest, ThePlayerKeepsPumpingOnTheDevice) {
    UseDummyAudio();
    TRandom random;
    auto p = std::make_unique<Player>(random);
    TDatenStream empty;  // a silent song is enough to drive the ring
    TSdlWaveOut device;
    ASSERT_TRUE(OpenPlayer(*p, 44100, true, true, empty, device));
    ASSERT_TRUE(p->Output.DeviceOpen);
    int sends = 0;
    uint32_t lastSend = p->Output.SendIndex;
    // Two trips round the ring need the device to finish the first four buffers.
    ASSERT_TRUE(WaitFor([&] {
        PumpAudio(*p);
        if (p->Output.SendIndex != lastSend) {
            ++sends;
            lastSend = p->Output.SendIndex;
        }
        return sends >= 8;
    }));
    EXPECT_GE(device.ConsumedBytes(), 4u * WaveBufferBytes);
}

}  // namespace
}  // namespace zq
