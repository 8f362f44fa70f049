#pragma once
// TBitmap: the working picture of the picture-file routines and of the editors' drawing: a
// pixel buffer of 1, 4, 8, 15, 16, 24 or 32 bits per pixel with scan-line access, row 0 on
// top. The pixels live in a TDIB, so a bitmap becomes a TDIB (and back) by a plain copy.
// 24-bit pixels are blue, green, red; 32-bit pixels add a fourth byte (alpha where the
// picture has one); 15 and 16 bits are 5-5-5 and 5-6-5 words; 1, 4 and 8 bits index the
// colour table.
#include "DIB.h"
#include "Graphic.h"

#include <cstdint>
#include <string>

class TPngImage;

// Pixel formats, numbered as the pixel-format codes of the image headers.
enum TPixelFormat : uint8_t {
    pf1bit = 1,
    pf4bit = 2,
    pf8bit = 3,
    pf15bit = 4,
    pf16bit = 5,
    pf24bit = 6,
    pf32bit = 7,
};

class TBitmap : public TGraphic {
public:
    // An empty (0 x 0) 24-bit bitmap.
    TBitmap();
    // A zero-filled bitmap; sides 0..32767, else EDIBError.
    TBitmap(int AWidth, int AHeight, TPixelFormat AFormat);

    int Width() const override { return FDIB.Width(); }
    int Height() const override { return FDIB.Height(); }
    TPixelFormat PixelFormat() const;
    int BitCount() const { return FDIB.BitCount(); }
    // Changes the pixel format, converting the pixels: colours are kept, a new fourth byte
    // is 0, a paletted target takes for each pixel the nearest colour of the colour table.
    void SetPixelFormat(TPixelFormat AFormat);
    // New size with zero pixels; pixel format and colour table are kept. Sides 0..32767,
    // else EDIBError.
    void SetSize(int AWidth, int AHeight);

    // Row Y, counted from the top; WidthBytes() bytes, padded to a multiple of 4.
    uint8_t* ScanLine(int Y) { return FDIB.ScanLine(Y); }
    const uint8_t* ScanLine(int Y) const { return FDIB.ScanLine(Y); }
    int WidthBytes() const { return FDIB.WidthBytes(); }
    TColorTable& ColorTable() { return FDIB.ColorTable(); }
    const TColorTable& ColorTable() const { return FDIB.ColorTable(); }
    // Colour of pixel (X, Y) as 0x00RRGGBB.
    uint32_t PixelRGB(int X, int Y) const { return FDIB.PixelRGB(X, Y); }

    // The pixels as a DIB (same size, depth, palette and masks).
    const TDIB& DIB() const { return FDIB; }
    // Takes a copy of the DIB's picture at its own depth.
    void Assign(const TDIB& Source);
    // Takes the PNG's colours: a palette picture becomes 8 bits with the PNG's palette,
    // every other colour type 24 bits (grey as equal blue, green and red). Alpha is not
    // taken and colours are not blended with it.
    void Assign(const TPngImage& Source);

    // BMP files through TDIB: loading raises EDIBError or EStreamError and leaves the
    // bitmap as it was; saving is crash-safe and raises EStreamError.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;

private:
    TDIB FDIB;
};
