// Drawing of archive pictures: the fit rule, nearest-neighbour scaling with black left
// undrawn, the colour conversion of each depth and the picture's orientation.
#include "Drawing.h"

#include "PngImage.h"
#include "TestApp.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// An archive with one picture, for StretchBlt.
class TOnePicture : public TGameImages {
public:
    // An empty path with t_Wzl; only index 0 gives the owned picture, and a null picture gives an
    // archive with nothing to draw.
    explicit TOnePicture(std::unique_ptr<TGraphic> P) : TGameImages("", t_Wzl), FP(std::move(P)) {}
    TGraphic* GetBitmap(int Index) override { return Index == 0 ? FP.get() : nullptr; }

private:
    std::unique_ptr<TGraphic> FP;
};

// An opaque white target, so any pixel left undrawn reads as white.
QImage White(int W, int H) {
    QImage I(W, H, QImage::Format_ARGB32);
    I.fill(Qt::white);
    return I;
}

TEST(StretchBlt, FitsThePictureIntoTheBox) {
    TestApp();
    // Each case gives the picture size and the size StretchBlt must report for an 80 x 80 box: 200
    // x 100 shrinks along its longer side to 80 x 40, 81 x 1 to 80 x 1, and 3 x 500 ends up 0
    // wide.
    struct Case {
        int PW, PH, W, H;
    } Cases[] = {{40, 30, 40, 30}, {200, 100, 80, 40}, {100, 200, 40, 80},
                 {80, 80, 80, 80}, {81, 1, 80, 1},     {3, 500, 0, 80}};
    for (const Case& C : Cases) {
        auto D = NewArchiveDIB(C.PW, C.PH, 8);
        // Every byte takes index 249, the entry the checks expect as pure red, so the whole
        // picture, padding included, is one colour.
        std::fill(D->PBits(), D->PBits() + D->Size(), uint8_t(249));
        TOnePicture A(std::move(D));
        QImage Target = White(80, 80);
        QPainter P(&Target);
        int W = 80, H = 80;
        ASSERT_TRUE(StretchBlt(A, 0, P, 0, 0, W, H));
        P.end();
        EXPECT_EQ(W, C.W) << C.PW << "x" << C.PH;
        EXPECT_EQ(H, C.H) << C.PW << "x" << C.PH;
        // A width of 0 draws nothing, so there is no pixel to check.
        if (C.W > 0) {
            // The last drawn pixel must be red, and the pixel just past the fitted width or height
            // must still be white.
            EXPECT_EQ(Target.pixel(C.W - 1, C.H - 1), qRgb(255, 0, 0));
            if (C.W < 80) {
                EXPECT_EQ(Target.pixel(C.W, 0), qRgb(255, 255, 255));
            }
            if (C.H < 80) {
                EXPECT_EQ(Target.pixel(0, C.H), qRgb(255, 255, 255));
            }
        }
    }
    // No picture: nothing drawn, the box unchanged.
    TOnePicture None(nullptr);
    QImage Target = White(8, 8);
    QPainter P(&Target);
    int W = 80, H = 80;
    // Without a picture StretchBlt fails before StretchFit, so the box size comes back unchanged.
    EXPECT_FALSE(StretchBlt(None, 0, P, 0, 0, W, H));
    EXPECT_EQ(W, 80);
    EXPECT_EQ(H, 80);
}

TEST(DrawGraphic, ScalesByNearestNeighbourAndLeavesBlackOut) {
    TestApp();
    // 2 x 2, rows from the top: black, red / blue, black.
    auto D = NewArchiveDIB(2, 2, 8);
    D->ScanLine(0)[0] = 0;
    D->ScanLine(0)[1] = 249;
    D->ScanLine(1)[0] = 252;
    D->ScanLine(1)[1] = 0;
    QImage Target = White(6, 6);
    QPainter P(&Target);
    // Drawn at (1, 1) scaled to 4 x 4, each source pixel covers 2 x 2 target pixels: red at x 3 to
    // 4 and y 1 to 2, blue at x 1 to 2 and y 3 to 4; the black quarters stay white.
    DrawGraphic(*D, P, 1, 1, 4, 4);
    P.end();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            QRgb Expected = qRgb(255, 255, 255);
            if (x >= 3 && x < 5 && y >= 1 && y < 3) Expected = qRgb(255, 0, 0);
            if (x >= 1 && x < 3 && y >= 3 && y < 5) Expected = qRgb(0, 0, 255);
            EXPECT_EQ(Target.pixel(x, y), Expected) << x << "," << y;
        }
    // Nothing for an empty box.
    QImage Same = White(2, 2);
    QPainter Q(&Same);
    // A zero width must leave the target untouched.
    DrawGraphic(*D, Q, 0, 0, 0, 2);
    Q.end();
    EXPECT_EQ(Same.pixel(0, 0), qRgb(255, 255, 255));
}

TEST(GraphicToImage, ConvertsEveryDepthRightSideUp) {
    TestApp();
    // Top row red, bottom row blue in each depth.
    auto Check = [](const TGraphic& G, const char* What) {
        QImage I = GraphicToImage(G);
        // Each depth must give a 3 x 2 image with red at the top left and blue at the bottom
        // right, proving the rows are not flipped.
        ASSERT_EQ(I.size(), QSize(3, 2)) << What;
        EXPECT_EQ(I.pixel(0, 0), qRgb(255, 0, 0)) << What;
        EXPECT_EQ(I.pixel(2, 1), qRgb(0, 0, 255)) << What;
    };
    for (int Bits : {8, 16, 24, 32}) {
        auto D = NewArchiveDIB(3, 2, Bits);
        for (int x = 0; x < 3; ++x) {
            uint8_t* Top = D->ScanLine(0);
            uint8_t* Bottom = D->ScanLine(1);
            switch (Bits) {
            case 8:
                Top[x] = 249;
                Bottom[x] = 252;
                break;
            case 16:
                // 0xF800 is written low byte first and 0x001F likewise; these are the values the
                // checks expect as full red and full blue.
                Top[2 * x] = 0x00;
                Top[2 * x + 1] = 0xF8;
                Bottom[2 * x] = 0x1F;
                Bottom[2 * x + 1] = 0x00;
                break;
            default: {
                const int B = Bits / 8;
                Top[B * x + 2] = 0xFF;
                Bottom[B * x] = 0xFF;
                if (B == 4) Top[B * x + 3] = 0x7F; // the fourth byte is not alpha
            }
            }
        }
        Check(*D, ("DIB " + std::to_string(Bits)).c_str());
        EXPECT_EQ(qAlpha(GraphicToImage(*D).pixel(0, 0)), 255);
    }
    // 5-5-5 masks.
    TDIB D555(3, 2, 16);
    D555.SetBitMasks(0x7C00, 0x03E0, 0x001F);
    for (int x = 0; x < 3; ++x) {
        // Under the 5-5-5 masks, a high byte of 0x7C sets all five red bits, and a low byte of
        // 0x1F all five blue bits.
        D555.ScanLine(0)[2 * x + 1] = 0x7C;
        D555.ScanLine(1)[2 * x] = 0x1F;
    }
    Check(D555, "DIB 555");
    // PNG with alpha keeps it.
    TPngImage Png(COLOR_RGBALPHA, 3, 2);
    for (int x = 0; x < 3; ++x) {
        // Byte 3x+2 of a PNG row is the one the check expects as red, as with the 24-bit DIB.
        Png.Scanline(0)[3 * x + 2] = 0xFF;
        Png.Scanline(1)[3 * x] = 0xFF;
        Png.AlphaScanline(0)[x] = 255;
        Png.AlphaScanline(1)[x] = 255;
    }
    Png.AlphaScanline(1)[1] = 0;
    Check(Png, "PNG");
    EXPECT_EQ(qAlpha(GraphicToImage(Png).pixel(1, 1)), 0);
}

TEST(DrawTransparentMasked, BlackOverWhiteStaysWhite) {
    TestApp();
    // An RGB32 source exercises the format conversion inside DrawTransparentMasked.
    QImage Bitmap(2, 1, QImage::Format_RGB32);
    Bitmap.setPixel(0, 0, qRgb(0, 0, 0));
    // One step from the key in red alone, so this pixel must still be drawn: only an exact colour
    // match is left out.
    Bitmap.setPixel(1, 0, qRgb(1, 0, 0));
    QImage Target = White(2, 1);
    QPainter P(&Target);
    DrawTransparentMasked(P, 0, 0, Bitmap, qRgb(0, 0, 0));
    P.end();
    EXPECT_EQ(Target.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(Target.pixel(1, 0), qRgb(1, 0, 0));
}

} // namespace
