/*
 * Checks TPngImage against PNG files written straight through libpng rather than by the class
 * itself. TPngSpec describes a file, MakePng and WritePng encode it into a byte vector through the
 * AppendFn callback, LoadPngFrom decodes it, and Row and AlphaRow copy scanlines out for
 * comparison. The tests cover grey and low bit depths, colour and alpha types, palettes with tRNS,
 * interlacing, save round trips, compression level, DIB conversion, damaged input and size limits.
 * FixCrc and SetSize patch the IHDR chunk so a file can claim another size while its CRC stays
 * valid.
 */
#include "LittleEndian.h"
#include "PngImage.h"
#include "SafeSave.h"
#include "Streams.h"

#include <png.h>
#include <zlib.h>

#include "TestSupport.h"
#include <csetjmp>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using TempDir = TTempDir;

// A PNG written straight through libpng, rows given in the file's own packing (R,G,B order,
// 16-bit samples big-endian), so the reader is checked against files it did not write.
struct TPngSpec {
    // Passed unchanged to png_set_IHDR; the defaults describe a 1 x 1 RGB file at 8 bits per
    // sample.
    int Width = 1, Height = 1, ColorType = PNG_COLOR_TYPE_RGB, BitDepth = 8;
    bool Interlace = false;
    // One entry per image row, packed as the file stores it; png_write_image reads each row
    // through a raw pointer, so each must be long enough for Width at BitDepth.
    std::vector<std::vector<uint8_t>> Rows;
    // Written as a PLTE chunk only when not empty; PaletteAlpha becomes a tRNS chunk with one
    // value per entry.
    std::vector<png_color> Palette;
    std::vector<uint8_t> PaletteAlpha;
    // When set, TransColor is written as a single-colour tRNS chunk, the grey and RGB form of
    // transparency.
    bool HasTransColor = false;
    png_color_16 TransColor{};
};

// libpng write callback: the io pointer is the output vector registered in WritePng, and each call
// appends its bytes, so the vector ends up holding the whole file.
void AppendFn(png_structp Png, png_bytep Data, size_t Count) {
    auto* Out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
    Out->insert(Out->end(), Data, Data + Count);
}

bool WritePng(const TPngSpec& S, std::vector<uint8_t>& Out, png_bytepp Rows) {
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    // libpng reports errors by jumping back here, so the jump target must exist before any call
    // that can fail; after a jump the structs are freed and false is returned.
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return false;
    }
    png_set_write_fn(Png, &Out, AppendFn, nullptr);
    png_set_IHDR(Png, Info, S.Width, S.Height, S.BitDepth, S.ColorType,
                 S.Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!S.Palette.empty()) png_set_PLTE(Png, Info, S.Palette.data(), int(S.Palette.size()));
    if (!S.PaletteAlpha.empty())
        png_set_tRNS(Png, Info, S.PaletteAlpha.data(), int(S.PaletteAlpha.size()), nullptr);
    // The colour form of tRNS takes no per-entry table, only the one colour.
    if (S.HasTransColor) png_set_tRNS(Png, Info, nullptr, 0, &S.TransColor);
    png_write_info(Png, Info);
    png_write_image(Png, Rows);
    // Writes the IEND chunk; no extra info struct is needed after the image.
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return true;
}

std::vector<uint8_t> MakePng(const TPngSpec& S) {
    std::vector<uint8_t> Out;
    // The spec is const while libpng wants non-const row pointers, so the rows are copied and the
    // copies are pointed to.
    std::vector<std::vector<uint8_t>> Rows = S.Rows;
    std::vector<png_bytep> Pointers;
    for (auto& R : Rows)
        Pointers.push_back(R.data());
    // A failed write is recorded as a test failure, but whatever bytes were produced are still
    // returned.
    EXPECT_TRUE(WritePng(S, Out, Pointers.data()));
    return Out;
}

// Uses the default MaxBytes, so only the class's own header checks limit the picture.
TPngImage LoadPngFrom(const std::vector<uint8_t>& F) {
    TPngImage P;
    P.LoadFromMemory(F.data(), F.size());
    return P;
}

// Copies Width times ColorBytes bytes: for a 2-pixel RGB row that is 6 bytes in blue, green, red
// order.
std::vector<uint8_t> Row(const TPngImage& P, int Y) {
    return {P.Scanline(Y), P.Scanline(Y) + P.Width() * P.ColorBytes()};
}
// Only meaningful for types with alpha; callers check HasAlpha where the type may have none.
std::vector<uint8_t> AlphaRow(const TPngImage& P, int Y) {
    return {P.AlphaScanline(Y), P.AlphaScanline(Y) + P.Width()};
}

// Sets the chunk at Offset's CRC after its data was changed.
void FixCrc(std::vector<uint8_t>& F, size_t Offset) {
    // The length field is the chunk's first four bytes, big-endian. The CRC covers the 4-byte type
    // plus Length data bytes, and is stored big-endian just after the data. For IHDR at offset 8
    // with length 13, the sum covers bytes 12 to 28 and lands in 29 to 32.
    const uint32_t Length =
        (uint32_t(F[Offset]) << 24) | (F[Offset + 1] << 16) | (F[Offset + 2] << 8) | F[Offset + 3];
    const uint32_t Crc = uint32_t(crc32(0, F.data() + Offset + 4, Length + 4));
    for (int K = 0; K < 4; ++K)
        F[Offset + 8 + Length + K] = uint8_t(Crc >> (24 - 8 * K));
}

// IHDR data starts at byte 16 (8 signature, 4 length, 4 type): width in 16 to 19, height in 20 to
// 23. The CRC is refreshed so that the size is the file's only fault.
void SetSize(std::vector<uint8_t>& F, uint32_t W, uint32_t H) {
    for (int K = 0; K < 4; ++K) {
        F[16 + K] = uint8_t(W >> (24 - 8 * K));
        F[20 + K] = uint8_t(H >> (24 - 8 * K));
    }
    FixCrc(F, 8);
}
} // namespace

TEST(PngImage, LoadsGreyAndLowBitDepths) {
    TPngSpec S;
    S.Width = 3;
    S.Height = 2;
    S.ColorType = PNG_COLOR_TYPE_GRAY;
    S.Rows = {{0, 128, 255}, {1, 2, 3}};
    TPngImage P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_GRAYSCALE);
    EXPECT_EQ(P.ColorBytes(), 1);
    EXPECT_EQ(P.AlphaScanline(0), nullptr);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{0, 128, 255}));
    EXPECT_EQ(Row(P, 1), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(P.PixelRGB(1, 0), 0x808080u);
    EXPECT_EQ(P.PixelAlpha(1, 0), 255);

    // 1, 2 and 4 bits are scaled to 8 bits.
    S.Width = 4;
    S.Height = 1;
    S.BitDepth = 1;
    // The four 1-bit samples 1, 0, 1, 0 scale to 255 or 0.
    S.Rows = {{0xA0}}; // 1 0 1 0
    EXPECT_EQ(Row(LoadPngFrom(MakePng(S)), 0), (std::vector<uint8_t>{255, 0, 255, 0}));
    S.BitDepth = 2;
    // Bit pairs 00 01 10 11 give 0 to 3, and times 85 give 0, 85, 170, 255.
    S.Rows = {{0x1B}}; // 0 1 2 3
    EXPECT_EQ(Row(LoadPngFrom(MakePng(S)), 0), (std::vector<uint8_t>{0, 85, 170, 255}));
    S.BitDepth = 4;
    // The nibbles 0, 15, 8, 1, times 17, give 0, 255, 136, 17.
    S.Rows = {{0x0F, 0x81}};
    EXPECT_EQ(Row(LoadPngFrom(MakePng(S)), 0), (std::vector<uint8_t>{0, 255, 136, 17}));
}

TEST(PngImage, LoadsColourAndAlphaTypes) {
    TPngSpec S;
    S.Width = 2;
    S.Height = 1;

    S.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Grey and alpha interleave in the file, so pixel one is grey 10 with alpha 20, and the class
    // splits them into two rows.
    S.Rows = {{10, 20, 30, 0}};
    TPngImage P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_GRAYSCALEALPHA);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{10, 30}));
    EXPECT_EQ(AlphaRow(P, 0), (std::vector<uint8_t>{20, 0}));

    S.ColorType = PNG_COLOR_TYPE_RGB;
    S.Rows = {{1, 2, 3, 4, 5, 6}};
    P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_RGB);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4})); // blue, green, red
    // PixelRGB puts red in the high byte whatever the scanline order, so file red 1, green 2, blue
    // 3 gives 0x010203.
    EXPECT_EQ(P.PixelRGB(0, 0), 0x010203u);

    S.ColorType = PNG_COLOR_TYPE_RGBA;
    S.Rows = {{1, 2, 3, 200, 4, 5, 6, 0}};
    P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_RGBALPHA);
    EXPECT_TRUE(P.HasAlpha());
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(AlphaRow(P, 0), (std::vector<uint8_t>{200, 0}));
    EXPECT_EQ(P.PixelAlpha(0, 0), 200);

    // 16 bits per sample keep the high bytes.
    S.BitDepth = 16;
    // Each 16-bit sample is big-endian, so the first byte of each pair is kept and the 9s are
    // dropped.
    S.Rows = {{1, 9, 2, 9, 3, 9, 200, 9, 4, 9, 5, 9, 6, 9, 0, 9}};
    P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_RGBALPHA);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(AlphaRow(P, 0), (std::vector<uint8_t>{200, 0}));
    S.ColorType = PNG_COLOR_TYPE_GRAY;
    // 0xABCD keeps 0xAB and 0x1234 keeps 0x12.
    S.Rows = {{0xAB, 0xCD, 0x12, 0x34}};
    P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_GRAYSCALE);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{0xAB, 0x12}));
}

TEST(PngImage, PaletteAndTransparency) {
    TPngSpec S;
    S.Width = 4;
    S.Height = 1;
    S.ColorType = PNG_COLOR_TYPE_PALETTE;
    S.BitDepth = 4;
    S.Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // At 4 bits, 0x01 holds indices 0 and 1 and 0x22 holds 2 and 2; palette indices are not scaled
    // the way 4-bit grey is.
    S.Rows = {{0x01, 0x22}};
    TPngImage P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_PALETTE);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{0, 1, 2, 2})); // indices, not scaled
    ASSERT_EQ(P.Palette().size(), 3u);
    // The file's third entry is pure blue, and the quad holds that 255 first, in the same
    // blue-first order as the scanlines.
    EXPECT_EQ(P.Palette()[2], (TRGBQuad{255, 0, 0, 0}));
    EXPECT_TRUE(P.Transparency().empty());
    EXPECT_EQ(P.PixelRGB(0, 0), 0xFF0000u);
    EXPECT_EQ(P.PixelAlpha(0, 0), 255);

    // tRNS covers only the first two entries, so index 2 reads as alpha 255.
    S.PaletteAlpha = {0, 128};
    P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_PALETTE);
    EXPECT_EQ(P.Transparency(), (std::vector<uint8_t>{0, 128}));
    EXPECT_EQ(P.PixelAlpha(0, 0), 0);
    EXPECT_EQ(P.PixelAlpha(1, 0), 128);
    EXPECT_EQ(P.PixelAlpha(2, 0), 255);

    // Each palette index becomes its colour in blue, green, red order, and its tRNS value, or 255,
    // becomes the alpha: index 0, red, gives 0, 0, 255 with alpha 0.
    P.CreateAlpha();
    EXPECT_EQ(P.ColorType(), COLOR_RGBALPHA);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 0}));
    EXPECT_EQ(AlphaRow(P, 0), (std::vector<uint8_t>{0, 128, 255, 255}));
}

// A tRNS colour is turned into a real alpha channel: pixels equal to it get 0, all others 255, and
// the colour samples are kept.
TEST(PngImage, TransparentColourBecomesAlpha) {
    TPngSpec S;
    S.Width = 2;
    S.Height = 1;
    S.ColorType = PNG_COLOR_TYPE_GRAY;
    S.Rows = {{7, 8}};
    S.HasTransColor = true;
    S.TransColor.gray = 8;
    TPngImage P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_GRAYSCALEALPHA);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(AlphaRow(P, 0), (std::vector<uint8_t>{255, 0}));

    S.ColorType = PNG_COLOR_TYPE_RGB;
    S.Rows = {{1, 2, 3, 4, 5, 6}};
    S.TransColor = {};
    S.TransColor.red = 1;
    S.TransColor.green = 2;
    S.TransColor.blue = 3;
    P = LoadPngFrom(MakePng(S));
    EXPECT_EQ(P.ColorType(), COLOR_RGBALPHA);
    EXPECT_EQ(Row(P, 0), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(AlphaRow(P, 0), (std::vector<uint8_t>{0, 255}));
}

TEST(PngImage, InterlacedFilesLoadLikePlainOnes) {
    for (int Type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA}) {
        SCOPED_TRACE(Type);
        TPngSpec S;
        S.Width = 13;
        S.Height = 11;
        S.ColorType = Type;
        // RGB files store 3 bytes per pixel and RGBA files 4; this is also the byte offset of
        // pixel 1 within a file row.
        const int Channels = Type == PNG_COLOR_TYPE_RGB ? 3 : 4;
        for (int Y = 0; Y < S.Height; ++Y) {
            S.Rows.emplace_back();
            for (int I = 0; I < S.Width * Channels; ++I)
                S.Rows.back().push_back(uint8_t(Y * 31 + I * 7));
        }
        TPngImage Plain = LoadPngFrom(MakePng(S));
        S.Interlace = true;
        // 13 x 11 is not a multiple of 8, so the Adam7 passes end partly filled, which a plain
        // file never tests.
        TPngImage Laced = LoadPngFrom(MakePng(S));
        for (int Y = 0; Y < S.Height; ++Y) {
            EXPECT_EQ(Row(Laced, Y), Row(Plain, Y));
            if (Plain.HasAlpha()) {
                EXPECT_EQ(AlphaRow(Laced, Y), AlphaRow(Plain, Y));
            }
        }
        const uint8_t* Px = S.Rows[2].data() + Channels; // file order R, G, B
        EXPECT_EQ(Plain.PixelRGB(1, 2), (uint32_t(Px[0]) << 16) | (uint32_t(Px[1]) << 8) | Px[2]);
        if (Plain.HasAlpha()) {
            EXPECT_EQ(Plain.PixelAlpha(1, 2), Px[3]);
        }
    }
}

// Each colour type must save at 8 bits under its own IHDR colour type; byte 24 is the bit depth
// and byte 25 the colour type, right after width and height.
TEST(PngImage, SavesTheRealColourTypeAndReadsItBack) {
    TempDir Dir;
    for (int Type :
         {COLOR_GRAYSCALE, COLOR_RGB, COLOR_PALETTE, COLOR_GRAYSCALEALPHA, COLOR_RGBALPHA}) {
        SCOPED_TRACE(Type);
        TPngImage P(Type, 5, 3);
        for (int Y = 0; Y < 3; ++Y) {
            for (int I = 0; I < 5 * P.ColorBytes(); ++I)
                P.Scanline(Y)[I] = uint8_t(Y * 50 + I);
            if (P.HasAlpha())
                for (int X = 0; X < 5; ++X)
                    P.AlphaScanline(Y)[X] = uint8_t(X * 60 + Y);
        }
        if (Type == COLOR_PALETTE) {
            // Indices are rewritten to 0 to 3 so they stay within the four-entry palette set
            // below; only the first two entries get tRNS values.
            for (int I = 0; I < 3; ++I)
                for (int X = 0; X < 5; ++X)
                    P.Scanline(I)[X] = uint8_t((I + X) % 4);
            P.Palette() = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
            P.Transparency() = {0, 100};
        }
        const std::string Name = Dir / "p.png";
        P.SaveToFile(Name);
        const std::vector<uint8_t> F = ReadWholeFile(Name);
        // File and memory saves must produce identical bytes.
        EXPECT_EQ(F, P.SaveToMemory());
        EXPECT_EQ(F[24], 8);    // bit depth
        EXPECT_EQ(F[25], Type); // colour type in IHDR
        TPngImage R;
        R.LoadFromFile(Name);
        EXPECT_EQ(R.ColorType(), Type);
        ASSERT_EQ(R.Width(), 5);
        ASSERT_EQ(R.Height(), 3);
        for (int Y = 0; Y < 3; ++Y) {
            EXPECT_EQ(Row(R, Y), Row(P, Y));
            if (P.HasAlpha()) {
                EXPECT_EQ(AlphaRow(R, Y), AlphaRow(P, Y));
            }
            for (int X = 0; X < 5; ++X)
                EXPECT_EQ(R.PixelAlpha(X, Y), P.PixelAlpha(X, Y));
        }
        EXPECT_EQ(R.Palette(), P.Palette());
        EXPECT_EQ(R.Transparency(), P.Transparency());
    }
}

TEST(PngImage, CompressionLevelIsUsed) {
    TPngImage P(COLOR_RGB, 200, 200);
    P.CompressionLevel = 0;
    const size_t Stored = P.SaveToMemory().size();
    P.CompressionLevel = 9;
    const size_t Packed = P.SaveToMemory().size();
    // Level 0 stores the deflate data uncompressed, so with a filter byte per row and the chunk
    // overhead the file is bigger than the 120000 raw bytes. A blank picture at level 9 packs
    // under 2000.
    EXPECT_GT(Stored, 200u * 200u * 3u);
    EXPECT_LT(Packed, 2000u);
}

// Each DIB depth is filled with a byte pattern and a 256-entry colour table, converted, and
// compared pixel by pixel through both classes' PixelRGB; CompressionLevel must survive AssignDIB.
TEST(PngImage, AssignDIBConvertsEveryDepth) {
    for (int Bits : {4, 8, 16, 24, 32}) {
        SCOPED_TRACE(Bits);
        TDIB D(5, 3, Bits);
        for (size_t I = 0; I < D.Size(); ++I)
            D.PBits()[I] = uint8_t(I * 29 + 3);
        for (int I = 0; I < 256; ++I)
            D.ColorTable()[I] = {uint8_t(I), uint8_t(I * 2), uint8_t(~I), 0};
        TPngImage P;
        P.CompressionLevel = 4;
        P.AssignDIB(D);
        EXPECT_EQ(P.ColorType(), COLOR_RGB);
        EXPECT_EQ(P.CompressionLevel, 4);
        ASSERT_EQ(P.Width(), 5);
        ASSERT_EQ(P.Height(), 3);
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 5; ++X)
                ASSERT_EQ(P.PixelRGB(X, Y), D.PixelRGB(X, Y));
    }
}

TEST(PngImage, DamagedFilesRaise) {
    TPngSpec S;
    S.Width = 40;
    S.Height = 40;
    S.ColorType = PNG_COLOR_TYPE_RGBA;
    for (int Y = 0; Y < 40; ++Y) {
        S.Rows.emplace_back();
        for (int I = 0; I < 160; ++I)
            S.Rows.back().push_back(uint8_t(Y * I + I / 3));
    }
    const std::vector<uint8_t> Good = MakePng(S);
    ASSERT_NO_THROW(LoadPngFrom(Good));

    std::vector<std::vector<uint8_t>> Bad;
    // Cuts fall at empty, inside the 8-byte signature, inside IHDR, and at points through the data
    // up to one byte short of the end.
    for (size_t Cut : {size_t(0), size_t(7), size_t(20), size_t(40), Good.size() / 2,
                       Good.size() - 13, Good.size() - 1})
        Bad.emplace_back(Good.begin(), Good.begin() + Cut);
    std::vector<uint8_t> Flipped = Good;
    Flipped[Good.size() / 2] ^= 0x55; // IDAT CRC no longer matches
    Bad.push_back(Flipped);
    std::vector<uint8_t> Signature = Good;
    Signature[1] = 'X';
    Bad.push_back(Signature);
    // Wide exceeds the 32767 limit, Big stays within it but asks for far more pixels than the data
    // holds, and Zero has a width of 0, which PNG forbids.
    std::vector<uint8_t> Wide = Good; // 60000 x 60000 with a valid IHDR CRC
    SetSize(Wide, 60000, 60000);
    Bad.push_back(Wide);
    std::vector<uint8_t> Big = Good; // within the limits, far more pixels than the file holds
    SetSize(Big, 32767, 32767);
    Bad.push_back(Big);
    std::vector<uint8_t> Zero = Good;
    SetSize(Zero, 0, 40);
    Bad.push_back(Zero);

    TempDir Dir;
    for (size_t I = 0; I < Bad.size(); ++I) {
        SCOPED_TRACE(I);
        // The target is set up first, so the checks below can show that a failed load leaves the
        // previous picture untouched.
        TPngImage P(COLOR_GRAYSCALE, 1, 1);
        P.Scanline(0)[0] = 42;
        EXPECT_THROW(P.LoadFromMemory(Bad[I].data(), Bad[I].size()), EPngError);
        EXPECT_EQ(P.ColorType(), COLOR_GRAYSCALE); // unchanged after a failure
        EXPECT_EQ(P.Scanline(0)[0], 42);
        SaveFileSafely(Dir / "bad.png", Bad[I]);
        EXPECT_THROW(P.LoadFromFile(Dir / "bad.png"), EPngError);
    }
    TPngImage P;
    // A missing file fails while opening, so it raises EFOpenError rather than EPngError.
    EXPECT_THROW(P.LoadFromFile(Dir / "none.png"), EFOpenError);
}

TEST(PngImage, BlankPicturesAndLimits) {
    TPngImage P(COLOR_GRAYSCALE, 2, 2);
    P.CreateAlpha();
    EXPECT_EQ(P.ColorType(), COLOR_GRAYSCALEALPHA);
    EXPECT_EQ(AlphaRow(P, 1), (std::vector<uint8_t>{255, 255}));
    TPngImage Q(COLOR_RGB, 1, 1);
    Q.CreateAlpha();
    EXPECT_EQ(Q.ColorType(), COLOR_RGBALPHA);
    EXPECT_THROW(TPngImage(COLOR_RGB, 0, 5), EPngError);
    EXPECT_THROW(TPngImage(COLOR_RGB, 32768, 1), EPngError);
    // 5 is not a PNG colour type.
    EXPECT_THROW(TPngImage(5, 1, 1), EPngError);
    // A default picture is 0 x 0 and cannot be saved.
    EXPECT_THROW(TPngImage().SaveToMemory(), EPngError);
    // A palette picture always saves a table covering its indices.
    TPngImage Pal(COLOR_PALETTE, 2, 1);
    // Index 3 with an empty palette: the saved table grows to 4 entries to cover it.
    Pal.Scanline(0)[1] = 3;
    TPngImage R = LoadPngFrom(Pal.SaveToMemory());
    EXPECT_EQ(R.Palette().size(), 4u);
}

// A 32767 x 32767 picture in colour needs more than one picture may take: refused in every
// build alike before its rows are allocated, also when the file is long enough to hold it.
TEST(PngImage, A32767x32767ColourPictureIsRefusedAsTooLarge) {
    for (int Type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        SCOPED_TRACE(Type);
        TPngSpec S;
        S.ColorType = Type;
        // The 1 x 1 row is encoded validly, and SetSize then claims 32767 x 32767: for RGB that is
        // 32767 * 32767 * 3, about 3.2 billion bytes.
        S.Rows = {std::vector<uint8_t>(Type == PNG_COLOR_TYPE_RGB ? 3 : 4, 7)};
        std::vector<uint8_t> F = MakePng(S);
        SetSize(F, 32767, 32767);
        // The 6 MiB of zeros makes the file long enough that the refusal must come from the size
        // check and not from a short file.
        F.resize(F.size() + (size_t(6) << 20), 0); // room enough for the deflated rows
        TPngImage P(COLOR_GRAYSCALE, 1, 1);
        try {
            P.LoadFromMemory(F.data(), F.size());
            ADD_FAILURE() << "no error";
        } catch (const EPngError& E) {
            // The message must say "too large", which separates this refusal from other decoding
            // errors.
            EXPECT_NE(std::string(E.what()).find("too large"), std::string::npos) << E.what();
        }
        EXPECT_EQ(P.Width(), 1);
        // The constructor refuses the same size, so loading and creating share one limit.
        EXPECT_THROW(
            TPngImage(Type == PNG_COLOR_TYPE_RGB ? COLOR_RGB : COLOR_RGBALPHA, 32767, 32767),
            EPngError);
    }
}
