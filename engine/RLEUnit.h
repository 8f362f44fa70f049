#pragma once
// Run-length codec for blocks of 1- to 4-byte pixels, as the older Pak layout stores them.
//
// A block is H rows of W pixels of B bytes, one row directly after the other (no padding), so
// it holds n = W x H x B bytes. Each row is packed on its own into packets that start with a
// header byte h:
//   h 0..127    literal: h + 1 pixels follow as they are;
//   h 128..255  repeat:  one pixel follows and stands for (h - 128) + 1 equal pixels.
// A packet covers at most 128 pixels; pixels are compared as whole B-byte values. A packed
// block takes at most 2 x n bytes.
#include <cstddef>
#include <cstdint>

// Number of pixels a literal packet at P would cover, before the 128 limit: the pixels that
// differ from their right neighbour, counted up to the first pair of equal neighbours; Count - 1
// when no such pair comes before the end of the row; 1 when Count is 1.
int32_t RLECountLiteral(const uint8_t* P, int32_t B, int32_t Count);

// Number of equal pixels from P on, at least 1 (Count >= 1).
int32_t RLECountRun(const uint8_t* P, int32_t B, int32_t Count);

// Packs one row of Count pixels into Dest (room for 2 x Count x B bytes); Stored returns the
// number of bytes written.
void RLEEncodeRow(const uint8_t* Source, int32_t Count, int32_t B, uint8_t* Dest, size_t& Stored);

// Packs H rows of W pixels one after the other into Dest (room for 2 x n bytes) and returns the
// total packed size. B must be 1 to 4 (std::invalid_argument otherwise).
size_t RLEEncodeRows(const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H, int32_t B);

// Unpacks packets from Source until W x H pixels are written into Dest (room for n bytes); the
// last packet is cut at that count. SourceSize is the length of the packed data: packed data
// that ends before all pixels are out raises EZDecompressionError, and nothing is read past it.
// Packets behind the last pixel are ignored. B must be 1 to 4 (std::invalid_argument otherwise).
void RLEDecodeRows(const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H, int32_t B,
                   size_t SourceSize);
