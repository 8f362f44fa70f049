#include "CompressUnit.h"

#include "RLEUnit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

int CheckDeflateResult(int Code) {
    if (Code < 0) throw EZCompressionError(ZLibMessage(Code));
    return Code;
}

int CheckInflateResult(int Code) {
    if (Code < 0) throw EZDecompressionError(ZLibMessage(Code));
    return Code;
}

size_t ZCompressEstimate(size_t InSize) {
    size_t E = InSize + InSize / 10 + 12;
    return (E + 255) & ~size_t(255);
}

namespace {

struct InflateState {
    z_stream S{};
    bool Open = false;
    ~InflateState() {
        if (Open) inflateEnd(&S);
    }
};

// zlib counts in 32-bit units; longer buffers are handed over in pieces.
inline uInt Piece(size_t Left) {
    return uInt(std::min<size_t>(Left, UINT_MAX));
}

// Tops up the stream's input and output windows from the bytes still left.
inline void Refill(z_stream& S, size_t& InLeft, size_t& OutLeft) {
    if (S.avail_in == 0 && InLeft > 0) {
        S.avail_in = Piece(InLeft);
        InLeft -= S.avail_in;
    }
    if (S.avail_out == 0 && OutLeft > 0) {
        S.avail_out = Piece(OutLeft);
        OutLeft -= S.avail_out;
    }
}

uint64_t BlockBytes(int32_t W, int32_t H, int32_t B) {
    if (B < 1 || B > 4) throw std::invalid_argument("bytes per pixel must be 1 to 4");
    if (W <= 0 || H <= 0) return 0;
    return uint64_t(W) * uint64_t(H) * uint64_t(B);
}

} // namespace

size_t compress_detail::DeflateInto(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer,
                                    size_t Capacity, int Level) {
    // libdeflate never writes past Capacity; a stream that does not end within it is refused.
    const size_t Size = ZCompressInto(InBuffer, InSize, OutBuffer, Capacity, Level);
    if (Size == 0) throw EZCompressionError(ZLibMessage(Z_BUF_ERROR));
    return Size;
}

void ZCompressBuffer(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer, size_t& OutSize,
                     int LevelIndex) {
    static constexpr int Levels[4] = {0, 1, 6, 9};
    if (LevelIndex < 0 || LevelIndex > 3) throw EZCompressionError(ZLibMessage(Z_STREAM_ERROR));
    OutSize = compress_detail::DeflateInto(InBuffer, InSize, OutBuffer, ZCompressEstimate(InSize),
                                           Levels[LevelIndex]);
}

void ZDecompressBuffer(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer,
                       size_t& OutSize) {
    const size_t Capacity = OutSize;
    OutSize = 0;
    InflateState I;
    uint8_t Dummy = 0;
    I.S.next_in = const_cast<Bytef*>(InSize ? InBuffer : &Dummy);
    I.S.avail_in = 0;
    CheckInflateResult(inflateInit(&I.S));
    I.Open = true;
    I.S.next_out = Capacity ? OutBuffer : &Dummy;
    size_t InLeft = InSize, OutLeft = Capacity;
    for (;;) {
        Refill(I.S, InLeft, OutLeft);
        const uInt InBefore = I.S.avail_in, OutBefore = I.S.avail_out;
        int R = inflate(&I.S, Z_NO_FLUSH);
        if (R == Z_STREAM_END) break;
        // A preset dictionary is never supplied: such a stream cannot be read.
        if (R == Z_NEED_DICT) throw EZDecompressionError(ZLibMessage(Z_NEED_DICT));
        CheckInflateResult(R);
        // No progress means the input is used up before the end (a cut stream) or the output
        // is full while the stream goes on (more data than the capacity).
        if (I.S.avail_in == InBefore && I.S.avail_out == OutBefore)
            throw EZDecompressionError(ZLibMessage(Z_BUF_ERROR));
    }
    OutSize = Capacity - OutLeft - I.S.avail_out;
}

size_t ZDecompressBufferTolerant(const uint8_t* InBuffer, size_t InSize, uint8_t* OutBuffer,
                                 size_t Capacity) {
    InflateState I;
    uint8_t Dummy = 0;
    I.S.next_in = const_cast<Bytef*>(InSize ? InBuffer : &Dummy);
    I.S.avail_in = 0;
    if (inflateInit(&I.S) != Z_OK) return 0;
    I.Open = true;
    I.S.next_out = Capacity ? OutBuffer : &Dummy;
    size_t InLeft = InSize, OutLeft = Capacity;
    for (;;) {
        Refill(I.S, InLeft, OutLeft);
        const uInt InBefore = I.S.avail_in, OutBefore = I.S.avail_out;
        if (OutBefore == 0) break; // full
        // The stream's end, a fault, a dictionary it would need: what came out is kept.
        if (inflate(&I.S, Z_NO_FLUSH) != Z_OK) break;
        if (I.S.avail_in == InBefore && I.S.avail_out == OutBefore) break;
    }
    return Capacity - OutLeft - I.S.avail_out;
}

size_t CompressData(int32_t Kind, const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H,
                    int32_t B, int ZLibLevel) {
    const size_t N = BlockBytes(W, H, B);
    switch (Kind) {
    case 1:
        return RLEEncodeRows(Source, Dest, W, H, B);
    case 2:
        return compress_detail::DeflateInto(Source, N, Dest, ZCompressEstimate(N), ZLibLevel);
    default:
        if (N) std::memcpy(Dest, Source, N);
        return N;
    }
}

void DecompressData(int32_t Kind, const uint8_t* Source, uint8_t* Dest, int32_t W, int32_t H,
                    int32_t B, size_t SourceSize, bool TolerantZLib) {
    const size_t N = BlockBytes(W, H, B);
    if (N == 0) return;
    switch (Kind) {
    case 1:
        RLEDecodeRows(Source, Dest, W, H, B, SourceSize);
        break;
    case 2: {
        if (TolerantZLib) {
            ZDecompressBufferTolerant(Source, SourceSize, Dest, N);
            break;
        }
        // A sound stream is inflated by libdeflate in one call; any other takes zlib's way,
        // which raises the precise error.
        if (ZInflateExactly(Source, SourceSize, Dest, N)) break;
        size_t Size = N;
        ZDecompressBuffer(Source, SourceSize, Dest, Size);
        // A complete stream that holds less than the block leaves rows unfilled.
        if (Size != N) throw EZDecompressionError(ZLibMessage(Z_DATA_ERROR));
        break;
    }
    default:
        if (SourceSize < N) throw EZDecompressionError("packed data ends early");
        std::memcpy(Dest, Source, N);
        break;
    }
}
