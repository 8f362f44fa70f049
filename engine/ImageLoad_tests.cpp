/*
 * Exercises the picture import and export entry points against files in a temporary directory that
 * each test makes for itself. The tests cover the kind chosen from a file name, a saved picture
 * read back unchanged for every kind, and refusal of unknown kinds. They also check that failed
 * exports leave no file behind and that unreadable or missing files give false, except for PNG,
 * which raises.
 */
#include "ImageLoad.h"

#include "Streams.h"

#include "TestSupport.h"
#include <filesystem>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<uint8_t>;

// Counts the directory's direct entries, so a test can show that a failed save left no file
// behind.
size_t Entries(const TTempDir& D) {
    return size_t(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()));
}

// A 32-bit picture with distinct colours and fourth bytes.
TBitmap Sample() {
    TBitmap Bmp(4, 3, pf32bit);
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 4; ++X) {
            uint8_t* P = Bmp.ScanLine(Y) + 4 * X;
            // Every byte differs by position, so a swapped or dropped channel shows up, e.g. X=3,
            // Y=2 gives 180, 200, 5, 43.
            P[0] = uint8_t(X * 60);
            P[1] = uint8_t(Y * 100);
            P[2] = uint8_t(X + Y);
            P[3] = uint8_t(255 - X * 70 - Y);
        }
    return Bmp;
}
} // namespace

TEST(ImageLoad, KindByExtension) {
    // Only the last extension of the last path part counts: "x.tga/a" has none and gives BMP,
    // while ".png" alone gives PNG.
    const std::vector<std::pair<std::string, uint8_t>> Cases = {
        {"a.PNG", IMAGE_PNG},   {"a.png", IMAGE_PNG},     {"a.Tga", IMAGE_TGA},
        {"a.jpg", IMAGE_BMP},   {"a", IMAGE_BMP},         {"a.bmp", IMAGE_BMP},
        {"x.tga/a", IMAGE_BMP}, {"a.png.tga", IMAGE_TGA}, {"dir/a.tga.bmp", IMAGE_BMP},
        {"a.pngx", IMAGE_BMP},  {".png", IMAGE_PNG},
    };
    for (auto& [Name, Kind] : Cases)
        EXPECT_EQ(GetImageFileType(Name), Kind) << Name;
}

TEST(ImageLoad, SaveAndLoadEveryKind) {
    TTempDir D;
    const TBitmap Src = Sample();
    struct Case {
        std::string Name;
        uint8_t Kind;
        bool KeepsAlpha;
    };
    for (const Case& C : std::vector<Case>{{"a.png", IMAGE_BY_EXTENSION, true},
                                           {"a.tga", IMAGE_BY_EXTENSION, true},
                                           {"a.bmp", IMAGE_BY_EXTENSION, true},
                                           {"p.dat", IMAGE_PNG, true},
                                           {"t.dat", IMAGE_TGA, true}}) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(SaveImageFile(D / C.Name, Src, C.Kind));
        TBitmap Back;
        ASSERT_TRUE(LoadImageFile(D / C.Name, Back, C.Kind));
        ASSERT_EQ(Back.Width(), 4);
        ASSERT_EQ(Back.Height(), 3);
        ASSERT_EQ(Back.PixelFormat(), pf32bit);
        // 16 bytes are the whole row, four pixels of four bytes, so the fourth byte must come back
        // too.
        for (int Y = 0; Y < 3; ++Y)
            EXPECT_EQ(Bytes(Back.ScanLine(Y), Back.ScanLine(Y) + 16),
                      Bytes(Src.ScanLine(Y), Src.ScanLine(Y) + 16));
    }
    // TGA by extension is run-length coded, bottom row first, left to right.
    Bytes Tga = FileBytes(D / "a.tga");
    ASSERT_GE(Tga.size(), 18u);
    // By the TGA layout, byte 2 is the image type (10 is run-length true colour), byte 16 is the
    // depth, and byte 17 of 0 means bottom row first, left to right.
    EXPECT_EQ(Tga[2], 10);
    EXPECT_EQ(Tga[16], 32);
    EXPECT_EQ(Tga[17], 0);
}

TEST(ImageLoad, UnknownKindDoesNothing) {
    TTempDir D;
    TBitmap Bmp = Sample();
    // Kinds past the enum are refused before any file is made, as the entry count of 0 shows.
    EXPECT_FALSE(SaveImageFile(D / "a.png", Bmp, 4));
    EXPECT_FALSE(SaveImageFile(D / "a.png", Bmp, 255));
    EXPECT_EQ(Entries(D), 0u);
    ASSERT_TRUE(SaveImageFile(D / "a.png", Bmp, IMAGE_PNG));
    // Even a readable PNG gives false under an unknown kind.
    EXPECT_FALSE(LoadImageFile(D / "a.png", Bmp, 4));
}

TEST(ImageLoad, FailedExportsLeaveNoFile) {
    TTempDir D;
    // A 16-bit picture cannot be written as TGA; the export fails and an existing file keeps its
    // bytes.
    TBitmap Bmp16(3, 3, pf16bit);
    EXPECT_FALSE(SaveImageFile(D / "a.tga", Bmp16, IMAGE_BY_EXTENSION));
    EXPECT_FALSE(fs::exists(D / "a.tga"));
    WriteBytes(D / "old.tga", {'o', 'l', 'd'});
    EXPECT_FALSE(SaveImageFile(D / "old.tga", Bmp16, IMAGE_TGA));
    EXPECT_EQ(FileBytes(D / "old.tga"), (Bytes{'o', 'l', 'd'}));
    // A missing directory gives false for BMP and TGA, but the PNG writer raises.
    EXPECT_FALSE(SaveImageFile(D / "none/a.bmp", Sample(), IMAGE_BMP));
    EXPECT_FALSE(SaveImageFile(D / "none/a.tga", Sample(), IMAGE_TGA));
    EXPECT_THROW(SaveImageFile(D / "none/a.png", Sample(), IMAGE_PNG), EStreamError);
    EXPECT_EQ(Entries(D), 1u);
}

TEST(ImageLoad, UnreadableFilesGiveFalse) {
    TTempDir D;
    // Forty bytes of 'x' are valid in no format, under each of the three extensions.
    WriteBytes(D / "junk.bmp", Bytes(40, 'x'));
    fs::copy_file(D / "junk.bmp", D / "junk.tga");
    fs::copy_file(D / "junk.bmp", D / "junk.png");
    TBitmap Bmp;
    EXPECT_FALSE(LoadImageFile(D / "junk.bmp", Bmp, IMAGE_BY_EXTENSION));
    EXPECT_FALSE(LoadImageFile(D / "junk.tga", Bmp, IMAGE_BY_EXTENSION));
    EXPECT_FALSE(LoadImageFile(D / "junk.png", Bmp, IMAGE_BY_EXTENSION));
    EXPECT_FALSE(LoadImageFile(D / "missing.bmp", Bmp, IMAGE_BMP));
    EXPECT_FALSE(LoadImageFile(D / "missing.tga", Bmp, IMAGE_TGA));
    EXPECT_THROW(LoadImageFile(D / "missing.png", Bmp, IMAGE_PNG), EFOpenError);
}
