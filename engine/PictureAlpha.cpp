/*
 * Decides whether a 32-bit bitmap's fourth bytes are written as alpha: always with
 * TFourthBytes::Alpha, otherwise only when at least one is nonzero.
 */
#include "PictureAlpha.h"

bool WritesAlpha(const TBitmap& Bitmap, TFourthBytes Use) {
    if (Bitmap.PixelFormat() != pf32bit) return false;
    if (Use == TFourthBytes::Alpha) return true;
    const int W = Bitmap.Width();
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        const uint8_t* Row = Bitmap.ScanLine(Y);
        for (int X = 0; X < W; ++X)
            if (Row[4 * X + 3] != 0) return true;
    }
    // Every fourth byte was 0, so the picture is written opaque.
    return false;
}
