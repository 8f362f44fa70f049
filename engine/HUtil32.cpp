/*
 * Provides UTF-8 text helpers for parsing integers, trimming file names, splitting tokens and
 * comparing prefixes. The anonymous-namespace routines decide how many bytes make up one character
 * and how many UTF-16 units it counts as. SplitAtSeparators and SameTextPrefix walk their strings
 * through CharLen, so a malformed byte is always stepped over alone. The parsers use
 * std::from_chars after handling the sign and base prefix themselves.
 */
#include "HUtil32.h"

#include "FileFind.h"

#include <charconv>
#include <cstdio>

namespace {
bool IsCont(unsigned char C) {
    return (C & 0xC0) == 0x80;
}

// Length in bytes of the character at S[I]: a valid UTF-8 sequence, else the single byte.
size_t CharLen(std::string_view S, size_t I) {
    // Bytes past the end read as 0, which is not a continuation byte, so a sequence cut off at the
    // end of S counts as its lead byte alone.
    auto At = [&](size_t K) { return I + K < S.size() ? static_cast<unsigned char>(S[I + K]) : 0; };
    unsigned char C = At(0);
    if (C < 0x80) return 1;
    // 0xC0 and 0xC1 would only start overlong forms, so they fall through to the single-byte
    // return.
    if (C >= 0xC2 && C <= 0xDF) return IsCont(At(1)) ? 2 : 1;
    if (C >= 0xE0 && C <= 0xEF) {
        unsigned char C1 = At(1);
        // An E0 lead with a second byte under A0 is overlong, and an ED lead with A0 or above
        // would encode a surrogate; both count as one byte.
        bool Ok =
            IsCont(C1) && IsCont(At(2)) && !(C == 0xE0 && C1 < 0xA0) && !(C == 0xED && C1 >= 0xA0);
        return Ok ? 3 : 1;
    }
    if (C >= 0xF0 && C <= 0xF4) {
        unsigned char C1 = At(1);
        // An F0 lead with a second byte under 90 is overlong, and an F4 lead with 90 or above lies
        // beyond U+10FFFF.
        bool Ok = IsCont(C1) && IsCont(At(2)) && IsCont(At(3)) && !(C == 0xF0 && C1 < 0x90) &&
                  !(C == 0xF4 && C1 >= 0x90);
        return Ok ? 4 : 1;
    }
    return 1;
}

// UTF-16 code units of a character of Len bytes.
size_t Units(size_t Len) {
    return Len == 4 ? 2 : 1;
}

// Counts characters as UTF-16 code units, stopping once Limit is reached.
size_t CountUnits(std::string_view S, size_t Limit) {
    size_t N = 0;
    // The check runs before each character, so N can pass Limit by one: with Limit 3 and
    // characters of 1, 1 and 2 units, the result is 4.
    for (size_t I = 0; I < S.size() && N < Limit;) {
        size_t L = CharLen(S, I);
        N += Units(L);
        I += L;
    }
    return N;
}

char FoldAscii(char C) {
    return (C >= 'a' && C <= 'z') ? char(C - 'a' + 'A') : C;
}
} // namespace

bool TryParseDecimal(const std::string& S, int32_t& Value) {
    std::string_view V = S;
    bool Negative = false;
    if (!V.empty() && (V[0] == '+' || V[0] == '-')) {
        Negative = V[0] == '-';
        V.remove_prefix(1);
    }
    // from_chars is never given a sign or leading blanks, so "+-5", " 5" and a bare "+" all fail
    // here.
    if (V.empty() || V[0] < '0' || V[0] > '9') return false;
    uint32_t N = 0;
    auto [P, Ec] = std::from_chars(V.data(), V.data() + V.size(), N, 10);
    if (Ec != std::errc() || P != V.data() + V.size()) return false;
    // The negative bound is one higher, so "-2147483648" passes: 0 - 2147483648 wraps to
    // 0x80000000, which becomes INT32_MIN.
    if (N > (Negative ? uint32_t(1) << 31 : uint32_t(INT32_MAX))) return false;
    Value = int32_t(Negative ? 0 - N : N);
    return true;
}

int32_t ParseIntOrDefault(const std::string& S, int32_t Default) {
    if (S.empty()) return Default;
    char First = S[0];
    if (!((First >= '0' && First <= '9') || First == '+' || First == '-')) return Default;
    std::string_view V = S;
    bool Negative = false;
    if (V[0] == '+' || V[0] == '-') {
        Negative = V[0] == '-';
        V.remove_prefix(1);
    }
    int Base = 10;
    if (V.size() > 1 && V[0] == '0' && (V[1] == 'x' || V[1] == 'X')) {
        V.remove_prefix(2);
        Base = 16;
    } else if (!V.empty() && (V[0] == '$' || V[0] == 'x' || V[0] == 'X')) {
        V.remove_prefix(1);
        Base = 16;
    }
    // from_chars would take a second sign or nothing at all; neither is a number.
    if (V.empty() || V[0] == '+' || V[0] == '-') return Default;
    uint64_t N = 0;
    auto [P, Ec] = std::from_chars(V.data(), V.data() + V.size(), N, Base);
    if (Ec != std::errc() || P != V.data() + V.size()) return Default;
    // Decimal must fit a signed 64-bit value; hexadecimal may use all 64 bits.
    if (Base == 10 && N > (Negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX))) return Default;
    uint64_t Value = Negative ? 0 - N : N;
    // Only the low 32 bits are kept: "4294967297" gives 1 and "0xFFFFFFFF" gives -1.
    return int32_t(uint32_t(Value));
}

std::string ExtractNameNoExt(const std::string& FileName, TExtMatch Match) {
    std::string Ext = ExtractFileExt(FileName);
    std::string Name = ExtractFileName(FileName);
    if (Ext.empty()) return Name;
    // ASCII bytes never occur inside a UTF-8 sequence, so a byte search stays on whole
    // characters.
    size_t P =
        Match == TExtMatch::CaseBlind ? LowerAscii(Name).find(LowerAscii(Ext)) : Name.find(Ext);
    // If the extension is not found, P is npos and substr returns the whole name.
    return Name.substr(0, P);
}

std::string SplitAtSeparators(const std::string& S, std::string& Dest, std::string_view Separators,
                              size_t Limit) {
    try {
        Dest.clear();
        // A character never has more units than bytes, so a string shorter than Limit in bytes
        // cannot reach Limit, and the count is skipped.
        if (S.size() >= Limit && CountUnits(S, Limit) >= Limit) return {};
        // Separators are matched as whole characters, so a multi-byte separator matches only the
        // identical sequence.
        auto IsSeparator = [&](std::string_view Char) {
            for (size_t I = 0; I < Separators.size();) {
                size_t L = CharLen(Separators, I);
                if (Separators.substr(I, L) == Char) return true;
                I += L;
            }
            return false;
        };
        // npos means the loop is still skipping leading separators.
        size_t TokenStart = std::string::npos;
        for (size_t I = 0; I < S.size();) {
            size_t L = CharLen(S, I);
            bool Sep = IsSeparator(std::string_view(S).substr(I, L));
            if (!Sep && TokenStart == std::string::npos) TokenStart = I;
            if (Sep && TokenStart != std::string::npos) {
                Dest = S.substr(TokenStart, I - TokenStart);
                // Only one separator is consumed; the returned rest may still begin with more.
                return S.substr(I + L);
            }
            I += L;
        }
        // With no separator after the token, the token runs to the end and the rest is empty.
        if (TokenStart != std::string::npos) Dest = S.substr(TokenStart);
        return {};
    } catch (...) {
        Dest.clear();
        return {};
    }
}

bool SameTextPrefix(const std::string& A, const std::string& B, int32_t Count) {
    if (Count <= 0) return false;
    size_t IA = 0, IB = 0, Done = 0;
    while (Done < size_t(Count)) {
        if (IA >= A.size() || IB >= B.size()) return false;
        size_t LA = CharLen(A, IA), LB = CharLen(B, IB);
        // Lengths that differ mean the characters differ.
        if (LA != LB) return false;
        for (size_t K = 0; K < LA; ++K)
            if (FoldAscii(A[IA + K]) != FoldAscii(B[IB + K])) return false;
        Done += Units(LA);
        IA += LA;
        IB += LB;
    }
    return true;
}

const char* BoolToText(bool Value) {
    return Value ? "TRUE" : "FALSE";
}

std::string PictureNumberName(int32_t Index) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%.5d", Index);
    return Text;
}
