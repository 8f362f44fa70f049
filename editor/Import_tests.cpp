// Pins what the single import (导入) and the batch import (批量导入) store: every kind of
// picture file (8-bit on and off the default palette, 16-bit 5-5-5, 24 bits, 32 bits, PNG
// with alpha, TGA) imported through each editor path into every kind of archive, read back
// from the disk and reduced to a digest of its stored bytes, decoded pixels and offsets. The
// digests were taken from the program before its import routines were merged into one; they
// must never change without a reason.
#include "Main.h"

#include "Bitmap.h"
#include "ImageLoad.h"
#include "InPutDlgMain.h"
#include "InPutManyDlgMain.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "PngImage.h"
#include "TestWindow.h"
#include "VShare.h"
#include "Wil.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using wintest::PaletteRGB;
using wintest::PutRGB;

// FNV-1a, 64 bits.
class TDigest {
public:
    // Each byte is XORed in, then multiplied by the prime; the order must stay, or every pinned
    // digest changes.
    void Bytes(const uint8_t* P, size_t N) {
        for (size_t i = 0; i < N; ++i) {
            FValue ^= P[i];
            FValue *= 0x100000001B3ull;
        }
    }
    // Feeds V as 8 little-endian bytes so the digest does not depend on the host's byte order; 3
    // goes in as 03 then seven 00, and -4 as FC then seven FF.
    void Int(int64_t V) {
        uint8_t B[8];
        for (int i = 0; i < 8; ++i)
            B[i] = uint8_t(uint64_t(V) >> (8 * i));
        Bytes(B, 8);
    }
    uint64_t Value() const { return FValue; }

private:
    // The FNV offset basis; a digest fed nothing returns it.
    uint64_t FValue = 0xCBF29CE484222325ull;
};

// A colour of no palette: every channel varies with the pixel, with black, white and
// default-palette colours among them.
uint32_t Colour(int X, int Y) {
    // Bits 16-23 take (X*53 + Y*17) % 256, bits 8-15 (X*29 + Y*71) % 256 and bits 0-7 (X*97 + Y*43
    // + 5) % 256, so (2, 0) gives 0x6A3AC7. Pixel (0, 0) is pinned to black, (1, 0) to white, and
    // row 1 to default-palette colours via PaletteRGB.
    if (X == 0 && Y == 0) return 0;
    if (X == 1 && Y == 0) return 0xFFFFFF;
    if (Y == 1) return PaletteRGB((X * 37 + 11) % 256);
    return uint32_t((X * 53 + Y * 17) % 256) << 16 | uint32_t((X * 29 + Y * 71) % 256) << 8 |
           uint32_t((X * 97 + Y * 43 + 5) % 256);
}

// Seven pixels give rows of 7, 14 and 21 bytes at 8, 16 and 24 bits, none a multiple of four.
constexpr int W = 7, H = 5;

// 8 bits on the default palette, indices spread over the table (0 included).
void Write8Default(const std::string& Path) {
    // Indices (x*41 + y*67) % 256: pixel (0, 0) uses 0, and (6, 4) uses (246 + 268) % 256 = 2.
    TDIB D(W, H, 8);
    D.ColorTable() = g_DefaultPalette;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D.ScanLine(y)[x] = uint8_t((x * 41 + y * 67) % 256);
    D.SaveToFile(Path);
}

// 8 bits on a palette of its own: a few entries hold the default colour of their number,
// the others colours of no palette.
void Write8Own(const std::string& Path) {
    TDIB D(W, H, 8);
    for (int i = 0; i < 256; ++i) {
        // Entries whose number is a multiple of 5 keep the default colour; the rest take Colour on
        // rows 2 to 4, never the pinned black, white or row-1 pixels, so entry 7 takes Colour(7,
        // 3) = 0xA6A02D.
        const uint32_t C = i % 5 == 0 ? PaletteRGB(i) : Colour(i % 13, 2 + i % 3);
        // The quad takes bits 0-7 first, then 8-15, then 16-23, with its fourth byte 0.
        D.ColorTable()[size_t(i)] = TRGBQuad{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16), 0};
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D.ScanLine(y)[x] = uint8_t((x * 23 + y * 11) % 256);
    D.SaveToFile(Path);
}

// 8 bits whose table differs from the default palette only in entries no pixel uses.
void Write8UnusedOwn(const std::string& Path) {
    TDIB D(W, H, 8);
    D.ColorTable() = g_DefaultPalette;
    // Entries 200 to 255 are changed, and pixel indices (x*13 + y*29) % 200 stay below 200, so no
    // pixel shows the change.
    for (int i = 200; i < 256; ++i)
        D.ColorTable()[size_t(i)] = TRGBQuad{1, 2, 3, 0};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D.ScanLine(y)[x] = uint8_t((x * 13 + y * 29) % 200);
    D.SaveToFile(Path);
}

// 16 bits, 5-5-5.
void Write555(const std::string& Path) {
    TDIB D(W, H, 16);
    D.SetBitMasks(0x7C00, 0x03E0, 0x001F);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t C = Colour(x, y);
            // Each channel keeps its top 5 bits, bits 19-23 going to 10-14, bits 11-15 to 5-9 and
            // bits 3-7 to 0-4, stored little-endian; white 0xFFFFFF becomes 0x7FFF.
            le::PutU16(D.ScanLine(y) + 2 * x,
                       uint16_t(((C >> 19) & 31) << 10 | ((C >> 11) & 31) << 5 | ((C >> 3) & 31)));
        }
    D.SaveToFile(Path);
}

// Wrapped in a TBitmap, the form SaveImageFile takes for the PNG and TGA files.
TBitmap Bitmap24() {
    TDIB D(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            PutRGB(D.ScanLine(y) + 3 * x, Colour(x, y));
    TBitmap B;
    B.Assign(D);
    return B;
}

// 32 bits whose fourth bytes vary (0 among them).
TDIB Dib32() {
    TDIB D(W, H, 32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* P = D.ScanLine(y) + 4 * x;
            PutRGB(P, Colour(x, y));
            // Fourth byte (x*70 + y*30) % 256: 0 at (0, 0), 70 at (1, 0), 30 at (0, 1).
            P[3] = uint8_t((x * 70 + y * 30) % 256);
        }
    return D;
}

// RGBA: opaque, half and fully transparent pixels, the transparent ones coloured.
void WriteRgbaPng(const std::string& Path) {
    TPngImage Png(COLOR_RGBALPHA, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // ORing 0x010101 makes every colour byte odd and so nonzero, black included. Alpha:
            // columns 5 and 6 are 0, while columns 0 to 4 are 128 on rows 3 and 4 and 255 above.
            PutRGB(Png.Scanline(y) + 3 * x, Colour(x, y) | 0x010101);
            Png.AlphaScanline(y)[x] = uint8_t(x >= 5 ? 0 : (y >= 3 ? 128 : 255));
        }
    Png.SaveToFile(Path);
}

void WriteGreyAlphaPng(const std::string& Path) {
    TPngImage Png(COLOR_GRAYSCALEALPHA, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Grey x*30 + y*7 + 1 reaches at most 209, so it never wraps; alpha is 0 in column 3,
            // elsewhere 40*y + 10, from 10 to 170.
            Png.Scanline(y)[x] = uint8_t(x * 30 + y * 7 + 1);
            Png.AlphaScanline(y)[x] = uint8_t(x == 3 ? 0 : 40 * y + 10);
        }
    Png.SaveToFile(Path);
}

// A palette PNG on colours of its own, and one on the default palette.
void WritePalettePng(const std::string& Path, bool DefaultColours) {
    TPngImage Png(COLOR_PALETTE, W, H);
    // The palette is cleared so only the 40 entries below are in it; indices (x*7 + y*3) % 40 all
    // stay within them, and own colours use rows 2 to 4 as in Write8Own.
    Png.Palette().clear();
    for (int i = 0; i < 40; ++i) {
        const uint32_t C = DefaultColours ? PaletteRGB(i) : Colour(i % 7, 2 + i % 3);
        Png.Palette().push_back(TRGBQuad{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16), 0});
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            Png.Scanline(y)[x] = uint8_t((x * 7 + y * 3) % 40);
    Png.SaveToFile(Path);
}

// The picture files of the table, written into Folder.
const std::map<std::string, std::function<void(const std::string&)>>& Files() {
    // A std::map iterates in key order, so the tests import the files in name order, and each
    // file's entry number follows from that order, two entries per file.
    static const std::map<std::string, std::function<void(const std::string&)>> F = {
        {"p8-default.bmp", Write8Default},
        {"p8-own.bmp", Write8Own},
        {"p8-unused.bmp", Write8UnusedOwn},
        {"p8-own.png", [](const std::string& P) { WritePalettePng(P, false); }},
        {"p8-default.png", [](const std::string& P) { WritePalettePng(P, true); }},
        {"p16-555.bmp", Write555},
        {"p24.bmp", [](const std::string& P) { Bitmap24().SaveToFile(P); }},
        {"p24.png",
         [](const std::string& P) { ASSERT_TRUE(SaveImageFile(P, Bitmap24(), IMAGE_PNG)); }},
        {"p24.tga",
         [](const std::string& P) { ASSERT_TRUE(SaveImageFile(P, Bitmap24(), IMAGE_TGA)); }},
        {"p32.bmp", [](const std::string& P) { Dib32().SaveToFile(P); }},
        {"p32.tga",
         [](const std::string& P) {
             TBitmap B;
             B.Assign(Dib32());
             ASSERT_TRUE(SaveImageFile(P, B, IMAGE_TGA));
         }},
        {"p32-rgba.png", WriteRgbaPng},
        {"p32-greyalpha.png", WriteGreyAlphaPng},
        {"tiny.bmp",
         [](const std::string& P) {
             // A 2 by 2 picture, smaller than the rest, with one pixel set.
             TDIB D(2, 2, 24);
             PutRGB(D.ScanLine(0), 0x123456);
             D.SaveToFile(P);
         }},
    };
    return F;
}

// A Pak file of header version 2 in the older layout (bfType 0) at Bits, password "pw".
void WriteOlderPak(const std::string& Path, int Bits) {
    // Leading bytes: 10, then the ten characters of the word below and two zeros, padded with
    // zeros up to the data start of version 2.
    std::vector<uint8_t> F = {10, 'K', 'O', 'R', 'V', 'E', 'L', 'U', 'N', 'D', '2', 0, 0};
    F.resize(size_t(PakDataStart(2)), 0);
    TPakFileHeader Hd{};
    Hd[pakhdr::bfType] = 0;
    // The index offset is the data start itself, and nothing is written after it.
    le::PutU32(Hd.data() + pakhdr::IndexOffset, uint32_t(PakDataStart(2)));
    le::PutU16(Hd.data() + pakhdr::BitCount, uint16_t(Bits));
    const std::string Word = "KORVELUND2";
    // The check code holds the word's length then its bytes, encrypted with the key of password
    // "pw"; the whole header, check code included, is then encrypted with the version-2 header
    // key, so the word carries both layers.
    Hd[pakhdr::CheckCode] = uint8_t(Word.size());
    std::memcpy(Hd.data() + pakhdr::CheckCode + 1, Word.data(), Word.size());
    PakEncrypt(PakArchiveKey("pw"), Hd.data() + pakhdr::CheckCode + 1, Word.size());
    PakEncrypt(PakHeaderKey(2), Hd.data(), Hd.size());
    // Placed at the version-2 header position within the padded file.
    std::memcpy(F.data() + PakHeaderPos(2), Hd.data(), Hd.size());
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(F.data()), std::streamsize(F.size()));
}

struct TArchive {
    const char* Name;
    TImageType Kind;
    // The depth the archive is created at; the newer Pak is always created at 8.
    int Bits;
    bool Older; // Pak of the older layout
};

// Eight archives: WIL at four depths, WZL, and Pak in the newer layout and in the older one at 8
// and 16 bits.
const TArchive Archives[] = {
    {"w8.wil", t_Wil, 8, false},          {"w16.wil", t_Wil, 16, false},
    {"w24.wil", t_Wil, 24, false},        {"w32.wil", t_Wil, 32, false},
    {"z.wzl", t_Wzl, 8, false},           {"newer.pak", t_Korvelund, 8, false},
    {"older8.pak", t_Korvelund, 8, true}, {"older16.pak", t_Korvelund, 16, true},
};

// Pak archives use password "pw", the one EntryDigest and g_PakPasswords give; the older layout is
// written byte by byte, the newer through CreateFile. The other kinds get an empty password.
void MakeArchive(const std::string& Path, const TArchive& A) {
    if (A.Kind == t_Korvelund) {
        if (A.Older) {
            WriteOlderPak(Path, A.Bits);
        } else {
            TKorvelund New(Path);
            ASSERT_TRUE(New.CreateFile(8, "pw"));
        }
    } else {
        TGameImages New(Path, A.Kind);
        ASSERT_TRUE(New.CreateFile(uint8_t(A.Bits), ""));
    }
}

// Digest of entry Index of the archive as it stands on the disk: the stored record, the
// decoded picture (size, depth, masks, pixels, alpha) and its offsets.
uint64_t EntryDigest(const std::string& Path, TImageType Kind, int Index) {
    // Opens its own reader on the file, apart from the window's archive, so the digest shows what
    // reached the disk. A Pak needs its password checked before Initialize reads it.
    auto A = CreateGameImages(Path, Kind);
    if (Kind == t_Korvelund) {
        A->InputPassWord("pw");
        EXPECT_TRUE(A->CheckPassword());
    }
    A->Initialize();
    EXPECT_LT(Index, A->ImageCount());
    TDigest D;
    // The stored record: header size, data size, then its bytes as stored; with no record nothing
    // is fed.
    if (const TImageData* R = A->Record(Index)) {
        D.Int(R->HeaderSize);
        D.Int(R->DataSize);
        D.Bytes(R->Image.data(), R->Image.size());
    }
    int X = 0, Y = 0;
    // Get fills X and Y with the entry's offsets, which both imports set to 3 and -4.
    std::unique_ptr<TGraphic> G = A->Get(Index, X, Y);
    D.Int(X);
    D.Int(Y);
    if (auto* Dib = dynamic_cast<const TDIB*>(G.get())) {
        // The tags 'D', 'P' and 'N' record which kind Get gave, so a DIB and a PNG with equal
        // fields digest differently, and no picture still changes the value.
        D.Int('D');
        D.Int(Dib->Width());
        D.Int(Dib->Height());
        D.Int(Dib->BitCount());
        // Masks are fed only for 16 bits, where the same pixel bytes mean different colours under
        // different masks.
        if (Dib->BitCount() == 16) {
            D.Int(Dib->RBitMask());
            D.Int(Dib->GBitMask());
            D.Int(Dib->BBitMask());
        }
        // Bits are rounded up to whole bytes without row padding: 7 pixels at 24 bits give (168 +
        // 7) / 8 = 21 bytes, and at 16 bits 14.
        const size_t RowBytes = (size_t(Dib->Width()) * size_t(Dib->BitCount()) + 7) / 8;
        for (int y = 0; y < Dib->Height(); ++y)
            D.Bytes(Dib->ScanLine(y), RowBytes);
    } else if (auto* Png = dynamic_cast<const TPngImage*>(G.get())) {
        D.Int('P');
        D.Int(Png->Width());
        D.Int(Png->Height());
        D.Int(Png->ColorType());
        for (int y = 0; y < Png->Height(); ++y) {
            // Colour bytes are Width * ColorBytes per row; the alpha plane, when present, adds
            // Width bytes per row after them.
            D.Bytes(Png->Scanline(y), size_t(Png->Width()) * size_t(Png->ColorBytes()));
            if (Png->HasAlpha()) D.Bytes(Png->AlphaScanline(y), size_t(Png->Width()));
        }
    } else {
        D.Int('N');
    }
    return D.Value();
}

// Digests taken from the program before the import routines were merged: archive, file,
// single import, batch import. A WZL picture with alpha is always a zlib stream: its entry
// holds the stream of the libdeflate compressor (the picture it gives is the same).
struct TPinned {
    const char* Archive;
    const char* File;
    // Single and Batch are the digests of the entry each import appends for File in Archive.
    uint64_t Single;
    uint64_t Batch;
};

// In the WIL and older Pak rows, a 24-bit BMP, PNG and TGA file give one single-import digest
// while the batch import of a TGA differs; in the WZL and newer Pak rows, the single import of a
// TGA differs too.
const TPinned Pinned[] = {
    {"w8.wil", "p16-555.bmp", 0xD2F715D9F6227CC3ull, 0xD2F715D9F6227CC3ull},
    {"w8.wil", "p24.bmp", 0x906BD3220F43811Bull, 0x906BD3220F43811Bull},
    {"w8.wil", "p24.png", 0x906BD3220F43811Bull, 0x906BD3220F43811Bull},
    {"w8.wil", "p24.tga", 0x906BD3220F43811Bull, 0x125747758932F37Bull},
    {"w8.wil", "p32-greyalpha.png", 0x4E2B9BF970A825F7ull, 0x4E2B9BF970A825F7ull},
    {"w8.wil", "p32-rgba.png", 0x31592DA08333B643ull, 0x31592DA08333B643ull},
    {"w8.wil", "p32.bmp", 0x906BD3220F43811Bull, 0x906BD3220F43811Bull},
    {"w8.wil", "p32.tga", 0x906BD3220F43811Bull, 0x125747758932F37Bull},
    {"w8.wil", "p8-default.bmp", 0x56E63C3F06C5C8E7ull, 0x56E63C3F06C5C8E7ull},
    {"w8.wil", "p8-default.png", 0xC1CC7394E8A11A2Bull, 0xC1CC7394E8A11A2Bull},
    {"w8.wil", "p8-own.bmp", 0xF6E6223E6F37057Bull, 0xF6E6223E6F37057Bull},
    {"w8.wil", "p8-own.png", 0xDEA25BA1866A2C57ull, 0xDEA25BA1866A2C57ull},
    {"w8.wil", "p8-unused.bmp", 0x41762530E93DD0D7ull, 0x41762530E93DD0D7ull},
    {"w8.wil", "tiny.bmp", 0xFE544A62B0CE0803ull, 0xFE544A62B0CE0803ull},
    {"w16.wil", "p16-555.bmp", 0xD0A70A4B4ABC6531ull, 0xD0A70A4B4ABC6531ull},
    {"w16.wil", "p24.bmp", 0xC6EC5D3B31F23131ull, 0xC6EC5D3B31F23131ull},
    {"w16.wil", "p24.png", 0xC6EC5D3B31F23131ull, 0xC6EC5D3B31F23131ull},
    {"w16.wil", "p24.tga", 0xC6EC5D3B31F23131ull, 0x610DB63660CE9FE9ull},
    {"w16.wil", "p32-greyalpha.png", 0x9469D38A0277EC79ull, 0x9469D38A0277EC79ull},
    {"w16.wil", "p32-rgba.png", 0x398DD0A5AE83CE9Dull, 0x398DD0A5AE83CE9Dull},
    {"w16.wil", "p32.bmp", 0xC6EC5D3B31F23131ull, 0xC6EC5D3B31F23131ull},
    {"w16.wil", "p32.tga", 0xC6EC5D3B31F23131ull, 0x610DB63660CE9FE9ull},
    {"w16.wil", "p8-default.bmp", 0x581278E90485CE19ull, 0x581278E90485CE19ull},
    {"w16.wil", "p8-default.png", 0x798472906B46785Dull, 0x798472906B46785Dull},
    {"w16.wil", "p8-own.bmp", 0xDF0B833E3A131A59ull, 0xDF0B833E3A131A59ull},
    {"w16.wil", "p8-own.png", 0xB557FE7C15283285ull, 0xB557FE7C15283285ull},
    {"w16.wil", "p8-unused.bmp", 0xD00B1B6CE94E6661ull, 0xD00B1B6CE94E6661ull},
    {"w16.wil", "tiny.bmp", 0xC8A7D83E35CA8FDBull, 0xC8A7D83E35CA8FDBull},
    {"w24.wil", "p16-555.bmp", 0x1FB33855795DFBFFull, 0x1FB33855795DFBFFull},
    {"w24.wil", "p24.bmp", 0x27C0C88D4A551713ull, 0x27C0C88D4A551713ull},
    {"w24.wil", "p24.png", 0x27C0C88D4A551713ull, 0x27C0C88D4A551713ull},
    {"w24.wil", "p24.tga", 0x27C0C88D4A551713ull, 0x85BA3D36086F3DFBull},
    {"w24.wil", "p32-greyalpha.png", 0xB990B87B0ACDDF01ull, 0xB990B87B0ACDDF01ull},
    {"w24.wil", "p32-rgba.png", 0x03B75B9098330A6Dull, 0x03B75B9098330A6Dull},
    {"w24.wil", "p32.bmp", 0x27C0C88D4A551713ull, 0x27C0C88D4A551713ull},
    {"w24.wil", "p32.tga", 0x27C0C88D4A551713ull, 0x85BA3D36086F3DFBull},
    {"w24.wil", "p8-default.bmp", 0xEABDD376B590CB49ull, 0xEABDD376B590CB49ull},
    {"w24.wil", "p8-default.png", 0xD4DDF1D8EB6937BDull, 0xD4DDF1D8EB6937BDull},
    {"w24.wil", "p8-own.bmp", 0xDF0993D042965CE7ull, 0xDF0993D042965CE7ull},
    {"w24.wil", "p8-own.png", 0xAF302D1C645EC129ull, 0xAF302D1C645EC129ull},
    {"w24.wil", "p8-unused.bmp", 0xFD876E8640E71EF3ull, 0xFD876E8640E71EF3ull},
    {"w24.wil", "tiny.bmp", 0x31DEE0AEFF7BD0CBull, 0x31DEE0AEFF7BD0CBull},
    {"w32.wil", "p16-555.bmp", 0xB1CA6CB181F693CBull, 0xB1CA6CB181F693CBull},
    {"w32.wil", "p24.bmp", 0x205A6E42F271EEF7ull, 0x205A6E42F271EEF7ull},
    {"w32.wil", "p24.png", 0x205A6E42F271EEF7ull, 0x205A6E42F271EEF7ull},
    {"w32.wil", "p24.tga", 0x205A6E42F271EEF7ull, 0x9678519BEB57D033ull},
    {"w32.wil", "p32-greyalpha.png", 0xAD7837751EF9B30Full, 0xAD7837751EF9B30Full},
    {"w32.wil", "p32-rgba.png", 0xCF0577A41705F12Full, 0xCF0577A41705F12Full},
    {"w32.wil", "p32.bmp", 0xF42840810422A1BBull, 0xF42840810422A1BBull},
    {"w32.wil", "p32.tga", 0xF42840810422A1BBull, 0x83EED908A95AA82Bull},
    {"w32.wil", "p8-default.bmp", 0x1066B7EE48FCDCAFull, 0x1066B7EE48FCDCAFull},
    {"w32.wil", "p8-default.png", 0x18BF5CDBB5311E2Bull, 0x18BF5CDBB5311E2Bull},
    {"w32.wil", "p8-own.bmp", 0x6456B7D2FD581643ull, 0x6456B7D2FD581643ull},
    {"w32.wil", "p8-own.png", 0x4171BCE993675F3Bull, 0x4171BCE993675F3Bull},
    {"w32.wil", "p8-unused.bmp", 0xB406F7CD2B68316Bull, 0xB406F7CD2B68316Bull},
    {"w32.wil", "tiny.bmp", 0xE04D5F6FFC802FA9ull, 0xE04D5F6FFC802FA9ull},
    {"z.wzl", "p16-555.bmp", 0x96F4FFD072B38544ull, 0x96F4FFD072B38544ull},
    {"z.wzl", "p24.bmp", 0xA2F54E92EA532845ull, 0xA2F54E92EA532845ull},
    {"z.wzl", "p24.png", 0xA2F54E92EA532845ull, 0xA2F54E92EA532845ull},
    {"z.wzl", "p24.tga", 0xC12EDB0989EB728Cull, 0xF2786289265BC678ull},
    {"z.wzl", "p32-greyalpha.png", 0xC118886FB221FC13ull, 0xC118886FB221FC13ull},
    {"z.wzl", "p32-rgba.png", 0x690B27DC9CD0A83Bull, 0x690B27DC9CD0A83Bull},
    {"z.wzl", "p32.bmp", 0x27888F49D6FB5E50ull, 0x27888F49D6FB5E50ull},
    {"z.wzl", "p32.tga", 0x27888F49D6FB5E50ull, 0x4ECF0E64C644EA30ull},
    {"z.wzl", "p8-default.bmp", 0x159411E23F6E927Cull, 0x159411E23F6E927Cull},
    {"z.wzl", "p8-default.png", 0x0AA03949F3105208ull, 0x0AA03949F3105208ull},
    {"z.wzl", "p8-own.bmp", 0xC330D042FAB583B8ull, 0xC330D042FAB583B8ull},
    {"z.wzl", "p8-own.png", 0xB2DA4A44BCECC850ull, 0xB2DA4A44BCECC850ull},
    {"z.wzl", "p8-unused.bmp", 0x9DE7F9270C59A1D8ull, 0x9DE7F9270C59A1D8ull},
    {"z.wzl", "tiny.bmp", 0x2682508750D3DB0Bull, 0x2682508750D3DB0Bull},
    {"newer.pak", "p16-555.bmp", 0x5C92A6BF8B20DD8Eull, 0x5C92A6BF8B20DD8Eull},
    {"newer.pak", "p24.bmp", 0xFDE0DD70A86E3E2Bull, 0xFDE0DD70A86E3E2Bull},
    {"newer.pak", "p24.png", 0xFDE0DD70A86E3E2Bull, 0xFDE0DD70A86E3E2Bull},
    {"newer.pak", "p24.tga", 0x89A609F218876206ull, 0x08156F8273387892ull},
    {"newer.pak", "p32-greyalpha.png", 0x81D2CD87A029A1CAull, 0x81D2CD87A029A1CAull},
    {"newer.pak", "p32-rgba.png", 0x02E17B30FDE505ECull, 0x02E17B30FDE505ECull},
    {"newer.pak", "p32.bmp", 0x598F3496F405DBC2ull, 0x598F3496F405DBC2ull},
    {"newer.pak", "p32.tga", 0x598F3496F405DBC2ull, 0x41C8D5D2D329AA82ull},
    {"newer.pak", "p8-default.bmp", 0x2369BB16017ED7DAull, 0x2369BB16017ED7DAull},
    {"newer.pak", "p8-default.png", 0x4D88181C2E752366ull, 0x4D88181C2E752366ull},
    {"newer.pak", "p8-own.bmp", 0x18B8ED91421971A6ull, 0x18B8ED91421971A6ull},
    {"newer.pak", "p8-own.png", 0x0B0D039831EC454Eull, 0x0B0D039831EC454Eull},
    {"newer.pak", "p8-unused.bmp", 0x2DA706E94B2B686Eull, 0x2DA706E94B2B686Eull},
    {"newer.pak", "tiny.bmp", 0x2682508750D3DB0Bull, 0x2682508750D3DB0Bull},
    {"older8.pak", "p16-555.bmp", 0xAC6E186F7608AE5Dull, 0xAC6E186F7608AE5Dull},
    {"older8.pak", "p24.bmp", 0xEEF1E0BCB9142375ull, 0xEEF1E0BCB9142375ull},
    {"older8.pak", "p24.png", 0xEEF1E0BCB9142375ull, 0xEEF1E0BCB9142375ull},
    {"older8.pak", "p24.tga", 0xEEF1E0BCB9142375ull, 0x584544CB6A6B0D1Dull},
    {"older8.pak", "p32-greyalpha.png", 0xC6333834172BE8C9ull, 0xC6333834172BE8C9ull},
    {"older8.pak", "p32-rgba.png", 0x53CDCC954592E21Dull, 0x53CDCC954592E21Dull},
    {"older8.pak", "p32.bmp", 0xEEF1E0BCB9142375ull, 0xEEF1E0BCB9142375ull},
    {"older8.pak", "p32.tga", 0xEEF1E0BCB9142375ull, 0x584544CB6A6B0D1Dull},
    {"older8.pak", "p8-default.bmp", 0x555E692C7916A7F1ull, 0x555E692C7916A7F1ull},
    {"older8.pak", "p8-default.png", 0x88958213FE22B265ull, 0x88958213FE22B265ull},
    {"older8.pak", "p8-own.bmp", 0x6950F5FD020651FDull, 0x6950F5FD020651FDull},
    {"older8.pak", "p8-own.png", 0x1B7DE6825021DAB1ull, 0x1B7DE6825021DAB1ull},
    {"older8.pak", "p8-unused.bmp", 0xAA44E1198D7F8051ull, 0xAA44E1198D7F8051ull},
    {"older8.pak", "tiny.bmp", 0x2682508750D3DB0Bull, 0x2682508750D3DB0Bull},
    {"older16.pak", "p16-555.bmp", 0x39429A0609F34735ull, 0x39429A0609F34735ull},
    {"older16.pak", "p24.bmp", 0x76344B5AA65EF635ull, 0x76344B5AA65EF635ull},
    {"older16.pak", "p24.png", 0x76344B5AA65EF635ull, 0x76344B5AA65EF635ull},
    {"older16.pak", "p24.tga", 0x76344B5AA65EF635ull, 0x95D372C02BA532ADull},
    {"older16.pak", "p32-greyalpha.png", 0x4403D468D0E42C7Dull, 0x4403D468D0E42C7Dull},
    {"older16.pak", "p32-rgba.png", 0xB62638852AB60189ull, 0xB62638852AB60189ull},
    {"older16.pak", "p32.bmp", 0x76344B5AA65EF635ull, 0x76344B5AA65EF635ull},
    {"older16.pak", "p32.tga", 0x76344B5AA65EF635ull, 0x95D372C02BA532ADull},
    {"older16.pak", "p8-default.bmp", 0xADE58CCB4C91B195ull, 0xADE58CCB4C91B195ull},
    {"older16.pak", "p8-default.png", 0xE1B4872AAB8465B9ull, 0xE1B4872AAB8465B9ull},
    {"older16.pak", "p8-own.bmp", 0x2E25534879972AB5ull, 0x2E25534879972AB5ull},
    {"older16.pak", "p8-own.png", 0x12B931B93315E6F9ull, 0x12B931B93315E6F9ull},
    {"older16.pak", "p8-unused.bmp", 0xBDED27E624EB042Dull, 0xBDED27E624EB042Dull},
    {"older16.pak", "tiny.bmp", 0x5A9663E67007F243ull, 0x5A9663E67007F243ull},
};

class Import : public wintest::TWindowTest<TfrmMain> {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        // Selection globals are reset before the window starts, and TimerStart is stopped in the
        // start callback.
        g_nSelectCol = g_nSelectRow = g_nSelectIndex = 0;
        Start([](TfrmMain& W) { W.TimerStart->stop(); });
    }
    // g_PakPasswords is global and each test fills it per archive, so it is cleared after the
    // window is torn down.
    void TearDown() override {
        TWindowTest::TearDown();
        g_PakPasswords.clear();
    }
};

} // namespace

TEST_F(Import, SingleAndBatchStoreThePicturesTheyStoredBefore) {
    // When set, each pair of digests is printed as a line of Pinned's form and not compared.
    const bool Print = std::getenv("SALD_PRINT_IMPORT_DIGESTS") != nullptr;
    std::map<std::pair<std::string, std::string>, std::pair<uint64_t, uint64_t>> Expected;
    for (const TPinned& P : Pinned)
        Expected[{P.Archive, P.File}] = {P.Single, P.Batch};
    // Expected must hold one row per archive and file, 8 times 14 = 112; being a map, it would
    // shrink if a row were duplicated, and the check would fail. The check is skipped when
    // printing.
    if (!Print) {
        ASSERT_EQ(Expected.size(), std::size(Archives) * Files().size());
    }

    // Each file sits alone in its own folder, so the batch import of that folder reads just it.
    for (const auto& [Name, Write] : Files()) {
        std::filesystem::create_directories(Dir / ("in-" + Name));
        Write(Dir / ("in-" + Name + "/" + Name));
    }
    for (const TArchive& A : Archives) {
        SCOPED_TRACE(A.Name);
        const std::string Path = Dir / A.Name;
        MakeArchive(Path, A);
        // Gives the window the password for this path before it opens the archive.
        g_PakPasswords = {{Path, "pw"}};
        Window->OpenArchive(Path);
        ASSERT_TRUE(g_GameImages);
        // Both imports append, so entry 2k is the single import and 2k + 1 the batch import of the
        // k-th file in name order.
        int Entry = 0;
        for (const auto& [Name, Write] : Files()) {
            SCOPED_TRACE(Name);
            const std::string File = Dir / ("in-" + Name + "/" + Name);
            // The single import, appending with offsets (3, -4).
            Prompts.Answers.push_back(QString::fromStdString(File));
            // Answers only the single-import dialog, with offsets 3 and -4, import mode 2 and
            // compression 0; any other dialog gets 0.
            Prompts.OnExec = [](QDialog& D) {
                auto* Dlg = dynamic_cast<TfrmInPutDlg*>(&D);
                if (!Dlg) return 0;
                Dlg->EditX->setValue(3);
                Dlg->EditY->setValue(-4);
                Dlg->SetImportMode(2);
                Dlg->SetCompression(0);
                return mrConfirm;
            };
            Window->ToolButtonAdd->click();
            // Exactly one entry must have been appended before its digest is read back from the
            // disk.
            ASSERT_EQ(g_GameImages->ImageCount(), Entry + 1);
            const uint64_t Single = EntryDigest(Path, A.Kind, Entry++);

            // The batch import of the file's folder, content "图片", appended with the same
            // offsets.
            TfrmInPutManyDlg& Many = *Window->frmInPutManyDlg;
            // Mode 0, content 1, the file's own folder and the same offsets as text; BitBtnOKClick
            // runs the import before it returns, as the count check after it needs.
            Many.SetMode(0);
            Many.SetContent(1);
            Many.EditFileDir->setText(QString::fromStdString(Dir / ("in-" + Name)));
            Many.EditXY->setText("3,-4");
            Many.RadioButton2->setChecked(true);
            Many.BitBtnOKClick();
            ASSERT_EQ(g_GameImages->ImageCount(), Entry + 1);
            const uint64_t Batch = EntryDigest(Path, A.Kind, Entry++);

            if (Print) {
                std::printf("    {\"%s\", \"%s\", 0x%016llXull, 0x%016llXull},\n", A.Name,
                            Name.c_str(), (unsigned long long)Single, (unsigned long long)Batch);
                continue;
            }
            const auto It = Expected.find({A.Name, Name});
            ASSERT_NE(It, Expected.end());
            EXPECT_EQ(Single, It->second.first) << "single import";
            EXPECT_EQ(Batch, It->second.second) << "batch import";
        }
        // The archive is closed before the next one is made and opened.
        Window->CloseArchive();
    }
}

// The batch import of the damaged files, per archive.
const std::pair<const char*, uint64_t> PinnedDamaged[] = {
    {"w8.wil", 0x5E88D0A3D122422Aull},     {"w16.wil", 0x25AF21D3BA9EF4FFull},
    {"w24.wil", 0x67A4FB3C55C4C673ull},    {"w32.wil", 0x8F157EC09CF35E86ull},
    {"z.wzl", 0x734054101E634A87ull},      {"newer.pak", 0x734054101E634A87ull},
    {"older8.pak", 0x734054101E634A87ull}, {"older16.pak", 0x3B82CA43AFF43050ull},
};

// Files the batch import cannot read still give an entry each (the single import stores
// nothing for them): damaged BMP, PNG and TGA files, in one folder, appended in name order.
TEST_F(Import, TheBatchStoresWhatItStoredBeforeForDamagedFiles) {
    // The same switch as in the first test prints these digests.
    const bool Print = std::getenv("SALD_PRINT_IMPORT_DIGESTS") != nullptr;
    const std::string Folder = Dir / "damaged";
    std::filesystem::create_directories(Folder);
    // Every file holds the same text, starting with BM, the BMP signature, whatever its extension,
    // and none is a whole picture.
    for (const char* Name : {"a.bmp", "b.png", "c.tga"})
        std::ofstream(Folder + "/" + Name, std::ios::binary) << "BMnot a picture at all";
    for (const TArchive& A : Archives) {
        SCOPED_TRACE(A.Name);
        const std::string Path = Dir / A.Name;
        MakeArchive(Path, A);
        g_PakPasswords = {{Path, "pw"}};
        Window->OpenArchive(Path);
        ASSERT_TRUE(g_GameImages);
        TfrmInPutManyDlg& Many = *Window->frmInPutManyDlg;
        Many.SetMode(0);
        Many.SetContent(1);
        Many.EditFileDir->setText(QString::fromStdString(Folder));
        Many.EditXY->setText("3,-4");
        Many.RadioButton2->setChecked(true);
        Many.BitBtnOKClick();
        // Three entries, one per damaged file, though none could be read.
        ASSERT_EQ(g_GameImages->ImageCount(), 3);
        TDigest D;
        // The three entry digests are folded into one by feeding each as an Int.
        for (int i = 0; i < 3; ++i)
            D.Int(int64_t(EntryDigest(Path, A.Kind, i)));
        if (Print) {
            std::printf("    {\"%s\", 0x%016llXull},\n", A.Name, (unsigned long long)D.Value());
        } else {
            // Looked up by name; z.wzl, newer.pak and older8.pak share one value.
            const auto* It =
                std::find_if(std::begin(PinnedDamaged), std::end(PinnedDamaged),
                             [&](const auto& P) { return P.first == std::string(A.Name); });
            ASSERT_NE(It, std::end(PinnedDamaged));
            EXPECT_EQ(D.Value(), It->second);
        }
        Window->CloseArchive();
    }
}
