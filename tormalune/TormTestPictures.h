#pragma once
// Pictures for the tests of Tormalune's engine: one made to a pattern, and a comparison of
// a picture read back with the one stored.
#include "DIB.h"
#include "Graphic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// A picture whose pixel bytes (not the row padding) follow a pattern without zeros.
inline std::unique_ptr<TDIB> MakePic(int W, int H, int Bits, int Seed = 1) {
    auto P = NewArchiveDIB(W, H, Bits);
    const int Bpp = Bits / 8;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W * Bpp; ++c)
            P->ScanLine(r)[c] = uint8_t(1 + (r * 31 + c * 7 + Seed * 13) % 250);
    return P;
}

// G is a DIB of B's size and depth with B's pixel bytes (row padding aside).
inline ::testing::AssertionResult SamePixels(const TGraphic* G, const TDIB& B) {
    const auto* A = dynamic_cast<const TDIB*>(G);
    if (!A) return ::testing::AssertionFailure() << "no DIB";
    if (A->Width() != B.Width() || A->Height() != B.Height() || A->BitCount() != B.BitCount())
        return ::testing::AssertionFailure()
               << A->Width() << "x" << A->Height() << "x" << A->BitCount() << " vs " << B.Width()
               << "x" << B.Height() << "x" << B.BitCount();
    const size_t N = size_t(A->Width()) * size_t(A->BitCount() / 8);
    for (int r = 0; r < A->Height(); ++r)
        if (std::memcmp(A->ScanLine(r), B.ScanLine(r), N) != 0)
            return ::testing::AssertionFailure() << "row " << r << " differs";
    return ::testing::AssertionSuccess();
}
