// The one routine from picture file to archive picture: what each failure policy gives, the
// policy switches, the archive's depth and the 1x1 rule.
#include "PictureFiles.h"

#include "Bitmap.h"
#include "ImageLoad.h"
#include "PictureAlphaTestSupport.h"
#include "PngImage.h"
#include "Streams.h"
#include "TGA.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// An archive of a kind and depth that stores nothing.
class TArchive : public TGameImages {
public:
    // The protected depth is set directly, so each case can pick any kind and depth without a file
    // behind the archive.
    TArchive(TImageType Kind, int Bits) : TGameImages("archive", Kind) { FBitCount = Bits; }
};

using P = TPictureLoadPolicy;

// 24 bits, 6 x 3: white in column 0, a colour elsewhere.
TBitmap WhiteAndColour() {
    TDIB D(6, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t* Px = D.ScanLine(y) + 3 * x;
            // The bytes are stored blue, green, red, so the coloured pixels read back through
            // PixelRGB as 0x102030.
            Px[0] = x == 0 ? 0xFF : 0x30;
            Px[1] = x == 0 ? 0xFF : 0x20;
            Px[2] = x == 0 ? 0xFF : 0x10;
        }
    TBitmap B;
    B.Assign(D);
    return B;
}

} // namespace

// Checks each failure policy on unreadable and missing files against an 8-bit WIL, by the size of
// the picture it gives or by refusal or an exception.
TEST(PictureFiles, EachFailurePolicyGivesWhatItSays) {
    TTempDir D;
    for (const char* Name : {"bad.bmp", "bad.png", "bad.tga"})
        std::ofstream(D / Name) << "not a picture";
    TArchive Wil8(t_Wil, 8);
    struct Case {
        const char* File;
        P::TOnFailure OnFailure;
        bool Missing;       // MissingGivesPlaceholder
        const char* Result; // "refused", "raised", or the size of the picture
    } Cases[] = {
        {"bad.bmp", P::Refuse, false, "refused"},
        {"bad.png", P::Refuse, false, "refused"},
        {"bad.tga", P::Refuse, false, "refused"},
        {"bad.bmp", P::Raise, false, "raised"},
        {"bad.png", P::Raise, false, "raised"},
        {"bad.tga", P::Raise, false, "raised"},
        // The placeholder as it is (1x1), or converted as a picture (8-bit WIL: width 4).
        {"bad.png", P::Placeholder, false, "1x1"},
        {"bad.bmp", P::AsPlaceholder, false, "4x1"},
        {"gone.png", P::Refuse, false, "refused"},
        {"gone.png", P::Refuse, true, "1x1"},
        {"", P::Raise, true, "1x1"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.File) + " " + std::to_string(C.OnFailure));
        P Policy;
        Policy.MissingGivesPlaceholder = C.Missing;
        // All three kinds get the same policy, so only the case decides the outcome.
        Policy.BadBmp = Policy.BadPng = Policy.BadTga = C.OnFailure;
        TArchivePicture Out;
        std::string Result;
        try {
            // An empty File is passed as an empty name rather than a path into the folder.
            Result = LoadArchivePicture(*C.File ? D / C.File : "", &Wil8, Policy, Out)
                         ? std::to_string(Out.Picture->Width()) + "x" +
                               std::to_string(Out.Picture->Height())
                         : "refused";
        } catch (const std::exception&) {
            Result = "raised";
        }
        EXPECT_EQ(Result, C.Result);
        if (Result == "refused") {
            // A refusal must leave Out empty.
            EXPECT_FALSE(Out.Picture);
        }
    }
}

// Runs each switch off and on, for a TGA with a white column 0 and for a grey PNG whose columns 0
// to 2 have alpha 0 and whose columns 3 to 5 have alpha 200.
TEST(PictureFiles, TgaWhiteAndTransparentPngPixelsFollowThePolicy) {
    TTempDir D;
    ASSERT_TRUE(SaveImageFile(D / "a.tga", WhiteAndColour(), IMAGE_TGA));
    TPngImage Png(COLOR_RGBALPHA, 6, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t* Px = Png.Scanline(y) + 3 * x;
            Px[0] = Px[1] = Px[2] = 0x40;
            Png.AlphaScanline(y)[x] = x < 3 ? 0 : 200;
        }
    Png.SaveToFile(D / "a.png");
    TArchive Wzl(t_Wzl, 8);
    for (bool On : {false, true}) {
        SCOPED_TRACE(On);
        P Policy;
        Policy.TgaWhiteIsTransparent = On;
        Policy.ClearTransparentPixels = On;
        TArchivePicture Out;
        ASSERT_TRUE(LoadArchivePicture(D / "a.tga", &Wzl, Policy, Out));
        // Pixel (0,1) is in the white column. The 8-bit WZL keeps 24 bits, so the colour can be
        // read back exactly.
        EXPECT_EQ(Out.Picture->PixelRGB(0, 1), On ? 0u : 0xFFFFFFu);
        EXPECT_EQ(Out.Picture->PixelRGB(3, 1), 0x102030u);
        // A TGA never gives an alpha plane.
        EXPECT_FALSE(Out.Alpha);

        ASSERT_TRUE(LoadArchivePicture(D / "a.png", &Wzl, Policy, Out));
        ASSERT_TRUE(Out.Alpha);
        // Pixel 1 has alpha 0 and is cleared only when the switch is on. Pixel 4 has alpha 200 and
        // is never cleared. The plane keeps the 0 either way.
        EXPECT_EQ(Out.Picture->PixelRGB(1, 1), On ? 0u : 0x404040u);
        EXPECT_EQ(Out.Picture->PixelRGB(4, 1), 0x404040u);
        EXPECT_EQ(Out.Alpha->ScanLine(1)[1], 0);
        EXPECT_EQ(Out.Alpha->ScanLine(1)[4], 200);
    }
}

// Loads the same files into archives of several kinds and depths and checks size, depth, palette
// and 5-6-5 layout.
TEST(PictureFiles, TheArchiveDecidesTheDepth) {
    TTempDir D;
    WhiteAndColour().SaveToFile(D / "a.bmp");
    // 2x2 is 4 pixels, so the 1x1 rule applies.
    TDIB Tiny(2, 2, 24);
    Tiny.SaveToFile(D / "tiny.bmp");
    TDIB Low(6, 3, 4);
    // The quad's bytes run blue, green, red, so entry 1 is pure red. The byte 0x11 gives the first
    // two pixels index 1.
    Low.ColorTable()[1] = TRGBQuad{0, 0, 0xFF, 0};
    Low.SetColorCount(16);
    Low.ScanLine(0)[0] = 0x11;
    Low.SaveToFile(D / "low.bmp");
    struct Case {
        TImageType Kind;
        int Bits;
        const char* File;
        int W, H, Result;
    } Cases[] = {
        {t_Wil, 8, "a.bmp", 8, 3, 8},     {t_Wil, 16, "a.bmp", 6, 3, 16},
        {t_Wis, 32, "a.bmp", 6, 3, 32},   {t_Wzl, 8, "a.bmp", 6, 3, 24},
        {t_Wzl, 8, "tiny.bmp", 1, 1, 24}, {t_Wzl, 8, "low.bmp", 6, 3, 8},
    };
    // The 8-bit WIL widens 6 to 8, and the 16-bit WIL gives 5-6-5. The WZL keeps 24 bits, but the
    // 4-bit picture still becomes 8 bits.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.File);
        TArchive A(C.Kind, C.Bits);
        TArchivePicture Out;
        ASSERT_TRUE(LoadArchivePicture(D / C.File, &A, P{}, Out));
        EXPECT_EQ(Out.Picture->Width(), C.W);
        EXPECT_EQ(Out.Picture->Height(), C.H);
        EXPECT_EQ(Out.Picture->BitCount(), C.Result);
        if (C.Result == 8) {
            EXPECT_EQ(Out.Picture->ColorTable(), g_DefaultPalette);
        }
        if (C.Result == 16) {
            EXPECT_TRUE(Out.Picture->Is565());
        }
    }
    // The 4-bit picture's red pixels take the default palette's red.
    TArchive Wzl(t_Wzl, 8);
    TArchivePicture Out;
    ASSERT_TRUE(LoadArchivePicture(D / "low.bmp", &Wzl, P{}, Out));
    // The red index of the 4-bit picture maps to the default palette's pure red.
    EXPECT_EQ(Out.Picture->PixelRGB(0, 0), 0xFF0000u);
}

TEST(PictureFiles, ArchivePicturesEncodeByKindAndPolicy) {
    TDIB D24 = WhiteAndColour().DIB();
    // Every fourth byte is nonzero (b*11+y for b = 3, 7, …), so the bitmap writer treats them as
    // alpha.
    TDIB D32(6, 3, 32);
    for (int y = 0; y < 3; ++y)
        for (int b = 0; b < 24; ++b)
            D32.ScanLine(y)[b] = uint8_t(b * 11 + y);
    TPngImage Png(COLOR_RGBALPHA, 6, 3);
    std::vector<uint8_t> Bytes, Other;
    std::string Ext;
    bool Itself = false;
    struct Case {
        const TGraphic* Picture;
        uint8_t Format;
        const char* Ext;
        bool Itself;
    } Cases[] = {
        {&D24, IMAGE_PNG, ".PNG", false}, {&D24, IMAGE_BMP, ".BMP", true},
        {&D24, IMAGE_TGA, ".TGA", false}, {&D24, IMAGE_BY_EXTENSION, ".BMP", true},
        {&Png, IMAGE_PNG, ".PNG", false}, {&Png, IMAGE_BMP, ".BMP", false},
        {&Png, IMAGE_TGA, ".TGA", false}, {&Png, IMAGE_BY_EXTENSION, ".PNG", false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Ext) + " " + std::to_string(C.Format));
        // IMAGE_BY_EXTENSION falls back to PNG for the PNG picture and BMP for the DIB.
        ASSERT_TRUE(EncodePictureFile(*C.Picture, C.Format, {}, Bytes, Ext, Itself));
        EXPECT_EQ(Ext, C.Ext);
        EXPECT_EQ(Itself, C.Itself);
        EXPECT_FALSE(Bytes.empty());
    }
    // The PNG of a picture without alpha: an RGB PNG of its colours, or the bitmap writer's.
    for (const TDIB* D : {&D24, &D32}) {
        ASSERT_TRUE(EncodePictureFile(*D, IMAGE_PNG, {.DibPngAsRgb = true}, Bytes, Ext, Itself));
        TPngImage Back;
        Back.LoadFromMemory(Bytes.data(), Bytes.size());
        // The RGB path gives an RGB PNG even for the 32-bit DIB.
        EXPECT_EQ(Back.ColorType(), COLOR_RGB);
        EXPECT_EQ(Back.PixelRGB(1, 0), D->PixelRGB(1, 0));
        ASSERT_TRUE(EncodePictureFile(*D, IMAGE_PNG, {.DibPngAsRgb = false}, Other, Ext, Itself));
        // The two paths agree for the 24-bit picture. For D32 the bitmap writer keeps its fourth
        // bytes as alpha, so the bytes differ.
        EXPECT_EQ(Bytes == Other, D == &D24) << D->BitCount();
    }
}

TEST(PictureFiles, APreparationRunsOnFilePicturesBeforeTheSizeAndDepthRules) {
    TTempDir D;
    WhiteAndColour().SaveToFile(D / "a.bmp");
    std::ofstream(D / "bad.bmp") << "not a picture";
    struct TSize {
        int W, H;
    };
    int Runs = 0;
    TSize Cut{};
    P Policy;
    Policy.MissingGivesPlaceholder = true;
    Policy.BadBmp = P::AsPlaceholder;
    // Cut is captured by reference, so each case's value set before the call decides the crop.
    auto Prepare = [&](TArchivePicture& Pic) {
        ++Runs;
        // Keeps the top left Cut of the 24-bit picture as it was read.
        EXPECT_EQ(Pic.Picture->BitCount(), 24);
        TDIB Part(Cut.W, Cut.H, 24);
        for (int y = 0; y < Cut.H; ++y)
            std::memcpy(Part.ScanLine(y), Pic.Picture->ScanLine(y), size_t(3 * Cut.W));
        *Pic.Picture = Part;
    };
    const struct {
        TImageType Kind;
        int Bits;
        TSize Cut;
        int W, H, Result;
    } Cases[] = {
        // Cut to 2 x 2 the picture falls under the 1x1 rule; cut to 3 x 2 an 8-bit WIL widens
        // it to 4, a WZL keeps it.
        {t_Wzl, 8, {2, 2}, 1, 1, 24},
        {t_Wil, 8, {3, 2}, 4, 2, 8},
        {t_Wzl, 8, {3, 2}, 3, 2, 24},
    };
    for (const auto& C : Cases) {
        TArchive A(C.Kind, C.Bits);
        Cut = C.Cut;
        TArchivePicture Out;
        ASSERT_TRUE(LoadArchivePicture(D / "a.bmp", &A, Policy, Out, Prepare));
        EXPECT_EQ(Out.Picture->Width(), C.W);
        EXPECT_EQ(Out.Picture->Height(), C.H);
        EXPECT_EQ(Out.Picture->BitCount(), C.Result);
    }
    // One run per case, all on file pictures.
    EXPECT_EQ(Runs, 3);
    // Placeholders are not prepared.
    TArchive Wzl(t_Wzl, 8);
    TArchivePicture Out;
    // A missing file gives the placeholder under MissingGivesPlaceholder, and a bad BMP gives it
    // under AsPlaceholder. Neither calls Prepare.
    ASSERT_TRUE(LoadArchivePicture(D / "missing.bmp", &Wzl, Policy, Out, Prepare));
    ASSERT_TRUE(LoadArchivePicture(D / "bad.bmp", &Wzl, Policy, Out, Prepare));
    EXPECT_EQ(Runs, 3);
}

TEST(PictureFiles, A32BitDibIsWrittenOpaqueUnlessItsFourthBytesHoldAlpha) {
    TTempDir D;
    int n = 0;
    for (const alphatest::TAlpha A : {alphatest::TAlpha::AllZero, alphatest::TAlpha::Real})
        for (const uint8_t Format : {IMAGE_PNG, IMAGE_TGA}) {
            const TDIB Pic = alphatest::Picture(A);
            std::vector<uint8_t> Bytes;
            std::string Ext;
            bool Itself = true;
            ASSERT_TRUE(EncodePictureFile(Pic, Format, {.DibPngAsRgb = false}, Bytes, Ext, Itself));
            // The picture handed in is not changed.
            const TDIB Was = alphatest::Picture(A);
            EXPECT_EQ(std::vector<uint8_t>(Pic.PBits(), Pic.PBits() + Pic.Size()),
                      std::vector<uint8_t>(Was.PBits(), Was.PBits() + Was.Size()));
            const std::string File = D / (std::to_string(n++) + Ext);
            WriteBytes(File, Bytes);
            if (Format == IMAGE_PNG)
                alphatest::ExpectPng(File, A);
            else
                alphatest::ExpectTga(File, A);
        }
}

TEST(PictureFiles, APngPictureKeepsItsAlphaInATgaEvenWhenItIsAllZero) {
    TPngImage Png(COLOR_RGBALPHA, 2, 2);
    // Only one colour byte is set and no alpha is written. Every alpha stays 0, yet the TGA must
    // be 32 bits.
    Png.Scanline(1)[3] = 77;
    std::vector<uint8_t> Bytes;
    std::string Ext;
    bool Itself = false;
    ASSERT_TRUE(EncodePictureFile(Png, IMAGE_TGA, {}, Bytes, Ext, Itself));
    ASSERT_GE(Bytes.size(), 18u);
    EXPECT_EQ(Bytes[16], 32);
    TMemoryStream S(Bytes);
    TBitmap Back;
    ASSERT_TRUE(LoadTGAFromStream(S, Back));
    EXPECT_EQ(Back.PixelRGB(1, 1), 77u);
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 2; ++X)
            EXPECT_EQ(Back.ScanLine(Y)[4 * X + 3], 0);
}
