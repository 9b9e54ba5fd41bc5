// The 640 x 400 picture on screens of other shapes: as large as fits, aspect
// kept, centred, never outside the screen.
#include "platform/picture_fit.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(PictureFitTest, TheLargestCentredRectangleOfThePicturesShape) {
    const struct {
        int32_t AreaWidth, AreaHeight;
        TFitRect Want;
    } cases[] = {
        {640, 400, {0, 0, 640, 400}},       // the window and the switched mode: all of it
        {1280, 800, {0, 0, 1280, 800}},     // the same shape, larger
        {1024, 768, {0, 64, 1024, 640}},    // 4:3: bars above and below
        {1920, 1080, {96, 0, 1728, 1080}},  // 16:9: bars left and right
        {2560, 1080, {416, 0, 1728, 1080}},
        {1366, 768, {69, 0, 1228, 768}},    // 1228.8 rounded down, so it stays inside
        {300, 1000, {0, 406, 300, 187}},    // tall: 187.5 rounded down
        {320, 200, {0, 0, 320, 200}},       // smaller than the picture: scaled down
        {1, 1, {0, 0, 1, 0}},
        {0, 400, {}},                       // nothing to fit into
        {640, -1, {}},
    };
    for (const auto& c : cases) {
        const TFitRect r = FitPicture(c.AreaWidth, c.AreaHeight, 640, 400);
        EXPECT_EQ(r, c.Want) << c.AreaWidth << " x " << c.AreaHeight << " gave " << r.X << "," << r.Y << " " << r.Width
                             << " x " << r.Height;
        EXPECT_LE(r.X + r.Width, c.AreaWidth > 0 ? c.AreaWidth : 0);
        EXPECT_LE(r.Y + r.Height, c.AreaHeight > 0 ? c.AreaHeight : 0);
    }
}

TEST(PictureFitTest, HugeScreensDoNotOverflowTheArithmetic) {
    // 100,000 x 400 overflows 32 bits; the answer must still be the full height.
    EXPECT_EQ(FitPicture(100000, 60000, 640, 400), (TFitRect{2000, 0, 96000, 60000}));
    EXPECT_EQ(FitPicture(0, 0, 0, 0), TFitRect{});
}

}  // namespace
}  // namespace zq
