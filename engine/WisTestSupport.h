#pragma once
// For tests that need a WIS file: one built byte by byte, of small 8-bit uncompressed
// pictures.
#include <algorithm>
#include <cstdint>
#include <vector>

// A WIS file with one picture per entry of Widths, each 2 rows high, picture i of pixel value
// i + 1 at the offsets (i, i); a width of 0 is an entry without a picture (its record still
// holds one byte, or the index would end before it). RecordEnds, when given, takes the file
// offset at which each record ends.
inline std::vector<uint8_t> BuildTestWis(const std::vector<int>& Widths,
                                         std::vector<int64_t>* RecordEnds = nullptr) {
    std::vector<uint8_t> F(512, 0);
    std::vector<uint8_t> Index;
    auto Put32 = [](std::vector<uint8_t>& B, int32_t V) {
        for (int k = 0; k < 4; ++k)
            B.push_back(uint8_t(uint32_t(V) >> (8 * k)));
    };
    for (size_t i = 0; i < Widths.size(); ++i) {
        const int W = Widths[i], H = W > 0 ? 2 : 0, Length = std::max(W * H, 1);
        Put32(Index, int32_t(F.size()));
        Put32(Index, Length);
        Put32(Index, 0);
        const uint8_t Head[12] = {0,          0, 0,          0, uint8_t(W), 0,
                                  uint8_t(H), 0, uint8_t(i), 0, uint8_t(i), 0};
        F.insert(F.end(), Head, Head + 12);
        F.insert(F.end(), size_t(Length), uint8_t(i + 1));
        if (RecordEnds) RecordEnds->push_back(int64_t(F.size()));
    }
    F.insert(F.end(), Index.begin(), Index.end());
    return F;
}
