#pragma once
// Small text routines the archive code and the programs lean on. Strings are UTF-8.
// Where a length or a count of characters matters, a character counts as its UTF-16 code
// units (one, or two above U+FFFF), the unit the length limits are given in; a byte that is
// not valid UTF-8 counts as one character.
#include <cstdint>
#include <string>
#include <string_view>

// The number in S, or Default: S must begin with a digit, "+" or "-" and be a whole 64-bit
// integer (decimal, or hexadecimal after "0x", "x" or "$" behind the sign); the result is
// its low 32 bits as a signed number. Never raises.
int32_t ParseIntOrDefault(const std::string& S, int32_t Default);
// True with the number in S when S is a whole decimal number, with an optional "+" or "-",
// that fits a signed 32-bit value; false otherwise (Value is then left alone).
bool TryParseDecimal(const std::string& S, int32_t& Value);
// A picture's number as exported and numbered picture files carry it: at least five digits
// ("%.5d": 7 gives "00007", -3 "-00003").
std::string PictureNumberName(int32_t Index);

// How ExtractNameNoExt looks for the extension inside the name.
enum class TExtMatch {
    CaseBlind,     // ASCII letters compared without case (Saldrevik)
    CaseSensitive, // exact bytes (Tormalune)
};
// The file name of FileName without folder (split at "\" and "/") and extension. The name
// is cut at the first place its extension occurs: "a.wil.wil" gives "a"; "A.WIL.wil" gives
// "A" case-blind and "A.WIL" case-sensitive.
std::string ExtractNameNoExt(const std::string& FileName, TExtMatch Match = TExtMatch::CaseBlind);

// The lengths from which SplitAtSeparators gives two empty results, in Saldrevik and in
// Tormalune.
constexpr size_t SplitLimitSaldrevik = 204799;
constexpr size_t SplitLimitTormalune = 20479;
// Skips leading separators, puts the token up to the next separator into Dest and returns
// the rest of S after that separator. Each character of Separators is a separator. A text
// of Limit characters or more gives two empty results. Never raises.
std::string SplitAtSeparators(const std::string& S, std::string& Dest, std::string_view Separators,
                              size_t Limit = SplitLimitSaldrevik);
// True when the first Count characters of A and B are equal, "a" to "z" counting as "A"
// to "Z"; false when Count <= 0 or either text is shorter. When Count ends inside a
// character above U+FFFF, that whole character is compared.
bool SameTextPrefix(const std::string& A, const std::string& B, int32_t Count);
// "TRUE" or "FALSE".
const char* BoolToText(bool Value);
inline int32_t MinInt(int32_t A, int32_t B) {
    return A < B ? A : B;
}
