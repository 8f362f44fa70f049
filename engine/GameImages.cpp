/*
 * Keeps a picture archive's records in m_Images, along with its read-only state and the files it
 * has read. Edits go through a cursor: BeginUpdate sets m_nIndex, Insert and Replace work at that
 * cursor and move it forward, and EndUpdate or Delete and Fill leave it at -1. RememberFile(s)
 * hands file identities and noted heads to FFiles, which later checks in-place writes and answers
 * FileHeadAt. Reload closes everything and reopens through CheckPassword and Initialize, and
 * throws if the archive does not come back. Free helpers build read-only reason text, copy and
 * trim DIB areas, fit sizes into a box and create DIBs, giving 8-bit ones the default palette.
 */
#include "GameImages.h"

#include "PngImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TGameImages::TGameImages(std::string AFileName, TImageType Image, const TArchiveRules& Rules)
    : FFileName(std::move(AFileName)), FRules(Rules), FImageType(Image) {}

TGameImages::~TGameImages() {
    // The qualified call runs this class's own Finalize, so files, heads, index bytes, records and
    // the source are all released.
    TGameImages::Finalize();
}

std::unique_ptr<TImageData> TGameImages::EncodeImage(const TDIB&, int, int, uint8_t, const TDIB*) {
    return nullptr;
}

TGraphic* TGameImages::GetBitmap(int) {
    return nullptr;
}

TPoint TGameImages::GetPoint(int) {
    return {};
}

void TGameImages::SetPoint(int, TPoint) {}

std::unique_ptr<TDIB> TGameImages::FillDIB() const {
    return NewPlaceholder(FRules.PlaceholderSide);
}

// Only 8, 16, 24 and 32 bits give a Side×Side DIB; any other FBitCount, such as 0, gives null.
std::unique_ptr<TDIB> TGameImages::NewPlaceholder(int Side) const {
    switch (FBitCount) {
    case 8:
    case 16:
    case 24:
    case 32:
        return NewArchiveDIB(Side, Side, FBitCount);
    default:
        return nullptr;
    }
}

void TGameImages::Initialize() {}

void TGameImages::Finalize() {
    FFiles.Clear();
    FFileHeads.clear();
    FIndexBytes.reset();
    m_Images.clear();
    m_IndexList.clear();
    Source.reset();
}

// m_nSize restarts at zero here; Add and Insert then add each new record's DataSize plus four to
// it.
void TGameImages::BeginUpdate(int Index) {
    FDenyReadWrite = true;
    m_nIndex = Index;
    m_nSize = 0;
}

void TGameImages::EndUpdate() {
    FDenyReadWrite = false;
    m_nIndex = -1;
}

// State is cleared before reopening, so a failed reopen never leaves old records behind.
// Initialize runs only when CheckPassword succeeds, and it must set FInitialized; otherwise the
// archive is closed again and an ArchiveChanged error is thrown.
void TGameImages::Reload() {
    FDenyReadWrite = false;
    m_nIndex = -1;
    m_nSize = 0;
    Finalize();
    FInitialized = false;
    FImageCount = 0;
    auto Closed = [this] {
        Finalize();
        FInitialized = false;
        FImageCount = 0;
    };
    // Initialize may have filled part of the state before throwing, so Closed resets it all before
    // the exception goes on.
    try {
        if (CheckPassword()) Initialize();
    } catch (...) {
        Closed();
        throw;
    }
    if (!FInitialized) {
        Closed();
        throw EStreamError(MakeErrorInfo(TErrorKind::ArchiveChanged,
                                         "\"" + FFileName + "\" cannot be read again", FFileName));
    }
}

// If Adopt throws, the archive is rebuilt from disk by Reload; any error from that is swallowed
// too, so nothing leaves this noexcept call.
void TGameImages::FollowFiles(const std::function<void()>& Adopt) noexcept {
    try {
        Adopt();
        return;
    } catch (...) {
    }
    try {
        Reload();
    } catch (...) {
        // Reload left the archive closed; the caller's window lets it go.
    }
}

void TGameImages::Convert(const TImageData*, TGameImages*, uint8_t) {}

void TGameImages::CheckWritable() const {
    if (!FReadOnly) return;
    TErrorInfo I =
        MakeErrorInfo(TErrorKind::ArchiveReadOnly,
                      "The archive \"" + FFileName + "\" is open read-only and cannot be changed" +
                          (FReadOnlyReason.empty() ? "" : ": " + FReadOnlyReason),
                      FFileName);
    // Entry carries the bare reason, apart from the composed message.
    I.Entry = FReadOnlyReason;
    throw EReadOnlyArchive(std::move(I));
}

void TGameImages::SetReadOnly(const std::string& Reason) {
    FReadOnly = true;
    // The first reason wins; later calls only keep the flag set.
    if (FReadOnlyReason.empty()) FReadOnlyReason = Reason;
}

// An empty warning changes nothing; any other warning replaces the reason, unlike SetReadOnly.
void TGameImages::SetOpenWarning(const std::string& Warning) {
    if (Warning.empty()) return;
    FOpenWarning = Warning;
    FReadOnly = true;
    FReadOnlyReason = Warning;
}

void TGameImages::ClearReadOnly() {
    FReadOnly = false;
    FReadOnlyReason.clear();
    FOpenWarning.clear();
}

void TGameImages::RememberFiles(std::initializer_list<const TFileStream*> Streams) {
    bool First = true;
    // Noted heads go only to the first stream in the list; if that one is null, they are dropped.
    // They are cleared in every case.
    for (const TFileStream* S : Streams) {
        if (S) {
            FFiles.Read(S->FileName(), S->Opened(), S->Handle());
            if (First && !FFileHeads.empty())
                FFiles.NoteHeads(S->FileName(), std::move(FFileHeads));
        }
        First = false;
    }
    FFileHeads.clear();
}

void TGameImages::RememberFile(const TFileStream* S, const TFileBytes& Bytes) {
    if (!S) return;
    // shared_from_this requires Bytes to be owned by a shared_ptr, so FFiles can keep the bytes
    // alive.
    FFiles.Read(S->FileName(), S->Opened(), S->Handle(), Bytes.Data(), Bytes.Size(),
                Bytes.shared_from_this());
    if (!FFileHeads.empty()) FFiles.NoteHeads(S->FileName(), std::move(FFileHeads));
    FFileHeads.clear();
}

void TGameImages::WriteInPlace(TFileStream& Stream, int64_t Offset, const void* Buffer,
                               size_t Count, const void* Expected, TFileRange Record,
                               TFileRange Also, const TFileStream* Index) {
    const uint8_t* Held = static_cast<const uint8_t*>(Expected);
    const auto Write = [&] { Stream.WriteAt(Offset, Buffer, Count); };
    // Without an index stream, both ranges are checked against the data file in one call.
    if (!Index) {
        FFiles.WriteInPlace(Stream.Handle(), Stream.FileName(), Offset, Buffer, Count, {Held},
                            {Record, Also}, Write);
        return;
    }
    // The index entry is compared once the data file passed its checks, before the write: a
    // refusal names the data file first, as a whole rewrite's does.
    FFiles.WriteInPlace(Stream.Handle(), Stream.FileName(), Offset, Buffer, Count, {Held}, {Record},
                        [&] {
                            FFiles.CheckRanges(Index->Handle(), Index->FileName(), {Also});
                            Write();
                        });
}

const TStoredHead* TGameImages::FileHeadAt(int64_t Offset) const {
    // Without an open m_FileStream there is nothing to look up, so the result is null.
    return m_FileStream ? FFiles.NotedHead(m_FileStream->FileName(), Offset) : nullptr;
}

std::unique_ptr<TGraphic> TGameImages::Get(int, int&, int&) {
    return nullptr;
}

bool TGameImages::TryGet(int Index, int& px, int& py, std::unique_ptr<TGraphic>& Picture,
                         TErrorInfo& Why) {
    // What is left of a record the end of the file cut off is no picture the archive holds.
    if (CanReadRecord(Index) && m_Images[size_t(Index)]->boCutShort) {
        Picture.reset();
        Why = RecordOutsideInfo(FFileName, m_Images[size_t(Index)]->OffSet);
        return false;
    }
    // Nor is an entry whose offset the end of a cut index took away.
    if (CanReadRecord(Index) && m_Images[size_t(Index)]->boIndexCut) {
        Picture.reset();
        const std::string IndexName = IndexFileName();
        Why = MakeErrorInfo(TErrorKind::DataEndsEarly,
                            "The index \"" + IndexName + "\" ends before the offset of picture " +
                                std::to_string(Index),
                            IndexName);
        return false;
    }
    // Get may still return null here; true only means the record was not cut off.
    Picture = Get(Index, px, py);
    return true;
}

bool TGameImages::DecodeRecord(const TImageData&, std::unique_ptr<TGraphic>&, int&, int&) const {
    return false;
}

// Add appends at the end whatever the cursor is, and does nothing on a read-only archive or a
// failed encode.
bool TGameImages::Add(const TDIB& Src, int X, int Y, uint8_t btEncr0, const TDIB* Alpha) {
    if (FReadOnly) return false;
    auto Rec = EncodeImage(Src, X, Y, btEncr0, Alpha);
    if (!Rec) return false;
    m_nSize += Rec->DataSize + 4;
    m_Images.push_back(std::move(Rec));
    return true;
}

bool TGameImages::Insert(int, const TDIB& Src, int X, int Y, uint8_t btEncr0, const TDIB* Alpha) {
    // The index argument is not used; the cursor must point at an existing record, so Insert
    // cannot append. The cursor then moves past the new record: with the cursor at 2, inserting A
    // then B puts A at 2 and B at 3.
    if (FReadOnly || m_nIndex < 0 || m_nIndex > RecordCount() - 1) return false;
    auto Rec = EncodeImage(Src, X, Y, btEncr0, Alpha);
    if (!Rec) return false;
    m_nSize += Rec->DataSize + 4;
    m_Images.insert(m_Images.begin() + m_nIndex, std::move(Rec));
    ++m_nIndex;
    return true;
}

bool TGameImages::Replace(int, const TDIB& Src, int X, int Y, uint8_t btEncr0, const TDIB* Alpha) {
    // Like Insert, this works at the cursor and not at its argument. m_nSize is not changed by a
    // replacement.
    if (FReadOnly || m_nIndex < 0 || m_nIndex > RecordCount() - 1) return false;
    // The old picture is kept when the new one cannot be encoded, so picture numbers never
    // shift and nothing is lost.
    auto Rec = EncodeImage(Src, X, Y, btEncr0, Alpha);
    if (!Rec) return false;
    m_Images[size_t(m_nIndex)] = std::move(Rec);
    ++m_nIndex;
    return true;
}

bool TGameImages::Delete(int StartIndex, int StopIndex, const TNotifyEvent& NotifyEvent) {
    // The range is inclusive: 2..4 removes three records and calls NotifyEvent three times. The
    // cursor ends at -1.
    if (FReadOnly || StartIndex > StopIndex || StartIndex < 0 || StopIndex > RecordCount() - 1)
        return false;
    BeginUpdate(-1);
    for (int i = StopIndex; i >= StartIndex; --i)
        if (NotifyEvent) NotifyEvent(this);
    // One pass over the list, whatever the size of the range.
    m_Images.erase(m_Images.begin() + StartIndex, m_Images.begin() + StopIndex + 1);
    EndUpdate();
    return true;
}

// Records are emptied in place, so the count and the picture numbers stay the same.
bool TGameImages::Fill(int StartIndex, int StopIndex, const TNotifyEvent& NotifyEvent) {
    if (FReadOnly || StartIndex > StopIndex || StartIndex < 0 || StopIndex > RecordCount() - 1)
        return false;
    BeginUpdate(-1);
    for (int i = StartIndex; i <= StopIndex; ++i) {
        if (NotifyEvent) NotifyEvent(this);
        TImageData& R = *m_Images[size_t(i)];
        R.HeaderSize = 0;
        R.DataSize = 0;
        R.Image = TRecordBytes();
    }
    EndUpdate();
    return true;
}

bool TGameImages::AutoChange(int) {
    return false;
}

void TGameImages::AutoChangeAll() {}

namespace {
const std::string ReadOnlyTail = " 以只读方式打开，不能修改 ！！！";
} // namespace

std::string ReadOnlyReasonText(const std::string& Cause, const std::string& FileName) {
    // A reason is the cause, a separator, the quoted file name, and then a fixed tail.
    return Cause + "：文件 “" + FileName + "”" + ReadOnlyTail;
}

// Only the fixed tail is removed; the separator and the quoted file name stay. A reason without
// the tail comes back unchanged.
std::string ReadOnlyCause(const std::string& Reason) {
    if (Reason.size() < ReadOnlyTail.size() ||
        Reason.compare(Reason.size() - ReadOnlyTail.size(), ReadOnlyTail.size(), ReadOnlyTail) != 0)
        return Reason;
    return Reason.substr(0, Reason.size() - ReadOnlyTail.size());
}

std::string NotWritableReason(const std::string& FileName) {
    return ReadOnlyReasonText("不能写入", FileName);
}

std::string MissingIndexReason(const std::string& FileName) {
    return ReadOnlyReasonText("索引文件不存在", FileName);
}

// Copies a block the size of Dest from Src at Left,Top. Both must have the same bit count, and the
// block must lie inside Src.
void CopyDIBRect(TDIB& Dest, const TDIB& Src, int Left, int Top) {
    size_t Bpp = size_t(Src.BitCount() / 8);
    size_t Bytes = size_t(Dest.Width()) * Bpp;
    for (int r = 0; r < Dest.Height(); ++r)
        std::memcpy(Dest.ScanLine(r), Src.ScanLine(Top + r) + size_t(Left) * Bpp, Bytes);
}

std::unique_ptr<TGraphic> PictureWithAlpha(std::unique_ptr<TDIB> Pic, const TDIB* Alpha) {
    // Without alpha the DIB comes back unchanged. With alpha, one byte per pixel is copied each
    // row, so Alpha must be 8-bit and at least as large as Pic.
    if (!Pic || !Alpha) return Pic;
    auto Png = std::make_unique<TPngImage>();
    Png->AssignDIB(*Pic);
    Png->CreateAlpha();
    for (int r = 0; r < Pic->Height(); ++r)
        std::memcpy(Png->AlphaScanline(r), Alpha->ScanLine(r), size_t(Pic->Width()));
    return Png;
}

// Finds the box around all pixels that have any nonzero byte and widens it by one pixel, clamped
// to the image. In a 10×10 image whose only content is at column 3, row 5, the result is Left 2,
// Right 4, Top 4, Bottom 6.
bool TrimRect(const TDIB& M, int& Left, int& Top, int& Right, int& Bottom) {
    const int Bpp = M.BitCount() / 8;
    int x0 = M.Width(), x1 = -1, y0 = M.Height(), y1 = -1;
    for (int r = 0; r < M.Height(); ++r) {
        const uint8_t* Row = M.ScanLine(r);
        for (int c = 0; c < M.Width(); ++c) {
            const uint8_t* Px = Row + c * Bpp;
            bool Content = false;
            for (int b = 0; b < Bpp; ++b)
                Content |= Px[b] != 0;
            if (!Content) continue;
            x0 = std::min(x0, c);
            x1 = std::max(x1, c);
            y0 = std::min(y0, r);
            y1 = std::max(y1, r);
        }
    }
    // An image that is all zero returns false and leaves the outputs untouched.
    if (x1 < 0) return false;
    Left = std::max(x0 - 1, 0);
    Right = std::min(x1 + 1, M.Width() - 1);
    Top = std::max(y0 - 1, 0);
    Bottom = std::min(y1 + 1, M.Height() - 1);
    return true;
}

void StretchFit(int PicW, int PicH, int& Width, int& Height) {
    // A picture that fits takes its own size; otherwise only the side matching the picture's
    // shorter side is scaled. For example, 200×100 in an 80×80 box keeps Width 80 and gets Height
    // 100*80/200 = 40.
    if (PicW <= Width && PicH <= Height) {
        Width = PicW;
        Height = PicH;
    } else if (PicW > PicH) {
        Height = int(std::nearbyint(double(PicH) * Height / PicW));
    } else {
        // For example, 100×300 in 80×80 gets Width 100*80/300 = 26.67, rounded to 27, and keeps
        // Height 80.
        Width = int(std::nearbyint(double(PicW) * Width / PicH));
    }
}

std::unique_ptr<TDIB> NewArchiveDIB(int W, int H, int BitCount) {
    auto D = std::make_unique<TDIB>(W, H, BitCount);
    if (BitCount == 8) D->ColorTable() = g_DefaultPalette;
    return D;
}

// The pixels are left uninitialized for a decoder to fill; Room is passed on to
// SetSizeUninitialized.
std::unique_ptr<TDIB> NewArchiveDIBForDecoding(int W, int H, int BitCount, size_t Room) {
    auto D = std::make_unique<TDIB>();
    D->SetSizeUninitialized(W, H, BitCount, Room);
    if (BitCount == 8) D->ColorTable() = g_DefaultPalette;
    return D;
}
