#pragma once
// The key word of Pak header version 2 and the stored-text decoder that shares it.
//
// g_nPakHeaderKey2: its decimal text (KeyWordText) is the password of the version-2 header key
// and of the middle, enciphering step of DecryptText. g_nTextKey: the password of DecryptText's
// two deciphering steps. Both are constants of the file format, set before main and never
// written.
#include <cstdint>
#include <string>

extern const uint32_t g_nPakHeaderKey2;
extern const uint32_t g_nTextKey;

// Turns a stored, printable text back into its plain bytes: the 6-bit decoding
// (DecodeString6Bit), Base64 (Base64DecodeString), then DecryptWithPassword under g_nTextKey,
// EncryptWithPassword under g_nPakHeaderKey2 and DecryptWithPassword under g_nTextKey, each
// from a fresh key. An empty text, or one with a character outside either alphabet, gives an
// empty result.
std::string DecryptText(const std::string& S);

// The stored text of the home-page address ("官方网站" button); DecryptText gives the address.
extern const char* const g_sHomePageText;

// True when Address is an http or https address (scheme case-blind, something behind it, no
// blanks or control characters): the only addresses the home-page button may open.
bool IsWebAddress(const std::string& Address);
