/*
 * Picks an image format from the file's extension or a given kind, then loads or saves a TBitmap
 * with the matching reader or writer, reporting failure as false.
 */
#include "ImageLoad.h"

#include "FileFind.h"
#include "PNG.h"
#include "TGA.h"

#include <exception>

// The extension is compared case-blind for ASCII; any other extension, or none, is treated as BMP.
uint8_t GetImageFileType(const std::string& FileName) {
    const std::string Ext = ExtractFileExt(FileName);
    if (SameTextAscii(Ext, ".tga")) return IMAGE_TGA;
    if (SameTextAscii(Ext, ".png")) return IMAGE_PNG;
    return IMAGE_BMP;
}

bool LoadImageFile(const std::string& FileName, TBitmap& Bitmap, uint8_t Kind) {
    if (Kind == IMAGE_BY_EXTENSION) Kind = GetImageFileType(FileName);
    switch (Kind) {
    case IMAGE_PNG:
        // The PNG and TGA readers load into a bitmap already set to 32 bits.
        Bitmap.SetPixelFormat(pf32bit);
        return LoadPNGFile(FileName, Bitmap);
    case IMAGE_BMP:
        // BMP failures arrive as exceptions and become false, matching the other branches.
        try {
            Bitmap.LoadFromFile(FileName);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    case IMAGE_TGA:
        Bitmap.SetPixelFormat(pf32bit);
        return LoadTGAFile(FileName, Bitmap);
    default:
        return false;
    }
}

bool SaveImageFile(const std::string& FileName, const TBitmap& Bitmap, uint8_t Kind) {
    if (Kind == IMAGE_BY_EXTENSION) Kind = GetImageFileType(FileName);
    switch (Kind) {
    case IMAGE_PNG:
        // PNG is written with 9 passed as its last argument, and TGA with TGA_RLE.
        return SavePNGFile(FileName, Bitmap, 9);
    case IMAGE_BMP:
        try {
            Bitmap.SaveToFile(FileName);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    case IMAGE_TGA:
        return SaveTGAFile(FileName, Bitmap, TGA_RLE);
    default:
        return false;
    }
}
