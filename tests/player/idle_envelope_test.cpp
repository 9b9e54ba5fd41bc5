// The per-tick envelope and fade step skips idle records: it must leave
// every record exactly as visiting all 256 of them does.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "player/channels/envelopes.h"
#include "tests/support/song_builder.h"

namespace zq {
namespace {

bool SameEnvelopeState(const TChannel& a, const TChannel& b) {
    return a.Active == b.Active && a.FadeVolume == b.FadeVolume && a.FadeStep == b.FadeStep &&
           a.VolEnvPos == b.VolEnvPos && a.VolEnvPoint == b.VolEnvPoint && a.VolEnvNext == b.VolEnvNext &&
           a.VolEnvLevel == b.VolEnvLevel && a.VolEnvStep == b.VolEnvStep && a.VolEnvHeld == b.VolEnvHeld &&
           a.VolEnvSustain == b.VolEnvSustain && a.PanEnvPos == b.PanEnvPos && a.PanEnvPoint == b.PanEnvPoint &&
           a.PanEnvNext == b.PanEnvNext && a.PanEnvLevel == b.PanEnvLevel && a.PanEnvStep == b.PanEnvStep &&
           a.PanEnvHeld == b.PanEnvHeld && a.PanEnvSustain == b.PanEnvSustain;
}

TEST(IdleEnvelopes, SkippingIdleRecordsChangesNothing) {
    std::mt19937 rng(4242);
    const auto draw = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (int round = 0; round < 40; ++round) {
        test::SongBuilder all(mtIt, static_cast<uint8_t>(1 + draw(64)));
        test::SongBuilder some(mtIt, all.P().PlayState.ChannelCount);
        for (test::SongBuilder* b : {&all, &some}) {
            for (int i = 1; i <= 3; ++i) {
                TInstrument& ins = b->AddInstrument(i, 1);
                ins.VolEnvOn = 1;
                ins.VolPointCount = 3;
                ins.VolEnvTick = {0, 5, 9};
                ins.VolEnvValue = {64, 20, 40};
                ins.VolLoopOn = static_cast<uint8_t>(i == 2);
                ins.VolLoopStart = 1;
                ins.VolLoopEnd = 2;
                ins.PanEnvOn = static_cast<uint8_t>(i == 3);
                ins.PanPointCount = 2;
                ins.PanEnvTick = {0, 7};
                ins.PanEnvValue = {-20, 30};
            }
        }
        std::mt19937 states(rng());
        for (int c = 0; c < 256; ++c) {
            TChannel state;
            const auto pick = [&states](uint32_t n) { return static_cast<uint32_t>(states() % n); };
            state.Active = static_cast<uint8_t>(pick(3) == 0);
            state.Instrument = static_cast<uint8_t>(pick(4));
            const int64_t fades[] = {0, 1, 500, 65536, -3};
            state.FadeVolume = fades[pick(5)];
            state.FadeStep = fades[pick(5)];
            state.NewNoteAction = static_cast<uint8_t>(pick(4));
            state.VolEnvActive = static_cast<uint8_t>(pick(2));
            state.VolEnvHeld = static_cast<uint8_t>(pick(3) == 0);
            state.VolEnvStep = static_cast<int8_t>(pick(2));
            state.VolEnvPos = static_cast<uint16_t>(pick(12));
            state.VolEnvNext = 1;
            state.PanEnvActive = static_cast<uint8_t>(pick(2));
            state.PanEnvStep = 1;
            state.PanEnvNext = 1;
            all.Ch(c) = state;
            some.Ch(c) = state;
        }
        for (int tick = 0; tick < 12; ++tick) {
            for (int c = 0; c < 256; ++c) AdvanceEnvelopes(all.P(), static_cast<uint8_t>(c));
            AdvanceAllEnvelopes(some.P());
            for (int c = 0; c < 256; ++c)
                ASSERT_TRUE(SameEnvelopeState(all.Ch(c), some.Ch(c))) << "round " << round << " tick " << tick << " channel " << c;
        }
    }
}

}  // namespace
}  // namespace zq
