#pragma once
// TPngImage: a PNG picture over libpng, kept the way the editors use it: 8 bits per sample,
// rows top-down, colour samples separate from the alpha samples.
//   colour type 0 grey: 1 byte per pixel      2 RGB: 3 bytes per pixel, blue, green, red
//   colour type 3 palette: 1 index per pixel  4 grey + alpha, 6 RGB + alpha: as 0 and 2,
//   with one alpha byte per pixel in AlphaScanline (0 = fully transparent).
// Files of 1, 2, 4 and 16 bits per sample are brought to 8 bits on load.
#include "DIB.h"
#include "EngineError.h"
#include "Graphic.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EPngError : public EEngineError {
public:
    using EEngineError::EEngineError;
};

enum : int {
    COLOR_GRAYSCALE = 0,
    COLOR_RGB = 2,
    COLOR_PALETTE = 3,
    COLOR_GRAYSCALEALPHA = 4,
    COLOR_RGBALPHA = 6,
};

class TPngImage : public TGraphic {
public:
    TPngImage() = default;
    // A blank picture (all samples 0, alpha 0) of the colour type, 1..32767 each side, whose
    // samples take no more than MaxPictureBytes; else, or when memory cannot hold it,
    // EPngError.
    TPngImage(int AColorType, int AWidth, int AHeight);

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    int ColorType() const { return FColorType; }
    bool HasAlpha() const {
        return FColorType == COLOR_GRAYSCALEALPHA || FColorType == COLOR_RGBALPHA;
    }
    // Bytes per pixel of the colour rows: 1 (grey, palette) or 3 (RGB).
    int ColorBytes() const;

    uint8_t* Scanline(int Y);
    const uint8_t* Scanline(int Y) const;
    // The alpha row Y, or nullptr when the colour type has no alpha.
    uint8_t* AlphaScanline(int Y);
    const uint8_t* AlphaScanline(int Y) const;

    // Palette of colour type 3 and its transparency (tRNS) values, one per entry.
    std::vector<TRGBQuad>& Palette() { return FPalette; }
    const std::vector<TRGBQuad>& Palette() const { return FPalette; }
    std::vector<uint8_t>& Transparency() { return FTransparency; }
    const std::vector<uint8_t>& Transparency() const { return FTransparency; }

    // Gives the picture an alpha channel: grey becomes 4, RGB and palette become 6;
    // every alpha value is 255 (a palette's tRNS values are kept). No change when it has one.
    void CreateAlpha();
    // Replaces the picture with an RGB (type 2) copy of the DIB, whatever its depth.
    void AssignDIB(const TDIB& Source);

    // Colour of pixel (X, Y) as 0x00RRGGBB and its alpha (255 when there is none;
    // palette pictures take the tRNS value).
    uint32_t PixelRGB(int X, int Y) const;
    uint8_t PixelAlpha(int X, int Y) const;

    // zlib level used by Save (0..9).
    int CompressionLevel = 9;

    // Raise EPngError on a damaged or unsupported file; the header is checked (libpng's
    // user limits are 32767 x 32767) before the rows are allocated.
    void LoadFromFile(const std::string& FileName);
    // MaxBytes bounds the loaded picture (colour and alpha samples): a header that asks for
    // more raises EPngError before anything is allocated.
    void LoadFromMemory(const uint8_t* Data, size_t Size, uint64_t MaxBytes = UINT64_MAX);
    // Save raises EPngError or EStreamError.
    void SaveToFile(const std::string& FileName) const;
    std::vector<uint8_t> SaveToMemory() const;

private:
    int FWidth = 0;
    int FHeight = 0;
    int FColorType = COLOR_RGB;
    std::vector<uint8_t> FPixels; // FHeight rows of FWidth * ColorBytes()
    std::vector<uint8_t> FAlpha;  // FHeight rows of FWidth, for types 4 and 6
    std::vector<TRGBQuad> FPalette;
    std::vector<uint8_t> FTransparency;
};
