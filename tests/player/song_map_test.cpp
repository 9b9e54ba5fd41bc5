// The song map of the player core: its durations are those of running the
// sequencer through, it stays small, its checkpoints hold exactly the state
// of playing through, and the host's pitch factor scales the voices' steps.
#include "player/song_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "player/load_driver.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/song_time.h"
#include "tests/support/corpus_modules.h"
#include "tests/support/module_bytes.h"
#include "tests/support/s3m_writer.h"
#include "tests/support/test_files.h"

namespace song_map_core_test {

using namespace zq;

// Snapshots of one player compare byte for byte (its voices' sample
// pointers are its own, so two players never would).
std::unique_ptr<TPlaySnapshot> SnapshotOf(const Player& p) {
    auto s = std::make_unique<TPlaySnapshot>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof(TPlaySnapshot));
    TakeSnapshot(p, *s);
    return s;
}

bool Same(const TPlaySnapshot& a, const TPlaySnapshot& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr uint64_t Cap = 1800ull * DefaultMixRate;
constexpr size_t MaxMapBytes = 1024 * 1024;

// Every real module: the first sub-song lasts what running the sequencer
// through measures, the map stays within a megabyte, and a checkpoint
// restored and stepped on to a tick holds exactly the state that stepping
// all the way there gives.
TEST(SongMapCore, CorpusDurationsMemoryAndCheckpoints) {
    const auto files = test::CorpusModules();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    size_t largest = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = test::ReadFile(path);
        auto l = test::LoadStarted(bytes);
        ASSERT_TRUE(l);
        Player& p = *l->P;
        const auto before = SnapshotOf(p);
        TSongMap map;
        BuildSongMap(p, Cap, map);
        ASSERT_FALSE(map.SubSongs.empty());
        EXPECT_TRUE(Same(*SnapshotOf(p), *before));  // the map gives the player back as it was

        auto measured = test::LoadStarted(bytes);
        const TSongTime t = RunUntilLoop(*measured->P, 1, Cap);
        EXPECT_EQ(map.SubSongs[0].Looped, t.Looped);
        EXPECT_EQ(map.SubSongs[0].Frames, t.Frames);
        EXPECT_LE(map.MemoryBytes(), MaxMapBytes);
        largest = std::max(largest, map.MemoryBytes());

        // Step through once; at a few ticks on the way, a checkpoint restored
        // and stepped on to the same tick gives the same state.
        const uint64_t pass = map.SubSongs[0].Frames;
        uint64_t frame = 0;
        for (const double f : {0.3, 0.7, 0.99}) {
            const auto target = static_cast<uint64_t>(f * static_cast<double>(pass));
            while (frame + FramesUntilTick(p.PlayState) <= target) frame += StepToNextTick(p);
            const auto through = SnapshotOf(p);
            uint64_t placed = RestoreCheckpoint(p, map, 0, target);
            while (placed + FramesUntilTick(p.PlayState) <= target) placed += StepToNextTick(p);
            EXPECT_EQ(placed, frame) << f;
            EXPECT_TRUE(Same(*SnapshotOf(p), *through)) << f;
        }
    }
    RecordProperty("largest_map_bytes", static_cast<int>(largest));
}

// Checkpoints are thinned out until they fit their budget, keeping every
// sub-song's first (its start).
TEST(SongMapCore, LongSongsKeepTheirMapSmall) {
    // 200 orders of one 64-row pattern at speed 31: over 30 minutes, so the
    // cap cuts it; its notes keep several voices' states changing.
    test::S3mWriter w;
    w.Samples.push_back(test::LoopedSaw());
    std::vector<test::S3mEntry> entries;
    for (int row = 1; row <= 64; ++row)
        for (uint8_t ch = 0; ch < 4; ++ch)
            entries.push_back({row, ch, std::make_pair(static_cast<uint8_t>(0x30 + (row + ch) % 12), uint8_t{1}),
                               std::nullopt, row == 1 && ch == 0 ? std::optional(std::make_pair(uint8_t{1}, uint8_t{31}))
                                                                 : std::nullopt});
    w.Patterns.push_back(test::PackS3mPattern(entries));
    w.Orders.assign(200, 0);
    auto l = test::LoadStarted(w.Build());
    ASSERT_TRUE(l);
    TSongMap map;
    BuildSongMap(*l->P, Cap, map);
    ASSERT_GE(map.SubSongs.size(), 1u);  // orders the capped pass never reached make more
    EXPECT_FALSE(map.SubSongs[0].Looped);
    EXPECT_EQ(map.SubSongs[0].Frames, Cap);
    EXPECT_LE(map.Data.size(), SongMapCheckpointBudget);
    EXPECT_LE(map.MemoryBytes(), MaxMapBytes);
    ASSERT_GT(map.SubSongs[0].CheckpointCount, 1u);
    EXPECT_EQ(map.Checkpoints[map.SubSongs[0].FirstCheckpoint].Frame, 0u);
}

TEST(GameControlsCore, PitchFactorScalesEveryStepFromTheNextTick) {
    test::S3mWriter w;
    w.Samples.push_back(test::LoopedSaw());
    w.Patterns.push_back(test::PackS3mPattern({{1, 0, std::make_pair(uint8_t{0x40}, uint8_t{1}), std::nullopt, std::nullopt}}));
    auto l = test::LoadStarted(w.Build());
    ASSERT_TRUE(l);
    Player& p = *l->P;
    while (p.PlayState.CurrentRow == 0) StepToNextTick(p);
    const uint32_t step = p.Channels[0].Increment;
    ASSERT_GT(step, 0u);
    p.PitchFactor = 2.0;
    EXPECT_EQ(p.Channels[0].Increment, step);  // not before the next tick
    StepToNextTick(p);
    EXPECT_EQ(p.Channels[0].Increment, 2 * step);
    p.PitchFactor = 1.0;
    StepToNextTick(p);
    EXPECT_EQ(p.Channels[0].Increment, step);
}

}  // namespace song_map_core_test
