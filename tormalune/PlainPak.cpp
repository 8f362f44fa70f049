/*
 * Reads the plain Pak variant. Load checks a whole-file image and keeps its 32-byte records.
 * Picture later rereads one payload from the attached stream, unscrambles it with TVantz::XorData
 * under PlainPakPassword and inflates it into a TDIB. Load starts with Clear, which also drops the
 * stream, so Attach has to come after Load. The inflate runs twice: a bounded prefix is enough to
 * read the BMP headers, and the file size those headers declare then bounds the full inflate.
 */
#include "PlainPak.h"

#include "LittleEndian.h"
#include "Vantz.h"
#include "Wzl.h"
#include "ZLibEx.h"

const char* const PlainPakPassword = "quintarose";
const std::array<uint8_t, 16> PlainPakXorTable = {0x5C, 0x13, 0xA7, 0x3E, 0x91, 0x6B, 0x0D, 0xE2,
                                                  0x48, 0xB5, 0x27, 0xF9, 0x84, 0x1A, 0x6F, 0xC3};

std::string PlainPakReason(const std::string& FileName) {
    return ReadOnlyReasonText("只能读取的 Pak 格式", FileName);
}

// X and Y go out through uint32_t, so a negative offset keeps its two's-complement bits (-8 is
// stored as 0xFFFFFFF8). The eight values land at offsets 0 to 28, exactly where Load reads them.
std::array<uint8_t, PlainPakRecordSize> TPlainPakRecord::Bytes() const {
    std::array<uint8_t, PlainPakRecordSize> B{};
    const uint32_t V[8] = {Present,     Width,    Height, uint32_t(X),
                           uint32_t(Y), Reserved, OffSet, Length};
    for (int i = 0; i < 8; ++i)
        le::PutU32(B.data() + 4 * i, V[i]);
    return B;
}

bool TPlainPak::Load(const uint8_t* File, size_t FileSize) {
    Clear();
    const int64_t Size = int64_t(FileSize);
    if (Size < PlainPakHeaderSize) return false;
    const int64_t N = le::GetI32(File + PlainPakCountOffset);
    // The bound is computed in int64_t, so a huge count such as 0x7FFFFFFF cannot wrap, and a
    // count read as negative (0xFFFFFFFF gives -1) is refused.
    if (N < 0 || PlainPakHeaderSize + N * PlainPakRecordSize > Size) return false;
    std::vector<TPlainPakRecord> Records(static_cast<size_t>(N));
    for (int64_t i = 0; i < N; ++i) {
        const uint8_t* P = File + PlainPakHeaderSize + i * PlainPakRecordSize;
        TPlainPakRecord& R = Records[size_t(i)];
        R.Present = le::GetU32(P);
        R.Width = le::GetU32(P + 4);
        R.Height = le::GetU32(P + 8);
        R.X = le::GetI32(P + 12);
        R.Y = le::GetI32(P + 16);
        R.Reserved = le::GetU32(P + 20);
        R.OffSet = le::GetU32(P + 24);
        R.Length = le::GetU32(P + 28);
        // A payload outside the file means the file is not the plain variant at all (a wrong
        // password on a file of the family reads as one with a garbage count).
        if (R.Length != 0 && int64_t(R.OffSet) + int64_t(R.Length) > Size) return false;
    }
    // Records are kept only once every record has passed, so a rejected file leaves the object
    // empty.
    FRecords = std::move(Records);
    return true;
}

void TPlainPak::Clear() {
    FRecords.clear();
    FStream.reset();
}

bool TPlainPak::HasPicture(int Index) const {
    if (Index < 0 || Index >= Count()) return false;
    const TPlainPakRecord& R = FRecords[size_t(Index)];
    // Both sides must exceed 1, so a present 1 x 9 entry has no picture even with a payload. The
    // sides bound nothing else, because Picture decodes the BMP as stored.
    return R.Present != 0 && R.Width > 1 && R.Height > 1;
}

std::unique_ptr<TDIB> TPlainPak::Picture(int Index) const {
    if (!HasPicture(Index) || !FStream) return nullptr;
    const TPlainPakRecord& R = FRecords[size_t(Index)];
    if (R.Length == 0) return nullptr;
    std::vector<uint8_t> Payload(R.Length);
    if (FStream->ReadAt(R.OffSet, Payload.data(), Payload.size()) != Payload.size())
        throw EStreamError(MakeErrorInfo(
            TErrorKind::RecordOutside,
            "\"" + FStream->FileName() + "\": a picture lies past the end", FStream->FileName()));
    TVantz::XorData(Payload.data(), R.Length, PlainPakPassword);
    // The picture is the BMP's, whatever sides the record gives: the BMP's own headers bound
    // the inflate.
    const std::vector<uint8_t> Head =
        ZDecompressPrefix(Payload.data(), Payload.size(), size_t(BmpHeadBytes));
    TBmpExtent E;
    if (!BmpExtentOf(Head.data(), Head.size(), E))
        throw EDIBError("\"" + FStream->FileName() + "\": picture " + std::to_string(Index) +
                        " is no BMP file");
    // A picture larger than any reader decodes gives none, as in the other readers.
    if (E.RowBytes > MaxDecodedPictureBytes) return nullptr;
    // E.FileBytes caps the output, so the payload is not inflated past the size its own headers
    // declare.
    const std::vector<uint8_t> Bmp =
        ZDecompressDefault(Payload.data(), Payload.size(), size_t(E.FileBytes));
    auto Pic = std::make_unique<TDIB>();
    Pic->LoadFromMemory(Bmp.data(), Bmp.size());
    return Pic;
}
