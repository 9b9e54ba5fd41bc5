// The framebuffer: its byte and row order, the pixel operations and the hand-over to the platform.
#include "graph/framebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace zq {
namespace {

// Records what the framebuffer asks of the platform's bitmap.
class TFakePresenter final : public IFramePresenter {
public:
    void CreateFrameSurface(int32_t width, int32_t height) override {
        ++Creates;
        Width = width;
        Height = height;
    }
    void CopyFrame(const uint8_t* pixels, int32_t pitch) override {
        ++Copies;
        Pixels = pixels;
        Pitch = pitch;
        // The bytes are copied during the call, so Copied keeps the picture as it was handed over,
        // while Pixels only records the address. The caller's buffer must hold pitch times
        // FrameHeight bytes, here 960 * 200 = 192000.
        Copied.assign(pixels, pixels + static_cast<size_t>(pitch) * FrameHeight);
    }
    void DestroyFrameSurface() override { ++Destroys; }

    int Creates = 0, Copies = 0, Destroys = 0;
    int32_t Width = 0, Height = 0, Pitch = 0;
    const uint8_t* Pixels = nullptr;
    std::vector<uint8_t> Copied;
};

std::unique_ptr<TFrameBuffer> NewFrame() { return std::make_unique<TFrameBuffer>(); }

// Counts non-zero bytes, which equals the bytes written only because a new frame is all zero and
// the colours counted have no zero channel. A pixel of 0x0000FF would count as one byte, not
// three.
size_t ChangedBytes(const TFrameBuffer& fb) {
    size_t n = 0;
    for (uint8_t b : fb.FrameBuffer) n += b != 0;
    return n;
}

TEST(FrameBuffer, PixelsAreBlueGreenRedInBottomUpRows) {
    struct Case {
        int32_t X, Y;
        size_t ByteOffset;
    };
    // The offset is (199 - y) * 960 + x * 3. For x 10, y 72 that is 127 * 960 + 30 = 121950.
    const Case cases[] = {
        {0, 0, 199 * 960},        // top-left: first pixel of the last row in memory
        {0, 199, 0},              // bottom-left: the first bytes of the store
        {319, 0, 199 * 960 + 957},
        {319, 199, 957},
        {10, 72, (199 - 72) * 960 + 30},
    };
    for (const Case& c : cases) {
        auto fb = NewFrame();
        PutPixel(*fb, c.X, c.Y, 0xAB123456);  // the top byte is not stored
        SCOPED_TRACE(testing::Message() << "x " << c.X << " y " << c.Y);
        EXPECT_EQ(fb->FrameBuffer[c.ByteOffset], 0x56);
        EXPECT_EQ(fb->FrameBuffer[c.ByteOffset + 1], 0x34);
        EXPECT_EQ(fb->FrameBuffer[c.ByteOffset + 2], 0x12);
        // Exactly three changed bytes means that the neighbouring pixels were left alone.
        EXPECT_EQ(ChangedBytes(*fb), 3u);
        EXPECT_EQ(ReadPixel(*fb, c.X, c.Y), 0x123456u);
    }
}

TEST(FrameBuffer, ColoursSplitAndJoinByChannel) {
    const TRGB split = SplitColor(0x123456);
    EXPECT_EQ(split.Blue, 0x56);
    EXPECT_EQ(split.Green, 0x34);
    EXPECT_EQ(split.Red, 0x12);
    // The arguments go red, green, blue, the reverse of the byte order in memory.
    EXPECT_EQ(MakeColor(0x12, 0x34, 0x56), 0x123456u);
    // Each channel keeps only its low byte.
    EXPECT_EQ(MakeColor(0x112, 0x234, 0x356), 0x123456u);
    EXPECT_EQ(SplitColor(0xFF000000).Red, 0);

    // The record has the pixel's memory layout.
    auto fb = NewFrame();
    PutPixel(*fb, 3, 4, 0x123456);
    TRGB inMemory;
    // RowOffset counts pixels, not bytes, so x is added before multiplying by 3. Row 4 starts at
    // pixel 195 * 320 = 62400, which puts x 3 at byte 187209.
    std::memcpy(&inMemory, fb->FrameBuffer.data() + (fb->RowOffset[4] + 3) * 3, sizeof inMemory);
    EXPECT_EQ(inMemory.Blue, 0x56);
    EXPECT_EQ(inMemory.Red, 0x12);
}

TEST(FrameBuffer, ClippedPixelIgnoresPointsOutsideThePicture) {
    struct Case {
        int32_t X, Y;
        bool Drawn;
    };
    // The points lie one step outside each edge, far outside, and on the four corners. The range
    // check has to come before any address arithmetic: 1 << 30 rows of 960 bytes do not fit in 32
    // bits.
    const Case cases[] = {
        {-1, 0, false},  {320, 0, false},  {0, -1, false},   {0, 200, false},   {-100000, 5, false},
        {5, 1 << 30, false}, {0, 0, true}, {319, 0, true},   {0, 199, true},    {319, 199, true},
    };
    for (const Case& c : cases) {
        auto fb = NewFrame();
        PutPixelClipped(*fb, c.X, c.Y, 0xFFFFFF);
        EXPECT_EQ(ChangedBytes(*fb), c.Drawn ? 3u : 0u) << "x " << c.X << " y " << c.Y;
    }
}

TEST(FrameBuffer, HorizontalLineFillsInclusiveRangeOnOneRow) {
    auto fb = NewFrame();
    HorizontalLine(*fb, 72, 0, 319, 0x505050);
    // ASSERT stops at the first wrong pixel instead of reporting up to 320 failures.
    for (int32_t x = 0; x < FrameWidth; ++x) ASSERT_EQ(ReadPixel(*fb, x, 72), 0x505050u) << x;
    EXPECT_EQ(ChangedBytes(*fb), 960u);

    auto partial = NewFrame();
    HorizontalLine(*partial, 100, 5, 7, 0x010203);
    EXPECT_EQ(ReadPixel(*partial, 4, 100), 0u);
    EXPECT_EQ(ReadPixel(*partial, 5, 100), 0x010203u);
    EXPECT_EQ(ReadPixel(*partial, 7, 100), 0x010203u);
    EXPECT_EQ(ReadPixel(*partial, 8, 100), 0u);
    // Both ends are included: x 5, 6 and 7 at three bytes each make 9.
    EXPECT_EQ(ChangedBytes(*partial), 9u);

    auto empty = NewFrame();
    // An end one below the start is an empty range and draws nothing.
    HorizontalLine(*empty, 100, 5, 4, 0xFFFFFF);
    EXPECT_EQ(ChangedBytes(*empty), 0u);
}

TEST(FrameBuffer, SetUpOncePresentWholeStoreAndTearDown) {
    auto fb = NewFrame();
    TFakePresenter presenter;

    PresentFrameBuffer(*fb);  // before set-up: nothing to present into
    EXPECT_EQ(presenter.Copies, 0);

    // Presenting and freeing take only the frame, so set-up is where it learns its presenter,
    // which must stay alive until the frame is freed.
    InitFrameBuffer(*fb, presenter);
    InitFrameBuffer(*fb, presenter);  // already ready: creates nothing new
    EXPECT_EQ(presenter.Creates, 1);
    EXPECT_EQ(presenter.Width, 320);
    EXPECT_EQ(presenter.Height, 200);
    EXPECT_TRUE(fb->FrameBufferReady);

    PutPixel(*fb, 0, 199, 0x0000FF);
    PresentFrameBuffer(*fb);
    EXPECT_EQ(presenter.Copies, 1);
    // The presenter gets the address of the frame's own store, with no copy in between.
    EXPECT_EQ(presenter.Pixels, fb->FrameBuffer.data());
    EXPECT_EQ(presenter.Pitch, 960);
    ASSERT_EQ(presenter.Copied.size(), fb->FrameBuffer.size());
    EXPECT_EQ(presenter.Copied[0], 0xFF);  // bottom row first, blue first

    FreeFrameBuffer(*fb);
    EXPECT_EQ(presenter.Destroys, 1);
    EXPECT_FALSE(fb->FrameBufferReady);
    PresentFrameBuffer(*fb);
    EXPECT_EQ(presenter.Copies, 1);
    // The store outlives the bitmap, and a new set-up creates a new one.
    EXPECT_EQ(ReadPixel(*fb, 0, 199), 0x0000FFu);
    InitFrameBuffer(*fb, presenter);
    EXPECT_EQ(presenter.Creates, 2);
}

TEST(FrameBuffer, PixelsLandOnTheirRowsBeforeSetUp) {
    auto fb = NewFrame();
    PutPixel(*fb, 0, 0, 0xFFFFFF);
    EXPECT_EQ(fb->FrameBuffer[199 * 960], 0xFF);
    // If the row offsets were still zero before set-up, the pixel for row 0 would land at the
    // start of the store, which is row 199. This check would catch that.
    EXPECT_EQ(ReadPixel(*fb, 0, 199), 0u);
}

}  // namespace
}  // namespace zq
