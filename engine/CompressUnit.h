#pragma once
// Packing of pixel blocks by compression kind, as the older Pak layout stores them, and the
// one-shot zlib routines that work in buffers the caller provides (no allocation).
//
// A block is H rows of W pixels of B bytes (B 1 to 4) without padding, n = W x H x B bytes.
// Kinds: 1 run-length rows (RLEUnit), 2 zlib stream (RFC 1950) at the caller's zlib level, any
// other value the n bytes as they are.
//
// Errors: zlib faults raise EZCompressionError / EZDecompressionError (ZLibEx.h) with zlib's
// own message; damaged or short packed data raises EZDecompressionError as well.
#include "ZLibEx.h"

#include <cstddef>
#include <cstdint>

// Returns Code when it is 0 or more; a negative zlib result raises EZCompressionError with
// zlib's message for it ("stream error", "data error", "insufficient memory", "buffer error",
// "incompatible version", "file error").
int CheckDeflateResult(int Code);
// As CheckDeflateResult, raising EZDecompressionError.
int CheckInflateResult(int Code);

// The room ZCompressBuffer needs for InSize input bytes: (InSize + InSize div 10 + 12) rounded
// up to a multiple of 256.
size_t ZCompressEstimate(size_t InSize);

// Compresses InSize bytes into OutBuffer, which has room for ZCompressEstimate(InSize) bytes;
// OutSize returns the stream's length. LevelIndex 0 to 3 selects level 0 (none), 1 (fastest),
// 6 (zlib's default) or 9 (best); the stream is made by the thread's libdeflate compressor. A
// stream that does not end within the estimate raises EZCompressionError ("buffer error");
// nothing is written past it.
void ZCompressBuffer(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer, size_t& OutSize,
                     int LevelIndex);

// Inflates the zlib stream of InSize bytes into OutBuffer with zlib itself, which keeps what
// came out of a damaged stream in the buffer. OutSize gives the buffer's capacity
// and returns the number of bytes produced. Nothing is read past InSize or written past the
// capacity. A damaged stream, one that holds more than the capacity, one cut short, one that
// needs a preset dictionary and one that stops making progress raise EZDecompressionError.
// Bytes behind the stream's end are ignored.
void ZDecompressBuffer(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer, size_t& OutSize);

// Inflates as ZDecompressBuffer into OutBuffer of Capacity bytes, but never raises: it stops
// at the stream's end, at any other zlib result than OK (a damaged stream, more data than
// fits) and when no progress is made, and returns the number of bytes produced. OutBuffer
// holds what was inflated before the fault; the rest of it is left as it was.
size_t ZDecompressBufferTolerant(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer,
                                 size_t Capacity);

// Packs the n bytes at Source into Dest by Kind and returns the number of bytes written. Dest
// needs room for 2 x n bytes for kind 1, ZCompressEstimate(n) for kind 2 and n otherwise.
// Kind 2 compresses at zlib level ZLibLevel (-1, zlib's default, unless given). W or H of 0 or
// less is an empty block.
size_t CompressData(int32_t Kind, const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H,
                    int32_t B, int ZLibLevel = -1);

// Unpacks the SourceSize packed bytes at Source by Kind into Dest, which has room for n bytes,
// and fills exactly those n bytes. Packed data that is damaged, that ends before n bytes are
// out or (kind 2) that would give more than n bytes raises EZDecompressionError; nothing is
// read past SourceSize or written past n bytes. With TolerantZLib a kind-2 stream never
// raises: the rows it could inflate are filled and the rest of Dest is left as it was.
void DecompressData(int32_t Kind, const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H,
                    int32_t B, size_t SourceSize, bool TolerantZLib = false);

namespace compress_detail {
// Deflates InSize bytes at zlib level Level into OutBuffer with room for Capacity bytes and
// returns the stream's length; the stream must end within Capacity (else "buffer error").
size_t DeflateInto(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer, size_t Capacity,
                   int Level);
} // namespace compress_detail
