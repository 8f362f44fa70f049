/*
 * Checks the run-length codec against hand-packed rows, whole-pixel comparison, row boundaries,
 * random round trips for every pixel size, cut last packets, short packed data and refused pixel
 * sizes. Encode and Decode wrap the block functions with buffers sized by the format's bounds.
 * Most row tests check both directions against the same expected bytes.
 */
#include "RLEUnit.h"

#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& Block, int32_t W, int32_t H, int32_t B) {
    // Room for the 2 x n bound plus one byte, so the buffer is never empty; it is then trimmed to
    // the size actually packed.
    Bytes Out(2 * Block.size() + 1);
    Out.resize(RLEEncodeRows(Block.data(), Out.data(), W, H, B));
    return Out;
}

// Decodes into a buffer of exactly n bytes, reading from a copy of exactly the packed bytes, so
// the sanitizer sees any access past either.
Bytes Decode(const Bytes& Packed, int32_t W, int32_t H, int32_t B) {
    auto In = std::make_unique<uint8_t[]>(Packed.size());
    std::copy(Packed.begin(), Packed.end(), In.get());
    Bytes Out(size_t(W) * H * B);
    RLEDecodeRows(In.get(), Out.data(), W, H, B, Packed.size());
    return Out;
}

Bytes Iota(int N) {
    // Byte i holds i modulo 256, so up to 256 bytes have no two equal neighbours.
    Bytes V(N);
    for (int i = 0; i < N; ++i)
        V[i] = uint8_t(i);
    return V;
}

TEST(RLEUnit, RowsPackAsDescribed) {
    struct Case {
        const char* Name;
        Bytes Row;
        Bytes Packed;
    };
    Bytes Different = Iota(200);
    Bytes DifferentPacked;
    // 200 distinct bytes give a full literal of 128 (header 127). CountLiteral's Count - 1 then
    // leaves 71 for header 70, and the last byte, 199, goes alone under header 0, for 203 bytes in
    // all.
    DifferentPacked.push_back(127);
    DifferentPacked.insert(DifferentPacked.end(), Different.begin(), Different.begin() + 128);
    DifferentPacked.push_back(70);
    DifferentPacked.insert(DifferentPacked.end(), Different.begin() + 128, Different.begin() + 199);
    DifferentPacked.push_back(0);
    DifferentPacked.push_back(199);
    // 300 equal bytes give repeats of 128, 128 and 44, with headers 255, 255 and 43 + 128 = 171.
    // {1, 2, 2} gives a literal of 1 before a repeat of 2.
    const Case Cases[] = {
        {"1 2 3", {1, 2, 3}, {1, 1, 2, 0, 3}},
        {"5 5 5 7", {5, 5, 5, 7}, {130, 5, 0, 7}},
        {"1 2 2", {1, 2, 2}, {0, 1, 129, 2}},
        {"single", {42}, {0, 42}},
        {"300 equal", Bytes(300, 9), {255, 9, 255, 9, 171, 9}},
        {"200 different", Different, DifferentPacked},
        {"run then literal", {4, 4, 1, 2, 3, 3}, {129, 4, 1, 1, 2, 129, 3}},
    };
    for (const Case& C : Cases) {
        const int32_t W = int32_t(C.Row.size());
        // Each row is encoded as a one-row block and decoded back from the expected packing, so
        // both directions are checked.
        EXPECT_EQ(Encode(C.Row, W, 1, 1), C.Packed) << C.Name;
        EXPECT_EQ(Decode(C.Packed, W, 1, 1), C.Row) << C.Name;
    }
    EXPECT_EQ(Encode(Iota(200), 200, 1, 1).size(), 203u);
}

TEST(RLEUnit, CountsBeforeTheLimit) {
    const Bytes Different = Iota(200);
    // The public counts take no 128 limit: 199 for 200 distinct bytes and 300 for 300 equal ones.
    // {3, 3} gives 0, which means a repeat.
    EXPECT_EQ(RLECountLiteral(Different.data(), 1, 200), 199);
    EXPECT_EQ(RLECountLiteral(Different.data(), 1, 1), 1);
    const Bytes Row = {1, 2, 3, 3};
    EXPECT_EQ(RLECountLiteral(Row.data(), 1, 4), 2);
    EXPECT_EQ(RLECountLiteral(Row.data() + 2, 1, 2), 0);
    const Bytes Same(300, 9);
    EXPECT_EQ(RLECountRun(Same.data(), 1, 300), 300);
    EXPECT_EQ(RLECountRun(Row.data(), 1, 4), 1);
}

TEST(RLEUnit, PixelsCompareAsWholeValues) {
    // 24-bit pixels equal in their first two bytes, different in the third: no repeat.
    const Bytes Row = {10, 20, 30, 10, 20, 31, 10, 20, 32};
    // The first two 3-byte pixels form a literal of 2, since the row's last pixel is left out; the
    // third follows as a literal of 1.
    EXPECT_EQ(Encode(Row, 3, 1, 3), (Bytes{1, 10, 20, 30, 10, 20, 31, 0, 10, 20, 32}));
    // Whole equal 24-bit pixels do repeat.
    const Bytes Same = {1, 2, 3, 1, 2, 3, 1, 2, 3};
    EXPECT_EQ(Encode(Same, 3, 1, 3), (Bytes{130, 1, 2, 3}));
    // 16-bit pixels whose bytes are equal pairwise but not as values.
    const Bytes Pairs = {7, 8, 8, 7};
    // {7, 8} and {8, 7} differ as values, so they give a literal of 1 (header 0) and then the last
    // pixel on its own.
    EXPECT_EQ(Encode(Pairs, 2, 1, 2), (Bytes{0, 7, 8, 0, 8, 7}));
}

TEST(RLEUnit, OneByOneTakesOnePlusB) {
    for (int32_t B = 1; B <= 4; ++B) {
        Bytes Pixel(size_t(B), 0x5A);
        // One header byte plus the pixel: the costliest packing per byte, and still within 2 x B.
        EXPECT_EQ(Encode(Pixel, 1, 1, B).size(), size_t(1 + B));
    }
}

TEST(RLEUnit, PacketsNeverSpanRows) {
    // Two rows of two equal pixels, all equal: two repeats of 2, not one of 4.
    EXPECT_EQ(Encode(Bytes(4, 6), 2, 2, 1), (Bytes{129, 6, 129, 6}));
}

TEST(RLEUnit, RoundTripsForEveryPixelSize) {
    for (int32_t B = 1; B <= 4; ++B)
        for (int32_t W : {1, 2, 127, 128, 129, 300})
            for (int32_t H : {1, 3}) {
                Bytes Block(size_t(W) * H * B);
                // Seeded from W, H and B, so each case gets its own repeatable data.
                uint32_t X = uint32_t(W * 131 + H * 7 + B);
                for (size_t i = 0; i < Block.size(); i += B) {
                    X = X * 1103515245u + 12345u;
                    // About one pixel in four takes a new value and the rest copy the previous
                    // pixel, so runs of varying length meet the 128 limit at widths 129 and 300.
                    bool NewValue = (X >> 16) % 4 == 0; // runs of varying length
                    for (int32_t k = 0; k < B; ++k)
                        Block[i + k] =
                            NewValue || i == 0 ? uint8_t(X >> (8 + k)) : Block[i - B + k];
                }
                const Bytes Packed = Encode(Block, W, H, B);
                // The room RLEUnit.h requires for Dest.
                EXPECT_LE(Packed.size(), 2 * Block.size());
                EXPECT_EQ(Decode(Packed, W, H, B), Block) << "B " << B << " W " << W << " H " << H;
            }
}

TEST(RLEUnit, LastPacketIsCutAtThePixelCount) {
    // A repeat of 128 is cut to the 3 pixels of the block. In the 2-byte case the repeat of 2
    // fills the block, so the trailing literal is never read.
    EXPECT_EQ(Decode({255, 7}, 3, 1, 1), (Bytes{7, 7, 7}));
    EXPECT_EQ(Decode({4, 1, 2}, 2, 1, 1), (Bytes{1, 2})); // a literal of 5 with 2 pixels there
    EXPECT_EQ(Decode({129, 1, 2, 0, 0, 0}, 2, 1, 2), (Bytes{1, 2, 1, 2}));
}

TEST(RLEUnit, ShortPackedDataRaisesWithoutReadingPast) {
    for (int32_t B = 1; B <= 4; ++B) {
        Bytes Block(size_t(40) * B);
        for (size_t i = 0; i < Block.size(); ++i)
            Block[i] = uint8_t(i / (3 * B) * 3 + i % 2);
        const Bytes Packed = Encode(Block, 20, 2, B);
        // Every proper prefix, the empty one included, lacks bytes for some pixel, so each must
        // raise. Decode's exact-size copy lets the sanitizer catch any read past it.
        for (size_t Cut = 0; Cut < Packed.size(); ++Cut) {
            Bytes Short(Packed.begin(), Packed.begin() + Cut);
            EXPECT_THROW(Decode(Short, 20, 2, B), EZDecompressionError) << B << " " << Cut;
        }
    }
}

TEST(RLEUnit, PixelSizeOutsideOneToFourIsRefused) {
    uint8_t Buf[16] = {};
    // W and H are 1 and Buf is large enough, so only the pixel size can cause the throw.
    EXPECT_THROW(RLEEncodeRows(Buf, Buf, 1, 1, 0), std::invalid_argument);
    EXPECT_THROW(RLEDecodeRows(Buf, Buf, 1, 1, 5, sizeof Buf), std::invalid_argument);
}

} // namespace
