/*
 * Turns archive pictures into Qt images and paints them. ScaleGraphic does the work: it works out
 * the source column of each target column once, then reads each row either from a DIB (through
 * DIBPixel, by bit depth) or from a PNG (through its RGB and alpha accessors). Any other graphic
 * gives a null image. GraphicToImage scales to the picture's own size. DrawGraphic scales, then
 * paints through DrawTransparentMasked with black keyed out. StretchBlt first fits the size with
 * StretchFit.
 */
#include "Drawing.h"

#include "PngImage.h"

#include <QPainter>

#include <bit>

namespace {

// Expands the channel that Mask selects in Pixel to 8 bits.
inline uint32_t Channel(uint32_t Pixel, uint32_t Mask) {
    // An empty mask contributes nothing to the channel.
    if (Mask == 0) return 0;
    const int Shift = std::countr_zero(Mask);
    const int Bits = std::popcount(Mask);
    uint32_t V = (Pixel & Mask) >> Shift;
    // Masks of 8 bits or more keep only their top 8 bits.
    if (Bits >= 8) return V >> (Bits - 8);
    // Repeat the top bits into the low ones so the full channel gives 255.
    uint32_t Out = V << (8 - Bits);
    // Example for a 5-bit mask 0xF800 at full value: V is 31, Out is 31 << 3 = 248, one pass ORs
    // in 248 >> 5 = 7, giving 255.
    for (int Filled = Bits; Filled < 8; Filled += Bits)
        Out |= Out >> Bits;
    return Out & 0xFF;
}

inline QRgb FromQuad(const TRGBQuad& Q) {
    return qRgb(Q.rgbRed, Q.rgbGreen, Q.rgbBlue);
}

// One DIB pixel at column X of a row's bytes, as an opaque colour.
inline QRgb DIBPixel(const TDIB& D, const uint8_t* Row, int X) {
    switch (D.BitCount()) {
    case 1:
        // The leftmost pixel is in the byte's top bit: X = 10 reads byte 1, bit 5.
        return FromQuad(D.ColorTable()[(Row[X >> 3] >> (7 - (X & 7))) & 1]);
    case 4:
        // An even X takes the high nibble, an odd X the low one.
        return FromQuad(D.ColorTable()[(X & 1) ? (Row[X >> 1] & 0x0F) : (Row[X >> 1] >> 4)]);
    case 8:
        // 8-bit pixels index the default palette, not the DIB's own colour table.
        return FromQuad(g_DefaultPalette[Row[X]]);
    case 16: {
        // The two bytes are read low byte first.
        const uint32_t P = uint32_t(Row[2 * X]) | uint32_t(Row[2 * X + 1]) << 8;
        return qRgb(int(Channel(P, D.RBitMask())), int(Channel(P, D.GBitMask())),
                    int(Channel(P, D.BBitMask())));
    }
    case 24:
        // Bytes are stored blue, green, red.
        return qRgb(Row[3 * X + 2], Row[3 * X + 1], Row[3 * X]);
    case 32:
        // The fourth byte is skipped and qRgb makes the pixel opaque.
        return qRgb(Row[4 * X + 2], Row[4 * X + 1], Row[4 * X]);
    default:
        // Other depths give opaque black, which DrawGraphic then leaves undrawn.
        return qRgb(0, 0, 0);
    }
}

// Source coordinate for target coordinate T of Target pixels over Source pixels (centre of
// the target pixel, rounded down).
inline int Nearest(int T, int Target, int Source) {
    // Widened to 64 bits so (2T+1) * Source cannot overflow; T < Target keeps the result below
    // Source. Example, 2 source pixels over 4 target ones: T = 0, 1, 2, 3 give 0, 0, 1, 1.
    return int((int64_t(2 * T + 1) * Source) / (int64_t(2) * Target));
}

} // namespace

QImage GraphicToImage(const TGraphic& Graphic) {
    return ScaleGraphic(Graphic, Graphic.Width(), Graphic.Height());
}

QImage ScaleGraphic(const TGraphic& Graphic, int W, int H) {
    const int PW = Graphic.Width(), PH = Graphic.Height();
    if (W < 1 || H < 1 || PW < 1 || PH < 1) return {};
    QImage Out(W, H, QImage::Format_ARGB32);
    // A failed allocation leaves Out null, which is passed on as the result.
    if (Out.isNull()) return {};
    // Computed once and shared by every row.
    std::vector<int> Cols(size_t(W), 0);
    for (int x = 0; x < W; ++x)
        Cols[size_t(x)] = Nearest(x, W, PW);
    if (auto* D = dynamic_cast<const TDIB*>(&Graphic)) {
        for (int y = 0; y < H; ++y) {
            // ScanLine counts from the top, so the picture comes out right side up.
            const uint8_t* Row = D->ScanLine(Nearest(y, H, PH));
            auto* Dest = reinterpret_cast<QRgb*>(Out.scanLine(y));
            for (int x = 0; x < W; ++x)
                Dest[x] = DIBPixel(*D, Row, Cols[size_t(x)]);
        }
    } else if (auto* P = dynamic_cast<const TPngImage*>(&Graphic)) {
        for (int y = 0; y < H; ++y) {
            const int SY = Nearest(y, H, PH);
            auto* Dest = reinterpret_cast<QRgb*>(Out.scanLine(y));
            for (int x = 0; x < W; ++x) {
                const uint32_t C = P->PixelRGB(Cols[size_t(x)], SY);
                // PixelRGB packs red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; alpha
                // comes separately.
                Dest[x] = qRgba(int((C >> 16) & 0xFF), int((C >> 8) & 0xFF), int(C & 0xFF),
                                P->PixelAlpha(Cols[size_t(x)], SY));
            }
        }
    } else {
        // A graphic that is neither a DIB nor a PNG gives a null image.
        return {};
    }
    return Out;
}

void DrawTransparentMasked(QPainter& Painter, int X, int Y, const QImage& Bitmap,
                           QRgb TransparentColor) {
    if (Bitmap.isNull()) return;
    // The conversion guarantees a 32-bit layout with an alpha channel, so each scan line can be
    // edited as QRgb values.
    QImage Masked = Bitmap.convertToFormat(QImage::Format_ARGB32);
    // Only the colour bits are compared, so the alpha of either side never matters.
    const QRgb Key = TransparentColor & 0x00FFFFFF;
    for (int y = 0; y < Masked.height(); ++y) {
        auto* Row = reinterpret_cast<QRgb*>(Masked.scanLine(y));
        // A match becomes 0, fully transparent, so the target keeps its pixel there.
        for (int x = 0; x < Masked.width(); ++x)
            if ((Row[x] & 0x00FFFFFF) == Key) Row[x] = 0;
    }
    Painter.drawImage(X, Y, Masked);
}

void DrawGraphic(const TGraphic& Graphic, QPainter& Painter, int X, int Y, int W, int H) {
    if (W <= 0 || H <= 0) return;
    // A null scaled image, from an empty picture, makes DrawTransparentMasked draw nothing.
    DrawTransparentMasked(Painter, X, Y, ScaleGraphic(Graphic, W, H), qRgb(0, 0, 0));
}

bool StretchBlt(TGameImages& Images, int Index, QPainter& Painter, int X, int Y, int& Width,
                int& Height) {
    TGraphic* Picture = Images.GetBitmap(Index);
    if (!Picture) return false;
    // Width and Height are narrowed in place to the fitted size, which is both drawn and returned
    // to the caller.
    StretchFit(Picture->Width(), Picture->Height(), Width, Height);
    DrawGraphic(*Picture, Painter, X, Y, Width, Height);
    return true;
}
