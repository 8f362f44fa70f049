#include "GameImages.h"

#include <gtest/gtest.h>

TEST(DefaultPalette, KnownEntries) {
    auto RGB = [](int i) {
        const TRGBQuad& Q = g_DefaultPalette[size_t(i)];
        return (Q.rgbRed << 16) | (Q.rgbGreen << 8) | Q.rgbBlue;
    };
    EXPECT_EQ(RGB(0), 0x000000);
    EXPECT_EQ(RGB(255), 0xFFFFFF);
    EXPECT_EQ(RGB(249), 0xFF0000);
    EXPECT_EQ(RGB(8), 0x558097);
    EXPECT_EQ(RGB(191), 0xCA352C);
    for (const TRGBQuad& Q : g_DefaultPalette)
        EXPECT_EQ(Q.rgbReserved, 0);
}

TEST(GameImages, FillDIBPlaceholderPerDepth) {
    for (int Bits : {8, 16, 24, 32}) {
        struct Probe : TGameImages {
            explicit Probe(int B) : TGameImages("x", t_Wzl) { FBitCount = B; }
        } P(Bits);
        auto D = P.FillDIB();
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(D->Width(), 1);
        EXPECT_EQ(D->Height(), 1);
        EXPECT_EQ(D->BitCount(), Bits);
        EXPECT_EQ(D->PixelRGB(0, 0), 0u);
        if (Bits == 8) {
            EXPECT_EQ(D->ColorTable(), g_DefaultPalette);
        }
        if (Bits == 16) {
            EXPECT_EQ(D->GBitMask(), 0x07E0u);
        }
    }
}

TEST(GameImages, BaseReadsYieldNothing) {
    TGameImages A("x.wzl", t_Wzl);
    int x = 0, y = 0;
    EXPECT_EQ(A.Get(0, x, y), nullptr);
    EXPECT_EQ(A.GetBitmap(0), nullptr);
    EXPECT_EQ(A.GetPoint(0), (TPoint{}));
    EXPECT_FALSE(A.Initialized());
    EXPECT_EQ(A.BitCount(), 8);
    TDIB D(10, 10, 8);
    EXPECT_FALSE(A.Add(D, 0, 0, 0, nullptr)); // the base class encodes nothing
}

TEST(StretchFit, FitRule) {
    struct Case {
        int PW, PH, W, H;
    } Cases[] = {{40, 30, 40, 30}, {200, 100, 80, 40}, {100, 200, 40, 80},
                 {80, 80, 80, 80}, {81, 1, 80, 1},     {3, 500, 0, 80}};
    for (const Case& C : Cases) {
        int W = 80, H = 80;
        StretchFit(C.PW, C.PH, W, H);
        EXPECT_EQ(W, C.W) << C.PW << "x" << C.PH;
        EXPECT_EQ(H, C.H) << C.PW << "x" << C.PH;
    }
    int W = 80, H = 80;
    StretchFit(160, 1, W, H); // 0.5 rounds to the even neighbour
    EXPECT_EQ(H, 0);
    W = 80, H = 80;
    StretchFit(160, 3, W, H); // 1.5 rounds to 2
    EXPECT_EQ(H, 2);
}

TEST(CopyDIBRect, CopiesRowsFromTheTop) {
    for (int Bits : {8, 16, 24, 32}) {
        TDIB S(5, 4, Bits);
        int Bpp = Bits / 8;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5 * Bpp; ++c)
                S.ScanLine(r)[c] = uint8_t(r * 16 + c);
        TDIB D(2, 2, Bits);
        CopyDIBRect(D, S, 1, 2);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2 * Bpp; ++c)
                EXPECT_EQ(D.ScanLine(r)[c], uint8_t((r + 2) * 16 + c + Bpp)) << Bits;
    }
}
