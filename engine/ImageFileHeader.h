#pragma once
// Record types shared by the archive formats and the built-in default palette.
#include "DIB.h"

#include <cstdint>

// The archive kind. Saldrevik knows the first four; t_Min is Tormalune's Min archive.
enum TImageType : uint8_t { t_Wil = 0, t_Wis = 1, t_Wzl = 2, t_Korvelund = 3, t_Min = 4 };

// One stored image held in memory, laid out exactly as the record stands in the file.
// An empty record has HeaderSize 0, DataSize 0 and no Image bytes.
struct TImageData {
    bool boCompression = false;
    int32_t HeaderSize = 0;
    int32_t DataSize = 0;
    int32_t OffSet = 0;
    std::vector<uint8_t> Image; // DataSize bytes; empty for an empty record
};
using pTImageData = TImageData*;

// The 256-entry palette every 8-bit picture of the system is shown with; never written
// after start-up.
extern const TColorTable g_DefaultPalette;

// Pixel-format code of image headers, from a DIB's bits per pixel (0 for other depths).
inline uint8_t PixelFormatCode(int BitCount) {
    switch (BitCount) {
    case 1:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 5;
    case 24:
        return 6;
    case 32:
        return 7;
    default:
        return 0;
    }
}
// Bits per pixel the readers decode for a pixel-format code; 0 for codes they do not decode.
inline int CodeBitCount(uint8_t Code) {
    switch (Code) {
    case 3:
        return 8;
    case 4:
    case 5:
        return 16;
    case 6:
        return 24;
    case 7:
        return 32;
    default:
        return 0;
    }
}
