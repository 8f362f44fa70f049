/*
 * Decodes Base64 four characters at a time. Base64Value gives each character 0 to 63, 64 for
 * padding, or -1. Each group yields up to three bytes. The string form reserves three bytes per
 * whole group, then trims to the count written, which is 0 for a bad text.
 */
#include "Base64.h"

namespace {

// The value of a Base64 character, 64 for "=", -1 outside the alphabet.
int Base64Value(unsigned char Ch) {
    if (Ch >= 'A' && Ch <= 'Z') return Ch - 'A';
    if (Ch >= 'a' && Ch <= 'z') return Ch - 'a' + 26;
    if (Ch >= '0' && Ch <= '9') return Ch - '0' + 52;
    if (Ch == '+') return 62;
    if (Ch == '/') return 63;
    if (Ch == '=') return 64;
    return -1;
}

} // namespace

size_t Base64DecodeBuffer(const char* Source, unsigned char* Dest, size_t SourceLength) {
    size_t Out = 0;
    for (size_t g = 0; g + 4 <= SourceLength; g += 4) {
        int V[4];
        for (int i = 0; i < 4; ++i) {
            V[i] = Base64Value(static_cast<unsigned char>(Source[g + i]));
            if (V[i] < 0) return 0;
        }
        if (V[0] == 64 || V[1] == 64) return 0;
        // Example "Zg": Z is 25 and g is 32, so 25 << 2 | 32 >> 4 = 100 | 2 = 102, the byte "f".
        Dest[Out++] = static_cast<unsigned char>(V[0] << 2 | V[1] >> 4);
        if (V[2] == 64) continue;
        Dest[Out++] = static_cast<unsigned char>((V[1] << 4 & 0xF0) | V[2] >> 2);
        if (V[3] == 64) continue;
        Dest[Out++] = static_cast<unsigned char>((V[2] << 6 & 0xC0) | V[3]);
    }
    return Out;
}

std::string Base64DecodeString(const std::string& S) {
    std::string Result(S.size() / 4 * 3, '\0');
    size_t N =
        Base64DecodeBuffer(S.data(), reinterpret_cast<unsigned char*>(Result.data()), S.size());
    Result.resize(N);
    return Result;
}
