#pragma once
// Loading and saving a picture file by a kind code or by the file's extension: the entry
// points through which the editor imports and exports single pictures.
#include "Bitmap.h"

#include <cstdint>
#include <string>

// Picture kind codes of the editor.
enum : uint8_t {
    IMAGE_PNG = 0,
    IMAGE_BMP = 1,
    IMAGE_TGA = 2,
    IMAGE_BY_EXTENSION = 3, // the kind GetImageFileType gives for the file name
};

// IMAGE_TGA for ".tga", IMAGE_PNG for ".png" (ASCII case ignored), IMAGE_BMP for any other
// extension or none.
uint8_t GetImageFileType(const std::string& FileName);

// Loads the file into Bitmap by Kind. False when it cannot be loaded or for an unknown kind;
// Bitmap may then be changed (set to 32 bits) and is not to be used. A PNG file that cannot
// be opened raises EFOpenError.
bool LoadImageFile(const std::string& FileName, TBitmap& Bitmap, uint8_t Kind);
// Writes Bitmap by Kind: PNG at compression level 9, BMP at its own depth, TGA with
// run-length packets, bottom row first. Every file is written crash-safe: on False nothing
// is left behind. False for an unknown kind. A PNG file that cannot be created raises.
bool SaveImageFile(const std::string& FileName, const TBitmap& Bitmap, uint8_t Kind);
