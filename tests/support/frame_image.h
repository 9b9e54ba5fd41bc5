// Writes the framebuffer as a binary PPM picture, top row first, so a frame
// drawn in a test can be looked at.
#pragma once

#include <cstdio>
#include <string>

#include "graph/framebuffer.h"

namespace zq::test {

inline bool WriteFramePpm(const TFrameBuffer& fb, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", FrameWidth, FrameHeight);
    for (int32_t y = 0; y < FrameHeight; ++y)
        for (int32_t x = 0; x < FrameWidth; ++x) {
            const TRGB c = SplitColor(ReadPixel(fb, x, y));
            const unsigned char rgb[3] = {c.Red, c.Green, c.Blue};
            std::fwrite(rgb, 1, 3, f);
        }
    return std::fclose(f) == 0;
}

}  // namespace zq::test
