#pragma once
// Whether the fourth bytes of a 32-bit picture are its alpha. Many 32-bit pictures hold 0
// there: a picture made 32 bits from 24 or 16 (ConvertDIBBitCount, a TGA read bottom row
// first), a 32-bit BMP, a WZL entry read without its alpha plane. Taken as alpha that is a
// picture nobody can see, so the picture-file writers store such a picture opaque; a picture
// with any other value in its fourth bytes keeps them all as its alpha.
#include "Bitmap.h"

#include <cstdint>

// How a picture-file writer takes the fourth bytes of a 32-bit bitmap.
enum class TFourthBytes : uint8_t {
    // Alpha, unless every one of them is 0: the picture then has no alpha and is written
    // opaque.
    AlphaUnlessAllZero,
    // Alpha as they stand, even when all are 0: they come from a real alpha channel (a PNG
    // picture's).
    Alpha,
};

// True when Bitmap has 32 bits per pixel and its fourth bytes are to be written as alpha.
bool WritesAlpha(const TBitmap& Bitmap, TFourthBytes Use);
