// Writes the window icon (resource 100): 32 x 32 pixels, 4 bytes each in the
// order red, green, blue, alpha, rows from the top. A chrome "Z" like the
// logo's on a dark rounded tile.
//
// Usage: gen_icon <output file> [preview.ppm]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "chrome_letters.h"

namespace {

constexpr int Size = 32;
constexpr int Supersample = 4;
constexpr double TileRadius = 6;
constexpr double Slant = 0.12;

// Coverage of the rounded tile at a point (1 inside, 0 outside).
bool InTile(double x, double y) {
    // Clamping finds the nearest point of the inner square 6..26, so only the corners come out
    // round. At (0.125, 16) the distance is 5.875 and the point is inside; at (0.125, 0.125) it is
    // about 8.3 and the point is outside.
    const double cx = std::clamp(x, TileRadius, Size - TileRadius);
    const double cy = std::clamp(y, TileRadius, Size - TileRadius);
    return std::hypot(x - cx, y - cy) <= TileRadius;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: gen_icon <output file> [preview.ppm]\n");
        return 2;
    }
    chrome::Placement at;
    at.Left = 7;
    at.Top = 5;
    at.Width = 18;
    at.Height = 22;
    at.HalfWidth = 2.6;
    // The stroke centre lines are inset by HalfWidth: x runs from 9.6 to 22.4 and y from 7.6 to
    // 24.4, so the stroke edges reach the box of 7..25 by 5..27.
    const auto segments = chrome::LetterSegments('Z', at);
    const double mid = at.Top + at.Height / 2;

    std::vector<uint8_t> rgba;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < Supersample; ++sy) {
                for (int sx = 0; sx < Supersample; ++sx) {
                    // Samples sit at the centres of a 4 x 4 grid, at 0.125, 0.375, 0.625 and 0.875
                    // of the pixel.
                    const double px = x + (sx + 0.5) / Supersample, py = y + (sy + 0.5) / Supersample;
                    if (!InTile(px, py)) continue;
                    // The sample is moved instead of the letter. At the top, py = 5, it is looked
                    // up 1.32 pixels further left, so the drawn letter leans right there.
                    const chrome::Point p{px + Slant * (py - mid), py};
                    const chrome::Nearest n = chrome::NearestOnSegments(segments, p);
                    unsigned c;
                    if (n.Distance < at.HalfWidth)
                        c = chrome::ChromeColour(chrome::ChromeValue(n, p, at.HalfWidth, (py - at.Top) / at.Height));
                    else if (n.Distance < at.HalfWidth + 1.1)
                        c = 0x1a0c30;  // outline
                    else
                        c = static_cast<unsigned>(0x10 + py * 1.2) << 16 | static_cast<unsigned>(0x08 + py * 0.8) << 8 |
                            static_cast<unsigned>(0x30 + py * 2.4);  // tile: indigo, lighter downwards
                    r += (c >> 16) & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                    // Adding 255 per covered sample lets one sum give both the alpha and, divided
                    // by 255, the number of covered samples.
                    a += 255;
                }
            }
            const double samples = Supersample * Supersample;
            // Colour is averaged over the covered samples only: straight (not premultiplied) alpha.
            const double covered = a / 255;
            // A pixel wholly outside the tile has no covered samples; the test avoids dividing by
            // zero and stores 0.
            const auto channel = [&](double sum) { return static_cast<uint8_t>(covered > 0 ? std::lround(sum / covered) : 0); };
            rgba.push_back(channel(r));
            rgba.push_back(channel(g));
            rgba.push_back(channel(b));
            // Alpha is divided by all 16 samples, unlike colour: four covered samples give 1020 /
            // 16, rounded to 64.
            rgba.push_back(static_cast<uint8_t>(std::lround(a / samples)));
        }
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    // fclose belongs to the test because buffered bytes may only reach the disk there, so a full
    // disk can show up as late as this.
    if (!f || std::fwrite(rgba.data(), 1, rgba.size(), f) != rgba.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "gen_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        std::FILE* p = std::fopen(argv[2], "wb");
        if (!p) return 1;
        std::fprintf(p, "P6\n%d %d\n255\n", Size, Size);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            // PPM has no alpha channel, so the colour is scaled by it: a channel of 200 at alpha
            // 64 becomes 50.
            const double k = rgba[i + 3] / 255.0;  // shown over black
            const uint8_t px[3] = {static_cast<uint8_t>(rgba[i] * k), static_cast<uint8_t>(rgba[i + 1] * k), static_cast<uint8_t>(rgba[i + 2] * k)};
            std::fwrite(px, 1, 3, p);
        }
        std::fclose(p);
    }
    return 0;
}
