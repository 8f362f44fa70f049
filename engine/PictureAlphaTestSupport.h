#pragma once
// Test pictures for the picture-file writers' alpha rule: a 32-bit picture whose fourth bytes
// are all 0 (a picture without alpha) and one whose fourth bytes are real alpha values (0,
// 255 and values between), a WZL holding both, and the check of a PNG or TGA file written
// from one of them, read back by the project's own readers.
#include "Bitmap.h"
#include "DIB.h"
#include "GameImages.h"
#include "PNG.h"
#include "PngImage.h"
#include "TGA.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace alphatest {

enum class TAlpha { AllZero, Real };

inline const char* Name(TAlpha A) {
    return A == TAlpha::AllZero ? "fourth bytes all 0" : "real alpha";
}

constexpr int W = 5, H = 3;

// The alpha of pixel (X, Y), row 0 on top, of the picture with real alpha.
inline uint8_t RealAlpha(int X, int Y) {
    static const uint8_t V[H][W] = {
        {0, 255, 1, 128, 254}, {255, 0, 77, 255, 0}, {200, 255, 0, 30, 255}};
    return V[Y][X];
}

// A 32-bit picture of distinct colours whose fourth bytes are as A says.
inline TDIB Picture(TAlpha A) {
    TDIB D(W, H, 32);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            uint8_t* P = D.ScanLine(Y) + 4 * X;
            P[0] = uint8_t(10 + 40 * X); // blue
            P[1] = uint8_t(5 + 70 * Y);  // green
            P[2] = uint8_t(250 - 9 * X - 3 * Y);
            P[3] = A == TAlpha::Real ? RealAlpha(X, Y) : 0;
        }
    return D;
}

// A WZL whose entry 0 is Picture(AllZero) and entry 1 Picture(Real), both stored as they are
// (no alpha plane).
inline void MakeAlphaWzl(const std::string& Path) {
    ASSERT_TRUE(TGameImages(Path, t_Wzl).CreateFile(8, ""));
    TWzl Wzl(Path);
    Wzl.Initialize();
    Wzl.BeginUpdate(-1);
    ASSERT_TRUE(Wzl.Add(Picture(TAlpha::AllZero), 3, -4, 0, nullptr));
    ASSERT_TRUE(Wzl.Add(Picture(TAlpha::Real), 5, 6, 1, nullptr));
    Wzl.EndUpdate();
}

inline std::vector<uint8_t> Bytes(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

// Checks the PNG file Path written from Picture(A): read by TPngImage and by LoadPNGFile, the
// picture without alpha is an opaque RGB PNG of its colours; the other keeps every alpha
// value with its colours, unless the writer takes the colours only (ColoursOnly: an opaque RGB
// PNG of its colours too).
inline void ExpectPng(const std::string& Path, TAlpha A, bool ColoursOnly = false) {
    SCOPED_TRACE(Path + ", " + Name(A) + (ColoursOnly ? ", colours only" : ""));
    const bool Alpha = A == TAlpha::Real && !ColoursOnly;
    const TDIB Want = Picture(A);
    TPngImage Png;
    ASSERT_NO_THROW(Png.LoadFromFile(Path));
    ASSERT_EQ(Png.Width(), W);
    ASSERT_EQ(Png.Height(), H);
    EXPECT_EQ(Png.HasAlpha(), Alpha);
    TBitmap Back;
    ASSERT_TRUE(LoadPNGFile(Path, Back));
    EXPECT_EQ(Back.PixelFormat(), Alpha ? pf32bit : pf24bit);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            EXPECT_EQ(Png.PixelRGB(X, Y), Want.PixelRGB(X, Y)) << X << "," << Y;
            EXPECT_EQ(Png.PixelAlpha(X, Y), Alpha ? RealAlpha(X, Y) : 255) << X << "," << Y;
            EXPECT_EQ(Back.PixelRGB(X, Y), Want.PixelRGB(X, Y)) << X << "," << Y;
            if (Alpha) {
                EXPECT_EQ(Back.ScanLine(Y)[4 * X + 3], RealAlpha(X, Y));
            }
        }
}

// Checks the TGA file Path written from Picture(A): the picture without alpha is a 24-bit
// TGA, the other a 32-bit one; read back by LoadTGAFile either gives the very picture it was
// written from, fourth bytes included.
inline void ExpectTga(const std::string& Path, TAlpha A) {
    SCOPED_TRACE(Path + ", " + Name(A));
    const TDIB Want = Picture(A);
    const std::vector<uint8_t> File = Bytes(Path);
    ASSERT_GE(File.size(), 18u);
    EXPECT_EQ(File[16], A == TAlpha::Real ? 32 : 24);
    EXPECT_EQ(File[17] & 0x0F, 0); // no attribute bits
    TBitmap Back;
    ASSERT_TRUE(LoadTGAFile(Path, Back));
    ASSERT_EQ(Back.PixelFormat(), pf32bit);
    ASSERT_EQ(Back.Width(), W);
    ASSERT_EQ(Back.Height(), H);
    for (int Y = 0; Y < H; ++Y)
        EXPECT_EQ(std::vector<uint8_t>(Back.ScanLine(Y), Back.ScanLine(Y) + 4 * W),
                  std::vector<uint8_t>(Want.ScanLine(Y), Want.ScanLine(Y) + 4 * W))
            << "row " << Y;
}

} // namespace alphatest
