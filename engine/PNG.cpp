#include "PNG.h"

#include "PictureAlpha.h"
#include "PngImage.h"
#include "SafeSave.h"

#include <algorithm>
#include <vector>

namespace {
// Fills the fourth byte of every pixel of a 32-bit Bitmap from the PNG's alpha.
void CopyAlpha(const TPngImage& Png, TBitmap& Bitmap) {
    const int W = Bitmap.Width();
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        uint8_t* Row = Bitmap.ScanLine(Y);
        if (const uint8_t* Alpha = Png.AlphaScanline(Y)) {
            for (int X = 0; X < W; ++X)
                Row[4 * X + 3] = Alpha[X];
        } else {
            for (int X = 0; X < W; ++X)
                Row[4 * X + 3] = Png.PixelAlpha(X, Y);
        }
    }
}
} // namespace

bool LoadPNGFromStream(TStream& Stream, TBitmap& Bitmap) {
    TPngImage Png;
    try {
        const std::vector<uint8_t> Data = ReadRest(Stream);
        Png.LoadFromMemory(Data.data(), Data.size());
    } catch (const EPngError&) {
        return false;
    } catch (const EStreamError&) {
        return false;
    }
    TBitmap New;
    try {
        New.Assign(Png);
        // A palette with transparency values carries alpha as well: without the fourth byte
        // its transparent pixels would show their palette colour.
        if (Png.HasAlpha() || (Png.ColorType() == COLOR_PALETTE && !Png.Transparency().empty())) {
            New.SetPixelFormat(pf32bit);
            CopyAlpha(Png, New);
        }
    } catch (const EDIBError&) {
        // The picture at the bitmap's depth takes more than a picture may (or than memory
        // holds): it cannot be loaded.
        return false;
    }
    Bitmap = std::move(New);
    return true;
}

bool LoadPNGFile(const std::string& FileName, TBitmap& Bitmap) {
    TFileStream F(FileName, TFileMode::OpenRead);
    return LoadPNGFromStream(F, Bitmap);
}

bool SavePNGToStream(TStream& Stream, const TBitmap& Bitmap, int Level) {
    // A PNG has at least one pixel a side.
    if (Bitmap.Width() < 1 || Bitmap.Height() < 1) return false;
    try {
        TPngImage Png;
        Png.AssignDIB(Bitmap.DIB());
        // A 32-bit picture whose fourth bytes are all 0 has no alpha: an RGB PNG.
        if (WritesAlpha(Bitmap, TFourthBytes::AlphaUnlessAllZero)) {
            Png.CreateAlpha();
            for (int Y = 0; Y < Bitmap.Height(); ++Y) {
                const uint8_t* Row = Bitmap.ScanLine(Y);
                uint8_t* Alpha = Png.AlphaScanline(Y);
                for (int X = 0; X < Bitmap.Width(); ++X)
                    Alpha[X] = Row[4 * X + 3];
            }
        }
        Png.CompressionLevel = std::clamp(Level, 0, 9);
        const std::vector<uint8_t> Data = Png.SaveToMemory();
        Stream.Write(Data.data(), Data.size());
        return true;
    } catch (const EPngError&) {
        return false;
    } catch (const EStreamError&) {
        return false;
    }
}

bool SavePNGFile(const std::string& FileName, const TBitmap& Bitmap, int Level) {
    // Creating the file raises to the caller; encoding and writing errors give False.
    TSafeFile File(FileName);
    if (!SavePNGToStream(File.Stream(), Bitmap, Level)) return false;
    try {
        File.Commit();
    } catch (const EStreamError&) {
        return false;
    }
    return true;
}
