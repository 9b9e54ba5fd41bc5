// Where a picture goes in an area of another shape: as large as fits, its
// aspect kept, centred, the rest left for black bars. Used when fullscreen
// runs at the desktop's own size because the display has no mode of the
// picture's.
#pragma once

#include <cstdint>

namespace zq {

struct TFitRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    friend bool operator==(const TFitRect&, const TFitRect&) = default;
};

// Sizes are in pixels; an empty area or picture gives an empty rectangle.
// Sides are rounded down, so the picture never leaves the area.
constexpr TFitRect FitPicture(int32_t areaWidth, int32_t areaHeight, int32_t pictureWidth, int32_t pictureHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {};
    // 64-bit products: a width times a height overflows 32 bits past 46,340 squared.
    const int64_t areaW = areaWidth;
    const int64_t areaH = areaHeight;
    TFitRect r;
    if (areaW * pictureHeight >= areaH * pictureWidth) {
        // The area is wider than the picture: full height, bars left and right.
        r.Height = areaHeight;
        r.Width = static_cast<int32_t>(areaH * pictureWidth / pictureHeight);
    } else {
        r.Width = areaWidth;
        r.Height = static_cast<int32_t>(areaW * pictureHeight / pictureWidth);
    }
    r.X = (areaWidth - r.Width) / 2;
    r.Y = (areaHeight - r.Height) / 2;
    return r;
}

}  // namespace zq
