#pragma once
// One-shot zlib streams whose output grows as needed, as the WZL classes use them, and the
// errors every zlib user of the engine raises.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

class EZLibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// zlib's own message for a result code ("data error", "buffer error", ...).
const char* ZLibMessage(int Code);

// A complete zlib stream (RFC 1950) of the bytes at Level (-1 is zlib's default).
std::vector<uint8_t> ZCompress(const uint8_t* Data, size_t Size, int Level = -1);

// Inflates a whole zlib stream. The output may not exceed MaxOut bytes: a stream that would
// give more, one that needs a preset dictionary, a damaged one and one that stops making
// progress raise EZDecompressionError. A stream that simply ends early (truncated input)
// gives the bytes that came out.
std::vector<uint8_t> ZDecompress(const uint8_t* Data, size_t Size, size_t MaxOut);

// The one-shot pair at zlib's default level under the names Tormalune's archive classes use:
// ZCompress at level -1, and ZDecompress bounded by MaxOut (the size the picture can have).
inline std::vector<uint8_t> ZCompressDefault(const uint8_t* Data, size_t Size) {
    return ZCompress(Data, Size, -1);
}
inline std::vector<uint8_t> ZDecompressDefault(const uint8_t* Data, size_t Size, size_t MaxOut) {
    return ZDecompress(Data, Size, MaxOut);
}
