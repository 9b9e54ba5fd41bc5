// Flow and timing effects: what they leave for the sequencer.
#include "player/effects/flow_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "player/effects/dispatch.h"
#include "player/effects/effect_codes.h"
#include "player/load_driver.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "tests/support/mod_writer.h"
#include "tests/support/module_bytes.h"
#include "tests/support/xm_writer.h"

namespace zq {
namespace {

struct Flow {
    TRandom random;
    std::unique_ptr<Player> player = std::make_unique<Player>(random);
    Player& p = *player;

    explicit Flow(uint8_t moduleType = mtXm, int orders = 4, int rows = 64) {
        p.ModuleType = moduleType;
        p.PlayState.ChannelCount = 4;
        for (int i = 0; i < orders; ++i) {
            p.Song.OrderList[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
            p.Song.CreateTrack(i, 0);
            p.Song.PatternRows[static_cast<size_t>(i)] = static_cast<uint16_t>(rows);
        }
        p.PlayState.OrderCount = static_cast<uint8_t>(orders);
        p.PlayState.Speed = 6;
        p.PlayState.Tempo = 125;
        RewindSong(p);
        p.SongReady = true;
    }
    void OnTick(uint8_t tick) { p.PlayState.TickCounter = tick; }
    void Run(uint8_t channel, uint8_t code, uint8_t param) { DispatchEffect(p, channel, code, param); }
    void RunSub(uint8_t channel, uint8_t code, uint8_t param) { Run(channel, code, param); }
};

TEST(FlowEffects, SetSpeedPerFormat) {
    struct Case {
        uint8_t type, param, speed, tempo;
    };
    const Case cases[] = {
        {mtMod, 0x1F, 31, 125}, {mtXm, 0x1F, 31, 125}, {mtMod, 0x20, 6, 32},  {mtXm, 0xFF, 6, 255},
        {mtS3m, 0x20, 32, 125}, {mtIt, 0x20, 32, 125}, {mtXm, 0x00, 6, 125},  {mtS3m, 0x00, 6, 125},
        {mtVatm, 0x05, 6, 125},
    };
    for (const Case& c : cases) {
        Flow f(c.type);
        f.Run(0, fxSetSpeed, c.param);
        EXPECT_EQ(f.p.PlayState.Speed, c.speed) << int(c.type) << " " << int(c.param);
        EXPECT_EQ(f.p.PlayState.Tempo, c.tempo) << int(c.type) << " " << int(c.param);
    }
}

TEST(FlowEffects, SetSpeedActsOnTheFirstTickOnly) {
    Flow f(mtS3m);
    f.OnTick(3);
    f.Run(0, fxSetSpeed, 3);
    EXPECT_EQ(f.p.PlayState.Speed, 6);
}

TEST(FlowEffects, TempoChangesTheRunningTickLength) {
    Flow f;
    const uint32_t boundary = f.p.PlayState.TickBoundary;
    f.Run(0, fxSetTempo, 0x96);
    EXPECT_EQ(f.p.PlayState.SamplesPerTick, 735u * 256u);
    EXPECT_EQ(f.p.PlayState.TickBoundary, boundary - 882u * 256u + 735u * 256u);
    // Under XM rules (a VATM song's T) any value is set, also below 32; T00
    // uses the fallback divisor.
    f.Run(0, fxSetTempo, 0x10);
    EXPECT_EQ(f.p.PlayState.Tempo, 0x10);
    f.Run(0, fxSetTempo, 0x00);
    EXPECT_EQ(f.p.PlayState.SamplesPerTick, SamplesPerTickFor(0, 44100));
}

// T below 32 in IT slides the tempo on every tick but the first; in S3M it
// leaves the tempo alone.
TEST(FlowEffects, TempoBelow32SlidesInItAndIsIgnoredInS3m) {
    struct Case {
        const char* what;
        uint8_t type;
        uint8_t start;
        uint8_t param;
        std::array<uint8_t, 6> tempoAfterTick;  // ticks 0..5 of a speed-6 row
    };
    const Case cases[] = {
        {"IT T01 slides down by 1", mtIt, 125, 0x01, {125, 124, 123, 122, 121, 120}},
        {"IT T18 slides up by 8", mtIt, 125, 0x18, {125, 133, 141, 149, 157, 165}},
        {"IT down stops at 32", mtIt, 40, 0x05, {40, 35, 32, 32, 32, 32}},
        {"IT up stops at 255", mtIt, 240, 0x1F, {240, 255, 255, 255, 255, 255}},
        {"IT T00 without an earlier slide", mtIt, 125, 0x00, {125, 125, 125, 125, 125, 125}},
        {"IT 32 and above still sets", mtIt, 125, 0x20, {32, 32, 32, 32, 32, 32}},
        {"S3M below 32 leaves the tempo", mtS3m, 125, 0x01, {125, 125, 125, 125, 125, 125}},
        {"S3M T00 leaves the tempo", mtS3m, 125, 0x00, {125, 125, 125, 125, 125, 125}},
        {"S3M 32 and above sets", mtS3m, 125, 0x40, {64, 64, 64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow f(c.type);
        f.p.PlayState.Tempo = c.start;
        f.p.PlayState.SamplesPerTick = SamplesPerTickFor(c.start, 44100);
        for (uint8_t tick = 0; tick < 6; ++tick) {
            f.OnTick(tick);
            const uint32_t boundary = f.p.PlayState.TickBoundary;
            const uint32_t before = f.p.PlayState.SamplesPerTick;
            f.Run(0, fxSetTempo, c.param);
            EXPECT_EQ(f.p.PlayState.Tempo, c.tempoAfterTick[tick]) << "tick " << int(tick);
            // The running tick takes the new length at once, as a set tempo does.
            EXPECT_EQ(f.p.PlayState.SamplesPerTick, SamplesPerTickFor(c.tempoAfterTick[tick], 44100));
            EXPECT_EQ(f.p.PlayState.TickBoundary, boundary - before + f.p.PlayState.SamplesPerTick);
        }
    }
}

TEST(FlowEffects, ItT00AndT10RepeatTheChannelsLastSlide) {
    Flow f(mtIt);
    f.OnTick(1);
    f.Run(0, fxSetTempo, 0x13);  // up by 3: 128
    f.Run(1, fxSetTempo, 0x02);  // channel 1 remembers its own: down by 2, 126
    EXPECT_EQ(f.p.PlayState.Tempo, 126);
    f.Run(0, fxSetTempo, 0x00);  // channel 0 repeats "up by 3"
    EXPECT_EQ(f.p.PlayState.Tempo, 129);
    f.Run(1, fxSetTempo, 0x10);  // channel 1 repeats "down by 2", whatever the nibble
    EXPECT_EQ(f.p.PlayState.Tempo, 127);
    // A rewind forgets the slides.
    RewindSong(f.p);
    f.p.SongReady = true;
    f.OnTick(1);
    f.Run(0, fxSetTempo, 0x00);
    EXPECT_EQ(f.p.PlayState.Tempo, 127);
}

// MOD and XM have no T command: their loaders turn every effect into
// something else, and their A sets a tempo only from 32 on, so no MOD or XM
// file can set a tempo below 32.
TEST(FlowEffects, ModAndXmFilesCarryNoTempoCommand) {
    const uint8_t params[] = {0x00, 0x01, 0x1F, 0x20};
    std::vector<std::vector<uint8_t>> files;
    test::ModWriter mod;
    for (uint8_t effect = 0; effect < 16; ++effect)
        for (size_t i = 0; i < 4; ++i)
            mod.SetCell(0, effect + 1, static_cast<int>(i), {0, 0, effect, params[i]});
    files.push_back(mod.Build());
    test::XmModuleDef xm;
    test::XmPattern pattern;
    pattern.Rows = 40;
    for (uint8_t effect = 0; effect < 40; ++effect)
        for (uint8_t param : params) pattern.Full({0, 0, 0, effect, param});
    xm.Patterns.push_back(pattern);
    files.push_back(test::BuildXm(xm));

    for (const auto& bytes : files) {
        TRandom random;
        auto p = std::make_unique<Player>(random);
        ASSERT_TRUE(test::LoadBytes(*p, bytes));
        int cells = 0;
        for (int c = 0; c < 4; ++c) {
            const TTrack& t = *p->Song.PatternTable[0][static_cast<size_t>(c)];
            for (size_t r = 0; r < 64; ++r) {
                EXPECT_NE(t.EffectColumn[r], fxSetTempo) << int(p->ModuleType) << " row " << r;
                cells += t.EffectColumn[r] != fxNone;
            }
        }
        EXPECT_GT(cells, 50) << int(p->ModuleType);  // the commands did arrive
    }
}

TEST(FlowEffects, PositionJumpOnTheLastTick) {
    Flow f;
    f.Run(0, fxPositionJump, 2);
    EXPECT_FALSE(f.p.PlayState.JumpPending);  // first tick of a speed-6 row
    f.OnTick(5);
    f.Run(0, fxPositionJump, 2);
    EXPECT_TRUE(f.p.PlayState.JumpPending);
    EXPECT_EQ(f.p.PlayState.JumpOrder, 2);
    EXPECT_EQ(f.p.PlayState.JumpRow, 1);
    f.Run(0, fxPositionJump, 77);  // beyond the song: the last order
    EXPECT_EQ(f.p.PlayState.JumpOrder, 3);
}

TEST(FlowEffects, PatternBreakRows) {
    struct Case {
        uint8_t param;
        uint8_t currentOrder;
        int rows;
        uint8_t order;
        uint16_t row;
    };
    const Case cases[] = {
        {0x16, 0, 64, 1, 17},  // two decimal digits
        {0x99, 0, 64, 1, 1},   // beyond the pattern: row 1
        {0x00, 3, 64, 0, 1},   // at the last order: order 0
        {0x1A, 0, 64, 1, 21},  // a digit above 9 counts as it is
    };
    for (const Case& c : cases) {
        Flow f(mtXm, 4, c.rows);
        f.p.PlayState.CurrentOrder = c.currentOrder;
        f.OnTick(5);
        f.Run(0, fxPatternBreak, c.param);
        EXPECT_TRUE(f.p.PlayState.JumpPending);
        EXPECT_EQ(f.p.PlayState.JumpOrder, c.order) << int(c.param);
        EXPECT_EQ(f.p.PlayState.JumpRow, c.row) << int(c.param);
    }
}

TEST(FlowEffects, JumpAndBreakOnTheSameRow) {
    {
        Flow f;  // B on channel 0, C on channel 1: B's order at C's row
        f.OnTick(5);
        f.p.PlayState.PositionJumped = 0;
        f.Run(0, fxPositionJump, 3);
        f.Run(1, fxPatternBreak, 0x10);
        EXPECT_EQ(f.p.PlayState.JumpOrder, 3);
        EXPECT_EQ(f.p.PlayState.JumpRow, 11);
    }
    {
        Flow f;  // C on channel 0, B on channel 1: B's order at row 1
        f.OnTick(5);
        f.Run(0, fxPatternBreak, 0x10);
        f.Run(1, fxPositionJump, 3);
        EXPECT_EQ(f.p.PlayState.JumpOrder, 3);
        EXPECT_EQ(f.p.PlayState.JumpRow, 1);
    }
}

TEST(FlowEffects, AtSpeedOneTheFirstTickIsTheLast) {
    Flow f;
    f.p.PlayState.Speed = 1;
    f.Run(0, fxPositionJump, 2);
    EXPECT_TRUE(f.p.PlayState.JumpPending);
}

TEST(FlowEffects, PatternLoopCountsPerChannel) {
    Flow f;
    f.OnTick(5);
    f.p.PlayState.CurrentRow = 5;
    f.Run(2, fxSpecial, 0xB0);
    EXPECT_EQ(f.p.PlayState.PatternLoopRow[2], 5);
    for (int pass = 0; pass < 2; ++pass) {
        f.p.PlayState.CurrentRow = 8;
        f.p.PlayState.PatternLoopJump = 0;
        f.Run(2, fxSpecial, 0xB2);
        EXPECT_EQ(f.p.PlayState.CurrentRow, 4) << pass;  // next row is the loop start
        EXPECT_EQ(f.p.PlayState.PatternLoopJump, 1);
    }
    f.p.PlayState.CurrentRow = 8;
    f.Run(2, fxSpecial, 0xB2);
    EXPECT_EQ(f.p.PlayState.CurrentRow, 8);  // third pass: carries on
    EXPECT_EQ(f.p.PlayState.PatternLoopCount[2], 0);
    // E6y of MOD/XM is the same handler.
    f.p.PlayState.CurrentRow = 8;
    f.Run(2, fxExtended, 0x61);
    EXPECT_EQ(f.p.PlayState.CurrentRow, 4);
}

TEST(FlowEffects, PatternDelayLowestChannelWins) {
    for (uint8_t code : {uint8_t(fxSpecial), uint8_t(fxExtended)}) {
        Flow f;
        f.Run(0, code, 0xE2);
        f.Run(1, code, 0xE5);
        EXPECT_EQ(f.p.PlayState.PatternDelay, 3);
    }
    Flow f;
    f.Run(0, fxSpecial, 0x62);  // S6y is SEy
    EXPECT_EQ(f.p.PlayState.PatternDelay, 3);
}

TEST(FlowEffects, RunWhileTheSongIsNotReady) {
    Flow f(mtS3m);
    f.p.SongReady = false;
    f.Run(0, fxSetSpeed, 3);
    f.Run(0, fxSetTempo, 150);
    f.Run(0, fxSpecial, 0xE1);
    EXPECT_EQ(f.p.PlayState.Speed, 3);
    EXPECT_EQ(f.p.PlayState.Tempo, 150);
    EXPECT_EQ(f.p.PlayState.PatternDelay, 2);
}

TEST(Dispatch, CodesWithoutAHandlerDoNothingAtAll) {
    Flow f;
    TChannel& ch = f.p.Channels[0];
    ch.Active = 1;
    ch.Period = 999;
    f.p.PlayState.BasePeriod[0] = 1712;
    for (uint16_t code : {uint16_t(25), uint16_t(33), uint16_t(255), uint16_t(400)}) f.Run(0, static_cast<uint8_t>(code), 0);
    DispatchEffect(f.p, 0, 400, 0);
    f.Run(0, fxSpecial, 0xF3);
    f.Run(0, fxExtended, 0xF3);
    f.Run(0, fxExtraFinePorta, 0x35);
    EXPECT_EQ(ch.Period, 999);  // not even the restore
    f.Run(0, fxNone, 0);
    EXPECT_EQ(ch.Period, 1712);  // code 0 restores
}

}  // namespace
}  // namespace zq
