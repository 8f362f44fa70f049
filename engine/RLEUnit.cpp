/*
 * Packs and unpacks rows of 1- to 4-byte pixels in the literal and repeat packets that RLEUnit.h
 * describes. Each public function first checks the pixel size, then picks a template made for that
 * size, so the inner loops compare and copy a fixed number of bytes. Encoding works row by row
 * through CountLiteral and CountRun, with each packet capped at 128 pixels. Decoding reads packets
 * across the whole block until the pixel count is reached, and checks each packet against the end
 * of the packed data before copying it.
 */
#include "RLEUnit.h"

#include "ZLibEx.h"

#include <cstring>
#include <stdexcept>

namespace {

// Every public entry calls this before its switch, so each switch's default branch only ever sees
// 4.
void CheckPixelSize(int32_t B) {
    if (B < 1 || B > 4) throw std::invalid_argument("bytes per pixel must be 1 to 4");
}

template <int B> inline bool SamePixel(const uint8_t* P, const uint8_t* Q) {
    return std::memcmp(P, Q, B) == 0;
}

// The literal length at P, counted no further than Limit pixels (the encoder needs no more than
// 128, and stopping there keeps long rows of noise linear).
template <int B> int32_t CountLiteral(const uint8_t* P, int32_t Count, int32_t Limit) {
    // Zero pixels give 0 and one pixel gives a literal of 1. Otherwise the row's last pixel is
    // never counted here, so {1, 2, 3} gives 2 and the 3 follows as a literal of its own.
    if (Count <= 1) return Count;
    int32_t N = 0;
    for (int32_t i = 0; i + 1 < Count; ++i) {
        if (SamePixel<B>(P + size_t(i) * B, P + size_t(i + 1) * B)) return N;
        // N counts pixel i, which differs from pixel i + 1. An equal pair returns the count before
        // it. That count is 0 when the first two pixels are equal, which tells EncodeRow to start
        // a repeat.
        if (++N >= Limit) return N;
    }
    return Count - 1;
}

template <int B> int32_t CountRun(const uint8_t* P, int32_t Count, int32_t Limit) {
    // Starts at 1 because the pixel at P matches itself. Each further pixel is compared with the
    // first, so {9, 9, 9, 4} gives 3.
    int32_t N = 1;
    while (N < Count && N < Limit && SamePixel<B>(P, P + size_t(N) * B))
        ++N;
    return N;
}

template <int B> size_t EncodeRow(const uint8_t* Src, int32_t Count, uint8_t* Dest) {
    uint8_t* Out = Dest;
    while (Count > 0) {
        int32_t L = CountLiteral<B>(Src, Count, 128);
        // L is 0 only when the first two pixels are equal, so a repeat then covers at least 2. A
        // literal of 1..128 pixels gets header 0..127 and a repeat gets 128..255, so {5, 5, 5, 7}
        // packs as 130, 5 then 0, 7.
        if (L > 0) {
            *Out++ = uint8_t(L - 1);
            std::memcpy(Out, Src, size_t(L) * B);
            Out += size_t(L) * B;
        } else {
            L = CountRun<B>(Src, Count, 128);
            *Out++ = uint8_t((L - 1) + 128);
            std::memcpy(Out, Src, B);
            Out += B;
        }
        Src += size_t(L) * B;
        Count -= L;
    }
    // Each packet costs 1 + L x B bytes for L pixels, or 1 + B for a repeat, never more than twice
    // the bytes it covers. The row therefore stays within 2 x Count x B.
    return size_t(Out - Dest);
}

template <int B>
void DecodeRows(const uint8_t* Src, size_t SrcSize, uint8_t* Dest, uint64_t Pixels) {
    const uint8_t* const End = Src + SrcSize;
    auto Short = [] { throw EZDecompressionError("packed data ends early"); };
    // Pixels counts the whole block, so decoding does not stop at row ends; the encoder never
    // writes a packet across one.
    while (Pixels > 0) {
        if (Src == End) Short();
        const uint8_t H = *Src++;
        if (H >= 128) {
            // H - 127 is (H - 128) + 1, so header 255 stands for 128 pixels, cut to the pixels
            // still missing.
            uint64_t N = std::min<uint64_t>(H - 127, Pixels);
            if (size_t(End - Src) < size_t(B)) Short();
            if constexpr (B == 1) {
                std::memset(Dest, *Src, N);
                Dest += N;
            } else {
                for (uint64_t i = 0; i < N; ++i, Dest += B)
                    std::memcpy(Dest, Src, B);
            }
            Src += B;
            Pixels -= N;
        } else {
            // The literal is cut to the pixels still missing and Src moves only past those. Pixels
            // then reaches 0, so the rest of that packet is never read.
            uint64_t N = std::min<uint64_t>(H + 1, Pixels);
            // Checked before the copy, so packed data that ends inside a literal raises without
            // reading past End.
            if (uint64_t(End - Src) < N * B) Short();
            std::memcpy(Dest, Src, N * B);
            Src += N * B;
            Dest += N * B;
            Pixels -= N;
        }
    }
}

} // namespace

int32_t RLECountLiteral(const uint8_t* P, int32_t B, int32_t Count) {
    CheckPixelSize(B);
    switch (B) {
    case 1:
        // No 128 cap here: the count spans the whole row, so 200 distinct pixels give 199.
        return CountLiteral<1>(P, Count, INT32_MAX);
    case 2:
        return CountLiteral<2>(P, Count, INT32_MAX);
    case 3:
        return CountLiteral<3>(P, Count, INT32_MAX);
    default:
        return CountLiteral<4>(P, Count, INT32_MAX);
    }
}

int32_t RLECountRun(const uint8_t* P, int32_t B, int32_t Count) {
    CheckPixelSize(B);
    switch (B) {
    case 1:
        return CountRun<1>(P, Count, INT32_MAX);
    case 2:
        return CountRun<2>(P, Count, INT32_MAX);
    case 3:
        return CountRun<3>(P, Count, INT32_MAX);
    default:
        return CountRun<4>(P, Count, INT32_MAX);
    }
}

void RLEEncodeRow(const uint8_t* Source, int32_t Count, int32_t B, uint8_t* Dest, size_t& Stored) {
    CheckPixelSize(B);
    switch (B) {
    case 1:
        Stored = EncodeRow<1>(Source, Count, Dest);
        break;
    case 2:
        Stored = EncodeRow<2>(Source, Count, Dest);
        break;
    case 3:
        Stored = EncodeRow<3>(Source, Count, Dest);
        break;
    default:
        Stored = EncodeRow<4>(Source, Count, Dest);
        break;
    }
}

size_t RLEEncodeRows(const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H, int32_t B) {
    CheckPixelSize(B);
    if (W <= 0 || H <= 0) return 0;
    // Computed in size_t so W x B cannot overflow int32_t. Each row is packed by itself right
    // after the previous row's bytes, so no packet crosses a row end.
    const size_t RowBytes = size_t(W) * size_t(B);
    size_t Total = 0;
    for (int32_t y = 0; y < H; ++y) {
        size_t Stored = 0;
        RLEEncodeRow(Source + RowBytes * size_t(y), W, B, Dest + Total, Stored);
        Total += Stored;
    }
    return Total;
}

void RLEDecodeRows(const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H, int32_t B,
                   size_t SourceSize) {
    CheckPixelSize(B);
    if (W <= 0 || H <= 0) return;
    // A 64-bit product, since W x H can exceed int32_t.
    const uint64_t Pixels = uint64_t(W) * uint64_t(H);
    switch (B) {
    case 1:
        DecodeRows<1>(Source, SourceSize, Dest, Pixels);
        break;
    case 2:
        DecodeRows<2>(Source, SourceSize, Dest, Pixels);
        break;
    case 3:
        DecodeRows<3>(Source, SourceSize, Dest, Pixels);
        break;
    default:
        DecodeRows<4>(Source, SourceSize, Dest, Pixels);
        break;
    }
}
