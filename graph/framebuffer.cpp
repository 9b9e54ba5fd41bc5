// The framebuffer's store, its pixel operations and its hand-over to the platform.
#include "graph/framebuffer.h"

#include <cassert>

namespace zq {

namespace {

// Row offsets count pixels, so the scaling to bytes comes last: (0, 0) gives 199 * 320 * 3 =
// 191040 and (0, 199) gives 0. The assert is gone in NDEBUG builds, leaving the range to the
// caller.
std::size_t PixelIndex(const TFrameBuffer& fb, int32_t x, int32_t y) {
    assert(x >= 0 && x < FrameWidth && y >= 0 && y < FrameHeight);
    return static_cast<std::size_t>(fb.RowOffset[static_cast<std::size_t>(y)] + x) * FrameBytesPerPixel;
}

}  // namespace

// The presenter is kept by pointer and must outlive its use here, up to FreeFrameBuffer. While
// ready, a different presenter is ignored too.
void InitFrameBuffer(TFrameBuffer& fb, IFramePresenter& presenter) {
    if (fb.FrameBufferReady) return;
    fb.RowOffset = MakeRowOffsets();
    fb.Presenter = &presenter;
    presenter.CreateFrameSurface(FrameWidth, FrameHeight);
    fb.FrameBufferReady = true;
}

void PresentFrameBuffer(TFrameBuffer& fb) {
    if (!fb.FrameBufferReady || fb.Presenter == nullptr) return;
    fb.Presenter->CopyFrame(fb.FrameBuffer.data(), FrameRowBytes);
}

void FreeFrameBuffer(TFrameBuffer& fb) {
    // Tolerates a call without set-up: there is simply no bitmap to release.
    if (fb.FrameBufferReady && fb.Presenter != nullptr) fb.Presenter->DestroyFrameSurface();
    // Clearing both makes a second call harmless and lets InitFrameBuffer create a bitmap again,
    // even with another presenter.
    fb.Presenter = nullptr;
    fb.FrameBufferReady = false;
}

// Stores the low byte first whatever the host's byte order: 0x123456 becomes 56 34 12. Bits above
// 23 are dropped, so ReadPixel returns them as zero.
void PutPixel(TFrameBuffer& fb, int32_t x, int32_t y, uint32_t colour) {
    uint8_t* p = fb.FrameBuffer.data() + PixelIndex(fb, x, y);
    p[0] = static_cast<uint8_t>(colour);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour >> 16);
}

void PutPixelClipped(TFrameBuffer& fb, int32_t x, int32_t y, uint32_t colour) {
    if (x < 0 || x >= FrameWidth || y < 0 || y >= FrameHeight) return;
    PutPixel(fb, x, y, colour);
}

uint32_t ReadPixel(const TFrameBuffer& fb, int32_t x, int32_t y) {
    const uint8_t* p = fb.FrameBuffer.data() + PixelIndex(fb, x, y);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// Both ends are drawn; x1 above x2 draws nothing.
void HorizontalLine(TFrameBuffer& fb, int32_t y, int32_t x1, int32_t x2, uint32_t colour) {
    for (int32_t x = x1; x <= x2; ++x) PutPixel(fb, x, y, colour);
}

TRGB SplitColor(uint32_t colour) {
    return TRGB{static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>((colour >> 8) & 0xFF),
                static_cast<uint8_t>((colour >> 16) & 0xFF)};
}

// Masking keeps an oversized channel from carrying into its neighbour: a green of 0x1FF counts as
// 0xFF.
uint32_t MakeColor(uint32_t red, uint32_t green, uint32_t blue) {
    return ((red & 0xFF) << 16) + ((green & 0xFF) << 8) + (blue & 0xFF);
}

}  // namespace zq
