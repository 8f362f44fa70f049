#pragma once
// Whole-buffer zlib streams (RFC 1950) and the errors every zlib user of the engine raises.
// Compression and the decoders' inflating run on libdeflate: one compressor per level and one
// decompressor are kept per thread, so a picture costs no fresh coder state. The streams are
// plain zlib streams that zlib's own inflate takes. zlib stays where a library streams
// (libpng) and for the growing one-shot inflate below, which also keeps the bytes of a stream
// cut short.
#include "EngineError.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class EZLibError : public EEngineError {
public:
    using EEngineError::EEngineError;
};
class EZCompressionError : public EZLibError {
public:
    explicit EZCompressionError(const std::string& What)
        : EZLibError(MakeErrorInfo(TErrorKind::CompressFailed, What)) {}
};
// Packed data that are damaged (or that would unpack past their room).
class EZDecompressionError : public EZLibError {
public:
    explicit EZDecompressionError(const std::string& What)
        : EZLibError(MakeErrorInfo(TErrorKind::DecompressDamaged, What)) {}
};

// zlib's own message for a result code ("data error", "buffer error", ...).
const char* ZLibMessage(int Code);

// A complete zlib stream (RFC 1950) of the bytes at Level (0 to 9; -1 is the default, 6).
std::vector<uint8_t> ZCompress(const uint8_t* Data, size_t Size, int Level = -1);

// A zlib stream made in the calling thread's own buffer: Data() stays valid until the next
// ZCompressed is made on the same thread.
class ZCompressed {
public:
    ZCompressed(const uint8_t* Data, size_t Size, int Level = -1);
    const uint8_t* data() const { return FData; }
    size_t size() const { return FSize; }

private:
    std::unique_ptr<uint8_t[]> FLarge; // a stream too large to keep the thread's buffer for
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
};

// Compresses Size bytes at Level into Out, which has room for Capacity bytes, and returns the
// stream's length; 0 when the stream does not fit (nothing is written past Capacity).
size_t ZCompressInto(const uint8_t* Data, size_t Size, uint8_t* Out, size_t Capacity,
                     int Level = -1);

// Inflates a whole zlib stream. The output may not exceed MaxOut bytes: a stream that would
// give more, one that needs a preset dictionary, a damaged one and one that stops making
// progress raise EZDecompressionError. A stream that simply ends early (truncated input)
// gives the bytes that came out.
std::vector<uint8_t> ZDecompress(const uint8_t* Data, size_t Size, size_t MaxOut);

// The first Count bytes a zlib stream inflates to (fewer when it ends before): for reading a
// payload's own headers before the whole of it. A damaged stream and one that needs a preset
// dictionary raise EZDecompressionError; what follows the first Count bytes is not looked at.
std::vector<uint8_t> ZDecompressPrefix(const uint8_t* Data, size_t Size, size_t Count);

// ZDecompress straight into Out, which has room for MaxOut bytes: the same bytes, the same
// bound and the same errors; returns the number of bytes that came out. A whole stream is
// inflated by libdeflate in one call; only a stream libdeflate refuses (damaged, cut short,
// too long) goes through zlib, which tells the three apart as ZDecompress does.
size_t ZDecompressInto(const uint8_t* Data, size_t Size, uint8_t* Out, size_t MaxOut);

// Inflates a stream that must give exactly Size bytes into Out with libdeflate; false when it
// does not (the caller then takes its slower path, which raises the precise error).
bool ZInflateExactly(const uint8_t* Data, size_t Size, uint8_t* Out, size_t OutSize);

// The one-shot pair at zlib's default level under the names Tormalune's archive classes use:
// ZCompress at level -1, and ZDecompress bounded by MaxOut (the size the picture can have).
inline std::vector<uint8_t> ZCompressDefault(const uint8_t* Data, size_t Size) {
    return ZCompress(Data, Size, -1);
}
inline std::vector<uint8_t> ZDecompressDefault(const uint8_t* Data, size_t Size, size_t MaxOut) {
    return ZDecompress(Data, Size, MaxOut);
}
