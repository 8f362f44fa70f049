#include "ZLibEx.h"

#include "DIB.h"

#include <array>
#include <cstring>
#include <libdeflate.h>
#include <zlib.h>

const char* ZLibMessage(int Code) {
    switch (Code) {
    case Z_NEED_DICT:
        return "need dictionary";
    case Z_ERRNO:
        return "file error";
    case Z_STREAM_ERROR:
        return "stream error";
    case Z_DATA_ERROR:
        return "data error";
    case Z_MEM_ERROR:
        return "insufficient memory";
    case Z_BUF_ERROR:
        return "buffer error";
    case Z_VERSION_ERROR:
        return "incompatible version";
    default:
        return "zlib error";
    }
}

namespace {
struct Inflater {
    z_stream S{};
    bool Open = false;
    ~Inflater() {
        if (Open) inflateEnd(&S);
    }
};
} // namespace

namespace {
struct FreeCompressor {
    void operator()(libdeflate_compressor* C) const { libdeflate_free_compressor(C); }
};
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* D) const { libdeflate_free_decompressor(D); }
};

// The calling thread's compressor for a zlib level (-1: the default, 6), made on first use.
libdeflate_compressor* Compressor(int Level) {
    if (Level < -1 || Level > 9) throw EZCompressionError(ZLibMessage(Z_STREAM_ERROR));
    if (Level < 0) Level = 6;
    thread_local std::array<std::unique_ptr<libdeflate_compressor, FreeCompressor>, 10> Kept;
    auto& C = Kept[size_t(Level)];
    if (!C) C.reset(libdeflate_alloc_compressor(Level));
    if (!C) throw EZCompressionError(ZLibMessage(Z_MEM_ERROR));
    return C.get();
}

libdeflate_decompressor* Decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> Kept;
    if (!Kept) Kept.reset(libdeflate_alloc_decompressor());
    if (!Kept) throw EZDecompressionError(ZLibMessage(Z_MEM_ERROR));
    return Kept.get();
}

// Streams up to this size are made in a buffer the thread keeps; larger ones in their own.
constexpr size_t KeptStreamLimit = size_t(4) << 20;

uint8_t Dummy = 0; // a valid pointer for empty buffers
} // namespace

ZCompressed::ZCompressed(const uint8_t* Data, size_t Size, int Level) {
    libdeflate_compressor* C = Compressor(Level);
    const size_t Bound = libdeflate_zlib_compress_bound(C, Size);
    uint8_t* Out;
    if (Bound <= KeptStreamLimit) {
        thread_local std::vector<uint8_t, TNoInitAllocator<uint8_t>> Kept;
        if (Kept.size() < Bound) Kept.resize(Bound);
        Out = Kept.data();
    } else {
        FLarge.reset(new uint8_t[Bound]);
        Out = FLarge.get();
    }
    FSize = libdeflate_zlib_compress(C, Size ? Data : &Dummy, Size, Out, Bound);
    if (FSize == 0) throw EZCompressionError(ZLibMessage(Z_BUF_ERROR));
    FData = Out;
}

std::vector<uint8_t> ZCompress(const uint8_t* Data, size_t Size, int Level) {
    const ZCompressed Z(Data, Size, Level);
    return std::vector<uint8_t>(Z.data(), Z.data() + Z.size());
}

size_t ZCompressInto(const uint8_t* Data, size_t Size, uint8_t* Out, size_t Capacity, int Level) {
    libdeflate_compressor* C = Compressor(Level);
    if (Capacity == 0) return 0;
    return libdeflate_zlib_compress(C, Size ? Data : &Dummy, Size, Out, Capacity);
}

size_t ZDecompressInto(const uint8_t* Data, size_t Size, uint8_t* Out, size_t MaxOut) {
    size_t Got = 0;
    if (Size > 0 && libdeflate_zlib_decompress(Decompressor(), Data, Size, MaxOut ? Out : &Dummy,
                                               MaxOut, &Got) == LIBDEFLATE_SUCCESS)
        return Got;
    // What libdeflate refuses, zlib reads as ZDecompress does: an error for a damaged or too
    // long stream, the bytes that came out for one cut short.
    const std::vector<uint8_t> Slow = ZDecompress(Data, Size, MaxOut);
    if (!Slow.empty()) std::memcpy(Out, Slow.data(), Slow.size());
    return Slow.size();
}

bool ZInflateExactly(const uint8_t* Data, size_t Size, uint8_t* Out, size_t OutSize) {
    if (Size == 0) return false;
    return libdeflate_zlib_decompress(Decompressor(), Data, Size, OutSize ? Out : &Dummy, OutSize,
                                      nullptr) == LIBDEFLATE_SUCCESS;
}

namespace {
// Inflates at most MaxOut bytes. Prefix: the first MaxOut bytes are all that is wanted, what
// follows them is not looked at; else a stream that gives more raises.
std::vector<uint8_t> InflateUpTo(const uint8_t* Data, size_t Size, size_t MaxOut, bool Prefix) {
    Inflater I;
    int R = inflateInit(&I.S);
    if (R != Z_OK) throw EZDecompressionError(ZLibMessage(R));
    I.Open = true;
    std::vector<uint8_t> Out;
    Out.resize(std::min<size_t>(MaxOut, std::max<size_t>(Size * 4, 4096)));
    I.S.next_in = const_cast<Bytef*>(Data);
    I.S.avail_in = uInt(Size);
    for (;;) {
        size_t Done = I.S.total_out;
        if (Done == Out.size()) {
            if (Out.size() >= MaxOut) {
                if (Prefix) break;
                // Full: the stream must end here, or it holds more than the picture can.
                uint8_t Probe;
                I.S.next_out = &Probe;
                I.S.avail_out = 1;
                R = inflate(&I.S, Z_NO_FLUSH);
                if (R == Z_STREAM_END && I.S.total_out == Done) break;
                if (R == Z_NEED_DICT) throw EZDecompressionError(ZLibMessage(Z_NEED_DICT));
                if (R < 0 && R != Z_BUF_ERROR) throw EZDecompressionError(ZLibMessage(R));
                if (I.S.total_out > Done) throw EZDecompressionError(ZLibMessage(Z_BUF_ERROR));
                break; // input ended without more output
            }
            Out.resize(std::min(MaxOut, Out.size() * 2));
        }
        I.S.next_out = Out.data() + Done;
        I.S.avail_out = uInt(Out.size() - Done);
        uInt InBefore = I.S.avail_in;
        R = inflate(&I.S, Z_NO_FLUSH);
        if (R == Z_STREAM_END) break;
        if (R == Z_NEED_DICT) throw EZDecompressionError(ZLibMessage(Z_NEED_DICT));
        if (R == Z_BUF_ERROR || (R == Z_OK && I.S.total_out == Done && I.S.avail_in == InBefore)) {
            // No progress: the input is used up (a truncated stream) or nothing moves.
            if (I.S.avail_in == 0) break;
            throw EZDecompressionError(ZLibMessage(Z_BUF_ERROR));
        }
        if (R < 0) throw EZDecompressionError(ZLibMessage(R));
    }
    Out.resize(I.S.total_out);
    return Out;
}
} // namespace

std::vector<uint8_t> ZDecompress(const uint8_t* Data, size_t Size, size_t MaxOut) {
    return InflateUpTo(Data, Size, MaxOut, false);
}

std::vector<uint8_t> ZDecompressPrefix(const uint8_t* Data, size_t Size, size_t Count) {
    return InflateUpTo(Data, Size, Count, true);
}
