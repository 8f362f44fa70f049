#pragma once
// For Tormalune's window tests: small archives of every kind made with the engine, and the
// file helpers the tests share.
#include "GameImages.h"
#include "LittleEndian.h"
#include "PlainPak.h"
#include "TestWindow.h"
#include "Vantz.h"
#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tormtest {

// A picture of W x H at Bits whose pixels are never 0 (so nothing of it is transparent).
inline std::unique_ptr<TDIB> Picture(int W, int H, int Bits = 8, int Seed = 1) {
    auto D = NewArchiveDIB(W, H, Bits);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < D->WidthBytes(); ++x)
            D->ScanLine(y)[x] = uint8_t(1 + (x * 7 + y * 3 + Seed) % 200);
    return D;
}

// Picture I of the generated archives: sizes that change with I, offsets (I - 5, -I).
inline std::unique_ptr<TDIB> NumberedPicture(int I, int Bits = 8) {
    return Picture(4 + (I * 5) % 30, 3 + (I * 7) % 25, Bits, I);
}

using wintest::ReadFile;
using wintest::WriteFile;

using TMaker = wintest::TPictureMaker;

// A WZL/WZX pair of Count pictures (compressed or not) at offsets (I - 5, -I).
inline void MakeWzl(
    const std::string& Path, int Count, uint8_t Compress = 0,
    const TMaker& Make = [](int I) { return NumberedPicture(I); }) {
    wintest::MakeWzl(Path, Count, Make, {-5, 0}, Compress);
}

// A WIL/WIX pair of Count pictures at Bits, at offsets (I - 5, -I).
inline void MakeWil(const std::string& Path, int Count, int Bits) {
    wintest::MakeWil(Path, Count, Bits, [Bits](int I) { return NumberedPicture(I, Bits); },
                     {-5, 0});
}

// A Pak (newer layout) or Min (older layout, by the ".Min" name) of Count pictures at Bits,
// under PassWord.
inline void MakeVantz(const std::string& Path, int Count, int Bits, const std::string& PassWord,
                      uint8_t Compress = 1, const TMaker& Make = {}) {
    {
        TVantz Maker(Path);
        ASSERT_TRUE(Maker.CreateFile(uint8_t(Bits), PassWord));
    }
    TVantz V(Path);
    V.InputPassWord(PassWord);
    V.Initialize();
    ASSERT_TRUE(V.Initialized());
    V.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(
            V.Add(Make ? *Make(i) : *NumberedPicture(i, Bits), i - 5, -i, Compress, nullptr));
    V.EndUpdate();
}

// Opens the Pak or Min at Path under PassWord as an archive of class T (TVantz or a class
// derived from it).
template <class T = TVantz>
std::unique_ptr<T> OpenVantz(const std::string& Path, const std::string& PassWord) {
    auto A = std::make_unique<T>(Path);
    A->InputPassWord(PassWord);
    A->Initialize();
    EXPECT_TRUE(A->Initialized()) << Path;
    return A;
}

// The heights of the pictures of the Pak or Min at Path, read from the file: 0 for an empty
// picture, -1 for none.
inline std::vector<int> VantzHeights(const std::string& Path, const std::string& PassWord) {
    auto A = OpenVantz(Path, PassWord);
    std::vector<int> H;
    for (int i = 0; i < A->ImageCount(); ++i) {
        int x = 0, y = 0;
        auto P = A->Get(i, x, y);
        H.push_back(P ? P->Height() : -1);
    }
    return H;
}

// A file of the plain Pak variant whose first bytes are Magic, with one 4 x 4 picture.
inline void MakePlainPak(const std::string& Path, const char* Magic = "VANTZ") {
    std::vector<uint8_t> F(PlainPakHeaderSize + PlainPakRecordSize, 0);
    std::memcpy(F.data(), Magic, std::strlen(Magic));
    le::PutU32(F.data() + PlainPakCountOffset, 1);
    std::vector<uint8_t> Bmp = Picture(4, 4, 24)->SaveToMemory();
    std::vector<uint8_t> Z = ZCompress(Bmp.data(), Bmp.size());
    TVantz::XorData(Z.data(), uint32_t(Z.size()), PlainPakPassword);
    uint8_t* R = F.data() + PlainPakHeaderSize;
    le::PutU32(R, 1);
    le::PutU32(R + 4, 4);
    le::PutU32(R + 8, 4);
    le::PutU32(R + 24, uint32_t(F.size()));
    le::PutU32(R + 28, uint32_t(Z.size()));
    F.insert(F.end(), Z.begin(), Z.end());
    WriteFile(Path, std::string(F.begin(), F.end()));
}

} // namespace tormtest
