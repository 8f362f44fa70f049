#pragma once
// The Pak coding both editors use: the header record and its cipher, the archive key made
// from a password, the image records of both layouts (decoding, encoding), the layout plan of
// a file written from its records and the whole-file writer. The archive classes (TKorvelund
// of Saldrevik, TVantz of Tormalune) own the opening, the header versions and the saves; the
// records are coded here, with what differs between the editors as parameters.
//
// Layouts, chosen by the header's bfType:
//   newer (bfType other than 0): index of n offsets at the data start, then the records, each
//     with a 16-byte image header (pixel-format code, alpha flag, zlib length);
//   older (bfType 0): the records from the data start, then n (offset, length) pairs and one
//     byte; 12-byte image headers whose first byte is the compression kind.
// Image headers, the index and the check code are enciphered with the archive key; payloads
// are not.
#include "DIB.h"
#include "EngineError.h"
#include "Graphic.h"
#include "ImageFileHeader.h"
#include "Streams.h"
#include "UnitDes.h"

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A refused Pak operation (archive not open, conversion into the older layout, ...).
class EPakError : public EEngineError {
public:
    using EEngineError::EEngineError;
};
// A password that the ANSI code page (CP936) cannot hold; nothing was changed.
class EPakPasswordError : public EPakError {
public:
    explicit EPakPasswordError(const std::string& What)
        : EPakError(MakeErrorInfo(TErrorKind::PakPasswordNotAnsi, What)) {}
};

// The message of EPakPasswordError, for the windows that ask for a password.
extern const char* const PakPasswordRefusedMessage;

// A key: the DES key schedule (KeyData) and the 20-byte chaining block (Chain). Every
// enciphered unit starts from a fresh copy of it.
struct TPakKey {
    TDesSchedule KeyData{};
    TDesChain Chain{};
    bool operator==(const TPakKey&) const = default;
};

// The 256-byte header record, deciphered; fields at the offsets below, little-endian.
using TPakFileHeader = std::array<uint8_t, 256>;
namespace pakhdr {
constexpr int Title = 1;        // String[40]
constexpr int Size = 42;        // u32; not read
constexpr int ImageCount = 46;  // u32
constexpr int bfType = 50;      // layout: 0 older, other newer
constexpr int IndexOffset = 54; // u32
constexpr int BitCount = 58;    // u16
constexpr int CreateDate = 60;  // IEEE double: days since 1899-12-30, local time
constexpr int CheckCode = 68;   // String[12]: length byte, then the enciphered check word
constexpr int KeyData = 108;    // 128 bytes; 0 on disk
constexpr int Chain = 236;      // 20 bytes; 0 on disk
} // namespace pakhdr

constexpr int PakHeaderSize = 256;
constexpr int PakNewImageHeaderSize = 16;
constexpr int PakOldImageHeaderSize = 12;

// The built-in number behind the header key of version 0, the file head both editors share
// (five bytes of magic text, the header, one zero byte). A constant of the file format.
constexpr uint32_t PakHeaderKey0 = 2831576491u;

// The header key of a version (0, 1 or 2): the key of its built-in number's decimal text.
TPakKey PakHeaderKey(int Version);
// The archive key of a password given as UTF-8; raises EPakPasswordError when CP936 cannot
// hold it.
TPakKey PakArchiveKey(const std::string& PassWord);
// Enciphers / deciphers Count bytes in place as one unit, from a fresh copy of Key.
void PakEncrypt(const TPakKey& Key, uint8_t* Data, size_t Count);
void PakDecrypt(const TPakKey& Key, uint8_t* Data, size_t Count);
// The archive key a header holds in its KeyData and Chain fields.
TPakKey PakHeaderArchiveKey(const TPakFileHeader& Header);
// The header as written: KeyData and Chain zero, enciphered with HeaderKey, followed by one
// zero byte when TrailingZero (version 0).
std::vector<uint8_t> PakEncipheredHeader(const TPakFileHeader& Header, const TPakKey& HeaderKey,
                                         bool TrailingZero);

// Reads an index unit of Length bytes at Offset of the file bytes Data and deciphers it.
// Bytes past the end of the file read as zero, but only up to the next 20-byte chunk after
// the end: the entries deciphered lie in whole chunks of the full unit, and a count far past
// the file cannot make a huge index. Whole, when given, tells whether the unit lies in the file.
std::vector<uint8_t> PakReadIndexUnit(const uint8_t* Data, size_t DataSize, int64_t Offset,
                                      int64_t Length, const TPakKey& Key, bool* Whole = nullptr);

// Clears a string that held a secret.
void PakWipe(std::string& S);
// The current local date and time as days since 1899-12-30 (the header's CreateDate), and
// its 8 bytes as stored.
double PakDateTimeNow();
void PakPutDate(uint8_t* P, double V);

// The deciphered image header of a stored picture.
struct TPakImageInfo {
    int HeaderSize = 0;              // 16 (newer layout) or 12 (older layout)
    std::array<uint8_t, 16> Bytes{}; // the header; bytes past HeaderSize are 0
    // Newer layout: pixel-format code; older layout: compression kind.
    uint8_t Code() const { return Bytes[0]; }
    int Width() const;
    int Height() const;
    int X() const;
    int Y() const;
    // Newer layout only: length of the zlib stream, 0 or less for a raw payload.
    int32_t Length() const;
    // Newer layout only: the alpha flag.
    bool HasAlpha() const { return HeaderSize == PakNewImageHeaderSize && Bytes[3] != 0; }
};

// What the coding of one archive's records depends on.
struct TPakCoding {
    TPakKey Key;       // the archive key: enciphers the image headers
    bool Newer = true; // the layout: bfType other than 0
    int BitCount = 8;  // the archive's depth, the depth of the older layout's pictures
    // A picture of this many pixels or fewer is stored as an empty entry (Saldrevik 4,
    // Tormalune 1).
    int64_t EmptyMaxPixels = 4;
    // zlib level of the older layout's kind 2 (-1 zlib's default: Saldrevik; 9: Min files).
    int OlderZLibLevel = -1;
    // The older layout's kind-2 payloads: a damaged or short stream raises (Saldrevik), or
    // keeps the rows it could inflate and leaves the rest black (Tormalune).
    bool TolerantOlderZLib = false;
};

// True for the pixel depths an archive stores: 8, 16, 24 and 32 bits.
bool IsArchiveDepth(int BitCount);
// True when the record holds its stored bytes (header and payload).
bool PakRecordStored(const TImageData& Rec);
// The deciphered header of a stored record (12 or 16 bytes by its HeaderSize).
TPakImageInfo PakRecordHeader(const TImageData& Rec, const TPakKey& Key);
// Decodes a stored record into its picture and, with the alpha flag, its alpha picture. None
// for codes other than 3..7, sizes outside 1..32767, archive depths other than 8/16/24/32
// (older layout) and an inflate without output. Damaged packed data raises
// EZDecompressionError (except the older layout's kind 2 with C.TolerantOlderZLib).
std::unique_ptr<TDIB> PakDecodeRecord(const TImageData& Rec, const TPakCoding& C,
                                      std::unique_ptr<TDIB>* Alpha);
// The picture of a record (a PNG picture with alpha), or none. Placeholder := true when the
// record is shown as the archive's placeholder (no stored bytes, no pixels); the caller then
// shows its own placeholder.
std::unique_ptr<TGraphic> PakRecordPicture(const TImageData& Rec, const TPakCoding& C,
                                           bool& Placeholder);
// What a Pak archive's Get gives for the record Rec: its picture and its offsets px, py, or,
// for a record shown as the placeholder, Placeholder() and (0, 0). Reads only Rec and C, so a
// copy of a record decodes without the archive; raises the decoding errors.
std::unique_ptr<TGraphic> PakRecordGet(const TImageData& Rec, const TPakCoding& C,
                                       const std::function<std::unique_ptr<TDIB>()>& Placeholder,
                                       int& px, int& py);

// A new record of a picture in the archive's layout: an empty record for a picture of
// C.EmptyMaxPixels pixels or fewer; none when the layout cannot store the picture.
std::unique_ptr<TImageData> PakEncodeImage(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                           const TDIB* Alpha, const TPakCoding& C);
// The newer layout's record of a picture (16-bit pictures with other masks are converted to
// 5-6-5); none for depths the readers do not decode and an alpha picture that does not fit.
std::unique_ptr<TImageData> PakEncodeNewer(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                           const TDIB* Alpha, const TPakKey& Key);
// The older layout's record of a picture brought to BitCount, packed by kind btEncr0 (kind 2
// at zlib level ZLibLevel); rows are packed without their padding. None for depths other than
// 8/16/24/32.
std::unique_ptr<TImageData> PakEncodeOlder(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                           int BitCount, const TPakKey& Key, int ZLibLevel);
// Finishes a newer-layout record from its plain 16-byte header and raw payload: deflated at
// zlib's default level when btEncr0 is not 0 and the stream is smaller, header enciphered.
void PakFinishNewer(TImageData& Rec, uint8_t* Head, const std::vector<uint8_t>& Raw,
                    uint8_t btEncr0, const TPakKey& Key);
void PakFinishNewer(TImageData& Rec, uint8_t* Head, const uint8_t* Raw, size_t RawSize,
                    uint8_t btEncr0, const TPakKey& Key);

// Offsets of the records and the index in a file written from the records.
struct TPakLayoutPlan {
    std::vector<int32_t> Offsets; // per record; 0 for an empty one
    uint32_t IndexOffset = 0;
};
// The plan for Records in a layout whose data start (first byte after the head) is
// DataStart. Raises EStreamError when the file would grow past 2 GB.
TPakLayoutPlan PakPlanLayout(const std::vector<std::unique_ptr<TImageData>>& Records, bool Newer,
                             int64_t DataStart);
// Writes the whole file: Head (the bytes before the data start: prefix and enciphered
// header), the index and the records in the layout's order. NewHeads, when given, replaces
// each stored record's image header (HeaderSize bytes per record, already enciphered);
// IndexKey enciphers the index.
void PakWriteArchive(TStream& Target, const std::vector<uint8_t>& Head,
                     const std::vector<std::unique_ptr<TImageData>>& Records, bool Newer,
                     const TPakLayoutPlan& Plan, const TPakKey& IndexKey,
                     const std::vector<std::array<uint8_t, 16>>* NewHeads);

// A password change's new image headers: each stored record's header (HeaderSize bytes, at
// most 16) deciphered with OldKey and enciphered with NewKey; a record without stored bytes
// keeps zeros. OnRecord, when given, runs once per record in picture order (the progress of
// the change). Payloads are not touched, nor are the records.
std::vector<std::array<uint8_t, 16>>
PakReencipherHeaders(const std::vector<std::unique_ptr<TImageData>>& Records, const TPakKey& OldKey,
                     const TPakKey& NewKey, const std::function<void()>& OnRecord);
// After the file was rewritten with NewHeads and Plan: each stored record takes its new
// header and each non-empty record its offset of the plan, so the records match the file.
// Only the headers change (TRecordBytes::ReplaceHead): no payload is copied; a record that
// views the file's bytes gets its new header's bytes of its own.
void PakAdoptRewrite(std::vector<std::unique_ptr<TImageData>>& Records,
                     const std::vector<std::array<uint8_t, 16>>& NewHeads,
                     const TPakLayoutPlan& Plan);
// Called with the record's number before each record of PakAdoptRewrite takes its new header;
// for tests that make the adoption of a password change fail part-way (by raising). Set it
// only while no password change runs.
extern std::function<void(size_t)> g_PakAdoptHook;
