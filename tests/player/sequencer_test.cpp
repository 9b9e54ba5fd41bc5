// The sequencer's clock: tick placement, row and order advance, markers,
// song end, loop detection.
#include "player/sequencer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/load_driver.h"
#include "player/player.h"

namespace zq {
namespace {

struct Fixture {
    TRandom random;
    std::unique_ptr<Player> player = std::make_unique<Player>(random);
    Player& p = *player;

    // A song of empty patterns: rows[i] rows for pattern i; orders as given.
    Fixture(std::vector<int> rows, std::vector<uint8_t> orders, uint8_t speed = 1, uint8_t tempo = 125) {
        p.PlayState.ChannelCount = 1;
        for (size_t i = 0; i < rows.size(); ++i) {
            p.Song.CreateTrack(static_cast<int>(i), 0);
            p.Song.PatternRows[i] = static_cast<uint16_t>(rows[i]);
        }
        for (size_t i = 0; i < orders.size(); ++i) p.Song.OrderList[i] = orders[i];
        p.PlayState.OrderCount = static_cast<uint8_t>(orders.size());
        p.PlayState.Speed = speed;
        p.PlayState.Tempo = tempo;
        p.PlayState.GlobalVolume = 64;
        p.MaxLoops = 255;
        RewindSong(p);
        p.VisitedOrder.fill(false);
        p.VisitedOrder[p.PlayState.CurrentOrder] = true;
        p.PlayState.CurrentRow = 0;
        p.PlayState.SequencerOn = true;
        p.StartState = p.PlayState;
    }

    // Feeds frames as the mixer does; returns the frame numbers (from 1) after
    // which a tick ran.
    std::vector<int> TickFrames(int frames) {
        std::vector<int> ticks;
        uint32_t consumedBefore = p.PlayState.TickConsumed;
        for (int f = 1; f <= frames; ++f) {
            ++p.PlayState.FramesSinceTick;
            const uint32_t boundaryBefore = p.PlayState.TickBoundary;
            CheckTick(p);
            if (p.PlayState.TickBoundary != boundaryBefore || p.PlayState.TickConsumed != consumedBefore) ticks.push_back(f);
            consumedBefore = p.PlayState.TickConsumed;
        }
        return ticks;
    }

    struct Pos {
        int order, pattern, row;
        bool operator==(const Pos&) const = default;
    };
    // Runs ticks and records every row start.
    std::vector<Pos> Rows(int ticks) {
        std::vector<Pos> seen;
        for (int i = 0; i < ticks; ++i) {
            RunTick(p);
            if (p.PlayState.TickCounter == 0)
                seen.push_back({p.PlayState.CurrentOrder, p.PlayState.CurrentPattern, p.PlayState.CurrentRow});
        }
        return seen;
    }
};

TEST(Sequencer, TickLengthFollowsTheTempo) {
    struct Case {
        uint8_t tempo;
        uint16_t rate;
        uint32_t samplesPerTick;  // frames × 256
    };
    const Case cases[] = {
        {125, 44100, 882u * 256u},
        {150, 44100, 735u * 256u},
        // Tempo 0 would divide by zero; it counts as a divisor of 300.
        {0, 44100, 37632},
        // Exact lengths with a fraction above .5, at every kind of output
        // rate: rounding down would come out one short.
        {99, 44100, 285091},   // 285,090.9
        {90, 8000, 56889},     // 56,888.9
        {101, 22050, 139723},  // 139,722.8
        {107, 48000, 287103},  // 287,102.8
        {97, 65535, 432396},   // 432,395.9
        // And one below .5 at a low rate, where rounding up would be one over.
        {108, 8000, 47407},  // 47,407.4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << int(c.tempo) << " at " << c.rate << " Hz");
        EXPECT_EQ(SamplesPerTickFor(c.tempo, c.rate), c.samplesPerTick);
    }
}

TEST(Sequencer, FirstTickComesOneFrameEarlyThenEvery882Frames) {
    Fixture f({64}, {0}, 255);
    const auto ticks = f.TickFrames(882 * 3 + 10);
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(ticks[0], 881);
    EXPECT_EQ(ticks[1] - ticks[0], 882);
    EXPECT_EQ(ticks[2] - ticks[1], 882);
}

TEST(Sequencer, FractionalTickLengthsAverageOut) {
    Fixture f({64}, {0}, 255, 108);
    const auto ticks = f.TickFrames(1021 * 12);
    ASSERT_GE(ticks.size(), 7u);
    std::vector<int> gaps;
    for (size_t i = 1; i < 7; ++i) gaps.push_back(ticks[i] - ticks[i - 1]);
    EXPECT_EQ(gaps, (std::vector<int>{1021, 1021, 1021, 1021, 1020, 1021}));
}

TEST(Sequencer, RowsStartEverySpeedTicks) {
    Fixture f({64}, {0}, 6);
    std::vector<int> rowTicks;
    for (int t = 1; t <= 13; ++t) {
        const uint16_t row = f.p.PlayState.CurrentRow;
        RunTick(f.p);
        if (f.p.PlayState.CurrentRow != row) rowTicks.push_back(t);
    }
    EXPECT_EQ(rowTicks, (std::vector<int>{6, 12}));
}

TEST(Sequencer, MarkersAndMissingPatternsAreSkipped) {
    using P = Fixture::Pos;
    // Order 2 names pattern 5, which has no tracks; 255 mid-list is skipped too.
    Fixture f({2, 2}, {0, 254, 5, 255, 1});
    EXPECT_EQ(f.Rows(6), (std::vector<P>{{0, 0, 1}, {0, 0, 2}, {4, 1, 1}, {4, 1, 2}, {0, 0, 1}, {0, 0, 2}}));
}

TEST(Sequencer, PlayableOrderSearchIsBounded) {
    Fixture f({2}, {254, 255, 254});
    EXPECT_EQ(f.p.PlayState.CurrentOrder, 0);  // nothing playable: stays put
    f.Rows(10);                                // and ticking does not hang
}

TEST(Sequencer, SongEndRestoresTheStartValuesAndStopsVoices) {
    Fixture f({1, 1}, {0, 1});
    f.p.Channels[0].Active = 1;
    f.Rows(2);
    f.p.PlayState.Speed = 1;
    f.p.PlayState.Tempo = 99;
    f.p.PlayState.GlobalVolume = 10;
    f.p.StartState.Speed = 1;
    f.p.StartState.Tempo = 140;
    f.p.StartState.GlobalVolume = 50;
    f.p.Channels[0].Active = 1;
    f.Rows(1);
    EXPECT_EQ(f.p.PlayState.CurrentOrder, 0);
    EXPECT_EQ(f.p.PlayState.Tempo, 140);
    EXPECT_EQ(f.p.PlayState.GlobalVolume, 50);
    EXPECT_EQ(f.p.Channels[0].Active, 0);
}

TEST(Sequencer, EveryReturnToAPlayedOrderCountsOneLoop) {
    Fixture f({1, 1}, {0, 1});
    f.Rows(2);
    EXPECT_EQ(f.p.LoopCount, 0);
    f.Rows(1);
    EXPECT_EQ(f.p.LoopCount, 1);
    f.Rows(2);
    EXPECT_EQ(f.p.LoopCount, 2);
    EXPECT_FALSE(f.p.SongEnded);
    EXPECT_EQ(f.p.PlayState.GlobalVolume, 64);
}

TEST(Sequencer, ExceedingMaxLoopsSilencesTheSong) {
    Fixture f({1, 1}, {0, 1});
    f.p.MaxLoops = 0;
    f.Rows(3);
    EXPECT_TRUE(f.p.SongEnded);
    EXPECT_EQ(f.p.PlayState.GlobalVolume, 0);
}

TEST(Sequencer, MaxLoops255NeverEnds) {
    Fixture f({1}, {0});
    f.Rows(600);
    EXPECT_FALSE(f.p.SongEnded);
}

// A jump or break counts as a loop unless it goes forward inside the order
// being played: landing on the row it was taken from is a loop too.
TEST(Sequencer, JumpsCountAsLoopsUnlessForwardInsideTheOrder) {
    struct Case {
        const char* what;
        uint8_t order;
        uint16_t row;
        uint8_t loops;
    };
    const Case cases[] = {
        {"forward inside the order", 0, 5, 0},
        {"onto its own row", 0, 3, 1},
        {"back inside the order", 0, 1, 1},
        {"forward to an order not yet played", 1, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f({8, 8}, {0, 1});
        f.Rows(3);  // order 0, row 3
        ASSERT_EQ(f.p.PlayState.CurrentRow, 3);
        f.p.PlayState.JumpPending = true;
        f.p.PlayState.JumpOrder = c.order;
        f.p.PlayState.JumpRow = c.row;
        f.Rows(1);
        EXPECT_EQ(f.p.PlayState.CurrentOrder, c.order);
        EXPECT_EQ(f.p.PlayState.CurrentRow, c.row);
        EXPECT_EQ(f.p.LoopCount, c.loops);
    }
}

TEST(Sequencer, PatternDelayRepeatsTheRow) {
    Fixture f({8}, {0});
    f.Rows(1);
    f.p.PlayState.PatternDelay = 3;  // what SE2 sets: row 1 plays three times
    f.Rows(2);
    EXPECT_EQ(f.p.PlayState.CurrentRow, 1);
    f.Rows(1);
    EXPECT_EQ(f.p.PlayState.CurrentRow, 2);
}

TEST(Sequencer, WithoutTheSequencerNoRowStarts) {
    Fixture f({8}, {0});
    f.p.PlayState.SequencerOn = false;
    f.Rows(20);
    EXPECT_EQ(f.p.PlayState.CurrentRow, 0);
}

TEST(Sequencer, ARowNumberBeyondThePatternMovesOn) {
    // A row carried over from a longer pattern (e.g. a loop start) must not
    // run past the shorter pattern's end.
    Fixture f({4, 4}, {0, 1});
    f.Rows(1);
    f.p.PlayState.CurrentRow = 200;
    f.Rows(1);
    EXPECT_EQ(f.p.PlayState.CurrentOrder, 1);
    EXPECT_EQ(f.p.PlayState.CurrentRow, 1);
}

TEST(Sequencer, A256PositionSongWrapsAfterTheLastPosition) {
    Fixture f({1}, {});
    f.p.Song.OrderList.fill(0);
    f.p.PlayState.OrderCount = 0;  // stands for 256 positions
    f.p.PlayState.CurrentOrder = 255;
    f.p.PlayState.CurrentRow = 1;
    f.Rows(1);
    EXPECT_EQ(f.p.PlayState.CurrentOrder, f.p.PlayState.RestartPosition);
}

}  // namespace
}  // namespace zq
