#pragma once
// For the GUI tests of Tormalune's windows: small archives made with Tormalune's own archive
// class, and file helpers.
#include "GameImages.h"
#include "Vantz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace wintest {

inline const std::string Password = "pw";

inline std::string ReadBytes(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

// A 16-bit picture of W x H whose pixel bytes follow Seed and are never 0.
inline std::unique_ptr<TDIB> MakePicture(int W, int H, int Seed) {
    auto P = NewArchiveDIB(W, H, 16);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W * 2; ++c)
            P->ScanLine(r)[c] = uint8_t(1 + (r * 31 + c * 7 + Seed * 13) % 250);
    return P;
}

// A Pak archive (Tormalune's, password Password) of Count 16-bit pictures: picture i is
// 8 x (8 + i) with offsets (i, -i), except the entries listed in Empty, stored empty.
inline void MakePak(const std::string& Path, int Count, const std::vector<int>& Empty = {}) {
    {
        TVantz New(Path);
        ASSERT_TRUE(New.CreateFile(16, Password));
    }
    TVantz A(Path);
    A.InputPassWord(Password);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    A.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i) {
        const bool IsEmpty = std::find(Empty.begin(), Empty.end(), i) != Empty.end();
        auto P = IsEmpty ? MakePicture(1, 1, i) : MakePicture(8, 8 + i, i);
        ASSERT_TRUE(A.Add(*P, i, -i, 0, nullptr));
    }
    A.EndUpdate();
}

// Opens the Pak at Path as Archive (a TVantz or a class derived from it).
template <class T = TVantz> std::unique_ptr<T> OpenPak(const std::string& Path) {
    auto A = std::make_unique<T>(Path);
    A->InputPassWord(Password);
    A->Initialize();
    EXPECT_TRUE(A->Initialized());
    return A;
}

// Heights of the pictures of the Pak at Path, read from the file (0 for an empty entry).
inline std::vector<int> HeightsInFile(const std::string& Path) {
    auto A = OpenPak(Path);
    std::vector<int> H;
    for (int i = 0; i < A->ImageCount(); ++i) {
        int x = 0, y = 0;
        auto P = A->Get(i, x, y);
        H.push_back(P ? P->Height() : -1);
    }
    return H;
}

} // namespace wintest
