/*
 * Checks SHA1OfString against published digests at lengths around the block boundary, and checks
 * that a zero byte inside the string is hashed. It also feeds a million bytes in 997-byte pieces,
 * so partial blocks carry across SHA1Update calls.
 */
#include "UnitHash.h"

#include <gtest/gtest.h>

namespace {

// Lowercase hex, high nibble first, to compare with the published digest text.
std::string Hex(const TSHA1Digest& D) {
    static const char* Digits = "0123456789abcdef";
    std::string S;
    for (uint8_t B : D) {
        S += Digits[B >> 4];
        S += Digits[B & 15];
    }
    return S;
}

struct Case {
    std::string Input;
    const char* Digest;
};

TEST(UnitHash, PublishedDigests) {
    // 55 bytes fit one block with the padding, 56 and 64 spill the length into a second one.
    const Case Cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(Hex(SHA1OfString(C.Input)), C.Digest) << C.Input.size() << " bytes";
    }
}

TEST(UnitHash, ZeroBytesAreHashedNotTreatedAsEnd) {
    EXPECT_NE(SHA1OfString(std::string("a\0b", 3)), SHA1OfString("a"));
}

TEST(UnitHash, IncrementalInUnevenPiecesMatchesPublishedMillionA) {
    // 997 is not a multiple of 64, so the pieces end inside blocks; the last piece is 1000000 -
    // 1003*997 = 9 bytes.
    const std::string Piece(997, 'a');
    TSHA1Context C;
    SHA1Init(C);
    size_t Left = 1000000;
    while (Left > 0) {
        size_t N = std::min(Left, Piece.size());
        SHA1Update(C, Piece.data(), N);
        Left -= N;
    }
    TSHA1Digest D;
    SHA1Final(C, D);
    EXPECT_EQ(Hex(D), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

} // namespace
