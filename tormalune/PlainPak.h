#pragma once
// The plain Pak variant, read-only: a 1128-byte head whose image count is the 32-bit value at
// byte 80, then one 32-byte record per entry. Each payload is a BMP file, deflated and then
// scrambled with TVantz::XorData under a fixed password and table.
#include "DIB.h"
#include "Streams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int PlainPakHeaderSize = 1128;
constexpr int PlainPakCountOffset = 80;
constexpr int PlainPakRecordSize = 32;

// The password and the 16-byte table the variant scrambles its payloads with. Constants of
// the file format (every file of the variant is made with them), not a protection.
extern const char* const PlainPakPassword;
extern const std::array<uint8_t, 16> PlainPakXorTable;

// Why a file of the variant opens read-only (UTF-8): the programs never write it.
std::string PlainPakReason(const std::string& FileName);

// One entry: eight 32-bit values as stored.
struct TPlainPakRecord {
    uint32_t Present = 0; // 0: no picture
    uint32_t Width = 0;
    uint32_t Height = 0;
    int32_t X = 0; // placement offsets
    int32_t Y = 0;
    uint32_t Reserved = 0; // not read
    uint32_t OffSet = 0;   // file position of the payload
    uint32_t Length = 0;   // payload bytes; 0: no payload
    // The 32 bytes as stored.
    std::array<uint8_t, PlainPakRecordSize> Bytes() const;
};

class TPlainPak {
public:
    // Takes the records of the whole file (Size bytes at File) when it is a sound plain
    // variant: its head, 1128 + 32 x count bytes and every record with a length lie inside the
    // file. False, and nothing kept, otherwise.
    bool Load(const uint8_t* File, size_t Size);
    // Keeps Stream (opened for reading) to read the payloads from.
    void Attach(std::unique_ptr<TFileStream> Stream) { FStream = std::move(Stream); }
    void Clear();

    int Count() const { return int(FRecords.size()); }
    const TPlainPakRecord& Record(int Index) const { return FRecords[size_t(Index)]; }
    // True when the entry shows a picture (present, wider and higher than 1 pixel).
    bool HasPicture(int Index) const;
    // The picture of entry Index, read again from the file and unscrambled: the BMP the
    // payload holds, whatever sides the record gives; none when the entry has no picture or
    // the BMP's rows are over the decode limit. The inflate is bounded by the size of file the
    // BMP's own headers describe; a stream that is damaged or gives more raises
    // EZDecompressionError, a payload that is no BMP or does not load EDIBError, a payload that
    // cannot be read EStreamError.
    std::unique_ptr<TDIB> Picture(int Index) const;

private:
    std::vector<TPlainPakRecord> FRecords;
    std::unique_ptr<TFileStream> FStream;
};
