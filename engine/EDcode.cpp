/*
 * Decodes the 6-bit text coding. DecodeBuffer6Bit turns each group of four characters into three
 * bytes in a caller's buffer. DecodeString6Bit chooses that buffer: a fixed one cut at the first
 * zero byte for short texts, or one sized from the text for longer ones.
 */
#include "EDcode.h"

#include <vector>

size_t DecodeBuffer6Bit(const char* Source, size_t SourceLength, unsigned char* Dest,
                        size_t DestLimit) {
    size_t Out = 0;
    unsigned Group[4];
    int Have = 0;
    // Bytes beyond DestLimit are dropped.
    auto Emit = [&](unsigned char B) {
        if (Out < DestLimit) Dest[Out++] = B;
    };
    for (size_t i = 0; i < SourceLength && Out < DestLimit; ++i) {
        const unsigned char Ch = static_cast<unsigned char>(Source[i]);
        // Bytes already written are discarded too; only the zero in Dest[0] remains.
        if (Ch < 0x3C || Ch > 0x7C) {
            Dest[0] = 0;
            return 0;
        }
        // Example: "|" is 0x7C - 0x3C = 64, and & 0x3F makes it 0.
        Group[Have++] = (Ch - 0x3C) & 0x3F;
        if (Have == 4) {
            Emit(static_cast<unsigned char>(Group[0] << 2 | Group[1] >> 4));
            Emit(static_cast<unsigned char>((Group[1] << 4 & 0xF0) | Group[2] >> 2));
            Emit(static_cast<unsigned char>((Group[2] << 6 & 0xC0) | Group[3]));
            Have = 0;
        }
    }
    // A leftover group of one character emits nothing.
    if (Have >= 2) Emit(static_cast<unsigned char>(Group[0] << 2 | Group[1] >> 4));
    if (Have == 3) Emit(static_cast<unsigned char>((Group[1] << 4 & 0xF0) | Group[2] >> 2));
    // Dest must hold DestLimit + 1 bytes, because Out can reach DestLimit.
    Dest[Out] = 0;
    return Out;
}

std::string DecodeString6Bit(const std::string& S) {
    if (S.empty()) return {};
    const size_t Length = S.size();
    // Three quarters of the length, rounded down: what the text decodes to at most.
    const size_t Estimate = Length / 4 * 3 + (Length % 4) * 3 / 4;
    // Example: length 13334 gives 3333*3 + 2*3/4 = 10000, which still takes this path.
    if (Estimate <= 10000) {
        std::vector<unsigned char> Work(10000 + 1);
        size_t N = DecodeBuffer6Bit(S.data(), Length, Work.data(), 10000);
        size_t End = 0;
        while (End < N && Work[End] != 0)
            ++End;
        return std::string(reinterpret_cast<const char*>(Work.data()), End);
    }
    // 2 * Length is more than the decoding can produce, so DestLimit never cuts it short. Zero
    // bytes are kept, and the string is trimmed to N.
    std::string Result(2 * Length + 1, '\0');
    size_t N = DecodeBuffer6Bit(S.data(), Length, reinterpret_cast<unsigned char*>(Result.data()),
                                2 * Length);
    Result.resize(N);
    return Result;
}
