#pragma once
// Truevision TGA files of 24 and 32 bits per pixel, uncompressed (image type 2) or
// run-length coded (image type 10), read into and written from a TBitmap.
#include "Bitmap.h"
#include "PictureAlpha.h"
#include "Streams.h"

#include <cstdint>
#include <string>

// Flags of the TGA writer; they may be combined.
enum : uint8_t {
    TGA_RIGHTTOLEFT = 1, // every row right to left, descriptor bit 4
    TGA_TOPDOWN = 2,     // top row first, descriptor bit 5; else bottom row first
    TGA_RLE = 4,         // run-length packets (image type 10); else image type 2
};

// Reads a TGA file into Bitmap; False when the file cannot be opened, is not a 24- or
// 32-bit true-colour picture without colour map, or ends early. Bitmap is left as it was
// on False. Nothing is raised.
bool LoadTGAFile(const std::string& FileName, TBitmap& Bitmap);
// As LoadTGAFile, from Stream at the start of a TGA file.
bool LoadTGAFromStream(TStream& Stream, TBitmap& Bitmap);

// Writes a 24- or 32-bit Bitmap as a TGA file, crash-safe: on False (another pixel format,
// a file that cannot be created, a write error) no file is left behind and an existing file
// keeps its content. Nothing is raised. A 32-bit bitmap is written as 32 bits with its fourth
// bytes as alpha, or, when they are all 0 (it has no alpha), opaque as 24 bits.
bool SaveTGAFile(const std::string& FileName, const TBitmap& Bitmap, uint8_t Flags);
// Writes header and pixels to Stream; False for a bitmap that is neither 24 nor 32 bits
// (nothing written) or on a write error. Use tells how a 32-bit bitmap's fourth bytes are
// taken (PictureAlpha.h).
bool SaveTGAToStream(TStream& Stream, const TBitmap& Bitmap, uint8_t Flags,
                     TFourthBytes Use = TFourthBytes::AlphaUnlessAllZero);
