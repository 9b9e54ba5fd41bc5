// The framebuffer: the program's only drawing surface, a 320 x 200 picture of
// 3-byte pixels in ordinary memory, and the pixel operations the scene draws
// with. The store keeps the byte order (blue, green, red) and the row order
// (bottom-up) of a 24-bit device-independent bitmap so that handing it to the
// platform once per frame is a single block copy with no conversion. The
// platform's bitmap itself lives behind IFramePresenter: nothing here knows SDL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq {

inline constexpr int32_t FrameWidth = 320;
inline constexpr int32_t FrameHeight = 200;
inline constexpr int32_t FrameBytesPerPixel = 3;
inline constexpr int32_t FrameRowBytes = FrameWidth * FrameBytesPerPixel;  // 960, a multiple of 4
inline constexpr int32_t FrameStoreBytes = FrameRowBytes * FrameHeight;

// A colour as it sits in memory: the pixel's own byte order.
struct TRGB {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
};
static_assert(sizeof(TRGB) == 3);

// The platform's side of presentation: a bitmap that takes the whole store
// once per frame and is then stretched onto the window.
class IFramePresenter {
public:
    virtual ~IFramePresenter() = default;
    // Creates the bitmap for a picture of width x height 3-byte pixels.
    virtual void CreateFrameSurface(int32_t width, int32_t height) = 0;
    // Copies one whole picture into the bitmap. `pixels` is the first byte of
    // the store, which holds the BOTTOM row of the picture; rows are `pitch`
    // bytes apart going up, each pixel blue, green, red.
    virtual void CopyFrame(const uint8_t* pixels, int32_t pitch) = 0;
    // Releases the bitmap.
    virtual void DestroyFrameSurface() = 0;
};

// RowOffset[y]: index of the first pixel of screen row y (row 0 at the top).
using TRowOffsets = std::array<int32_t, FrameHeight>;
constexpr TRowOffsets MakeRowOffsets() {
    TRowOffsets rows{};
    for (int32_t y = 0; y < FrameHeight; ++y) rows[static_cast<std::size_t>(y)] = (FrameHeight - 1 - y) * FrameWidth;
    return rows;
}

struct TFrameBuffer {
    // The pixel store: all black at start, never cleared by the framebuffer itself.
    std::array<uint8_t, FrameStoreBytes> FrameBuffer{};
    // Filled here already (not only by InitFrameBuffer) so that pixel
    // operations before set-up land on the right rows instead of all on one.
    TRowOffsets RowOffset = MakeRowOffsets();
    bool FrameBufferReady = false;
    IFramePresenter* Presenter = nullptr;  // not owned; set by InitFrameBuffer
};

// Creates the platform bitmap once; a second call while ready does nothing.
void InitFrameBuffer(TFrameBuffer& fb, IFramePresenter& presenter);
// Copies the whole store into the platform bitmap (only while ready).
void PresentFrameBuffer(TFrameBuffer& fb);
// Releases the platform bitmap; the store keeps its contents.
void FreeFrameBuffer(TFrameBuffer& fb);

// Pixel operations. PutPixel, ReadPixel and HorizontalLine do no range test:
// the caller keeps 0 <= x <= 319 and 0 <= y <= 199.
void PutPixel(TFrameBuffer& fb, int32_t x, int32_t y, uint32_t colour);
void PutPixelClipped(TFrameBuffer& fb, int32_t x, int32_t y, uint32_t colour);
uint32_t ReadPixel(const TFrameBuffer& fb, int32_t x, int32_t y);
void HorizontalLine(TFrameBuffer& fb, int32_t y, int32_t x1, int32_t x2, uint32_t colour);

// Colours are 0xRRGGBB.
TRGB SplitColor(uint32_t colour);
uint32_t MakeColor(uint32_t red, uint32_t green, uint32_t blue);

}  // namespace zq
