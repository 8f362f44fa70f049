/*
 * Checks the PNG loader and saver against libpng itself. Load fixtures are written with libpng's
 * own writer (EncodeFixture), read with LoadPNGFromStream and compared pixel by pixel with the
 * expected format, colours and fourth bytes. Damaged data must give false and leave the bitmap
 * untouched. Saved output is read back with libpng's simplified reader as 8-bit RGBA (DecodeRGBA),
 * whose format flags tell whether an alpha channel was written. The file tests work in a TTempDir
 * and check that a missing file raises and that a failed save leaves the old file and nothing else
 * behind.
 */
#include "PNG.h"

#include "TestSupport.h"
#include <csetjmp>
#include <filesystem>

#include <gtest/gtest.h>
#include <png.h>

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<uint8_t>;

// A PNG file made with libpng itself: 2 x 2 pixels, Rows as the file's row bytes.
struct PngFixture {
    // Passed as is to png_set_IHDR, so it must be one of libpng's PNG_COLOR_TYPE_ values with a
    // BitDepth that colour type allows.
    int ColorType;
    int BitDepth;
    // One entry per row, so the height is Rows.size() while the width is fixed at 2; each row
    // holds the packed bytes libpng writes, e.g. two 8-bit RGB pixels take 6 bytes and two 2-bit
    // palette indices share one byte.
    std::vector<Bytes> Rows;
    // Written as a PLTE chunk only when not empty; a palette colour type needs it.
    std::vector<png_color> Palette = {};
    // Alphas of the first Trns.size() palette entries, written as a tRNS chunk when not empty;
    // entries past its end stay opaque, so {0x00, 0x80} leaves indices 2 and 3 at 0xFF.
    Bytes Trns = {};
};

// libpng's write callback: png_set_write_fn hands it the output vector as the io pointer, and each
// call appends the next piece of the encoded file.
void AppendData(png_structp Png, png_bytep Data, png_size_t Length) {
    auto* Out = static_cast<Bytes*>(png_get_io_ptr(Png));
    Out->insert(Out->end(), Data, Data + Length);
}

// Builds the whole file in memory; an empty result means libpng reported an error, which every
// caller checks before using the bytes.
Bytes EncodeFixture(const PngFixture& F) {
    Bytes Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    // libpng reports errors by jumping back here; the structures are freed and an empty vector is
    // returned.
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return {};
    }
    png_set_write_fn(Png, &Out, AppendData, nullptr);
    png_set_IHDR(Png, Info, 2, png_uint_32(F.Rows.size()), F.BitDepth, F.ColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!F.Palette.empty()) png_set_PLTE(Png, Info, F.Palette.data(), int(F.Palette.size()));
    if (!F.Trns.empty()) png_set_tRNS(Png, Info, F.Trns.data(), int(F.Trns.size()), nullptr);
    // The header chunks (IHDR, PLTE, tRNS) must go out before the first row.
    png_write_info(Png, Info);
    for (const Bytes& Row : F.Rows)
        png_write_row(Png, Row.data());
    // Writes the closing chunk; without it the file would end early.
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return Out;
}

// Decodes a PNG with libpng's own reader as 8-bit RGBA; Format gets libpng's format flags.
Bytes DecodeRGBA(const Bytes& File, png_uint_32& Format, int& W, int& H) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&Image, File.data(), File.size())) return {};
    // Kept before format is overwritten, so the caller sees the file's own channels rather than
    // the requested RGBA.
    Format = Image.format;
    W = int(Image.width);
    H = int(Image.height);
    // Asks libpng to convert any colour type and depth to 4 bytes per pixel in the order R, G, B,
    // A; files without alpha get A = 255.
    Image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE uses the new format: 2 x 2 pixels give 16 bytes.
    Bytes Pixels(PNG_IMAGE_SIZE(Image));
    // Row stride 0 means rows packed one after another; no background or colour map is given.
    if (!png_image_finish_read(&Image, nullptr, Pixels.data(), 0, nullptr)) return {};
    return Pixels;
}

// 16-bit samples: each 8-bit value V stored as V * 257, big-endian.
Bytes Wide(std::initializer_list<int> Values) {
    // E.g. 0x40 gives the bytes 0x40 0x40, that is 16448; the 8-bit values the loader is checked
    // against are these high bytes.
    Bytes B;
    for (int V : Values) {
        B.push_back(uint8_t(V));
        B.push_back(uint8_t(V));
    }
    return B;
}

// One row of the load table: Name labels failures through SCOPED_TRACE, Format is the pixel format
// the loaded bitmap must have, and RGB holds 0xRRGGBB values as PixelRGB returns them.
struct LoadCase {
    const char* Name;
    PngFixture Fixture;
    TPixelFormat Format;
    std::vector<uint32_t> RGB; // pixels (0,0), (1,0), (0,1), (1,1)
    std::vector<int> Alpha;    // empty when the bitmap has no fourth byte
};

// Four distinct colours, so each palette index 0 to 3 is told apart in the result.
const std::vector<png_color> RGBPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
} // namespace

TEST(PNGLoad, EveryColourTypeGivesTheRightPixelsAndAlpha) {
    // The 2-bit palette rows pack two indices into the high four bits: 0x60 is 01 10 0000, indices
    // 1 and 2 (green, blue); 0x80 is 10 00 0000, indices 2 and 0 (blue, red).
    const std::vector<LoadCase> Cases = {
        {"grey",
         {PNG_COLOR_TYPE_GRAY, 8, {{0x00, 0x40}, {0x80, 0xFF}}},
         pf24bit,
         {0x000000, 0x404040, 0x808080, 0xFFFFFF},
         {}},
        {"grey with alpha",
         {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{0x10, 0x00, 0x20, 0x40}, {0x30, 0x80, 0x40, 0xFF}}},
         pf32bit,
         {0x101010, 0x202020, 0x303030, 0x404040},
         {0x00, 0x40, 0x80, 0xFF}},
        {"palette",
         {PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}, {2, 3}}, RGBPalette},
         pf8bit,
         {0xFF0000, 0x00FF00, 0x0000FF, 0x090807},
         {}},
        {"palette of 2 bits",
         {PNG_COLOR_TYPE_PALETTE, 2, {{0x60}, {0x80}}, RGBPalette},
         pf8bit,
         {0x00FF00, 0x0000FF, 0x0000FF, 0xFF0000},
         {}},
        {"palette with transparency",
         {PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}, {2, 3}}, RGBPalette, {0x00, 0x80}},
         pf32bit,
         {0xFF0000, 0x00FF00, 0x0000FF, 0x090807},
         {0x00, 0x80, 0xFF, 0xFF}},
        {"RGB",
         {PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 250, 251, 252}}},
         pf24bit,
         {0x010203, 0x040506, 0x070809, 0xFAFBFC},
         {}},
        {"RGBA",
         {PNG_COLOR_TYPE_RGBA, 8, {{1, 2, 3, 0, 4, 5, 6, 1}, {7, 8, 9, 128, 250, 251, 252, 255}}},
         pf32bit,
         {0x010203, 0x040506, 0x070809, 0xFAFBFC},
         {0, 1, 128, 255}},
        {"RGBA of 16 bits",
         {PNG_COLOR_TYPE_RGBA,
          16,
          {Wide({1, 2, 3, 0, 4, 5, 6, 1}), Wide({7, 8, 9, 128, 250, 251, 252, 255})}},
         pf32bit,
         {0x010203, 0x040506, 0x070809, 0xFAFBFC},
         {0, 1, 128, 255}},
        {"RGB of 16 bits",
         {PNG_COLOR_TYPE_RGB, 16, {Wide({1, 2, 3, 4, 5, 6}), Wide({7, 8, 9, 250, 251, 252})}},
         pf24bit,
         {0x010203, 0x040506, 0x070809, 0xFAFBFC},
         {}},
        {"grey of 16 bits",
         {PNG_COLOR_TYPE_GRAY, 16, {Wide({0x00, 0x40}), Wide({0x80, 0xFF})}},
         pf24bit,
         {0x000000, 0x404040, 0x808080, 0xFFFFFF},
         {}},
    };
    for (const LoadCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Bytes File = EncodeFixture(C.Fixture);
        ASSERT_FALSE(File.empty());
        TMemoryStream S(File);
        // Starts at 7 x 7 and 32 bits, so the checks show the loader replaces size and format
        // instead of keeping them.
        TBitmap Bmp(7, 7, pf32bit);
        ASSERT_TRUE(LoadPNGFromStream(S, Bmp));
        ASSERT_EQ(Bmp.Width(), 2);
        ASSERT_EQ(Bmp.Height(), 2);
        EXPECT_EQ(Bmp.PixelFormat(), C.Format);
        for (int i = 0; i < 4; ++i) {
            // Pixels in table order: i = 2 is X = 0, Y = 1.
            const int X = i % 2, Y = i / 2;
            EXPECT_EQ(Bmp.PixelRGB(X, Y), C.RGB[size_t(i)]) << "pixel " << i;
            if (!C.Alpha.empty()) {
                // The alpha is the fourth byte of each 4-byte pixel.
                EXPECT_EQ(Bmp.ScanLine(Y)[4 * X + 3], C.Alpha[size_t(i)]) << "pixel " << i;
            }
        }
    }
}

TEST(PNGLoad, DamagedDataGivesFalseAndKeepsTheBitmap) {
    Bytes Good = EncodeFixture({PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 1, 2, 3}}});
    // Only the first half of the file: the image data and the closing chunk are cut off.
    Bytes Truncated(Good.begin(), Good.begin() + long(Good.size() / 2));
    Bytes Flipped = Good;
    Flipped[Flipped.size() / 2] ^= 0xFF; // breaks the data chunk's checksum
    // Empty input, three bytes without a PNG signature, a cut-off file and a damaged one.
    for (const Bytes& Data : {Bytes{}, Bytes{1, 2, 3}, Truncated, Flipped}) {
        TMemoryStream S(Data);
        TBitmap Bmp(1, 1, pf8bit);
        // A marker: after each failure the bitmap must still be 8 bits with this byte in place.
        Bmp.ScanLine(0)[0] = 42;
        EXPECT_FALSE(LoadPNGFromStream(S, Bmp));
        EXPECT_EQ(Bmp.PixelFormat(), pf8bit);
        EXPECT_EQ(Bmp.ScanLine(0)[0], 42);
    }
}

TEST(PNGFile, LoadFromFileAndMissingFileRaises) {
    TTempDir D;
    Bytes File = EncodeFixture({PNG_COLOR_TYPE_GRAY, 8, {{5, 6}, {7, 8}}});
    // D / name gives a path inside the temporary folder.
    WriteBytes(D / "g.png", File);
    TBitmap Bmp;
    ASSERT_TRUE(LoadPNGFile(D / "g.png", Bmp));
    EXPECT_EQ(Bmp.PixelRGB(1, 1), 0x080808u);
    // LoadPNGFile opens the file before decoding and does not catch the open error, so it reaches
    // the caller.
    EXPECT_THROW(LoadPNGFile(D / "missing.png", Bmp), EFOpenError);
}

TEST(PNGSave, FourthByteBecomesAlpha) {
    TBitmap Src(3, 2, pf32bit);
    // Both ends of the range and the two values around its middle.
    const uint8_t Alphas[6] = {0, 1, 127, 128, 254, 255};
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X) {
            uint8_t* P = Src.ScanLine(Y) + 4 * X;
            // Bitmap bytes run blue, green, red, alpha, while libpng's RGBA runs red, green, blue,
            // alpha; so byte 0 of each decoded pixel is the red 200 and byte 2 this blue.
            P[0] = uint8_t(10 * X + 1); // blue
            P[1] = uint8_t(20 * Y + 2); // green
            P[2] = 200;                 // red
            P[3] = Alphas[Y * 3 + X];
        }
    TMemoryStream S;
    ASSERT_TRUE(SavePNGToStream(S, Src, 9));

    png_uint_32 Format = 0;
    int W = 0, H = 0;
    Bytes RGBA = DecodeRGBA(S.Data(), Format, W, H);
    ASSERT_EQ(RGBA.size(), 3u * 2 * 4);
    EXPECT_TRUE(Format & PNG_FORMAT_FLAG_ALPHA);
    for (int i = 0; i < 6; ++i) {
        const int X = i % 3, Y = i / 3;
        EXPECT_EQ(RGBA[size_t(4 * i)], 200);
        EXPECT_EQ(RGBA[size_t(4 * i + 1)], 20 * Y + 2);
        EXPECT_EQ(RGBA[size_t(4 * i + 2)], 10 * X + 1);
        EXPECT_EQ(RGBA[size_t(4 * i + 3)], Alphas[i]);
    }

    // And back through the loader, alpha again in the fourth byte.
    S.SetPosition(0);
    TBitmap Back;
    // The same stream read again from the start: the 12 bytes of each row (3 pixels of 4) must
    // come back unchanged, colours under alpha 0 included.
    ASSERT_TRUE(LoadPNGFromStream(S, Back));
    ASSERT_EQ(Back.PixelFormat(), pf32bit);
    for (int Y = 0; Y < 2; ++Y)
        EXPECT_EQ(Bytes(Back.ScanLine(Y), Back.ScanLine(Y) + 12),
                  Bytes(Src.ScanLine(Y), Src.ScanLine(Y) + 12));
}

TEST(PNGSave, ZeroFourthBytesGiveAnOpaqueRgbPictureAndAnyOtherValueKeepsThemAll) {
    // A 32-bit picture whose fourth bytes are all 0 has no alpha; one value other than 0
    // makes every fourth byte alpha, the zeros included.
    for (const int Other : {-1, 1, 255}) {
        // Other = -1 writes no fourth byte, leaving all of them at the 0 the checks expect from a
        // new bitmap; 1 and 255 make exactly one fourth byte non-zero.
        SCOPED_TRACE(Other);
        TBitmap Src(2, 2, pf32bit);
        for (int Y = 0; Y < 2; ++Y)
            for (int X = 0; X < 2; ++X) {
                uint8_t* P = Src.ScanLine(Y) + 4 * X;
                P[0] = uint8_t(11 + X);
                P[1] = uint8_t(22 + Y);
                P[2] = 99;
            }
        // Byte 7 of row 1 is the fourth byte of pixel (1,1), i = 3 below.
        if (Other >= 0) Src.ScanLine(1)[7] = uint8_t(Other);
        // A copy taken before saving, compared with Src afterwards.
        const TBitmap Before = Src;
        TMemoryStream S;
        ASSERT_TRUE(SavePNGToStream(S, Src, 6));
        png_uint_32 Format = 0;
        int W = 0, H = 0;
        Bytes RGBA = DecodeRGBA(S.Data(), Format, W, H);
        ASSERT_EQ(RGBA.size(), 16u);
        // An alpha channel is written exactly when some fourth byte is non-zero.
        EXPECT_EQ(bool(Format & PNG_FORMAT_FLAG_ALPHA), Other >= 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(RGBA[size_t(4 * i)], 99);
            EXPECT_EQ(RGBA[size_t(4 * i + 1)], 22 + i / 2);
            EXPECT_EQ(RGBA[size_t(4 * i + 2)], 11 + i % 2);
            // Without alpha libpng fills 255; with alpha the other pixels keep their 0 and pixel 3
            // has Other, e.g. 1 for Other = 1.
            EXPECT_EQ(RGBA[size_t(4 * i + 3)], Other < 0 ? 255 : i == 3 ? Other : 0);
        }
        // The picture handed in is not changed.
        for (int Y = 0; Y < 2; ++Y)
            EXPECT_EQ(Bytes(Src.ScanLine(Y), Src.ScanLine(Y) + 8),
                      Bytes(Before.ScanLine(Y), Before.ScanLine(Y) + 8));
    }
}

TEST(PNGSave, OtherDepthsSaveOpaqueColours) {
    TBitmap Pal(2, 1, pf8bit);
    // Colour table entry 5 gets a colour and pixel (1,0) points at it, so the saved colour can
    // only come from the table.
    Pal.ColorTable()[5] = TRGBQuad{30, 20, 10, 0};
    Pal.ScanLine(0)[1] = 5;
    TBitmap Rgb16(2, 1, pf16bit);
    // Byte 2 is the low byte of pixel (1,0) at 2 bytes a pixel; 0x1F sets only its five low bits.
    Rgb16.ScanLine(0)[2] = 0x1F; // 5-6-5 pure blue
    for (const TBitmap* Bmp : {&Pal, &Rgb16}) {
        TMemoryStream S;
        ASSERT_TRUE(SavePNGToStream(S, *Bmp, 9));
        png_uint_32 Format = 0;
        int W = 0, H = 0;
        Bytes RGBA = DecodeRGBA(S.Data(), Format, W, H);
        ASSERT_EQ(RGBA.size(), 8u);
        EXPECT_FALSE(Format & PNG_FORMAT_FLAG_ALPHA);
        // The expected colour comes from PixelRGB, so the check does not depend on how 5 or 6 bits
        // widen to 8.
        const uint32_t Want = Bmp->PixelRGB(1, 0);
        // Bytes 4 to 7 are pixel (1,0): red from bits 16 to 23 of 0xRRGGBB, then green, then blue.
        EXPECT_EQ(RGBA[4], uint8_t(Want >> 16));
        EXPECT_EQ(RGBA[5], uint8_t(Want >> 8));
        EXPECT_EQ(RGBA[6], uint8_t(Want));
        EXPECT_EQ(RGBA[7], 255);
    }
}

TEST(PNGFile, SaveIsCrashSafeAndCreationErrorsRaise) {
    TTempDir D;
    TBitmap Src(2, 2, pf24bit);
    ASSERT_TRUE(SavePNGFile(D / "a.png", Src, 9));
    TBitmap Back;
    ASSERT_TRUE(LoadPNGFile(D / "a.png", Back));
    EXPECT_EQ(Back.Width(), 2);
    // SavePNGFile does not catch errors from creating its safe file, so the missing folder raises.
    EXPECT_THROW(SavePNGFile(D / "no-such-folder/a.png", Src, 9), EStreamError);
    // An empty picture cannot be encoded: False, and the old file stays.
    EXPECT_FALSE(SavePNGFile(D / "a.png", TBitmap(), 9));
    ASSERT_TRUE(LoadPNGFile(D / "a.png", Back));
    // Only a.png is in the folder: the failed save left no other file.
    EXPECT_EQ(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()), 1);
}
