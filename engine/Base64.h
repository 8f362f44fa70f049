#pragma once
// Base64 decoding (RFC 4648: A-Z, a-z, 0-9, "+", "/", "=" padding), group by group, for the
// stored-text decoder.
#include <cstddef>
#include <string>

// Decodes the first (SourceLength div 4) x 4 characters of Source into Dest (room for
// (SourceLength div 4) x 3 bytes); a shorter remainder is ignored. Every group gives 3 bytes,
// 1 when its third character is "=", 2 when only its fourth is. Returns the number of bytes
// written, or 0 when a used character lies outside the alphabet (or "=" stands first or second
// in a group): such a text decodes to nothing.
size_t Base64DecodeBuffer(const char* Source, unsigned char* Dest, size_t SourceLength);

// Base64DecodeBuffer of all of S, as a string of the decoded bytes.
std::string Base64DecodeString(const std::string& S);
