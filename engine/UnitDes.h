#pragma once
// DES (FIPS 46-3) in single-block form, a chained mode over 20-byte chunks, and the routines
// that make a key from a password. The Pak archives encipher their headers, check codes, index
// and image headers with it, and the stored-text decoder uses it.
//
// All strings are 8-bit byte strings; callers holding wide text convert it first (the Pak code
// converts passwords to the ANSI code page). Passwords and keys are secrets: the routines keep
// no copy of them and wipe the digests and keys they make on the way.
//
// DES keys and blocks are taken in the byte order of the DES standard: the first byte holds bits
// 1 to 8, bit 1 its most significant bit. Key parity is ignored; there is no weak-key check.
#include <array>
#include <cstdint>
#include <string>

// The key schedule: 16 entries, round 1 first, each two 32-bit words A then B stored least
// significant byte first. With K the 48-bit round key (bits 1 to 48 from the left) and bit 0 a
// word's least significant bit, for k = 0 to 5:
//   A: bit 2+k = K 1+k, bit 10+k = K 13+k, bit 18+k = K 25+k, bit 26+k = K 37+k;
//   B: bit 6+k = K 7+k, bit 14+k = K 19+k, bit 22+k = K 31+k, bit (30+k) mod 32 = K 43+k;
// all other bits 0. This is the libdes schedule form; old Pak headers store it (`KeyData`), so
// the layout is part of the file format.
using TDesSchedule = std::array<uint8_t, 128>;
// The chaining block of the 20-byte chained mode (`Chain`).
using TDesChain = std::array<uint8_t, 20>;

// The byte every chaining block starts from (PasswordToKey). A constant of the file format:
// files made with another value cannot be read.
inline constexpr uint8_t DesChainFillByte = 0xA7;

// Key: 8 bytes. Output: the key schedule of Key.
void DesSetKey(const uint8_t* Key, TDesSchedule& Schedule);
// One 8-byte block enciphered / deciphered; Output may be Input.
void DesEncryptBlock(const uint8_t* Input, uint8_t* Output, const TDesSchedule& Schedule);
void DesDecryptBlock(const uint8_t* Input, uint8_t* Output, const TDesSchedule& Schedule);

// The key of Password (any bytes, also none): DES key = the first 8 bytes of its SHA-1 digest;
// Chain = 20 fill bytes whose first 8 are then enciphered under that key.
void PasswordToKey(const std::string& Password, TDesChain& Chain, TDesSchedule& Schedule);

// Enciphers Count bytes from Source into Dest in 20-byte chunks and advances Chain. Per chunk:
// XOR with Chain, encipher bytes 0 to 7, Chain := the chunk. A tail of 1 to 19 bytes: encipher
// Chain's first 8 bytes in place, then XOR the tail with Chain. Count 0 or less does nothing.
// Source and Dest may be the same buffer; otherwise they must not overlap.
void EncryptBlocks(const void* Source, void* Dest, int64_t Count, TDesChain& Chain,
                   const TDesSchedule& Schedule);
// Undoes EncryptBlocks started from the same Chain: per chunk decipher bytes 0 to 7, XOR with
// Chain, Chain := the cipher chunk; the tail exactly as EncryptBlocks.
void DecryptBlocks(const void* Source, void* Dest, int64_t Count, TDesChain& Chain,
                   const TDesSchedule& Schedule);

// EncryptBlocks / DecryptBlocks with a fresh key made from Password.
void EncryptWithPassword(const void* Source, void* Dest, int64_t Count,
                         const std::string& Password);
void DecryptWithPassword(const void* Source, void* Dest, int64_t Count,
                         const std::string& Password);
// A new string as long as Source holding EncryptWithPassword of all its bytes.
std::string EncryptStringWithPassword(const std::string& Source, const std::string& Password);

// A key word as a password: its unsigned decimal digits, without sign, leading zeros or blanks.
std::string KeyWordText(uint32_t Word);
