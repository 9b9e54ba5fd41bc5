// The intro scene: set-up of the static screen and the per-frame animation.
#include "engine/scene.h"

#include <cmath>
#include <numbers>

#include "engine/scene_texts.h"
#include "player/audio_output.h"
#include "player/player.h"
#include "player/stream.h"

namespace zq {

namespace {

// Screen layout (rows from the top).
constexpr int32_t LogoScreenX = 4;
constexpr int32_t GreyLineRow = 72;
constexpr uint32_t GreyLineColour = 0x505050;
constexpr int32_t AnimTop = 73;
// Inclusive, like the other bottom rows here. Row 188, between this area and the gradient, is
// painted by neither the set-up nor the frame loops.
constexpr int32_t AnimBottom = 187;
constexpr int32_t GradientTop = 189;
constexpr int32_t GradientBottom = 199;
constexpr int32_t BoxLeft = 60;
constexpr int32_t BoxRight = 260;
constexpr int32_t BoxTop = 78;
constexpr int32_t BoxBottom = 152;
constexpr uint32_t BoxColour = 0x101010;
constexpr uint32_t White = 0xFFFFFF;
constexpr int32_t StarRows = AnimBottom - AnimTop - 1;  // 113: stars keep off the last two rows
constexpr int32_t StarLayers = 4;
constexpr std::array<uint32_t, StarLayers> StarColours = {0xFFFFFF, 0xA0A0A0, 0x808080, 0x505050};
constexpr std::array<uint32_t, StarLayers> StarColoursInBox = {0x909090, 0x606060, 0x404040, 0x282828};
constexpr uint8_t CreditRow = 80;
constexpr uint8_t SecondRow = 95;
constexpr uint8_t ThirdRow = 115;
constexpr int32_t ScrollerRow = 175;
constexpr int32_t WaveRow = 135;
constexpr int32_t EdgeFadeColumns = 10;  // x 0..9 blend in
constexpr int32_t EdgeRampStart = 310;   // x 311..319 climb
constexpr int32_t EdgeRampRise = 5;      // rows per pixel

// Reads a resource front to back. Past its end it yields zeros, so a short or
// missing block gives a blank picture instead of a read outside it.
class TResourceReader {
public:
    explicit TResourceReader(std::span<const uint8_t> bytes) : Bytes(bytes) {}
    // Short is set by the first read beyond the end and stays set. A block of exactly the needed
    // length leaves it false, and surplus bytes go unnoticed.
    uint8_t Next() {
        if (Position >= Bytes.size()) {
            Short = true;
            return 0;
        }
        return Bytes[Position++];
    }
    bool WasShort() const { return Short; }

private:
    std::span<const uint8_t> Bytes;
    size_t Position = 0;
    bool Short = false;
};

// Each level must stay within 0..255, or it carries into the next channel. The callers here pass
// at most 55.
uint32_t Grey(uint32_t level) { return level * 65536 + level * 256 + level; }

// Index 255 reads bytes 765..767, the last of the 768-byte palette, so no index can run past it.
uint32_t PaletteColour(const TScene& scene, uint8_t index) {
    const size_t at = static_cast<size_t>(index) * 3;
    // Stored blue, green, red: the framebuffer's own order.
    return static_cast<uint32_t>(scene.LogoPalette[at + 2]) * 65536 + static_cast<uint32_t>(scene.LogoPalette[at + 1]) * 256 +
           scene.LogoPalette[at];
}

// The palette must be read before the pixels, because the reader only moves forward: 768 palette
// bytes, then 314 * 73 = 22,922 pixel indices.
bool ReadLogo(TScene& scene) {
    TResourceReader in(scene.Resources.FindResource(LogoResourceName, DemoResourceType));
    for (auto& b : scene.LogoPalette) b = in.Next();
    // Stored column by column.
    for (int32_t x = 0; x < LogoWidth; ++x)
        for (int32_t y = 0; y < LogoHeight; ++y) scene.LogoPixels[static_cast<size_t>(y)][static_cast<size_t>(x)] = in.Next();
    return !in.WasShort();
}

// Glyphs follow one another, each stored column by column from the top. Only the value 1 sets a
// pixel, so the zeros of a short block leave blanks.
bool ReadFont(TScene& scene) {
    TResourceReader in(scene.Resources.FindResource(FontResourceName, DemoResourceType));
    for (auto& glyph : scene.FontGlyphs)
        for (auto& column : glyph)
            for (auto& pixel : column) pixel = in.Next() == 1;
    return !in.WasShort();
}

// The stream is a local that dies on return, so this relies on OpenMusic having finished with it
// by then. The Seek makes reading start at the module's first byte.
void StartMusic(TScene& scene, std::span<const uint8_t> module) {
    TDatenStream introStream;
    introStream.Clear();
    introStream.Write(module.data(), static_cast<int32_t>(module.size()));
    introStream.Seek(0);
    scene.Audio.OpenMusic(introStream);
}

// Runs once, after ReadLogo has filled the palette and pixels. These rows lie outside 73..187,
// which DrawScene repaints, so they stay on the screen.
void DrawStaticParts(TScene& scene) {
    TFrameBuffer& fb = scene.Frame;
    // Picture row 0 is not shown: rows 1..72 fill screen rows 0..71.
    for (int32_t r = 1; r < LogoHeight; ++r)
        for (int32_t x = 0; x < LogoWidth; ++x)
            PutPixel(fb, x + LogoScreenX, r - 1, PaletteColour(scene, scene.LogoPixels[static_cast<size_t>(r)][static_cast<size_t>(x)]));
    HorizontalLine(fb, GreyLineRow, 0, FrameWidth - 1, GreyLineColour);
    for (int32_t x = 0; x < FrameWidth; ++x)
        for (int32_t y = GradientTop; y <= GradientBottom; ++y)
            PutPixel(fb, x, y, Grey(static_cast<uint32_t>((y - GradientTop) * 55 / 10)));
}

// Leaves X to the caller. Rows start at 73, so a placed star no longer matches the Y == 0 test in
// DrawStars. The generator is shared, so adding or swapping draws shifts the values that later
// callers get.
void PlaceStar(TScene& scene, TStar& star) {
    star.Y = static_cast<int32_t>(scene.Random.RandomBelow(StarRows)) + AnimTop;
    star.Layer = static_cast<int32_t>(scene.Random.RandomBelow(StarLayers));
}

// The first call scatters the stars over the full width; later ones re-enter at the left edge.
// Each star is drawn before it moves, and the wrap keeps X within 0..319 for the unclipped
// PutPixel.
void DrawStars(TScene& scene) {
    for (TStar& star : scene.Stars) {
        if (star.Y == 0) {
            star.X = static_cast<int32_t>(scene.Random.RandomBelow(FrameWidth));
            PlaceStar(scene, star);
        }
        // The comparisons are strict, so a star on the box's border, such as X = 60, takes the
        // brighter outside colour.
        const bool inBox = star.X > BoxLeft && star.X < BoxRight && star.Y > BoxTop && star.Y < BoxBottom;
        const auto layer = static_cast<size_t>(star.Layer);
        PutPixel(scene.Frame, star.X, star.Y, inBox ? StarColoursInBox[layer] : StarColours[layer]);
        // Layer 0, the brightest, moves 4 pixels a frame and layer 3 moves 1, which gives the
        // impression of depth.
        star.X += StarLayers - star.Layer;
        if (star.X > FrameWidth - 1) {
            star.X = 0;
            PlaceStar(scene, star);
        }
    }
}

// Rounds by the current floating-point mode, by default to nearest with ties to even: 2.5 gives 2
// and 3.5 gives 4.
int32_t Round(long double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// One cycle lasts 2 * pi * 130, about 817 ms, and neighbouring characters are a third of a radian
// apart, so a full wave spans about 19 of them.
void DrawWavyAddress(TScene& scene, uint32_t elapsedMs) {
    const long double t = static_cast<long double>(elapsedMs) / 130.0L;
    const auto n = static_cast<int32_t>(DownloadAddress.size());
    const long double pi = std::numbers::pi_v<long double>;
    for (int32_t i = 1; i <= n; ++i) {
        const long double phase = t + static_cast<long double>(i) / 3.0L;
        // The channels stay within 1..255, so none spills into another. Green runs a quarter cycle
        // ahead of red, and blue half a cycle, so blue peaks where red is lowest.
        const int32_t red = 128 + Round(127.0L * std::sin(phase));
        const int32_t green = 128 + Round(127.0L * std::sin(phase + pi / 2));
        const int32_t blue = 128 + Round(127.0L * std::sin(phase + pi));
        const uint32_t colour = MakeColor(static_cast<uint32_t>(red), static_cast<uint32_t>(green), static_cast<uint32_t>(blue));
        // With i counting from 1, 20 characters start at (320 - 126) / 2 + 6 = 103, three pixels
        // right of where WriteCentred would put them.
        const int32_t x = (FrameWidth - 6 * (n + 1)) / 2 + 6 * i;
        // Glyph tops swing over rows 128..142, so the 8-row glyphs end by row 149, inside the dark
        // box.
        const int32_t y = WaveRow + Round(7.0L * std::sin(phase));
        WriteText(scene, x, y, DownloadAddress.substr(static_cast<size_t>(i - 1), 1), colour);
    }
}

// Even rows retreat to the left and odd rows to the right. At step 0 both cover the full width; at
// step 50 the cut is 159, leaving 0..160 on even rows and 159..319 on odd ones.
void DrawCurtain(TScene& scene) {
    if (scene.WipeStep >= WipeFrames) return;
    const uint32_t colour = Grey(scene.WipeStep * 55u / 100u);
    const int32_t cut = scene.WipeStep * 319 / 100;
    for (int32_t y = AnimTop; y <= AnimBottom; ++y) {
        if (y % 2 == 0)
            HorizontalLine(scene.Frame, y, 0, FrameWidth - 1 - cut, colour);
        else
            HorizontalLine(scene.Frame, y, cut, FrameWidth - 1, colour);
    }
    // Counts drawn frames, not time. It stops at 100, so the byte never wraps and the curtain does
    // not return.
    ++scene.WipeStep;
}

// Calls put for set pixels only, so the background shows through the gaps. Positions are not
// checked here: put must cope with those off the screen.
template <typename PutFn>
void WriteWith(const TScene& scene, int32_t x, int32_t y, std::string_view text, PutFn put) {
    for (size_t k = 0; k < text.size(); ++k) {
        // The unsigned cast keeps codes 128..255 positive; less 32, they reach at most glyph 223,
        // the last in the table.
        const auto code = static_cast<uint8_t>(text[k]);
        if (code < 32) continue;  // control codes keep their cell, empty
        const auto& glyph = scene.FontGlyphs[code - 32u];
        const int32_t left = x + static_cast<int32_t>(k) * GlyphWidth;
        for (int32_t j = 0; j < GlyphWidth; ++j)
            for (int32_t r = 0; r < GlyphHeight; ++r)
                if (glyph[static_cast<size_t>(j)][static_cast<size_t>(r)]) put(left + j, y + r);
    }
}

}  // namespace

void TPlayerSceneAudio::OpenMusic(TDatenStream& stream) { OpenPlayer(ThePlayer, DefaultMixRate, true, true, stream, Device); }

void TPlayerSceneAudio::Pump() { PumpAudio(ThePlayer); }

// A short resource does not stop the set-up: the music still starts and the static parts are still
// drawn, and only the result reports it.
bool SetupScene(TScene& scene, std::span<const uint8_t> module) {
    scene.ScrollX = ScrollStartX;
    const bool logoOk = ReadLogo(scene);
    const bool fontOk = ReadFont(scene);
    // Whether the module loads is the player's business: without it the scene runs silent.
    StartMusic(scene, module);
    DrawStaticParts(scene);
    return logoOk && fontOk;
}

// The order sets what covers what: clearing removes the last frame's stars and text, then come
// box, stars and text, with the curtain over them all.
void DrawScene(TScene& scene, uint32_t elapsedMs) {
    TFrameBuffer& fb = scene.Frame;
    for (int32_t y = AnimTop; y <= AnimBottom; ++y) HorizontalLine(fb, y, 0, FrameWidth - 1, 0);
    for (int32_t y = BoxTop; y <= BoxBottom; ++y) HorizontalLine(fb, y, BoxLeft, BoxRight, BoxColour);
    DrawStars(scene);
    WriteCentred(scene, CreditRow, CreditLine, White);
    WriteCentred(scene, SecondRow, SecondLine, White);
    WriteTextFaded(scene, scene.ScrollX, ScrollerRow, ScrollerText, White);
    scene.ScrollX -= 1;
    WriteCentred(scene, ThirdRow, ThirdLine, White);
    // The cast comes before the minus sign because size() is unsigned. A 100-character text
    // restarts at -601, when its last cell has left the screen, and re-enters from just beyond the
    // right edge.
    if (scene.ScrollX < -static_cast<int32_t>(ScrollerText.size()) * GlyphWidth) scene.ScrollX = ScrollRestartX;
    DrawWavyAddress(scene, elapsedMs);
    DrawCurtain(scene);
    scene.Audio.Pump();
}

void WriteText(TScene& scene, int32_t x, int32_t y, std::string_view text, uint32_t colour) {
    WriteWith(scene, x, y, text, [&](int32_t px, int32_t py) { PutPixelClipped(scene.Frame, px, py, colour); });
}

void WriteTextFaded(TScene& scene, int32_t x, int32_t y, std::string_view text, uint32_t colour) {
    WriteWith(scene, x, y, text, [&](int32_t px, int32_t py) { PutPixelEdge(scene.Frame, px, py, colour); });
}

// Ten characters start at (320 - 60) / 2 = 130. From 54 characters on, the start is negative and
// WriteText clips both ends.
void WriteCentred(TScene& scene, uint8_t y, std::string_view text, uint32_t colour) {
    WriteText(scene, (FrameWidth - GlyphWidth * static_cast<int32_t>(text.size())) / 2, y, text, colour);
}

// The bounds test uses the position before the climb. On the right, a pixel at x = 319 rises 5 * 9
// = 45 rows, so scroller text slides down to its row as it moves left.
void PutPixelEdge(TFrameBuffer& frame, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || x >= FrameWidth || y < 0 || y >= FrameHeight) return;
    if (x < EdgeFadeColumns) {
        const TRGB old = SplitColor(ReadPixel(frame, x, y));
        const TRGB add = SplitColor(colour);
        // At x = 0 the old pixel stays as it was. At x = 3, old 0 and new 255 give 765 / 10 = 76;
        // each term is truncated separately.
        const auto mix = [x](uint8_t o, uint8_t n) {
            return static_cast<uint32_t>((EdgeFadeColumns - x) * o / EdgeFadeColumns + x * n / EdgeFadeColumns);
        };
        PutPixel(frame, x, y, MakeColor(mix(old.Red, add.Red), mix(old.Green, add.Green), mix(old.Blue, add.Blue)));
    } else if (x > EdgeRampStart) {
        // Clipped: a caller drawing near the top would otherwise climb off the picture.
        PutPixelClipped(frame, x, y - EdgeRampRise * (x - EdgeRampStart), colour);
    } else {
        PutPixel(frame, x, y, colour);
    }
}

}  // namespace zq
