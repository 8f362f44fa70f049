/*
 * Turns picture files into archive pictures and archive pictures back into picture-file bytes.
 * LoadArchivePicture picks a loader by file kind, turns any failure into the policy's answer for
 * that kind, runs the caller's Prepare on a picture read from its file, then applies the size and
 * depth rules in a fixed order: shrink to 1x1, archive depth, default palette, 5-6-5, and finally
 * drop an alpha plane that no longer matches. EncodePictureFile goes the other way, choosing by
 * whether the graphic is a TPngImage or a TDIB and by the requested kind. PngToBitmap serves its
 * BMP and TGA branches.
 */
#include "PictureFiles.h"

#include "Bitmap.h"
#include "DepthConversion.h"
#include "ImageLoad.h"
#include "PNG.h"
#include "PngImage.h"
#include "Streams.h"
#include "TGA.h"

#include <cstring>
#include <stdexcept>

namespace {

// A 24- or 32-bit picture with its pure white pixels (the transparent colour) set to 0.
std::unique_ptr<TDIB> WhiteToZero(const TBitmap& Bitmap) {
    // White pixels are skipped rather than written, so they keep the bytes the new TDIB starts
    // with. Only the non-white pixels are copied.
    auto Out = std::make_unique<TDIB>(Bitmap.Width(), Bitmap.Height(), Bitmap.BitCount());
    // Bpp is 3 or 4 because LoadTga only calls this for 24- or 32-bit pictures. Only the first
    // three bytes are tested, so a 32-bit pixel FF FF FF 80 counts as white whatever its fourth
    // byte.
    const size_t Bpp = size_t(Bitmap.BitCount() / 8);
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* In = Bitmap.ScanLine(y);
        uint8_t* Row = Out->ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x) {
            const uint8_t* P = In + size_t(x) * Bpp;
            if (P[0] == 0xFF && P[1] == 0xFF && P[2] == 0xFF) continue;
            std::memcpy(Row + size_t(x) * Bpp, P, Bpp);
        }
    }
    return Out;
}

// Each loader fills Out and returns true, or returns false (or raises) when the file cannot
// be read.
bool LoadTga(const std::string& FileName, const TPictureLoadPolicy& Policy, TArchivePicture& Out) {
    TBitmap Bitmap;
    // A false return here reaches LoadArchivePicture, which applies the policy's BadTga.
    if (!LoadImageFile(FileName, Bitmap, IMAGE_TGA)) return false;
    // Without the white rule the TGA is taken at whatever depth it was read.
    if (!Policy.TgaWhiteIsTransparent) {
        Out.Picture = std::make_unique<TDIB>(Bitmap.DIB());
        return true;
    }
    // Only under the white rule does a TGA that is not 24 or 32 bits count as unreadable.
    if (Bitmap.BitCount() != 24 && Bitmap.BitCount() != 32) return false;
    Out.Picture = WhiteToZero(Bitmap);
    return true;
}

bool LoadPng(const std::string& FileName, const TPictureLoadPolicy& Policy, TArchivePicture& Out) {
    TPngImage Png;
    // A PNG that cannot be read raises here. LoadArchivePicture's catch then rethrows for Raise,
    // or applies the policy otherwise.
    Png.LoadFromFile(FileName);
    TBitmap Bitmap;
    Bitmap.Assign(Png);
    // An 8-bit picture is drawn onto the default palette before its transparent pixels
    // become index 0 (black there).
    Out.Picture = std::make_unique<TDIB>(Bitmap.BitCount() == 8 ? ToDefaultPalette(Bitmap.DIB())
                                                                : Bitmap.DIB());
    // A PNG without alpha leaves Out.Alpha empty.
    if (!Png.HasAlpha()) return true;
    TDIB& Pic = *Out.Picture;
    const int W = Pic.Width(), H = Pic.Height();
    const size_t Bpp = size_t(Pic.BitCount() / 8);
    // The alpha plane is 8 bits and the picture's size, with one byte per pixel copied from the
    // PNG's alpha scanline.
    Out.Alpha = NewArchiveDIB(W, H, 8);
    for (int y = 0; y < H; ++y) {
        const uint8_t* A = Png.AlphaScanline(y);
        uint8_t* Row = Out.Alpha->ScanLine(y);
        uint8_t* Pixels = Pic.ScanLine(y);
        for (int x = 0; x < W; ++x) {
            Row[x] = A[x];
            // Clearing zeroes all Bpp bytes of the pixel, which is index 0 for an 8-bit picture.
            // The alpha byte is copied either way.
            if (A[x] == 0 && Policy.ClearTransparentPixels)
                std::memset(Pixels + size_t(x) * Bpp, 0, Bpp);
        }
    }
    return true;
}

// This is the loader for every kind that is neither TGA nor PNG. It never returns false, so a bad
// file only shows as an exception from LoadFromFile.
bool LoadBmp(const std::string& FileName, TArchivePicture& Out) {
    auto D = std::make_unique<TDIB>();
    D->LoadFromFile(FileName);
    Out.Picture = std::move(D);
    return true;
}

} // namespace

const TPictureLoadPolicy SingleImportPolicy{
    .MissingGivesPlaceholder = false,
    .BadBmp = TPictureLoadPolicy::Refuse,
    .BadPng = TPictureLoadPolicy::Raise,
    .BadTga = TPictureLoadPolicy::Refuse,
    .TgaWhiteIsTransparent = false,
    .ClearTransparentPixels = true,
};

// A null archive, or a FillDIB that gives nothing, yields a new 1x1 8-bit picture.
std::unique_ptr<TDIB> ArchivePlaceholder(TGameImages* Archive) {
    std::unique_ptr<TDIB> P = Archive ? Archive->FillDIB() : nullptr;
    return P ? std::move(P) : NewArchiveDIB(1, 1, 8);
}

bool LoadArchivePicture(const std::string& FileName, TGameImages* Archive,
                        const TPictureLoadPolicy& Policy, TArchivePicture& Out) {
    return LoadArchivePicture(FileName, Archive, Policy, Out, nullptr);
}

bool LoadArchivePicture(const std::string& FileName, TGameImages* Archive,
                        const TPictureLoadPolicy& Policy, TArchivePicture& Out,
                        const std::function<void(TArchivePicture&)>& Prepare) {
    // Out is cleared first so nothing from an earlier call survives into this result.
    Out = {};
    // This returns before the size and depth rules, so the placeholder is stored as it is. In the
    // tests an empty name with Raise still gives 1x1 on an 8-bit WIL.
    if (Policy.MissingGivesPlaceholder && (FileName.empty() || !FileExists(FileName))) {
        Out.Picture = ArchivePlaceholder(Archive);
        return true;
    }
    // The kind chooses both the loader and the failure policy. Anything that is not TGA or PNG is
    // treated as BMP.
    const uint8_t Kind = GetImageFileType(FileName);
    const TPictureLoadPolicy::TOnFailure OnFailure = Kind == IMAGE_TGA   ? Policy.BadTga
                                                     : Kind == IMAGE_PNG ? Policy.BadPng
                                                                         : Policy.BadBmp;
    bool Loaded = false;
    try {
        switch (Kind) {
        case IMAGE_TGA:
            Loaded = LoadTga(FileName, Policy, Out);
            break;
        case IMAGE_PNG:
            Loaded = LoadPng(FileName, Policy, Out);
            break;
        default:
            Loaded = LoadBmp(FileName, Out);
            break;
        }
    } catch (...) {
        // Raise rethrows the loader's own exception. Every other policy swallows it and continues
        // as a failed load.
        if (OnFailure == TPictureLoadPolicy::Raise) throw;
        Loaded = false;
    }
    // A loader that returns true but leaves no picture is treated as a failure too.
    const bool FromFile = Loaded && Out.Picture;
    if (!FromFile) {
        Out = {};
        switch (OnFailure) {
        case TPictureLoadPolicy::Refuse:
            return false;
        case TPictureLoadPolicy::Raise:
            // Raise also arrives here when a loader returned false without throwing, for example a
            // 16-bit TGA under the white rule.
            throw EStreamError(MakeErrorInfo(TErrorKind::PictureUnreadable,
                                             "\"" + FileName + "\" cannot be read as a picture",
                                             FileName));
        // Placeholder returns before the rules, while AsPlaceholder breaks and goes through them.
        // On an 8-bit WIL the tests get 1x1 from Placeholder and 4x1 from AsPlaceholder.
        case TPictureLoadPolicy::Placeholder:
            Out.Picture = ArchivePlaceholder(Archive);
            return true;
        case TPictureLoadPolicy::AsPlaceholder:
            Out.Picture = ArchivePlaceholder(Archive);
            break;
        }
    }

    // Prepare runs only for a picture read from its file. A placeholder never reaches it.
    if (FromFile && Prepare) {
        Prepare(Out);
        if (!Out.Picture) throw std::logic_error("a picture's preparation left no picture");
    }
    TDIB& Pic = *Out.Picture;
    // The product is taken in 64 bits so it cannot overflow. A 2x2 picture (4 pixels) becomes 1x1,
    // while 5x1 is kept.
    if (int64_t(Pic.Width()) * Pic.Height() <= 4) {
        Pic.SetSize(1, 1, Pic.BitCount());
        // A 1x1 picture is stored empty; an alpha plane would no longer match it.
        Out.Alpha.reset();
    }
    // The archive's depth is applied before the palette step, so an 8-bit archive's result is then
    // brought onto the default palette.
    if (Archive && Archive->StoresAtArchiveDepth())
        ConvertDIBBitCount(Pic, uint8_t(Archive->BitCount()));
    // What is stored in 8 bits is read with the default palette, and 1- and 4-bit pictures
    // cannot be stored at all: both are brought onto the default palette first.
    if (Pic.BitCount() < 8 || (Pic.BitCount() == 8 && !UsedColorsAreDefault(Pic)))
        Pic = ToDefaultPalette(Pic);
    // 16-bit pictures are stored 5-6-5.
    if (Pic.BitCount() == 16 && !Pic.Is565()) ConvertDIBBitCount(Pic, 16);
    // Widened to a multiple of 4 for an 8-bit archive, the picture no longer matches its alpha
    // plane (which such an archive does not keep).
    if (Out.Alpha && (Out.Alpha->Width() != Pic.Width() || Out.Alpha->Height() != Pic.Height()))
        Out.Alpha.reset();
    return true;
}

TBitmap PngToBitmap(const TPngImage& Png) {
    TBitmap B;
    B.Assign(Png);
    // A PNG without alpha is returned as Assign made it, with no depth change.
    if (Png.HasAlpha()) {
        B.SetPixelFormat(pf32bit);
        for (int y = 0; y < Png.Height(); ++y) {
            const uint8_t* A = Png.AlphaScanline(y);
            uint8_t* Row = B.ScanLine(y);
            for (int x = 0; x < Png.Width(); ++x)
                Row[4 * x + 3] = A[x];
        }
    }
    return B;
}

const char* PictureFileExtension(uint8_t Format) {
    switch (Format) {
    case IMAGE_PNG:
        return ".PNG";
    case IMAGE_TGA:
        return ".TGA";
    default:
        return ".BMP";
    }
}

bool EncodePictureFile(const TGraphic& Picture, uint8_t Format, const TPictureWritePolicy& Policy,
                       std::vector<uint8_t>& Bytes, std::string& Ext, bool& SavedItself) {
    // The outputs are reset before any check so that a false return leaves Bytes empty and
    // SavedItself false. Ext is set only once the picture is of a known form.
    Bytes.clear();
    SavedItself = false;
    const auto* Png = dynamic_cast<const TPngImage*>(&Picture);
    const auto* Dib = dynamic_cast<const TDIB*>(&Picture);
    if (!Png && !Dib) return false;
    // A PNG picture falls back to PNG and a DIB to BMP. The tests reach this with
    // IMAGE_BY_EXTENSION.
    if (Format != IMAGE_PNG && Format != IMAGE_BMP && Format != IMAGE_TGA)
        Format = Png ? IMAGE_PNG : IMAGE_BMP;
    Ext = PictureFileExtension(Format);
    switch (Format) {
    case IMAGE_PNG: {
        if (Png) {
            Bytes = Png->SaveToMemory();
        } else if (Policy.DibPngAsRgb) {
            TPngImage Rgb;
            Rgb.AssignDIB(*Dib);
            // Both the RGB path and the bitmap writer's path write at compression level 9.
            Rgb.CompressionLevel = 9;
            Bytes = Rgb.SaveToMemory();
        } else {
            TBitmap B;
            B.Assign(*Dib);
            TMemoryStream Encoded;
            if (!SavePNGToStream(Encoded, B, 9)) return false;
            Bytes = std::move(Encoded.Data());
        }
        break;
    }
    case IMAGE_BMP:
        if (Png) {
            // PngToBitmap gives 32 bits with the alpha in the fourth bytes when the PNG has alpha.
            Bytes = PngToBitmap(*Png).DIB().SaveToMemory();
        } else {
            Bytes = Dib->SaveToMemory();
            // Only this path, where the DIB saves itself, sets SavedItself.
            SavedItself = true;
        }
        break;
    // After the fallback above, only IMAGE_TGA reaches this branch.
    default: {
        TBitmap B;
        if (Png)
            B = PngToBitmap(*Png);
        else
            B.Assign(*Dib);
        // The TGA writer takes 24 and 32 bits only.
        if (B.BitCount() != 24 && B.BitCount() != 32) B.SetPixelFormat(pf24bit);
        TMemoryStream Encoded;
        // A PNG picture's alpha is real even where it is 0 everywhere; a DIB's fourth bytes
        // are alpha only when some are not 0.
        if (!SaveTGAToStream(Encoded, B, TGA_RLE,
                             Png ? TFourthBytes::Alpha : TFourthBytes::AlphaUnlessAllZero))
            return false;
        Bytes = std::move(Encoded.Data());
        break;
    }
    }
    // An encoder that produced no bytes makes the call fail.
    return !Bytes.empty();
}
