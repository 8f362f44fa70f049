#pragma once
// SHA-1 (FIPS 180-4) of 8-bit strings; the Pak ciphers make their keys from it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The 20-byte digest: the five state words, each most significant byte first.
using TSHA1Digest = std::array<uint8_t, 20>;

// Incremental SHA-1: SHA1Init, any number of SHA1Update calls, SHA1Final. SHA1Final clears
// the context, so no trace of the hashed bytes (passwords) stays behind.
struct TSHA1Context {
    uint32_t State[5];
    uint64_t Length; // bytes added so far
    uint8_t Block[64];
    size_t Used; // bytes waiting in Block
};

void SHA1Init(TSHA1Context& Context);
void SHA1Update(TSHA1Context& Context, const void* Data, size_t Size);
void SHA1Final(TSHA1Context& Context, TSHA1Digest& Digest);

// The SHA-1 digest of the bytes of S (its length, no terminator).
TSHA1Digest SHA1OfString(const std::string& S);
