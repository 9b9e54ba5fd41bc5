// Writes the intro's "LOGO" resource: 256 palette entries of 3 bytes (blue,
// green, red), then 314 x 73 palette indices column by column (column 0 rows
// 0..72, then column 1, ...). Row 0 of the picture is never shown.
//
// The picture: the title "ZOLQUENTTRO" in slanted chrome tube letters with a
// dark outline and a drop shadow, two glints of light on it, and the line
// "A KMW PRODUCTION" in small gold letters between two fading rules.
//
// Palette: 0 black; 1..31 shadow and outline (black to dark indigo); 32..63
// gold text and glints (black to gold to white); 64..255 the chrome ramp.
//
// Usage: gen_logo <output file> [preview.ppm]
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chrome_letters.h"

namespace {

// These sizes fix the length of the output: 768 palette bytes plus 314 * 73 = 22922 indices, 23690
// bytes in all.
constexpr int Width = 314;
constexpr int Height = 73;

// The three ranges must not overlap and chrome must stay the highest, because main recognises a
// chrome pixel by index >= ChromeFirst.
constexpr int DarkFirst = 1, DarkLast = 31;
constexpr int GoldFirst = 32, GoldLast = 63;
constexpr int ChromeFirst = 64, ChromeLast = 255;

// Title geometry (pixels).
constexpr double TitleTop = 5;
constexpr double TitleHeight = 42;
constexpr double TitleLetterWidth = 22;
constexpr double TitleGap = 5.2;
constexpr double TitleHalfWidth = 4.3;
constexpr double TitleSlant = 0.16;  // x shift per pixel above the middle
constexpr double ShadowOffset = 3;
constexpr double OutlineWidth = 1.3;

// The small line.
constexpr double SubTop = 55;
constexpr double SubHeight = 10;
constexpr double SubLetterWidth = 7.5;
constexpr double SubGap = 3;
constexpr double SubSpace = 6;
constexpr double SubHalfWidth = 1.05;

constexpr int Supersample = 4;

// Segments and Places run in parallel, one entry per letter; spaces add no entry. Right is the
// right edge of the last letter, without the gap after it.
struct Word {
    std::vector<std::vector<chrome::Segment>> Segments;  // per letter
    std::vector<chrome::Placement> Places;
    double Right = 0;
};

// A cursor moves from left to right. Each letter adds its width and a gap, and a space adds its
// own width on top, so words in the small line stand 3 + 6 = 9 pixels apart.
Word LayOut(const std::string& text, double left, double top, double height, double width, double gap, double space, double halfWidth) {
    Word w;
    double x = left;
    for (char c : text) {
        if (c == ' ') {
            x += space;
            continue;
        }
        chrome::Placement at;
        at.Left = x;
        at.Top = top;
        at.Height = height;
        at.HalfWidth = halfWidth;
        // The width factor of 'I' is 0, so its box shrinks to the stroke's own thickness, 2.1
        // pixels in the small line, and leaves a plain vertical stem.
        at.Width = std::max(2 * halfWidth, width * chrome::WidthFactor(c));
        w.Segments.push_back(chrome::LetterSegments(c, at));
        w.Places.push_back(at);
        x += at.Width + gap;
    }
    w.Right = x - gap;
    return w;
}

// Laying the text out from x = 0 makes Right equal to the width. The top of 0 and height of 10 are
// arbitrary, as neither affects x.
double WordWidth(const std::string& text, double width, double gap, double space, double halfWidth) {
    return LayOut(text, 0, 0, 10, width, gap, space, halfWidth).Right;
}

struct Hit {
    chrome::Nearest Near;
    const chrome::Placement* Place = nullptr;
};

// Place stays null when no letter is near, so callers test it before using the distance. Otherwise
// it points into w.Places, so the Word must outlive the Hit.
Hit NearestLetter(const Word& w, chrome::Point p) {
    Hit best;
    for (size_t i = 0; i < w.Segments.size(); ++i) {
        const auto& at = w.Places[i];
        // The box test skips the costly distance search for far letters. The margin has to stay
        // wider than the stroke plus OutlineWidth, or outlines would be cut off at the box.
        const double margin = at.HalfWidth + 4;
        if (p.X < at.Left - margin || p.X > at.Left + at.Width + margin || p.Y < at.Top - margin || p.Y > at.Top + at.Height + margin)
            continue;
        const chrome::Nearest n = chrome::NearestOnSegments(w.Segments[i], p);
        if (n.Distance < best.Near.Distance) best = {n, &at};
    }
    return best;
}

// Blends each 8-bit channel separately. k must lie in 0..1: beyond that a channel could leave
// 0..255 and spill into its neighbour.
unsigned Lerp(unsigned a, unsigned b, double k) {
    unsigned out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<unsigned>(std::lround(ca + (cb - ca) * k)) << shift;
    }
    return out;
}

std::array<unsigned, 256> MakePalette() {
    std::array<unsigned, 256> pal{};
    for (int i = DarkFirst; i <= DarkLast; ++i) pal[static_cast<size_t>(i)] = Lerp(0x000000, 0x3a1f66, static_cast<double>(i - DarkFirst) / (DarkLast - DarkFirst));
    // Entry 52 is written by both gold loops with the same colour, the end of black to gold and
    // the start of gold to white, so the ramp has no jump.
    constexpr int goldMid = 52;
    for (int i = GoldFirst; i <= goldMid; ++i) pal[static_cast<size_t>(i)] = Lerp(0x000000, 0xffc850, static_cast<double>(i - GoldFirst) / (goldMid - GoldFirst));
    for (int i = goldMid; i <= GoldLast; ++i) pal[static_cast<size_t>(i)] = Lerp(0xffc850, 0xffffff, static_cast<double>(i - goldMid) / (GoldLast - goldMid));
    for (int i = ChromeFirst; i <= ChromeLast; ++i)
        pal[static_cast<size_t>(i)] = chrome::ChromeColour(-1 + 2 * static_cast<double>(i - ChromeFirst) / (ChromeLast - ChromeFirst));
    return pal;
}

// Clamping v keeps the result within first..last, so a ramp cannot run into the next palette
// range. Ramp(64, 255, 0.5) rounds 95.5 up to 96 and gives 160.
int Ramp(int first, int last, double v) {
    return first + static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * (last - first)));
}

// A four-pointed glint of light, 0..1.
double Glint(double x, double y, double cx, double cy, double arm) {
    const double dx = std::fabs(x - cx), dy = std::fabs(y - cy);
    // A round core fades out at 2.2 pixels, while the thin arms reach further, the vertical one
    // 0.8 times as far. With arm 7, a point 3.5 pixels to the side gets nothing from the core and
    // 0.9 * 0.5 = 0.45 from the arm.
    const double core = std::max(0.0, 1 - std::hypot(dx, dy) / 2.2);
    const double horizontal = dy < 0.75 ? std::max(0.0, 1 - dx / arm) : 0;
    const double vertical = dx < 0.75 ? std::max(0.0, 1 - dy / (arm * 0.8)) : 0;
    return std::min(1.0, core + 0.9 * std::max(horizontal, vertical));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: gen_logo <output file> [preview.ppm]\n");
        return 2;
    }
    const std::string title = "ZOLQUENTTRO";
    const std::string sub = "A KMW PRODUCTION";
    const double slantExtra = TitleSlant * TitleHeight;
    // The letters take 11 * 22 + 10 * 5.2 = 294 pixels; slant adds 6.72 and the shadow 3, making
    // 303.72. The start is then moved right by half the slant, to 8.5, because the foot of the
    // letters leans left by that much.
    const double titleWidth = WordWidth(title, TitleLetterWidth, TitleGap, 0, TitleHalfWidth) + slantExtra + ShadowOffset;
    const Word titleWord = LayOut(title, (Width - titleWidth) / 2 + slantExtra / 2, TitleTop, TitleHeight, TitleLetterWidth, TitleGap, 0,
                                  TitleHalfWidth);
    const double subWidth = WordWidth(sub, SubLetterWidth, SubGap, SubSpace, SubHalfWidth);
    const double subLeft = std::floor((Width - subWidth) / 2);
    const Word subWord = LayOut(sub, subLeft, SubTop, SubHeight, SubLetterWidth, SubGap, SubSpace, SubHalfWidth);
    const double titleMid = TitleTop + TitleHeight / 2;
    const double ruleY = SubTop + SubHeight / 2;

    // Glints on the first and the last letter.
    const auto& firstPlace = titleWord.Places.front();
    const auto& lastPlace = titleWord.Places.back();
    // Glints are compared with picture coordinates, while Places holds upright ones, so the slant
    // is added by hand: to the right above the middle, to the left below it.
    const chrome::Point glints[] = {{firstPlace.Left + 3.5 + TitleSlant * (titleMid - TitleTop - 2), TitleTop + 2.5},
                                    {lastPlace.Left + lastPlace.Width - 6 - TitleSlant * (TitleTop + TitleHeight - 6 - titleMid), TitleTop + TitleHeight - 6}};

    std::vector<uint8_t> indices(static_cast<size_t>(Width * Height), 0);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // Counts of the 16 samples in this pixel. One sample can count as both chrome and
            // shadow; the choice between them is made afterwards.
            int covered = 0, shadowed = 0, outlined = 0, subCovered = 0;
            double chromeSum = 0;
            for (int sy = 0; sy < Supersample; ++sy) {
                for (int sx = 0; sx < Supersample; ++sx) {
                    const double px = x + (sx + 0.5) / Supersample, py = y + (sy + 0.5) / Supersample;
                    // Undo the slant: the letters lean right as they rise.
                    const chrome::Point p{px + TitleSlant * (py - titleMid), py};
                    const Hit h = NearestLetter(titleWord, p);
                    if (h.Place && h.Near.Distance < h.Place->HalfWidth) {
                        ++covered;
                        chromeSum += chrome::ChromeValue(h.Near, p, h.Place->HalfWidth, (py - TitleTop) / TitleHeight);
                    } else if (h.Place && h.Near.Distance < h.Place->HalfWidth + OutlineWidth) {
                        ++outlined;
                    }
                    // This equals undoing the slant for the picture point 3 pixels left and 3 up,
                    // hence the extra slant term in x. The shadow therefore falls to the lower
                    // right and keeps the letters' lean.
                    const chrome::Point ps{p.X - ShadowOffset - TitleSlant * ShadowOffset, p.Y - ShadowOffset};
                    const Hit hs = NearestLetter(titleWord, ps);
                    if (hs.Place && hs.Near.Distance < hs.Place->HalfWidth + OutlineWidth) ++shadowed;
                    // The small line is upright, so it takes the raw sample position.
                    const Hit hsub = NearestLetter(subWord, {px, py});
                    if (hsub.Place && hsub.Near.Distance < hsub.Place->HalfWidth) ++subCovered;
                }
            }
            const double samples = Supersample * Supersample;
            int index = 0;
            // Palette indices from different ramps cannot be averaged, so a pixel is chrome only
            // when at least 8 of its 16 samples are. That also keeps the division by covered away
            // from zero.
            if (covered * 2 >= Supersample * Supersample) {
                index = Ramp(ChromeFirst, ChromeLast, (chromeSum / covered + 1) / 2);
            } else {
                // Covered samples count as dark here, so edge pixels with too little chrome join
                // the outline. A pixel fully in shadow only gets 0.6, index 19.
                double dark = std::max({(covered + outlined) / samples * 0.9, shadowed / samples * 0.6});
                // Full coverage gives 0.62, index 51, just below pure gold at 52; the whiter
                // entries above are left to the glints.
                double gold = subCovered / samples * 0.62;
                // Two rules on either side of the small line, fading outwards.
                if (y == static_cast<int>(ruleY)) {
                    const double gapLeft = subLeft - 8, gapRight = subWord.Right + 8;
                    // With the text starting at x = 79 the left rule ends before 71, rising from
                    // near 0 at x = 15 to almost 0.5 beside the text. The right rule mirrors this
                    // fade.
                    if (x < gapLeft && x > 14) gold = std::max(gold, 0.5 * (x - 14) / (gapLeft - 14));
                    if (x > gapRight && x < Width - 14) gold = std::max(gold, 0.5 * (Width - 14 - x) / (Width - 14 - gapRight));
                }
                for (const auto& g : glints) gold = std::max(gold, Glint(x + 0.5, y + 0.5, g.X, g.Y, 7) * (covered > 0 ? 0.6 : 1.0));
                // Gold is tested first, so text, rules and glints cover the shadow. Values up to
                // 0.02 are dropped, leaving index 0 as the background.
                if (gold > 0.02)
                    index = Ramp(GoldFirst, GoldLast, gold);
                else if (dark > 0.02)
                    index = Ramp(DarkFirst, DarkLast, dark);
            }
            // A glint also lights the chrome it sits on.
            if (index >= ChromeFirst) {
                double glow = 0;
                for (const auto& g : glints) glow = std::max(glow, Glint(x + 0.5, y + 0.5, g.X, g.Y, 7));
                // Weaker glow leaves the chrome untouched. Above 0.45 the pixel changes to the
                // gold ramp at about index 57, already past pure gold, and reaches white at 63 for
                // full glow.
                if (glow > 0.45) index = Ramp(GoldFirst, GoldLast, 0.62 + 0.38 * glow);
            }
            indices[static_cast<size_t>(y * Width + x)] = static_cast<uint8_t>(index);
        }
    }

    const auto pal = MakePalette();
    std::vector<uint8_t> out;
    // Colours are held as 0xRRGGBB, so taking the low byte first gives blue, green, red: 0xffc850
    // is written as 50, c8, ff.
    for (unsigned c : pal) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 16) & 0xFF));
    }
    // indices is stored by rows but the resource by columns, so x must be the outer loop. Pixel
    // (2, 5) lands at byte 768 + 2 * 73 + 5 = 919.
    for (int x = 0; x < Width; ++x)
        for (int y = 0; y < Height; ++y) out.push_back(indices[static_cast<size_t>(y * Width + x)]);

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "gen_logo: cannot write %s\n", argv[1]);
        return 1;
    }
    // The resource is already complete here, so exit code 1 from a preview that cannot be opened
    // does not mean the main output is missing.
    if (argc == 3) {
        std::FILE* p = std::fopen(argv[2], "wb");
        if (!p) return 1;
        std::fprintf(p, "P6\n%d %d\n255\n", Width, Height);
        // PPM wants rows from the top and red first, so the preview reads indices directly and
        // reverses the palette's byte order.
        for (uint8_t i : indices) {
            const unsigned c = pal[i];
            const uint8_t rgb[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
            std::fwrite(rgb, 1, 3, p);
        }
        std::fclose(p);
    }
    return 0;
}
