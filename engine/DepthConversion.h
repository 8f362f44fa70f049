#pragma once
// Depth conversion of pictures, in one place: the nearest default-palette colour, a picture at
// an archive depth, the move of a palette picture onto the default palette, and the editors'
// in-place conversion to an archive's depth.
#include "DIB.h"

#include <cstdint>
#include <memory>

// Index into g_DefaultPalette of the colour nearest to 0xRRGGBB: least squared RGB
// distance, the lowest index on ties.
uint8_t NearestDefaultPaletteIndex(uint32_t RGB);
// Source at BitCount (8: default palette, nearest colours; 16: 5-6-5; 24, 32: 8 bits per
// channel); width and height kept, a picture without pixels becomes 1x1 for 16, 24 and 32.
std::unique_ptr<TDIB> ConvertToWilDepth(const TDIB& Source, int BitCount);

// True when every colour-table entry that a pixel of the 8-bit picture uses holds the default
// palette's colour of that number, so its indices can be stored as they are.
bool UsedColorsAreDefault(const TDIB& DIB);
// An 8-bit copy of a 1-, 4- or 8-bit picture on the default palette, same size: an index whose
// colour is the default palette's keeps its number, any other colour takes its nearest
// default entry.
TDIB ToDefaultPalette(const TDIB& Source);

// Converts a picture in place to 8, 16, 24 or 32 bits per pixel (any other BitCount changes
// nothing). To 8 bits the picture takes the default palette (nearest colours) and its width
// is rounded up to a multiple of 4 with black columns; an 8-bit picture 16 bits keeps every
// colour but pure black non-zero.
void ConvertDIBBitCount(TDIB& DIB, uint8_t BitCount);
