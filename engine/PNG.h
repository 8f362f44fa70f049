#pragma once
// PNG files read into and written from a TBitmap through TPngImage; the alpha channel
// travels in the fourth byte of 32-bit pixels.
#include "Bitmap.h"
#include "Streams.h"

#include <string>

// Decodes a PNG into Bitmap. A palette picture becomes 8 bits with its palette, grey and
// RGB pictures 24 bits; a picture with alpha (grey or RGB with alpha, or a palette with
// transparency values) becomes 32 bits with the alpha in every fourth byte. False when the
// PNG cannot be decoded; Bitmap is then left as it was. A file that cannot be opened raises
// EFOpenError.
bool LoadPNGFile(const std::string& FileName, TBitmap& Bitmap);
// As LoadPNGFile, from the rest of Stream.
bool LoadPNGFromStream(TStream& Stream, TBitmap& Bitmap);

// Encodes Bitmap as an RGB PNG at zlib level Level (0..9); a 32-bit bitmap gives an RGBA
// PNG whose alpha is each pixel's fourth byte, unless all of them are 0: a picture without
// alpha, written as an opaque RGB PNG (PictureAlpha.h). The file is written crash-safe: on False
// (an encoding or write error) no file is left behind and an existing file keeps its content. A
// file that cannot be created raises EFOpenError or EStreamError.
bool SavePNGFile(const std::string& FileName, const TBitmap& Bitmap, int Level);
// As SavePNGFile, to Stream; False on an encoding or write error.
bool SavePNGToStream(TStream& Stream, const TBitmap& Bitmap, int Level);
