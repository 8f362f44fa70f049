/*
 * Computes SHA-1 over a byte stream. SHA1Update gathers input into a 64-byte block and runs
 * Transform on each full one. SHA1Final pads the last block with 0x80, zeros and the bit length,
 * then writes the five state words out as the digest. The context carries the state, byte count
 * and partial block between calls; SHA1Final wipes it, so a new hash needs SHA1Init again.
 */
#include "UnitHash.h"

#include <algorithm>
#include <cstring>
#include <string.h> // explicit_bzero

namespace {

// Called only with N of 1, 5 and 30, so neither shift is by 32.
inline uint32_t Rol(uint32_t X, int N) {
    return (X << N) | (X >> (32 - N));
}

void Transform(uint32_t State[5], const uint8_t* P) {
    uint32_t W[80];
    // The 16 message words are read most significant byte first.
    for (int i = 0; i < 16; ++i)
        W[i] = (uint32_t(P[4 * i]) << 24) | (uint32_t(P[4 * i + 1]) << 16) |
               (uint32_t(P[4 * i + 2]) << 8) | uint32_t(P[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        W[i] = Rol(W[i - 3] ^ W[i - 8] ^ W[i - 14] ^ W[i - 16], 1);
    uint32_t A = State[0], B = State[1], C = State[2], D = State[3], E = State[4];
    // Runs four groups of 20 rounds, each group with its own mixing function and constant.
    for (int i = 0; i < 80; ++i) {
        uint32_t F, K;
        if (i < 20) {
            F = (B & C) | (~B & D);
            K = 0x5A827999;
        } else if (i < 40) {
            F = B ^ C ^ D;
            K = 0x6ED9EBA1;
        } else if (i < 60) {
            F = (B & C) | (B & D) | (C & D);
            K = 0x8F1BBCDC;
        } else {
            F = B ^ C ^ D;
            K = 0xCA62C1D6;
        }
        uint32_t T = Rol(A, 5) + F + E + K + W[i];
        E = D;
        D = C;
        C = Rol(B, 30);
        B = A;
        A = T;
    }
    State[0] += A;
    State[1] += B;
    State[2] += C;
    State[3] += D;
    State[4] += E;
    // Clears the expanded words so no message data stays on the stack.
    explicit_bzero(W, sizeof W);
}

} // namespace

void SHA1Init(TSHA1Context& Context) {
    Context.State[0] = 0x67452301;
    Context.State[1] = 0xEFCDAB89;
    Context.State[2] = 0x98BADCFE;
    Context.State[3] = 0x10325476;
    Context.State[4] = 0xC3D2E1F0;
    Context.Length = 0;
    Context.Used = 0;
    std::memset(Context.Block, 0, sizeof Context.Block);
}

void SHA1Update(TSHA1Context& Context, const void* Data, size_t Size) {
    const uint8_t* P = static_cast<const uint8_t*>(Data);
    Context.Length += Size;
    while (Size > 0) {
        size_t Take = std::min(Size, sizeof Context.Block - Context.Used);
        std::memcpy(Context.Block + Context.Used, P, Take);
        Context.Used += Take;
        P += Take;
        Size -= Take;
        // A full block is hashed at once, so Used is always below 64 when SHA1Update returns.
        if (Context.Used == sizeof Context.Block) {
            Transform(Context.State, Context.Block);
            Context.Used = 0;
        }
    }
}

void SHA1Final(TSHA1Context& Context, TSHA1Digest& Digest) {
    const uint64_t Bits = Context.Length * 8;
    Context.Block[Context.Used++] = 0x80;
    // The 8-byte length needs bytes 56 to 63. After 55 bytes of data the 0x80 makes Used 56 and
    // the length still fits. After 56 bytes Used is 57, so a second block is needed.
    if (Context.Used > 56) {
        std::memset(Context.Block + Context.Used, 0, 64 - Context.Used);
        Transform(Context.State, Context.Block);
        Context.Used = 0;
    }
    std::memset(Context.Block + Context.Used, 0, 56 - Context.Used);
    for (int i = 0; i < 8; ++i)
        Context.Block[56 + i] = uint8_t(Bits >> (56 - 8 * i));
    Transform(Context.State, Context.Block);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            Digest[4 * i + j] = uint8_t(Context.State[i] >> (24 - 8 * j));
    explicit_bzero(&Context, sizeof Context);
}

TSHA1Digest SHA1OfString(const std::string& S) {
    TSHA1Context Context;
    SHA1Init(Context);
    SHA1Update(Context, S.data(), S.size());
    TSHA1Digest Digest;
    SHA1Final(Context, Digest);
    return Digest;
}
