// The intro scene drawn frame by frame into a framebuffer, with fixture
// resources, a fixed elapsed time and a fake audio pump.
#include "engine/scene.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene_texts.h"
#include "player/player.h"
#include "player/stream.h"
#include "tests/support/fake_wave_out.h"
#include "tests/support/frame_image.h"
#include "tests/support/test_files.h"

namespace zq {
namespace {

constexpr uint32_t White = 0xFFFFFF;
// What a pixel inside the text box shows when neither text nor a star covers it.
constexpr uint32_t BoxColour = 0x101010;

class TFakeResources final : public IResourceLookup {
public:
    // The span points into the stored vector, so it stays valid only until that block is replaced
    // or removed. An absent pair of name and type gives an empty span, which is how the tests
    // stand in for a missing resource.
    std::span<const uint8_t> FindResource(std::string_view name, std::string_view type) const override {
        const auto it = Blocks.find({std::string(name), std::string(type)});
        if (it == Blocks.end()) return {};
        return it->second;
    }
    std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> Blocks;
};

// Records what the scene asks of the audio side and plays nothing. The module bytes are copied
// from the start of the stream whatever its position, so the position is kept separately to show
// that the scene hands over an unread stream.
class TFakeAudio final : public ISceneAudio {
public:
    void OpenMusic(TDatenStream& stream) override {
        ++Opens;
        PositionAtOpen = stream.GetPosition();
        Module.assign(stream.Bytes(), stream.Bytes() + stream.GetSize());
    }
    void Pump() override { ++Pumps; }

    int Opens = 0;
    int Pumps = 0;
    // Starts at -1 so that a stream opened at position 0 can be told from one that was never
    // opened.
    int32_t PositionAtOpen = -1;
    std::vector<uint8_t> Module;
};

// Every glyph a solid 6 x 8 block: text pixels then show exactly the cells.
std::vector<uint8_t> BlockFont() { return std::vector<uint8_t>(FontResourceBytes, 1); }

// Palette entry i is 0x(i)(255-i)(3i); the picture is stored column by
// column with index (3x + 5y) mod 256, so a wrong reading order shows.
uint32_t TestPaletteColour(uint32_t i) { return (i << 16) | ((255 - i) << 8) | ((3 * i) & 0xFF); }
// The cast does the mod 256: x 100, y 0 gives 300, stored as 44. The unequal factors for x and y
// make swapped coordinates land on other colours.
uint8_t TestLogoIndex(int32_t x, int32_t y) { return static_cast<uint8_t>(3 * x + 5 * y); }

// Builds a picture in the layout the scene reads: 256 palette entries of 3 bytes, 768 in total,
// then one index byte for each pixel, with y running fastest.
std::vector<uint8_t> TestLogo() {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t c = TestPaletteColour(i);
        // Palette entries go in low byte first. Entry 1 is 0x01FE03 and is stored as 03 FE 01, so
        // a reader that takes the bytes in the opposite order gets a different colour.
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
        bytes.push_back(static_cast<uint8_t>(c >> 16));
    }
    for (int32_t x = 0; x < LogoWidth; ++x)
        for (int32_t y = 0; y < LogoHeight; ++y) bytes.push_back(TestLogoIndex(x, y));
    return bytes;
}

using test::ReadFile;

const std::filesystem::path ResourceDir = std::filesystem::path(ZQ_SOURCE_DIR) / "resources";

// Owns everything a scene works on. Scene is declared last, so it is destroyed first, while the
// framebuffer, generator, resources and audio it was built with still exist. A test can change
// Resources between construction and Setup, because the blocks are looked up during Setup.
struct TSceneRig {
    explicit TSceneRig(std::vector<uint8_t> font = BlockFont(), std::vector<uint8_t> logo = TestLogo()) {
        Resources.Blocks[{"FONT", "DEMO"}] = std::move(font);
        Resources.Blocks[{"LOGO", "DEMO"}] = std::move(logo);
        Scene = std::make_unique<TScene>(*Frame, Random, Resources, Audio);
    }
    bool Setup() { return SetupScene(*Scene, Module); }

    // Curtain gone and every star parked on row 186 in the slowest layer, so
    // a test sees only what it places itself.
    void Settle() {
        Scene->WipeStep = WipeFrames;
        // The generator hands out rows 73 to 185, so row 186 is clear of placed stars. Layer 3
        // moves one pixel a frame; from x 0 these stars are far from wrapping and take no random
        // numbers in the frame under test.
        for (TStar& s : Scene->Stars) s = TStar{0, 186, 3};
    }

    std::unique_ptr<TFrameBuffer> Frame = std::make_unique<TFrameBuffer>();
    TRandom Random;
    TFakeResources Resources;
    TFakeAudio Audio;
    std::vector<uint8_t> Module = {'E', 'x', 't', 1, 2, 3};
    std::unique_ptr<TScene> Scene;
};

// The factor copies one level into all three colour bytes: 27 gives 0x1B1B1B. Levels above 255
// would carry into the next byte.
uint32_t Grey(uint32_t g) { return g * 0x010101; }

TEST(Scene, SetupDrawsLogoLineAndGradientAndStartsTheMusic) {
    TSceneRig rig;
    ASSERT_TRUE(rig.Setup());
    const TFrameBuffer& fb = *rig.Frame;

    // Picture rows 1..72 at screen rows 0..71, x shifted by 4.
    for (int32_t r = 1; r < LogoHeight; ++r)
        for (int32_t x = 0; x < LogoWidth; ++x)
            ASSERT_EQ(ReadPixel(fb, x + 4, r - 1), TestPaletteColour(TestLogoIndex(x, r))) << "x " << x << " row " << r;
    for (int32_t y = 0; y < 72; ++y)
        for (int32_t x : {0, 3, 318, 319}) EXPECT_EQ(ReadPixel(fb, x, y), 0u) << x << "," << y;

    for (int32_t x = 0; x < FrameWidth; ++x) ASSERT_EQ(ReadPixel(fb, x, 72), 0x505050u);
    // The levels rise by 5.5 a row, rounded down: row 190 is 5, row 191 is 11, row 192 is 16, and
    // row 199 ends at 55.
    const uint32_t levels[] = {0, 5, 11, 16, 22, 27, 33, 38, 44, 49, 55};
    for (int32_t y = 189; y <= 199; ++y)
        for (int32_t x : {0, 160, 319}) EXPECT_EQ(ReadPixel(fb, x, y), Grey(levels[y - 189])) << "row " << y;
    for (int32_t x = 0; x < FrameWidth; ++x) EXPECT_EQ(ReadPixel(fb, x, 188), 0u);

    // The scroll text starts 100 pixels beyond the right edge of the 320 pixel picture, so it
    // enters some time after the first frame.
    EXPECT_EQ(rig.Scene->ScrollX, 420);
    EXPECT_EQ(rig.Audio.Opens, 1);
    EXPECT_EQ(rig.Audio.PositionAtOpen, 0);
    EXPECT_EQ(rig.Audio.Module, rig.Module);
    // Setup opens the music but doesn't pump it; pumping belongs to DrawScene, once a frame.
    EXPECT_EQ(rig.Audio.Pumps, 0);
}

TEST(Scene, MissingOrShortResourcesGiveABlankPictureNotACrash) {
    std::vector<uint8_t> shortLogo = TestLogo();
    // After the 768 palette bytes 232 index bytes remain, enough for three full columns of 73 and
    // 13 pixels of a fourth. Column 0, checked below at screen x 4, is therefore intact, while
    // screen x 300 lies far past the end.
    shortLogo.resize(1000);  // the palette and a few columns
    // The ten font bytes are zeros and don't fill even one 48 byte glyph, so no character has a
    // set pixel.
    TSceneRig rig(std::vector<uint8_t>(10), std::move(shortLogo));
    EXPECT_FALSE(rig.Setup());
    EXPECT_EQ(ReadPixel(*rig.Frame, 4, 0), TestPaletteColour(TestLogoIndex(0, 1)));
    EXPECT_EQ(ReadPixel(*rig.Frame, 300, 10), TestPaletteColour(0));  // index 0 where bytes ran out
    rig.Settle();
    DrawScene(*rig.Scene, 0);
    EXPECT_EQ(ReadPixel(*rig.Frame, 115, 80), BoxColour);  // no glyph pixels beyond the 10 font bytes

    // With no resources at all Setup reports failure, yet the scene must remain drawable and keep
    // feeding the audio.
    TSceneRig none;
    none.Resources.Blocks.clear();
    EXPECT_FALSE(none.Setup());
    DrawScene(*none.Scene, 0);
    EXPECT_EQ(none.Audio.Pumps, 1);
}

TEST(Scene, FirstFrameIsCoveredByABlackCurtain) {
    TSceneRig rig;
    rig.Setup();
    // A copy taken after Setup and before the first frame, so the static parts can be compared
    // with what Setup drew.
    const std::vector<uint8_t> before(rig.Frame->FrameBuffer.begin(), rig.Frame->FrameBuffer.end());
    DrawScene(*rig.Scene, 0);
    for (int32_t y = 73; y <= 187; ++y)
        for (int32_t x = 0; x < FrameWidth; ++x) ASSERT_EQ(ReadPixel(*rig.Frame, x, y), 0u) << x << "," << y;
    // Outside the animated rows nothing changed.
    for (int32_t y : {0, 40, 71, 72, 188, 189, 199})
        for (int32_t x = 0; x < FrameWidth; ++x) {
            // RowOffset plus x counts pixels; a pixel takes three bytes, hence the factor.
            const size_t at = static_cast<size_t>(rig.Frame->RowOffset[static_cast<size_t>(y)] + x) * 3;
            ASSERT_EQ(rig.Frame->FrameBuffer[at], before[at]);
        }
    EXPECT_EQ(rig.Scene->WipeStep, 1);
    EXPECT_EQ(rig.Audio.Pumps, 1);
}

TEST(Scene, CurtainAtFrame51CombsApartInGrey27) {
    TSceneRig rig;
    rig.Setup();
    // The elapsed time varies here, while the later loop passes 0 throughout, and the curtain goes
    // on opening: it advances by frames drawn, not by the clock.
    for (int frame = 1; frame <= 51; ++frame) DrawScene(*rig.Scene, static_cast<uint32_t>(frame * 25));
    const uint32_t grey27 = Grey(27);
    for (int32_t y = 73; y <= 187; ++y) {
        const bool even = y % 2 == 0;
        // Even rows keep their left part covered and odd rows their right part. At this frame both
        // strips still reach the middle and overlap at x 159 and 160.
        const int32_t from = even ? 0 : 159, to = even ? 160 : 319;
        for (int32_t x = from; x <= to; ++x) ASSERT_EQ(ReadPixel(*rig.Frame, x, y), grey27) << x << "," << y;
        const int32_t beyond = even ? 161 : 158;
        // The first pixel past the strip must differ, otherwise a curtain that is still too wide
        // would pass as well.
        EXPECT_NE(ReadPixel(*rig.Frame, beyond, y), grey27) << beyond << "," << y;
    }
    EXPECT_EQ(rig.Scene->WipeStep, 51);
    EXPECT_EQ(rig.Audio.Pumps, 51);

    // From frame 101 on the curtain is gone for good.
    for (int frame = 52; frame <= 101; ++frame) DrawScene(*rig.Scene, 0);
    // After 101 frames the step stands at 100: it stops there instead of counting on.
    EXPECT_EQ(rig.Scene->WipeStep, 100);
    // The outer ends, left on an even row and right on an odd one, are where the strips are
    // anchored and would show any remainder of the curtain.
    EXPECT_EQ(ReadPixel(*rig.Frame, 0, 74), 0u);
    EXPECT_EQ(ReadPixel(*rig.Frame, 319, 75), 0u);
}

TEST(Scene, TextLinesAreCentred) {
    TSceneRig rig;
    rig.Setup();
    rig.Settle();
    DrawScene(*rig.Scene, 0);
    struct Line {
        int32_t Row;
        int32_t First;
        size_t Length;
    };
    // First is a literal while the length comes from the text, so a text of another length needs a
    // new First. A cell is 6 pixels wide: 15 characters take 90, leaving 230, so the line starts
    // at 115 and ends at 204.
    const Line lines[] = {{80, 115, CreditLine.size()}, {95, 76, SecondLine.size()}, {115, 79, ThirdLine.size()}};
    for (const Line& l : lines) {
        const int32_t last = l.First + static_cast<int32_t>(l.Length) * 6 - 1;
        for (int32_t r = l.Row; r < l.Row + 8; ++r) {
            // The pixels just outside the first and last cell must show the bare box. Together
            // with the white ends this fixes both the start and the width of the line, and the
            // block font makes even a space visible.
            EXPECT_EQ(ReadPixel(*rig.Frame, l.First - 1, r), BoxColour) << "row " << r;
            EXPECT_EQ(ReadPixel(*rig.Frame, l.First, r), White) << "row " << r;
            EXPECT_EQ(ReadPixel(*rig.Frame, last, r), White) << "row " << r;
            EXPECT_EQ(ReadPixel(*rig.Frame, last + 1, r), BoxColour) << "row " << r;
        }
        EXPECT_EQ(ReadPixel(*rig.Frame, l.First, l.Row - 1), BoxColour);
        EXPECT_EQ(ReadPixel(*rig.Frame, l.First, l.Row + 8), BoxColour);
    }
}

TEST(Scene, ControlCharacterLeavesAnEmptyCell) {
    TSceneRig rig;
    rig.Setup();
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \x01 escape. The cells start at x 10, 16, 22 and 28; the second and fourth hold control
    // codes and stay empty.
    WriteText(*rig.Scene, 10, 20, std::string_view("A\x01" "B\x1f", 4), White);
    for (int32_t x = 10; x < 34; ++x) {
        const bool inCell = x < 16 || (x >= 22 && x < 28);
        // Row 20 lies in the logo, whose test colours can't be mistaken for text: the top and
        // middle bytes of a palette entry add up to 255, so none is white.
        EXPECT_EQ(ReadPixel(*rig.Frame, x, 20) == White, inCell) << x;
    }
    // Text running off the picture is clipped, not written elsewhere.
    WriteText(*rig.Scene, -3, 196, "WW", White);
    // The two cells cover x -3 to 8 and rows 196 to 203. What remains visible is x 0 to 8 on rows
    // 196 to 199; x 9 and row 195 must keep the gradient levels Setup drew.
    EXPECT_EQ(ReadPixel(*rig.Frame, 0, 199), White);
    EXPECT_EQ(ReadPixel(*rig.Frame, 8, 199), White);
    EXPECT_EQ(ReadPixel(*rig.Frame, 9, 199), Grey(55));
    EXPECT_EQ(ReadPixel(*rig.Frame, 0, 195), Grey(33));
}

// Checks PutPixelEdge on its own, on a picture filled with one colour, so that both the pixel
// drawn and the one left alone are known.
TEST(Scene, EdgePixelsBlendAtTheLeftAndClimbAtTheRight) {
    struct Case {
        int32_t X, Y;
        int32_t DrawnX, DrawnY;  // DrawnY -1: nothing drawn
        uint32_t Expected;
    };
    const uint32_t old = 0x102030;
    // Left of x 10 the new colour has weight x/10 and the old one the rest, with both shares
    // rounded down before they are added. At x 9, 16/10 gives 1 and 255*9/10 gives 229. Right of x
    // 310 a pixel rises 5 rows for each column: x 315 rises 25, so row 178 becomes 153.
    const Case cases[] = {
        {0, 100, 0, 100, old},                     // weight 0: the old pixel stays
        {5, 100, 5, 100, MakeColor(135, 143, 151)},  // an even mix: 16/2+127, 32/2+127, 48/2+127
        {9, 100, 9, 100, MakeColor(1 + 229, 3 + 229, 4 + 229)},
        {10, 100, 10, 100, White},
        {310, 100, 310, 100, White},
        {311, 100, 311, 95, White},
        {315, 178, 315, 153, White},  // the scroller's ramp
        {319, 182, 319, 137, White},
        {319, 10, 319, -1, 0},  // would climb above the picture: dropped
        {-1, 100, -1, -1, 0},
        {320, 100, 320, -1, 0},
        {100, 200, 100, -1, 0},
    };
    for (const Case& c : cases) {
        auto fb = std::make_unique<TFrameBuffer>();
        for (int32_t y = 0; y < FrameHeight; ++y) HorizontalLine(*fb, y, 0, FrameWidth - 1, old);
        const std::vector<uint8_t> before(fb->FrameBuffer.begin(), fb->FrameBuffer.end());
        PutPixelEdge(*fb, c.X, c.Y, White);
        SCOPED_TRACE(testing::Message() << "x " << c.X << " y " << c.Y);
        if (c.DrawnY < 0) {
            // A dropped pixel must leave the whole buffer untouched, not merely the place it was
            // aimed at; a bad offset could otherwise write to some other row.
            EXPECT_TRUE(std::equal(before.begin(), before.end(), fb->FrameBuffer.begin()));
            continue;
        }
        EXPECT_EQ(ReadPixel(*fb, c.DrawnX, c.DrawnY), c.Expected);
        if (c.DrawnY != c.Y) {
            // A raised pixel is moved, not copied: its original place keeps the old colour.
            EXPECT_EQ(ReadPixel(*fb, c.X, c.Y), old);
        }
    }
}

TEST(Scene, StarsArePlacedFromTheSharedGeneratorInTheFirstFrame) {
    TSceneRig rig;
    rig.Setup();
    // Copied after Setup and before the frame, so the copy yields exactly the numbers the stars
    // are about to take.
    TRandom expected = rig.Random;  // the same sequence the scene is about to draw
    DrawScene(*rig.Scene, 0);
    for (const TStar& s : rig.Scene->Stars) {
        // The order of the draws is part of what is tested: x, row, layer, and for a star that
        // wraps a new row and layer before the next star gets its turn. Drawing in another order
        // would shift the numbers of the stars that follow.
        const auto x = static_cast<int32_t>(expected.RandomBelow(320));
        const auto y = static_cast<int32_t>(expected.RandomBelow(113)) + 73;
        const auto layer = static_cast<int32_t>(expected.RandomBelow(4));
        // A star moves 4 minus its layer in the frame that places it. At x 317 a layer 2 star
        // stops at 319 and stays; a layer 0 star would reach 321, so it restarts at x 0.
        if (x + 4 - layer > 319) {
            // Wrapped in the same frame: a fresh row and layer.
            const auto newY = static_cast<int32_t>(expected.RandomBelow(113)) + 73;
            const auto newLayer = static_cast<int32_t>(expected.RandomBelow(4));
            ASSERT_EQ(s.X, 0);
            ASSERT_EQ(s.Y, newY);
            ASSERT_EQ(s.Layer, newLayer);
        } else {
            ASSERT_EQ(s.X, x + 4 - layer);
            ASSERT_EQ(s.Y, y);
            ASSERT_EQ(s.Layer, layer);
        }
        ASSERT_GE(s.Y, 73);
        ASSERT_LE(s.Y, 185);
    }
    // Equal seeds show that the frame took no further numbers from the shared generator.
    EXPECT_EQ(rig.Random.SeedValue(), expected.SeedValue());
}

TEST(Scene, StarsShineByLayerDimmerInsideTheBox) {
    struct Case {
        TStar Star;
        uint32_t Colour;
        int32_t MovedTo;
    };
    // Outside the box the greys are 0xA0, 0x80 and 0x50 for layers 1, 2 and 3; inside, layer 1
    // drops to 0x60 and layer 3 to 0x28. A lower layer is both brighter and faster: layer 0 moves
    // 4 pixels, layer 3 moves 1.
    const Case cases[] = {
        {{100, 105, 0}, 0x909090, 104}, {{100, 105, 3}, 0x282828, 101}, {{100, 75, 1}, 0xA0A0A0, 103},
        {{60, 105, 2}, 0x808080, 62},   // on the box edge: outside
        {{259, 151, 1}, 0x606060, 262}, {{200, 160, 3}, 0x505050, 201},
    };
    for (const Case& c : cases) {
        TSceneRig rig;
        rig.Setup();
        rig.Settle();
        rig.Scene->Stars[7] = c.Star;
        const uint32_t seed = rig.Random.SeedValue();
        DrawScene(*rig.Scene, 0);
        SCOPED_TRACE(testing::Message() << "star at " << c.Star.X << "," << c.Star.Y << " layer " << c.Star.Layer);
        // The colour is looked for at the starting place, because a star is drawn first and moved
        // afterwards.
        EXPECT_EQ(ReadPixel(*rig.Frame, c.Star.X, c.Star.Y), c.Colour);
        EXPECT_EQ(rig.Scene->Stars[7].X, c.MovedTo);
        EXPECT_EQ(rig.Random.SeedValue(), seed);  // placed stars draw nothing
    }
}

TEST(Scene, LayerZeroStarAtTheRightEdgeWrapsInTheSameFrame) {
    TSceneRig rig;
    rig.Setup();
    rig.Settle();
    // From 318 a step of 4 leads to 322, past the last column 319. The star is still drawn at 318
    // in this frame, then restarts at x 0 with a new row and layer; no new x is drawn, so the copy
    // takes just two numbers.
    rig.Scene->Stars[0] = TStar{318, 105, 0};
    TRandom expected = rig.Random;
    DrawScene(*rig.Scene, 0);
    EXPECT_EQ(ReadPixel(*rig.Frame, 318, 105), White);
    const TStar& s = rig.Scene->Stars[0];
    EXPECT_EQ(s.X, 0);
    EXPECT_EQ(s.Y, static_cast<int32_t>(expected.RandomBelow(113)) + 73);
    EXPECT_EQ(s.Layer, static_cast<int32_t>(expected.RandomBelow(4)));
    EXPECT_EQ(rig.Random.SeedValue(), expected.SeedValue());
}

TEST(Scene, ScrollerMovesOnePixelAndRestartsAfterLeaving) {
    struct Case {
        int32_t Before, After;
    };
    // A frame that begins at -1530 or further left restarts the text at 320, just outside the
    // right edge and not at the 420 used by Setup. -1529 still moves on to -1530.
    const Case cases[] = {{420, 419}, {0, -1}, {-1529, -1530}, {-1530, 320}, {-2000, 320}};
    for (const Case& c : cases) {
        TSceneRig rig;
        rig.Setup();
        rig.Settle();
        rig.Scene->ScrollX = c.Before;
        DrawScene(*rig.Scene, 0);
        EXPECT_EQ(rig.Scene->ScrollX, c.After) << "from " << c.Before;
    }
}

TEST(Scene, ScrollerClimbsTheRampAtTheRightEdge) {
    TSceneRig rig;
    rig.Setup();
    rig.Settle();
    rig.Scene->ScrollX = 312;  // first cell covers x 312..317
    DrawScene(*rig.Scene, 0);
    // Row 175 at x 315 climbs 25 rows; the block font fills rows 175..182.
    for (int32_t r = 175; r <= 182; ++r) EXPECT_EQ(ReadPixel(*rig.Frame, 315, r - 25), White) << r;
    // The place the pixel would have had without the ramp stays dark.
    EXPECT_EQ(ReadPixel(*rig.Frame, 315, 178), 0u);
    // x 312 is 2 columns past 310 and climbs 10 rows, so neighbouring columns of one character end
    // up at different heights.
    EXPECT_EQ(ReadPixel(*rig.Frame, 312, 175 - 10), White);
}

TEST(Scene, AddressLineWavesAndCyclesColour) {
    struct Case {
        uint32_t ElapsedMs;
        int32_t Index;  // 1-based character index
    };
    const Case cases[] = {{0, 1}, {0, 27}, {1000, 1}, {1000, 14}, {123456, 5}};
    const long double pi = std::acos(-1.0L);
    for (const Case& c : cases) {
        TSceneRig rig;
        rig.Setup();
        rig.Settle();
        DrawScene(*rig.Scene, c.ElapsedMs);
        // The phase grows with time and with the character index, which makes the wave travel
        // along the line. At 0 ms character 1 has phase 1/3: 7 times the sine is 2.29, so it
        // stands at row 137, and its colour is MakeColor(170, 248, 86).
        const long double phase = c.ElapsedMs / 130.0L + c.Index / 3.0L;
        const auto round = [](long double v) { return static_cast<int32_t>(std::nearbyint(v)); };
        // The rounded sine term stays within -127 to 127, so adding 128 gives 1 to 255 and the
        // casts never see a negative value.
        const uint32_t colour = MakeColor(static_cast<uint32_t>(128 + round(127 * std::sin(phase))),
                                          static_cast<uint32_t>(128 + round(127 * std::sin(phase + pi / 2))),
                                          static_cast<uint32_t>(128 + round(127 * std::sin(phase + pi))));
        const int32_t x = 76 + 6 * c.Index;
        const int32_t y = 135 + round(7 * std::sin(phase));
        SCOPED_TRACE(testing::Message() << "ms " << c.ElapsedMs << " char " << c.Index);
        // The block font fills the whole cell; the cell above and below shows the box or the dark.
        EXPECT_EQ(ReadPixel(*rig.Frame, x, y), colour);
        EXPECT_EQ(ReadPixel(*rig.Frame, x + 5, y + 7), colour);
        // Checking one row above and one below the 8 row cell pins the height exactly; a character
        // off by one row would cover one of them.
        EXPECT_NE(ReadPixel(*rig.Frame, x, y - 1), colour);
        EXPECT_NE(ReadPixel(*rig.Frame, x, y + 8), colour);
    }
    TSceneRig rig;
    rig.Setup();
    rig.Settle();
    DrawScene(*rig.Scene, 0);
    EXPECT_EQ(ReadPixel(*rig.Frame, 81, 137), BoxColour);  // the first character stands at x 82
}

TEST(Scene, PlaysTheModuleThroughThePlayer) {
    const auto module = ReadFile(std::filesystem::path(ZQ_CORPUS_DIR) / "xm" / "vodovod--walk.xm");
    // The corpus file is required here: if it is missing the test fails instead of being skipped.
    ASSERT_FALSE(module.empty());
    TRandom random;
    auto player = std::make_unique<Player>(random);
    test::TFakeWaveOut device;
    device.AutoFinish = true;
    TPlayerSceneAudio audio(*player, device);
    TFakeResources resources;
    auto frame = std::make_unique<TFrameBuffer>();
    // Created last, so the scene goes before the audio, frame and player it uses.
    auto scene = std::make_unique<TScene>(*frame, random, resources, audio);
    // The result is ignored because the empty resources make it false; the expectations below show
    // that the music is opened all the same.
    SetupScene(*scene, module);
    EXPECT_EQ(device.OpenCalls, 1);
    EXPECT_EQ(device.Format.Rate, 44100u);
    EXPECT_EQ(device.Format.Channels, 2);
    EXPECT_EQ(device.Format.BitsPerSample, 16);
    EXPECT_TRUE(player->SongReady);
    // Sound reaches the device through the pump call in DrawScene, so a few frames must be drawn
    // before anything can be queued.
    for (int i = 0; i < 8; ++i) DrawScene(*scene, static_cast<uint32_t>(i * 25));
    EXPECT_FALSE(device.Queued.empty());
}

TEST(SceneResources, LinkedBlocksAreTheCommittedFiles) {
    const TLinkedResources linked;
    struct Case {
        std::string_view Name, Type;
        const char* File;
        size_t Size;
    };
    // The font is 224 glyphs of 48 bytes, 10752 in all. The logo is 768 palette bytes plus 314
    // columns of 73 rows, 23690 in all.
    const Case cases[] = {{"LOGO", "DEMO", "logo.bin", 23690}, {"FONT", "DEMO", "font.bin", 10752}, {"#100", "ICON", "icon.rgba", 4096}};
    for (const Case& c : cases) {
        const auto bytes = linked.FindResource(c.Name, c.Type);
        const auto file = ReadFile(ResourceDir / c.File);
        EXPECT_EQ(bytes.size(), c.Size) << c.Name;
        EXPECT_EQ(file.size(), c.Size) << c.File;
        // The form of equal with both ends also compares the lengths, so a block that is merely a
        // prefix of its file fails.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin(), file.end())) << c.Name;
    }
    // Name and type must both match, and case counts; a block that exists under another type isn't
    // a substitute.
    EXPECT_TRUE(linked.FindResource("LOGO", "ICON").empty());
    EXPECT_TRUE(linked.FindResource("logo", "DEMO").empty());
    EXPECT_TRUE(linked.FindResource("", "").empty());
    EXPECT_EQ(FindIconResource(linked).size(), 4096u);
}

TEST(SceneResources, GeneratorsRecreateTheCommittedFilesByteForByte) {
    // Its own folder per process: test runs of other build trees share the
    // temporary folder.
    const auto dir = std::filesystem::path(testing::TempDir()) / ("zq_resources_regen." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* Generator;
        const char* File;
    };
    const Case cases[] = {{ZQ_GEN_LOGO, "logo.bin"}, {ZQ_GEN_FONT, "font.bin"}, {ZQ_GEN_ICON, "icon.rgba"}};
    for (const Case& c : cases) {
        const auto out = dir / c.File;
        // Both paths are quoted because the command goes through the shell, where a space would
        // split them.
        const std::string command = std::string("\"") + c.Generator + "\" \"" + out.string() + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // A generator and its committed file have to change together, or this comparison fails.
        EXPECT_EQ(ReadFile(out), ReadFile(ResourceDir / c.File)) << c.File << " differs from what its generator writes now";
    }
    std::filesystem::remove_all(dir);
}

TEST(SceneResources, FontHasGlyphsForTextAndBlankCellsForControlCodes) {
    const auto font = ReadFile(ResourceDir / "font.bin");
    // Must stop the test on failure, since the lambdas below index the font without checking its
    // size.
    ASSERT_EQ(font.size(), FontResourceBytes);
    // Glyphs start at code 32 and take 48 bytes: 'A', code 65, begins at byte 33*48 = 1584.
    const auto pixelCount = [&](int code) {
        int n = 0;
        for (size_t i = 0; i < 48; ++i) n += font[static_cast<size_t>(code - 32) * 48 + i] == 1;
        return n;
    };
    // A glyph is stored as six columns of 8 rows, so bytes 40 to 47 are the rightmost column. It
    // has to be empty, because characters are set 6 pixels apart with no other gap.
    const auto spacingClear = [&](int code) {
        for (size_t r = 0; r < 8; ++r)
            if (font[static_cast<size_t>(code - 32) * 48 + 5 * 8 + r] == 1) return false;
        return true;
    };
    for (int code = 32; code < 256; ++code) {
        const bool blank = code == 32 || (code >= 127 && code <= 160);
        EXPECT_EQ(pixelCount(code) == 0, blank) << "code " << code;
        EXPECT_TRUE(spacingClear(code)) << "code " << code;
        // The counts above look for the value 1, so any other non-zero byte would go unnoticed
        // without this limit.
        for (size_t i = 0; i < 48; ++i) ASSERT_LE(font[static_cast<size_t>(code - 32) * 48 + i], 1) << code;
    }
    // Accented letters differ from their base letters and from each other.
    const auto glyph = [&](int code) { return std::vector<uint8_t>(font.begin() + (code - 32) * 48, font.begin() + (code - 31) * 48); };
    EXPECT_NE(glyph(0xE9), glyph('e'));
    EXPECT_NE(glyph(0xE9), glyph(0xE8));
    EXPECT_NE(glyph(0xC4), glyph(0xC5));
    EXPECT_NE(glyph(0xC2), glyph(0xC5));  // circumflex and ring
}

// Set ZQ_PREVIEW_DIR to get frames of the real scene as PPM pictures to look at.
TEST(SceneResources, PreviewFramesWithTheRealResources) {
    const char* dir = std::getenv("ZQ_PREVIEW_DIR");
    if (dir == nullptr) GTEST_SKIP() << "ZQ_PREVIEW_DIR not set";
    const TLinkedResources linked;
    TRandom random;
    TFakeAudio audio;
    auto frame = std::make_unique<TFrameBuffer>();
    auto scene = std::make_unique<TScene>(*frame, random, linked, audio);
    ASSERT_TRUE(SetupScene(*scene, {}));
    for (int f = 1; f <= 400; ++f) {
        DrawScene(*scene, static_cast<uint32_t>(f * 25));
        // Frame 40 still has the curtain. By frame 130 it is gone and the scroll text has just
        // entered, having started at 420 and moved one pixel a frame; by frame 400 it stretches
        // across the picture.
        if (f == 40 || f == 130 || f == 400) {
            ASSERT_TRUE(test::WriteFramePpm(*frame, std::string(dir) + "/scene_frame" + std::to_string(f) + ".ppm"));
        }
    }
    // The whole character set, in rows of 32.
    for (int32_t y = 73; y <= 187; ++y) HorizontalLine(*frame, y, 0, FrameWidth - 1, 0);
    // Seven rows of 32 cover codes 32 to 255. Rows are 12 pixels apart for glyphs 8 high, so the
    // last ends at row 159, inside the area just cleared.
    for (int row = 0; row < 7; ++row) {
        std::string line;
        for (int c = 0; c < 32; ++c) line.push_back(static_cast<char>(32 + row * 32 + c));
        WriteText(*scene, 4, 80 + row * 12, line, White);
    }
    ASSERT_TRUE(test::WriteFramePpm(*frame, std::string(dir) + "/scene_font.ppm"));
}

}  // namespace
}  // namespace zq
