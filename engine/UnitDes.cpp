/*
 * Single-block DES, a 20-byte chained mode and password keys. Blocks go through a byte-table
 * initial permutation into two 32-bit halves in a rotated bit arrangement. Sixteen rounds then XOR
 * combined S-box/P tables, indexed straight from the half XORed with the schedule words, so no
 * expansion step is needed. A byte-table final permutation ends the block. DesSetKey builds the
 * schedule bit by bit in the same arrangement. The chained routines and the password wrappers
 * drive single blocks through a 20-byte Chain that each call updates, so successive calls on one
 * Chain continue one stream.
 */
#include "UnitDes.h"

#include "LittleEndian.h"
#include "UnitHash.h"

#include <cstring>
#include <string.h> // explicit_bzero

namespace {

// The tables of the DES standard; bit numbers count from 1 at the most significant end.
constexpr uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                             10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                             63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                             14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The left rotations add up to 28, so C and D are back at their start after round 16.
constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t SBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Checks that every row of 16 entries holds each value 0 to 15 once; a row is complete when its
// bitmask is 0xFFFF.
constexpr bool SBoxRowsArePermutations() {
    for (const auto& S : SBox)
        for (int Row = 0; Row < 4; ++Row) {
            unsigned Seen = 0;
            for (int Col = 0; Col < 16; ++Col)
                Seen |= 1u << S[Row * 16 + Col];
            if (Seen != 0xFFFF) return false;
        }
    return true;
}
// A mistyped S-box entry breaks the build instead of giving wrong ciphertext.
static_assert(SBoxRowsArePermutations());

// The rounds keep each 32-bit half in the libdes arrangement: word bit p holds the half's
// standard bit ((p + 29) mod 32) + 1. Then bits 2..7, 10..15, 18..23 and 26..31 of the half are
// the expansion's inputs of S-boxes 1, 3, 5 and 7, and after a rotation right by 4 those of
// S-boxes 2, 4, 6 and 8, each group with its first bit lowest; that is the order of the key
// schedule's groups, so a round needs no expansion step.
constexpr uint32_t ToRoundForm(uint32_t X) {
    uint32_t W = 0;
    for (int p = 0; p < 32; ++p) {
        // For example p = 3 gives n = 1, the standard most significant bit, and p = 2 gives n =
        // 32, so word bits 2..7 hold bits 32, 1..5, the expansion inputs of S-box 1.
        int n = (p + 29) % 32 + 1;
        W |= ((X >> (32 - n)) & 1u) << p;
    }
    return W;
}
// Exact inverse of ToRoundForm, using the same p to n mapping.
constexpr uint32_t FromRoundForm(uint32_t W) {
    uint32_t X = 0;
    for (int p = 0; p < 32; ++p) {
        int n = (p + 29) % 32 + 1;
        X |= ((W >> p) & 1u) << (32 - n);
    }
    return X;
}

// The libdes combined tables: S-box j looked up with its 6-bit group (first bit lowest),
// followed by the permutation P, in round form.
using TSPTable = std::array<std::array<uint32_t, 64>, 8>;
constexpr TSPTable MakeSP() {
    TSPTable T{};
    for (int j = 0; j < 8; ++j)
        for (int g = 0; g < 64; ++g) {
            // b1 is the group's first bit, at the lowest position. Per DES addressing, the outer
            // bits b1 and b6 pick the row and the middle four the column.
            int b1 = g & 1, b2 = (g >> 1) & 1, b3 = (g >> 2) & 1, b4 = (g >> 3) & 1,
                b5 = (g >> 4) & 1, b6 = (g >> 5) & 1;
            int Row = b1 * 2 + b6, Col = b2 * 8 + b3 * 4 + b4 * 2 + b5;
            // S-box j's 4-bit output lands at its place in the 32-bit S-box output, S-box 1 in the
            // top nibble (shift 28).
            uint32_t F = uint32_t(SBox[j][Row * 16 + Col]) << (28 - 4 * j);
            uint32_t Out = 0;
            for (int i = 1; i <= 32; ++i)
                Out |= ((F >> (32 - P[i - 1])) & 1u) << (32 - i);
            T[j][g] = ToRoundForm(Out);
        }
    return T;
}
constexpr TSPTable SP = MakeSP();

// Initial permutation by bytes: entry [k][v] is the contribution of input byte k holding v,
// as (left half << 32) | right half, both in round form.
using TByteTable = std::array<std::array<uint64_t, 256>, 8>;
constexpr TByteTable MakeIP() {
    TByteTable T{};
    for (int k = 0; k < 8; ++k)
        for (int v = 0; v < 256; ++v) {
            // Byte k is placed as standard bits 8k+1 to 8k+8. Because IP only moves bits, OR-ing
            // the eight byte entries gives the whole permutation.
            uint64_t X = uint64_t(v) << (56 - 8 * k), O = 0;
            for (int i = 1; i <= 64; ++i)
                O |= ((X >> (64 - IP[i - 1])) & 1u) << (64 - i);
            // Both halves are stored already in round form, so Crypt can start the rounds at once.
            T[k][v] = (uint64_t(ToRoundForm(uint32_t(O >> 32))) << 32) | ToRoundForm(uint32_t(O));
        }
    return T;
}
// Final permutation by bytes: entry [k][v] is the output, as a big-endian 64-bit number, of
// byte k (from the low end) of (R16 << 32) | L16 in round form holding v.
constexpr TByteTable MakeFP() {
    uint8_t FP[64] = {};
    for (int i = 1; i <= 64; ++i)
        FP[IP[i - 1] - 1] = uint8_t(i);
    TByteTable T{};
    for (int k = 0; k < 8; ++k)
        for (int v = 0; v < 256; ++v) {
            // Byte k counts from the low end of (R16 << 32) | L16, matching how Crypt indexes
            // Packed. The halves leave round form before FP is applied.
            uint64_t Packed = uint64_t(v) << (8 * k);
            uint64_t Pre = (uint64_t(FromRoundForm(uint32_t(Packed >> 32))) << 32) |
                           FromRoundForm(uint32_t(Packed));
            uint64_t O = 0;
            for (int i = 1; i <= 64; ++i)
                O |= ((Pre >> (64 - FP[i - 1])) & 1u) << (64 - i);
            T[k][v] = O;
        }
    return T;
}
constexpr TByteTable IPTable = MakeIP();
constexpr TByteTable FPTable = MakeFP();

// Called only with N = 4 here.
inline uint32_t Ror(uint32_t X, int N) {
    return (X >> N) | (X << (32 - N));
}

inline uint32_t RoundF(uint32_t R, uint32_t A, uint32_t B) {
    // A holds the key groups of S-boxes 1, 3, 5, 7 in bits 2..7, 10..15, 18..23, 26..31. B holds
    // those of 2, 4, 6, 8 four bits higher; rotating right by 4 lines them up at the same
    // positions.
    uint32_t U = R ^ A, T = Ror(R ^ B, 4);
    return SP[0][(U >> 2) & 0x3f] ^ SP[2][(U >> 10) & 0x3f] ^ SP[4][(U >> 18) & 0x3f] ^
           SP[6][(U >> 26) & 0x3f] ^ SP[1][(T >> 2) & 0x3f] ^ SP[3][(T >> 10) & 0x3f] ^
           SP[5][(T >> 18) & 0x3f] ^ SP[7][(T >> 26) & 0x3f];
}

void Crypt(const uint8_t* Input, uint8_t* Output, const TDesSchedule& Schedule, bool Decrypt) {
    uint64_t X = 0;
    for (int k = 0; k < 8; ++k)
        X |= IPTable[k][Input[k]];
    uint32_t L = uint32_t(X >> 32), R = uint32_t(X);
    for (int i = 0; i < 16; ++i) {
        // Deciphering uses the same rounds with the 16 schedule entries in reverse order.
        const uint8_t* E = Schedule.data() + 8 * (Decrypt ? 15 - i : i);
        uint32_t T = L ^ RoundF(R, le::GetU32(E), le::GetU32(E + 4));
        L = R;
        R = T;
    }
    // Packing R above L gives the final swap of the standard before FP.
    const uint64_t Packed = (uint64_t(R) << 32) | L;
    uint64_t O = 0;
    for (int k = 0; k < 8; ++k)
        O |= FPTable[k][(Packed >> (8 * k)) & 0xff];
    for (int k = 0; k < 8; ++k)
        Output[k] = uint8_t(O >> (56 - 8 * k));
}

// A fresh key on the stack that is wiped when it goes.
struct TLocalKey {
    TDesChain Chain;
    TDesSchedule Schedule;
    explicit TLocalKey(const std::string& Password) { PasswordToKey(Password, Chain, Schedule); }
    // Wipes the chain and the schedule when the key leaves scope, also on early return or
    // exception.
    ~TLocalKey() { explicit_bzero(this, sizeof *this); }
    // Copies are forbidden, so no copy of the key is left outside that wipe.
    TLocalKey(const TLocalKey&) = delete;
    TLocalKey& operator=(const TLocalKey&) = delete;
};

// The tail of both directions: encipher Chain's first 8 bytes, XOR the R tail bytes with Chain.
void CryptTail(const uint8_t* Src, uint8_t* Dst, int R, TDesChain& Chain,
               const TDesSchedule& Schedule) {
    // The chunk loops leave Chain as the last cipher chunk. Its first 8 bytes are enciphered in
    // place; bytes 8 to 19 are used as they are.
    DesEncryptBlock(Chain.data(), Chain.data(), Schedule);
    // The XOR is its own inverse, which is why encrypt and decrypt share this tail. R is 1 to 19.
    for (int i = 0; i < R; ++i)
        Dst[i] = Src[i] ^ Chain[i];
}

} // namespace

void DesSetKey(const uint8_t* Key, TDesSchedule& Schedule) {
    bool C[28], D[28];
    // PC1 picks 56 key bits, skipping each byte's lowest (parity) bit; C gets the first 28, D the
    // last 28.
    for (int i = 0; i < 56; ++i) {
        int Bit = PC1[i] - 1;
        bool V = (Key[Bit / 8] >> (7 - Bit % 8)) & 1;
        (i < 28 ? C[i] : D[i - 28]) = V;
    }
    for (int Round = 0; Round < 16; ++Round) {
        // C and D rotate left as 28-bit rings by 1 or 2 before each round's selection.
        for (int s = 0; s < Shifts[Round]; ++s) {
            bool C0 = C[0], D0 = D[0];
            for (int i = 0; i < 27; ++i) {
                C[i] = C[i + 1];
                D[i] = D[i + 1];
            }
            C[27] = C0;
            D[27] = D0;
        }
        // Index 0 is unused, so K[i] matches the standard's numbering 1 to 48.
        bool K[49]; // K[1..48]
        for (int i = 1; i <= 48; ++i) {
            int n = PC2[i - 1];
            K[i] = n <= 28 ? C[n - 1] : D[n - 29];
        }
        uint32_t A = 0, B = 0;
        // Packs the round key in the schedule layout of the header. For k = 2..5 the bits K 45..48
        // wrap to bits 0..3 of B.
        for (int k = 0; k < 6; ++k) {
            A |= uint32_t(K[1 + k]) << (2 + k) | uint32_t(K[13 + k]) << (10 + k) |
                 uint32_t(K[25 + k]) << (18 + k) | uint32_t(K[37 + k]) << (26 + k);
            B |= uint32_t(K[7 + k]) << (6 + k) | uint32_t(K[19 + k]) << (14 + k) |
                 uint32_t(K[31 + k]) << (22 + k) | uint32_t(K[43 + k]) << ((30 + k) % 32);
        }
        // Each round takes 8 bytes: A then B, little-endian.
        le::PutU32(Schedule.data() + 8 * Round, A);
        le::PutU32(Schedule.data() + 8 * Round + 4, B);
        // Round keys, C and D are wiped so no key bits stay on the stack.
        explicit_bzero(K, sizeof K);
    }
    explicit_bzero(C, sizeof C);
    explicit_bzero(D, sizeof D);
}

void DesEncryptBlock(const uint8_t* Input, uint8_t* Output, const TDesSchedule& Schedule) {
    Crypt(Input, Output, Schedule, false);
}

void DesDecryptBlock(const uint8_t* Input, uint8_t* Output, const TDesSchedule& Schedule) {
    Crypt(Input, Output, Schedule, true);
}

// SHA-1 gives 20 bytes; DesSetKey reads only the first 8.
void PasswordToKey(const std::string& Password, TDesChain& Chain, TDesSchedule& Schedule) {
    TSHA1Digest Digest = SHA1OfString(Password);
    DesSetKey(Digest.data(), Schedule);
    explicit_bzero(Digest.data(), Digest.size());
    // Every byte of Chain starts as the fill byte; then only its first 8 bytes are enciphered.
    Chain.fill(DesChainFillByte);
    DesEncryptBlock(Chain.data(), Chain.data(), Schedule);
}

void EncryptBlocks(const void* Source, void* Dest, int64_t Count, TDesChain& Chain,
                   const TDesSchedule& Schedule) {
    const uint8_t* Src = static_cast<const uint8_t*>(Source);
    uint8_t* Dst = static_cast<uint8_t*>(Dest);
    // Negative Count gives no chunks, and the Count > 0 test below skips the tail, so the call
    // does nothing.
    for (int64_t n = Count / 20; n > 0; --n, Src += 20, Dst += 20) {
        uint8_t T[20];
        for (int i = 0; i < 20; ++i)
            T[i] = Src[i] ^ Chain[i];
        // DES covers only bytes 0 to 7 of the 20; bytes 8 to 19 are only XORed with the previous
        // chunk's bytes.
        DesEncryptBlock(T, T, Schedule);
        // Working in T lets Dest be Source, since the chunk is read in full before Dst is written.
        std::memcpy(Dst, T, 20);
        // The next chunk chains on this cipher chunk.
        std::memcpy(Chain.data(), T, 20);
    }
    // A tail of 1 to 19 bytes is XORed with enciphered chain bytes and does not change the cipher
    // chunk chain.
    if (Count > 0 && Count % 20) CryptTail(Src, Dst, int(Count % 20), Chain, Schedule);
}

void DecryptBlocks(const void* Source, void* Dest, int64_t Count, TDesChain& Chain,
                   const TDesSchedule& Schedule) {
    const uint8_t* Src = static_cast<const uint8_t*>(Source);
    uint8_t* Dst = static_cast<uint8_t*>(Dest);
    for (int64_t n = Count / 20; n > 0; --n, Src += 20, Dst += 20) {
        uint8_t C[20], T[20];
        // The cipher chunk is kept first: it becomes Chain, and Dst may be Src.
        std::memcpy(C, Src, 20);
        DesDecryptBlock(C, T, Schedule);
        for (int i = 0; i < 8; ++i)
            T[i] ^= Chain[i];
        // Bytes 8 to 19 are recovered by XOR alone, mirroring EncryptBlocks.
        for (int i = 8; i < 20; ++i)
            T[i] = C[i] ^ Chain[i];
        std::memcpy(Dst, T, 20);
        std::memcpy(Chain.data(), C, 20);
    }
    // The tail is the same as in EncryptBlocks: both sides end the chunks with the same Chain, so
    // they XOR the same bytes.
    if (Count > 0 && Count % 20) CryptTail(Src, Dst, int(Count % 20), Chain, Schedule);
}

void EncryptWithPassword(const void* Source, void* Dest, int64_t Count,
                         const std::string& Password) {
    // Each call starts from a fresh chain, so separate calls never continue one stream.
    TLocalKey Key(Password);
    EncryptBlocks(Source, Dest, Count, Key.Chain, Key.Schedule);
}

void DecryptWithPassword(const void* Source, void* Dest, int64_t Count,
                         const std::string& Password) {
    TLocalKey Key(Password);
    DecryptBlocks(Source, Dest, Count, Key.Chain, Key.Schedule);
}

std::string EncryptStringWithPassword(const std::string& Source, const std::string& Password) {
    // Result has exactly Source's length, since the mode adds no padding; for example 25 bytes are
    // one chunk and a 5-byte tail.
    std::string Result(Source.size(), '\0');
    EncryptWithPassword(Source.data(), Result.data(), int64_t(Source.size()), Password);
    return Result;
}

// std::to_string of an unsigned value gives plain decimal digits, for example 0 becomes "0".
std::string KeyWordText(uint32_t Word) {
    return std::to_string(Word);
}
