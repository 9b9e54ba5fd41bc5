// The vibrato and tremolo oscillators walked through a whole period, step by
// step, for every waveform at the smallest and the largest depth. The offsets
// are written out from the waveform rules: a table entry or a shift that moves
// by one shows up here as a wrong step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "player/effects/effect_codes.h"
#include "player/effects/pitch_effects.h"
#include "player/effects/volume_effects.h"
#include "player/effects/waveforms.h"
#include "tests/support/effect_song.h"

namespace zq::waveform_walk_test {
namespace {

using test::EffectSong;
using HalfWave = std::array<int32_t, 32>;

constexpr uint8_t ShapeSine = 0;
constexpr uint8_t ShapeRamp = 1;
constexpr uint8_t ShapeSquare = 2;
constexpr uint8_t ShapeRandom = 3;

// Half a sine period, peak 255.
constexpr HalfWave SineValues = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                 255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

TEST(WaveTables, HoldEveryValue) {
    for (size_t i = 0; i < SineValues.size(); ++i) {
        EXPECT_EQ(SineTable[i], SineValues[i]) << "sine entry " << i;
        EXPECT_EQ(RampTable[i], 248 - 8 * static_cast<int32_t>(i)) << "ramp entry " << i;
    }
}

// One pattern channel on a later tick of a row, with the oscillator's state
// set as the previous tick left it. Each step is one call of the handler.
class Oscillator {
public:
    static constexpr uint16_t BasePeriod = 4000;

    Oscillator() : song_(mtXm, 1) {
        song_.Start();
        song_.State().TickCounter = 1;
        song_.State().BasePeriod[0] = BasePeriod;
        song_.Ch().Active = 1;
    }

    void Vibrato(uint8_t shape, uint8_t param) {
        TPlayState& s = song_.State();
        s.VibratoWave[0] = shape;
        s.VibratoParam[0] = param;
        s.VibratoPos[0] = 0;
        s.VibratoHalf[0] = 0;
    }
    void Tremolo(uint8_t shape, uint8_t param) {
        TPlayState& s = song_.State();
        s.TremoloWave[0] = shape;
        s.TremoloParam[0] = param;
        s.TremoloPos[0] = 0;
        s.TremoloHalf[0] = 0;
    }

    // One later tick of H (or U); the period's distance from the base.
    int32_t VibratoTick(bool fine = false) {
        (fine ? FineVibrato : zq::Vibrato)(song_.p, 0, 0);
        return song_.Ch().Period - BasePeriod;
    }
    // One later tick of R over the given base volume; the volume it leaves.
    int32_t TremoloTick(uint8_t baseVolume) {
        song_.State().BaseVolume[0] = baseVolume;
        zq::Tremolo(song_.p, 0, 0);
        return song_.Ch().Volume;
    }

    TPlayState& State() { return song_.State(); }
    TRandom& Random() { return song_.Random(); }

private:
    EffectSong song_;
};

struct ShapeCase {
    const char* Name;
    uint8_t Shape;
    uint8_t Depth;
    HalfWave FirstHalf;  // offsets of positions 0..31 in the first half-wave
};

// Vibrato: depth × entry / 32. The second half-wave is the first negated
// (sine, square) or the first less a constant 128 (ramp).
TEST(VibratoWalk, EveryStepOfBothHalfWaves) {
    const ShapeCase cases[] = {
        {"sine, depth 1", ShapeSine, 1, {0, 0, 1, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7, 7, 7, 7,
                                         7, 7, 7, 7, 7, 7, 6, 6, 5, 5, 4, 3, 3, 2, 1, 0}},
        {"sine, depth 15", ShapeSine, 15, {0,   11,  22,  34,  45,  56,  66, 75, 84, 92, 99, 105, 110, 114, 117, 118,
                                           119, 118, 117, 114, 110, 105, 99, 92, 84, 75, 66, 56,  45,  34,  22,  11}},
        {"ramp, depth 1", ShapeRamp, 1, {7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4,
                                         3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0}},
        {"ramp, depth 15", ShapeRamp, 15, {116, 112, 108, 105, 101, 97, 93, 90, 86, 82, 78, 75, 71, 67, 63, 60,
                                           56,  52,  48,  45,  41,  37, 33, 30, 26, 22, 18, 15, 11, 7,  3,  0}},
        {"square, depth 1", ShapeSquare, 1, {}},
        {"square, depth 15", ShapeSquare, 15, {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HalfWave first = c.FirstHalf;
        if (c.Shape == ShapeSquare) first.fill(8 * c.Depth);
        Oscillator osc;
        osc.Vibrato(c.Shape, static_cast<uint8_t>(0x10 | c.Depth));  // speed 1: one position a tick
        for (int half = 0; half < 2; ++half) {
            for (size_t pos = 0; pos < 32; ++pos) {
                int32_t expected = first[pos];
                if (half == 1) expected = c.Shape == ShapeRamp ? expected - 128 : -expected;
                EXPECT_EQ(osc.VibratoTick(), expected) << "half " << half << " position " << pos;
            }
        }
        // A whole period brings the oscillator back to where it started.
        EXPECT_EQ(osc.State().VibratoPos[0], 0);
        EXPECT_EQ(osc.State().VibratoHalf[0], 0);
    }
}

// Tremolo: depth × entry / 64, and a constant 64 below the first half for the
// ramp's second half. The first half-wave plays over a base volume of 4 and
// the second over 64, so that even the deepest offsets stay inside 0..64
// and every step shows unclamped.
TEST(TremoloWalk, EveryStepOfBothHalfWaves) {
    const ShapeCase cases[] = {
        {"sine, depth 1", ShapeSine, 1, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3,
                                         3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0}},
        {"sine, depth 15", ShapeSine, 15, {0,  5,  11, 17, 22, 28, 33, 37, 42, 46, 49, 52, 55, 57, 58, 59,
                                           59, 59, 58, 57, 55, 52, 49, 46, 42, 37, 33, 28, 22, 17, 11, 5}},
        {"ramp, depth 1", ShapeRamp, 1, {3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                                         1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ramp, depth 15", ShapeRamp, 15, {58, 56, 54, 52, 50, 48, 46, 45, 43, 41, 39, 37, 35, 33, 31, 30,
                                           28, 26, 24, 22, 20, 18, 16, 15, 13, 11, 9,  7,  5,  3,  1,  0}},
        {"square, depth 1", ShapeSquare, 1, {}},
        {"square, depth 15", ShapeSquare, 15, {}},
    };
    constexpr uint8_t FirstHalfBase = 4;
    constexpr uint8_t SecondHalfBase = 64;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HalfWave first = c.FirstHalf;
        if (c.Shape == ShapeSquare) first.fill(4 * c.Depth);
        Oscillator osc;
        osc.Tremolo(c.Shape, static_cast<uint8_t>(0x10 | c.Depth));
        for (int half = 0; half < 2; ++half) {
            for (size_t pos = 0; pos < 32; ++pos) {
                int32_t expected = 0;
                if (half == 0)
                    expected = FirstHalfBase + first[pos];
                else
                    expected = SecondHalfBase + (c.Shape == ShapeRamp ? first[pos] - 64 : -first[pos]);
                EXPECT_EQ(osc.TremoloTick(half == 0 ? FirstHalfBase : SecondHalfBase), expected)
                    << "half " << half << " position " << pos;
            }
        }
        EXPECT_EQ(osc.State().TremoloPos[0], 0);
        EXPECT_EQ(osc.State().TremoloHalf[0], 0);
    }
}

// The level stays inside 0..64 however deep the tremolo reaches.
TEST(TremoloWalk, VolumeStopsAtBothEnds) {
    struct Case {
        const char* Name;
        uint8_t Base;
        uint8_t Half;
        int32_t Expected;
    };
    const Case cases[] = {
        {"square above the top", 40, 0, 64},  // 40 + 60
        {"square just reaching the top", 4, 0, 64},
        {"square below the bottom", 40, 1, 0},  // 40 − 60
        {"square just reaching the bottom", 60, 1, 0},
        {"square one above the bottom", 61, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Oscillator osc;
        osc.Tremolo(ShapeSquare, 0x1F);
        osc.State().TremoloHalf[0] = c.Half;
        EXPECT_EQ(osc.TremoloTick(c.Base), c.Expected);
    }
}

// The random shape: one draw of 0..255 from the program's generator per tick,
// centred on 128 and scaled by the depth — over 16 for vibrato (about the
// sine's swing), over 32 for tremolo — rounding toward minus infinity. The
// generator starts from seed 0, so its draws are known: the 1st is 0, the 2nd
// 8, the 3rd 220, the 43rd 128 and the 57th 255.
struct RandomCase {
    int Skip;  // draws taken before the tick
    uint8_t Depth;
    int32_t VibratoOffset;
    int32_t TremoloOffset;
};
const RandomCase RandomCases[] = {
    {0, 15, -120, -60},  // draw 0, the lowest
    {0, 1, -8, -4},
    {1, 15, -113, -57},  // draw 8
    {1, 1, -8, -4},
    {2, 15, 86, 43},  // draw 220
    {2, 1, 5, 2},
    {42, 15, 0, 0},  // draw 128, the centre
    {56, 15, 119, 59},  // draw 255, the highest
    {56, 1, 7, 3},
};

TEST(VibratoWalk, RandomShapeScalesTheDrawByTheDepth) {
    for (const RandomCase& c : RandomCases) {
        SCOPED_TRACE(testing::Message() << "draw " << c.Skip + 1 << ", depth " << int(c.Depth));
        Oscillator osc;
        for (int i = 0; i < c.Skip; ++i) osc.Random().RandomBelow(256);
        osc.Vibrato(ShapeRandom, static_cast<uint8_t>(0x10 | c.Depth));
        EXPECT_EQ(osc.VibratoTick(), c.VibratoOffset);
    }
}

TEST(TremoloWalk, RandomShapeScalesTheDrawByTheDepth) {
    for (const RandomCase& c : RandomCases) {
        SCOPED_TRACE(testing::Message() << "draw " << c.Skip + 1 << ", depth " << int(c.Depth));
        Oscillator osc;
        for (int i = 0; i < c.Skip; ++i) osc.Random().RandomBelow(256);
        osc.Tremolo(ShapeRandom, static_cast<uint8_t>(0x10 | c.Depth));
        // A base volume from which the offset is not clamped.
        const uint8_t base = c.TremoloOffset < 0 ? 64 : 0;
        EXPECT_EQ(osc.TremoloTick(base) - base, c.TremoloOffset);
    }
}

// Speed: H moves the position by its speed nibble per tick, U by four times
// it; both flip the half-wave each time 32 positions have passed.
TEST(VibratoWalk, PositionStepsBySpeed) {
    struct Case {
        const char* Name;
        bool Fine;
        uint8_t Param;
        uint8_t StartPos;
        uint8_t Pos;
        uint8_t Half;
    };
    const Case cases[] = {
        {"H speed 1 at the last position", false, 0x11, 31, 0, 1},
        {"H speed 15", false, 0xF1, 0, 15, 0},
        {"H speed 15 past the half", false, 0xF1, 17, 0, 1},
        {"H speed 4", false, 0x41, 0, 4, 0},
        {"U speed 1", true, 0x11, 0, 4, 0},
        {"U speed 8 is a whole half-wave", true, 0x81, 0, 0, 1},
        {"U speed 15 passes one half-wave", true, 0xF1, 0, 28, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Oscillator osc;
        osc.Vibrato(ShapeSine, c.Param);
        osc.State().VibratoPos[0] = c.StartPos;
        osc.VibratoTick(c.Fine);
        EXPECT_EQ(osc.State().VibratoPos[0], c.Pos);
        EXPECT_EQ(osc.State().VibratoHalf[0], c.Half);
    }
}

// The speed and the depth are remembered separately: a parameter with one
// nibble 0 takes that nibble from the last one given.
TEST(VibratoWalk, SpeedAndDepthMemories) {
    Oscillator osc;
    osc.Vibrato(ShapeSine, 0x48);
    EXPECT_EQ(osc.VibratoTick(), 0);  // position 0
    osc.State().VibratoParam[0] = 0x40;
    EXPECT_EQ(osc.VibratoTick(), 24);  // position 4, depth 8 from memory: 8 × 97 / 32
    osc.State().VibratoParam[0] = 0x08;
    EXPECT_EQ(osc.VibratoTick(), 45);  // position 8, speed 4 from memory: 8 × 180 / 32
    EXPECT_EQ(osc.State().VibratoPos[0], 12);
}

TEST(TremoloWalk, SpeedAndDepthMemories) {
    Oscillator osc;
    osc.Tremolo(ShapeSine, 0x48);
    EXPECT_EQ(osc.TremoloTick(4), 4);  // position 0
    osc.State().TremoloParam[0] = 0x40;
    EXPECT_EQ(osc.TremoloTick(4), 16);  // position 4, depth 8 from memory: 8 × 97 / 64
    osc.State().TremoloParam[0] = 0x08;
    EXPECT_EQ(osc.TremoloTick(4), 26);  // position 8, speed 4 from memory: 8 × 180 / 64
    EXPECT_EQ(osc.State().TremoloPos[0], 12);
}

}  // namespace
}  // namespace zq::waveform_walk_test
