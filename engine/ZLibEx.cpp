#include "ZLibEx.h"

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
struct Deflater {
    z_stream S{};
    bool Open = false;
    ~Deflater() {
        if (Open) deflateEnd(&S);
    }
};
struct Inflater {
    z_stream S{};
    bool Open = false;
    ~Inflater() {
        if (Open) inflateEnd(&S);
    }
};
} // namespace

std::vector<uint8_t> ZCompress(const uint8_t* Data, size_t Size, int Level) {
    Deflater D;
    int R = deflateInit(&D.S, Level);
    if (R != Z_OK) throw EZCompressionError(ZLibMessage(R));
    D.Open = true;
    std::vector<uint8_t> Out(deflateBound(&D.S, uLong(Size)));
    D.S.next_in = const_cast<Bytef*>(Data);
    D.S.avail_in = uInt(Size);
    D.S.next_out = Out.data();
    D.S.avail_out = uInt(Out.size());
    R = deflate(&D.S, Z_FINISH);
    if (R != Z_STREAM_END) throw EZCompressionError(ZLibMessage(R == Z_OK ? Z_BUF_ERROR : R));
    Out.resize(D.S.total_out);
    return Out;
}

std::vector<uint8_t> ZDecompress(const uint8_t* Data, size_t Size, size_t MaxOut) {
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
