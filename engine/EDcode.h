#pragma once
// The 6-bit text coding of the stored-text decoder. Each character from "<" (0x3C) to "|"
// (0x7C) stands for (character - 0x3C) mod 64, so "|" counts as 0; four characters a, b, c, d
// give the bytes (a << 2 | b >> 4), (b << 4 & 0xF0 | c >> 2), (c << 6 & 0xC0 | d). A last group
// of three characters gives two bytes, of two one byte, of one nothing.
#include <cstddef>
#include <string>

// Decodes SourceLength characters into Dest, which holds DestLimit + 1 bytes, stopping after
// DestLimit bytes; stores a zero byte behind the written ones and returns their count. A
// character outside "<" to "|" makes the whole result empty (count 0).
size_t DecodeBuffer6Bit(const char* Source, size_t SourceLength, unsigned char* Dest,
                        size_t DestLimit);

// The decoded bytes of S. When three quarters of S's length is at most 10000 the result ends
// at the first zero byte; longer texts keep their zero bytes.
std::string DecodeString6Bit(const std::string& S);
