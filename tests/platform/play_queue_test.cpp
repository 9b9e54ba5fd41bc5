// The buffers waiting for the sound device: the newest waits for the next,
// the others are read in order across callbacks of any size, each is done
// once read to its end, and silence fills what they cannot give. Then the
// player's own pump over it: what the device plays is the song from its first
// frame, not the zeros a buffer held when it was sent.
#include "platform/play_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/audio_output.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/stream.h"
#include "tests/support/mod_writer.h"
#include "tests/support/module_bytes.h"

namespace zq {
namespace {

std::vector<uint8_t> Filled(size_t bytes, uint8_t first) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

std::vector<uint8_t> ReadBytes(TPlayQueue& queue, size_t bytes, uint8_t silence = 0) {
    std::vector<uint8_t> out(bytes, 0xEE);
    queue.Read(out.data(), out.size(), silence);
    return out;
}

TEST(PlayQueueTest, TheNewestBufferWaitsUntilTheNextIsHandedOver) {
    TPlayQueue queue;
    const auto a = Filled(64, 1);
    const auto b = Filled(64, 101);
    ASSERT_TRUE(queue.Push(0, a.data(), 64));
    EXPECT_EQ(ReadBytes(queue, 32), std::vector<uint8_t>(32, 0));
    EXPECT_FALSE(queue.IsDone(0));
    EXPECT_EQ(queue.ConsumedBytes(), 0u);
    EXPECT_EQ(queue.ReleasedBytes(), 0u);

    ASSERT_TRUE(queue.Push(1, b.data(), 64));
    EXPECT_EQ(queue.QueuedBytes(), 128u);
    EXPECT_EQ(queue.ReleasedBytes(), 64u);
    // Exactly the first buffer, then silence: the second waits in turn.
    std::vector<uint8_t> want = a;
    want.resize(96, 0);
    EXPECT_EQ(ReadBytes(queue, 96), want);
    EXPECT_TRUE(queue.IsDone(0));
    EXPECT_FALSE(queue.IsDone(1));
    EXPECT_EQ(queue.ConsumedBytes(), 64u);
}

TEST(PlayQueueTest, BuffersAreReadInOrderAcrossCallbacksAndDoneAtTheirLastByte) {
    // Buffers of uneven sizes under indices out of order, read in callbacks
    // that never line up with them.
    const struct {
        int Index;
        size_t Bytes;
    } buffers[] = {{2, 100}, {0, 37}, {3, 250}, {1, 64}};
    std::vector<std::vector<uint8_t>> data;
    TPlayQueue queue;
    std::vector<uint8_t> released;
    for (const auto& b : buffers) {
        data.push_back(Filled(b.Bytes, static_cast<uint8_t>(data.size() * 50)));
        ASSERT_TRUE(queue.Push(b.Index, data.back().data(), static_cast<uint32_t>(b.Bytes)));
    }
    for (size_t i = 0; i + 1 < data.size(); ++i) released.insert(released.end(), data[i].begin(), data[i].end());

    std::vector<uint8_t> played;
    size_t doneUpTo = 0;  // bytes at which the buffers so far end
    for (size_t k = 0; k + 1 < data.size() || played.size() < released.size() + 30;) {
        const auto chunk = ReadBytes(queue, 30);
        played.insert(played.end(), chunk.begin(), chunk.end());
        // Each buffer is done exactly when everything up to its end has been read.
        while (k + 1 < data.size() && doneUpTo + data[k].size() <= played.size()) doneUpTo += data[k++].size();
        for (size_t i = 0; i + 1 < data.size(); ++i)
            EXPECT_EQ(queue.IsDone(buffers[i].Index), i < k) << "buffer " << i << " after " << played.size() << " bytes";
        if (played.size() > 1000) break;
    }
    ASSERT_GE(played.size(), released.size());
    EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(released.size())), released);
    for (size_t i = released.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
    EXPECT_FALSE(queue.IsDone(buffers[3].Index));
    EXPECT_EQ(queue.ConsumedBytes(), released.size());
}

TEST(PlayQueueTest, SilenceIsTheFormatsOwnByte) {
    // Unsigned 8-bit sound is silent at 128, not at 0.
    TPlayQueue queue;
    EXPECT_EQ(ReadBytes(queue, 16, 0x80), std::vector<uint8_t>(16, 0x80));
}

TEST(PlayQueueTest, WhatItCannotHoldCountsAsDoneAtOnce) {
    TPlayQueue queue;
    const auto a = Filled(8, 0);
    EXPECT_FALSE(queue.Push(-1, a.data(), 8));
    EXPECT_FALSE(queue.Push(TPlayQueue::MaxBuffers, a.data(), 8));
    EXPECT_FALSE(queue.IsDone(-1));
    EXPECT_FALSE(queue.IsDone(TPlayQueue::MaxBuffers));
    for (int i = 0; i < TPlayQueue::MaxBuffers; ++i) ASSERT_TRUE(queue.Push(i, a.data(), 8));
    // Full: the ring that sent it goes on at its pace instead of stalling.
    EXPECT_FALSE(queue.Push(3, a.data(), 8));
    EXPECT_TRUE(queue.IsDone(3));
    EXPECT_EQ(queue.QueuedBytes(), 8u * TPlayQueue::MaxBuffers);
}

TEST(PlayQueueTest, ABufferSentAgainIsPendingAgainAndResetForgetsEverything) {
    TPlayQueue queue;
    const auto a = Filled(8, 0);
    queue.Push(0, a.data(), 8);
    queue.Push(1, a.data(), 8);
    ReadBytes(queue, 8);
    ASSERT_TRUE(queue.IsDone(0));
    queue.Push(0, a.data(), 8);
    EXPECT_FALSE(queue.IsDone(0));
    ReadBytes(queue, 8);
    EXPECT_TRUE(queue.IsDone(1));

    queue.Reset();
    EXPECT_FALSE(queue.IsDone(1));
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    EXPECT_EQ(queue.ReleasedBytes(), 0u);
    EXPECT_EQ(queue.ConsumedBytes(), 0u);
    EXPECT_EQ(ReadBytes(queue, 8), std::vector<uint8_t>(8, 0));
}

// The player's device over the queue, read by the test as the sound card would.
class TQueueDevice final : public IWaveOut {
public:
    bool Open(const TWaveFormat&) override { return true; }
    void Queue(int index, const uint8_t* data, uint32_t bytes) override { Buffers.Push(index, data, bytes); }
    bool IsDone(int index) override { return Buffers.IsDone(index); }
    TPlayQueue Buffers;
};

// One looping square wave from the first rows on, at speed 1 so that the
// first row's note sounds within the first callback's worth of frames.
std::vector<uint8_t> SoundingModule() {
    test::ModWriter w;
    test::ModSampleSpec square;
    square.LengthWords = 32;
    square.LoopLengthWords = 32;
    for (int i = 0; i < 64; ++i) square.Data.push_back(i < 32 ? 0x60 : 0xA0);
    w.Samples = {square};
    constexpr uint8_t SetSpeed = 0xF;
    w.SetCell(0, 1, 0, test::ModCell{1, 428, SetSpeed, 1});
    return w.Build();
}

TEST(PlayQueueTest, ThePumpsFirstMixedBufferIsTheFirstSoundPlayed) {
    const std::vector<uint8_t> module = SoundingModule();
    constexpr size_t CallbackBytes = 4096;  // 1,024 frames, as the SDL device asks
    constexpr size_t Callbacks = 40;        // two and a half trips round the ring

    TRandom random;
    auto player = std::make_unique<Player>(random);
    TQueueDevice device;
    TDatenStream stream;
    test::WriteTo(stream, module);
    OpenPlayer(*player, DefaultMixRate, true, true, stream, device);
    std::vector<uint8_t> played;
    for (size_t i = 0; i < Callbacks; ++i) {
        PumpAudio(*player);
        const auto chunk = ReadBytes(device.Buffers, CallbackBytes);
        played.insert(played.end(), chunk.begin(), chunk.end());
    }

    TRandom renderRandom;
    auto reference = std::make_unique<Player>(renderRandom);
    TQueueDevice unused;
    TDatenStream again;
    test::WriteTo(again, module);
    OpenPlayer(*reference, DefaultMixRate, true, true, again, unused);
    std::vector<uint8_t> render(Callbacks * CallbackBytes);
    for (size_t at = 0; at + MixBufferBytes <= render.size(); at += MixBufferBytes) MixBuffer(*reference, render.data() + at);
    ASSERT_TRUE(std::any_of(render.begin(), render.begin() + CallbackBytes, [](uint8_t b) { return b != 0; }))
        << "the song should sound within its first callback; first sound at byte "
        << (std::find_if(render.begin(), render.end(), [](uint8_t b) { return b != 0; }) - render.begin());

    // The first callback comes before anything is mixed: silence. From the
    // second on, the song from its first frame with nothing left out.
    EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + CallbackBytes), std::vector<uint8_t>(CallbackBytes, 0));
    const size_t compared = played.size() - CallbackBytes;
    EXPECT_TRUE(std::equal(played.begin() + CallbackBytes, played.end(), render.begin()))
        << "the device did not play the render from its first frame over " << compared << " bytes";
}

}  // namespace
}  // namespace zq
