/*
 * Checks the DES block routines against published key, plaintext and ciphertext triples, then
 * checks the byte layout of the key schedule against round keys built here from the standard
 * tables. The chained cipher is tested through a fixture whose chain and schedule come from a
 * password, by comparing EncryptBlocks with ModelEncrypt, a plain rewrite of the mode. The counts
 * tested give no data, a tail only, one chunk, a chunk and a tail, and every count up to 100. The
 * password routines are pinned to the SHA-1 of the password and to one fixed ciphertext, since
 * stored files depend on those bytes.
 */
#include "UnitDes.h"

#include "UnitHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Reads two hex digits per byte from the start of S. A trailing odd digit is dropped, and
// std::stoi throws on a pair that is not hex.
std::vector<uint8_t> FromHex(const char* S) {
    std::vector<uint8_t> Out;
    for (; S[0] && S[1]; S += 2)
        Out.push_back(uint8_t(std::stoi(std::string(S, 2), nullptr, 16)));
    return Out;
}

// A repeatable byte sequence where byte i is Seed + 37*i + i/8, kept to its low 8 bits; for Seed 1
// and i 9 that is 1 + 333 + 1 = 335, stored as 79.
std::vector<uint8_t> Pattern(size_t N, uint8_t Seed) {
    std::vector<uint8_t> V(N);
    for (size_t i = 0; i < N; ++i)
        V[i] = uint8_t(Seed + i * 37 + (i >> 3));
    return V;
}

// Builds a schedule from a key written as 16 hex digits, so the test cases can stay as text.
TDesSchedule ScheduleOf(const char* KeyHex) {
    TDesSchedule S;
    DesSetKey(FromHex(KeyHex).data(), S);
    return S;
}

TEST(UnitDes, PublishedBlocks) {
    struct Case {
        const char *Key, *Plain, *Cipher;
    };
    const Case Cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
        {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    };
    // Each case is checked in both directions with separate buffers, then with one buffer as both
    // source and destination, so the routines must give the same result when the two alias.
    for (const Case& C : Cases) {
        const TDesSchedule S = ScheduleOf(C.Key);
        const auto Plain = FromHex(C.Plain), Cipher = FromHex(C.Cipher);
        uint8_t Out[8];
        DesEncryptBlock(Plain.data(), Out, S);
        EXPECT_EQ(std::vector<uint8_t>(Out, Out + 8), Cipher) << C.Key;
        DesDecryptBlock(Cipher.data(), Out, S);
        EXPECT_EQ(std::vector<uint8_t>(Out, Out + 8), Plain) << C.Key;
        // In place.
        uint8_t Buf[8];
        std::memcpy(Buf, Plain.data(), 8);
        DesEncryptBlock(Buf, Buf, S);
        EXPECT_EQ(std::vector<uint8_t>(Buf, Buf + 8), Cipher) << C.Key;
        DesDecryptBlock(Buf, Buf, S);
        EXPECT_EQ(std::vector<uint8_t>(Buf, Buf + 8), Plain) << C.Key;
    }
}

// PC1 in StandardRoundKeys never selects bits 8, 16 and so on up to 64, which are the low bits of
// the key bytes. Keys that differ only in those bits therefore give the same schedule, and the two
// keys here differ only in the low bits of some bytes.
TEST(UnitDes, ParityBitsAreIgnored) {
    const auto Plain = FromHex("0123456789ABCDEF");
    uint8_t A[8], B[8];
    DesEncryptBlock(Plain.data(), A, ScheduleOf("133457799BBCDFF1"));
    DesEncryptBlock(Plain.data(), B, ScheduleOf("123456789ABCDEF0")); // each low bit flipped
    EXPECT_EQ(0, std::memcmp(A, B, 8));
}

// Besides the round trip, each of the 64 ciphertexts must differ from its plaintext, which catches
// a routine that just copies input to output.
TEST(UnitDes, DecryptUndoesEncryptForManyKeys) {
    for (int k = 0; k < 64; ++k) {
        const auto Key = Pattern(8, uint8_t(k * 11));
        TDesSchedule S;
        DesSetKey(Key.data(), S);
        const auto Plain = Pattern(8, uint8_t(k * 5 + 3));
        uint8_t C[8], P[8];
        DesEncryptBlock(Plain.data(), C, S);
        DesDecryptBlock(C, P, S);
        EXPECT_EQ(0, std::memcmp(P, Plain.data(), 8)) << k;
        EXPECT_NE(0, std::memcmp(C, Plain.data(), 8)) << k;
    }
}

// The round keys by the DES standard, each as 48 bits K[1..48], computed here on their own.
std::vector<std::vector<int>> StandardRoundKeys(const std::vector<uint8_t>& Key) {
    static const int PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
    static const int PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
    // The shifts add up to 28, so after the sixteenth round both halves are back at their starting
    // rotation.
    static const int Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
    // KeyBit(n) takes bit n counted from 1 at the top of byte 0: n 1 is Key[0] >> 7, and n 64 is
    // the low bit of Key[7].
    auto KeyBit = [&](int n) { return (Key[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1; };
    uint32_t C = 0, D = 0; // 28-bit halves, bit 1 most significant
    for (int i = 0; i < 28; ++i) {
        C = C << 1 | uint32_t(KeyBit(PC1[i]));
        D = D << 1 | uint32_t(KeyBit(PC1[28 + i]));
    }
    std::vector<std::vector<int>> Keys;
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < Shifts[r]; ++s) {
            // Rotates a 28-bit half left by one: bit 27 comes back in at bit 0, and the mask drops
            // the bit pushed past bit 27.
            C = ((C << 1) | (C >> 27)) & 0xFFFFFFF;
            D = ((D << 1) | (D >> 27)) & 0xFFFFFFF;
        }
        const uint64_t CD = (uint64_t(C) << 28) | D; // bit 1 at position 55
        // Index 0 is unused, so K[i] matches the standard's 1-based bit numbers.
        std::vector<int> K(49);
        for (int i = 1; i <= 48; ++i)
            K[i] = int((CD >> (56 - PC2[i - 1])) & 1);
        Keys.push_back(K);
    }
    return Keys;
}

// Renders K[1..48] as a string of '0' and '1' characters, so a mismatch shows readably.
std::string Bits(const std::vector<int>& K) {
    std::string S;
    for (int i = 1; i <= 48; ++i)
        S += char('0' + K[i]);
    return S;
}

TEST(UnitDes, ScheduleLayoutByteForByte) {
    const auto Key = FromHex("133457799BBCDFF1");
    const auto Keys = StandardRoundKeys(Key);
    // The round keys published for this key, to anchor the computation above.
    EXPECT_EQ(Bits(Keys[0]), "000110110000001011101111111111000111000001110010");
    EXPECT_EQ(Bits(Keys[15]), "110010110011110110001011000011100001011111110101");

    // Value-initialised, so any byte the loop does not set compares as zero.
    TDesSchedule Expected{};
    for (int r = 0; r < 16; ++r) {
        const auto& K = Keys[r];
        uint32_t A = 0, B = 0;
        // Splits the round key into eight 6-bit groups: groups 1, 3, 5 and 7 go into word A at
        // bits 2, 10, 18 and 26, and groups 2, 4, 6 and 8 go into word B at bits 6, 14, 22 and 30.
        for (int k = 0; k < 6; ++k) {
            A |= uint32_t(K[1 + k]) << (2 + k);
            A |= uint32_t(K[13 + k]) << (10 + k);
            A |= uint32_t(K[25 + k]) << (18 + k);
            A |= uint32_t(K[37 + k]) << (26 + k);
            B |= uint32_t(K[7 + k]) << (6 + k);
            B |= uint32_t(K[19 + k]) << (14 + k);
            B |= uint32_t(K[31 + k]) << (22 + k);
            // The last group does not fit above bit 30, so it wraps: K[43] and K[44] take bits 30
            // and 31, and K[45] to K[48] take bits 0 to 3 (k 2 gives 32 % 32 = 0).
            B |= uint32_t(K[43 + k]) << ((30 + k) % 32);
        }
        // Each round takes 8 bytes, A then B, each word stored low byte first; round r fills bytes
        // 8r to 8r+7.
        for (int i = 0; i < 4; ++i) {
            Expected[8 * r + i] = uint8_t(A >> (8 * i));
            Expected[8 * r + 4 + i] = uint8_t(B >> (8 * i));
        }
    }
    TDesSchedule Actual;
    DesSetKey(Key.data(), Actual);
    for (size_t i = 0; i < Expected.size(); ++i)
        EXPECT_EQ(int(Actual[i]), int(Expected[i])) << "byte " << i;
}

// The chained mode written out plainly, from the DES block routine.
std::vector<uint8_t> ModelEncrypt(const std::vector<uint8_t>& In, TDesChain& Chain,
                                  const TDesSchedule& S) {
    // The input runs in 20-byte chunks. Each chunk is XORed with the chain, and only its first 8
    // bytes are enciphered as one DES block. The whole 20-byte result is both the output and the
    // next chain, so bytes 8 to 19 are only XORed.
    std::vector<uint8_t> Out(In.size());
    size_t Pos = 0;
    for (; Pos + 20 <= In.size(); Pos += 20) {
        uint8_t T[20];
        for (int i = 0; i < 20; ++i)
            T[i] = In[Pos + i] ^ Chain[i];
        DesEncryptBlock(T, T, S);
        std::memcpy(&Out[Pos], T, 20);
        std::memcpy(Chain.data(), T, 20);
    }
    // A tail shorter than 20 bytes first enciphers the chain's first 8 bytes in place, then XORs
    // the tail with the chain. Tail bytes 8 onward therefore meet chain bytes that were not
    // enciphered.
    if (Pos < In.size()) {
        DesEncryptBlock(Chain.data(), Chain.data(), S);
        for (size_t i = 0; Pos + i < In.size(); ++i)
            Out[Pos + i] = In[Pos + i] ^ Chain[i];
    }
    return Out;
}

// Each test starts from a copy of Chain0, so the chain a call leaves behind can be compared with
// the one it started from.
struct ChainFixture : ::testing::Test {
    TDesChain Chain0;
    TDesSchedule Schedule;
    void SetUp() override { PasswordToKey("plumverse", Chain0, Schedule); }
};

// Counts of zero and below must neither write the destination nor advance the chain, in either
// direction.
TEST_F(ChainFixture, CountZeroWritesNothingAndKeepsChain) {
    TDesChain Chain = Chain0;
    uint8_t Src[4] = {1, 2, 3, 4}, Dst[4] = {9, 9, 9, 9};
    EncryptBlocks(Src, Dst, 0, Chain, Schedule);
    DecryptBlocks(Src, Dst, 0, Chain, Schedule);
    EncryptBlocks(Src, Dst, -7, Chain, Schedule);
    DecryptBlocks(Src, Dst, -25, Chain, Schedule);
    EXPECT_EQ(Chain, Chain0);
    for (uint8_t B : Dst)
        EXPECT_EQ(B, 9);
}

// Five bytes is a tail only. The output is the input XORed with the enciphered start of the chain,
// and only the chain's first 8 bytes change.
TEST_F(ChainFixture, CountFiveIsTailOnly) {
    const auto In = Pattern(5, 1);
    TDesChain Chain = Chain0;
    std::vector<uint8_t> Out(5);
    EncryptBlocks(In.data(), Out.data(), 5, Chain, Schedule);
    uint8_t E[8];
    DesEncryptBlock(Chain0.data(), E, Schedule);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Out[i], In[i] ^ E[i]);
    EXPECT_EQ(0, std::memcmp(Chain.data(), E, 8));
    EXPECT_EQ(0, std::memcmp(Chain.data() + 8, Chain0.data() + 8, 12));
    // Deciphering the tail enciphers the chain the same way.
    TDesChain Chain2 = Chain0;
    std::vector<uint8_t> Back(5);
    DecryptBlocks(Out.data(), Back.data(), 5, Chain2, Schedule);
    EXPECT_EQ(Back, In);
    EXPECT_EQ(Chain2, Chain);
}

// Twenty bytes is one chunk with no tail, so the chain afterwards is exactly the output.
TEST_F(ChainFixture, CountTwentyIsOneChunk) {
    const auto In = Pattern(20, 2);
    TDesChain Chain = Chain0;
    std::vector<uint8_t> Out(20);
    EncryptBlocks(In.data(), Out.data(), 20, Chain, Schedule);
    uint8_t X[20];
    for (int i = 0; i < 20; ++i)
        X[i] = In[i] ^ Chain0[i];
    uint8_t E[8];
    DesEncryptBlock(X, E, Schedule);
    EXPECT_EQ(0, std::memcmp(Out.data(), E, 8));
    EXPECT_EQ(0, std::memcmp(Out.data() + 8, X + 8, 12)); // only XORed
    EXPECT_EQ(0, std::memcmp(Chain.data(), Out.data(), 20));
}

// 33 = 20 + 13, so both the chunk branch and the tail branch must match the model, in output and
// in final chain.
TEST_F(ChainFixture, CountThirtyThreeIsChunkAndTail) {
    const auto In = Pattern(33, 3);
    TDesChain Chain = Chain0, ModelChain = Chain0;
    std::vector<uint8_t> Out(33);
    EncryptBlocks(In.data(), Out.data(), 33, Chain, Schedule);
    EXPECT_EQ(Out, ModelEncrypt(In, ModelChain, Schedule));
    EXPECT_EQ(Chain, ModelChain);
    // Tail bytes 8 to 12 are XORed with bytes 8 to 12 of the first cipher chunk.
    for (int i = 8; i < 13; ++i)
        EXPECT_EQ(Out[20 + i], In[20 + i] ^ Out[i]) << i;
}

// Counts 0 to 100 cover empty input, every tail length from 1 to 19, and up to five whole chunks.
// The output must match the model, leave the 4 guard bytes untouched and decrypt back, with both
// directions ending on the same chain.
TEST_F(ChainFixture, RoundTripEveryCountInPlaceAndApart) {
    for (int Count = 0; Count <= 100; ++Count) {
        const auto In = Pattern(size_t(Count), uint8_t(Count));
        // Apart, with guard bytes behind the output.
        std::vector<uint8_t> Out(size_t(Count) + 4, 0xEE);
        TDesChain C1 = Chain0, CM = Chain0;
        EncryptBlocks(In.data(), Out.data(), Count, C1, Schedule);
        const auto Model = ModelEncrypt(In, CM, Schedule);
        EXPECT_TRUE(std::equal(Model.begin(), Model.end(), Out.begin())) << Count;
        EXPECT_EQ(C1, CM) << Count;
        for (size_t i = size_t(Count); i < Out.size(); ++i)
            EXPECT_EQ(Out[i], 0xEE) << Count;
        std::vector<uint8_t> Back(static_cast<size_t>(Count));
        TDesChain C2 = Chain0;
        DecryptBlocks(Out.data(), Back.data(), Count, C2, Schedule);
        EXPECT_EQ(Back, In) << Count;
        EXPECT_EQ(C2, C1) << Count;
        // In place, with fresh copies of the key.
        std::vector<uint8_t> Buf = In;
        TDesChain C3 = Chain0, C4 = Chain0;
        // Encrypting in place must give the same bytes as encrypting apart, and decrypting in
        // place must restore the input.
        EncryptBlocks(Buf.data(), Buf.data(), Count, C3, Schedule);
        EXPECT_TRUE(std::equal(Buf.begin(), Buf.end(), Out.begin())) << Count;
        DecryptBlocks(Buf.data(), Buf.data(), Count, C4, Schedule);
        EXPECT_EQ(Buf, In) << Count;
    }
}

// The schedule must be DesSetKey of the SHA-1 digest of the password. The chain must be the DES
// encryption of eight fill bytes, followed by 12 plain fill bytes. The empty password and
// non-ASCII bytes are included.
TEST(UnitDes, PasswordToKey) {
    for (const std::string& Password :
         {std::string(), std::string("plumverse"), std::string("\xC3\xDC\xC2\xEB", 4)}) {
        TDesChain Chain;
        TDesSchedule Schedule;
        PasswordToKey(Password, Chain, Schedule);
        const TSHA1Digest D = SHA1OfString(Password);
        TDesSchedule Expected;
        DesSetKey(D.data(), Expected);
        EXPECT_EQ(Schedule, Expected);
        uint8_t Fill[8];
        std::memset(Fill, DesChainFillByte, 8);
        uint8_t E[8];
        DesEncryptBlock(Fill, E, Expected);
        EXPECT_EQ(0, std::memcmp(Chain.data(), E, 8));
        for (int i = 8; i < 20; ++i)
            EXPECT_EQ(Chain[i], DesChainFillByte);
    }
}

// The string and buffer forms must agree, decrypting in place must restore the text, and
// decrypting with a different password must not.
TEST(UnitDes, PasswordRoutinesAgreeAndRestore) {
    const std::string Text = "ZOBRA check word, 37 bytes long....!";
    const std::string Enc = EncryptStringWithPassword(Text, "Tarwk7");
    ASSERT_EQ(Enc.size(), Text.size());
    EXPECT_NE(Enc, Text);
    std::string Same(Text.size(), '\0');
    EncryptWithPassword(Text.data(), Same.data(), int64_t(Text.size()), "Tarwk7");
    EXPECT_EQ(Same, Enc);
    std::string Back = Enc;
    DecryptWithPassword(Back.data(), Back.data(), int64_t(Back.size()), "Tarwk7");
    EXPECT_EQ(Back, Text);
    DecryptWithPassword(Enc.data(), Back.data(), int64_t(Back.size()), "Tarwk8");
    EXPECT_NE(Back, Text);
}

// Pins the bytes a password and the fill byte give: files depend on them.
TEST(UnitDes, KnownCipherTextStaysTheSame) {
    // The text is 25 bytes, one 20-byte chunk and a 5-byte tail, so both branches of the mode are
    // pinned.
    const std::string Enc = EncryptStringWithPassword("ZOBRA, a chunk and a tail", "plumverse");
    std::string Hex;
    for (unsigned char C : Enc)
        Hex += "0123456789abcdef"[C >> 4], Hex += "0123456789abcdef"[C & 15];
    EXPECT_EQ(Hex, "786708ac3eefbd8687c4cfd2c9cc87c6c9c387c650b67c571a");
}

// Values at and above 2^31 must print as unsigned decimals, with no sign.
TEST(UnitDes, KeyWordText) {
    EXPECT_EQ(KeyWordText(0), "0");
    EXPECT_EQ(KeyWordText(7), "7");
    EXPECT_EQ(KeyWordText(2147483647u), "2147483647");
    EXPECT_EQ(KeyWordText(2147483648u), "2147483648");
    EXPECT_EQ(KeyWordText(4294967295u), "4294967295");
}

} // namespace
