#include "Vantz.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "DIB.h"
#include "FileFind.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "RecordLoader.h"
#include "SafeSave.h"
#include "TormPictures.h"
#include "TormaluneArchives.h"
#include "ZLibEx.h"

const char* const VantzMagicText = "TEVU.";
// "Ferrox真彩图片资源文件 (PAK，wis，wil，w" in CP936: exactly the 40 bytes of the field.
const char* const VantzTitleText = "Ferrox\xD5\xE6\xB2\xCA\xCD\xBC\xC6\xAC\xD7\xCA\xD4\xB4\xCE\xC4"
                                   "\xBC\xFE (PAK\xA3\xACwis\xA3\xACwil\xA3\xACw";

namespace {
// The check words; a check passes when the deciphered check code is one of them, exactly.
const char* const CheckWords[] = {"ZOBRA", "TEVU", "TEVU.", "Calvyn", "Calvyn."};

bool IsMinName(const std::string& FileName) {
    return SameTextAscii(ExtractFileExt(FileName), ".Min");
}

bool SameBytes(const uint8_t* A, const char* Text, size_t N) {
    return std::memcmp(A, Text, N) == 0;
}

// Bytes of a newer-layout raw payload: the rows of its code and, with the alpha flag, the
// alpha plane; codes the readers do not decode have no rows.
int64_t NewerRawBytes(const TPakImageInfo& I) {
    int64_t Raw = 0;
    const int Bits = CodeBitCount(I.Code());
    if (Bits) Raw += TDIB::RowBytes(I.Width(), Bits) * I.Height();
    if (I.HasAlpha()) Raw += TDIB::RowBytes(I.Width(), 8) * I.Height();
    return Raw;
}
// FileName's index points at more picture data than the file holds: the file is damaged.
[[noreturn]] void ThrowIndexPastData(const std::string& FileName) {
    throw EStreamError(MakeErrorInfo(TErrorKind::ArchiveDamaged,
                                     "\"" + FileName +
                                         "\" is damaged: its index points at more picture data "
                                         "than the file holds",
                                     FileName));
}

} // namespace

bool IsVantzFile(const uint8_t* Data, size_t Size) {
    if (Size < 5) return false;
    if (IsTormalunePakHead(Data, Size) || SameBytes(Data, "ZOBRA", 5)) return true;
    return SameTextAscii(std::string(reinterpret_cast<const char*>(Data + 1), 4), "KORV");
}

TVantz::TVantz(const std::string& AFileName)
    : TGameImages(AFileName, IsMinName(AFileName) ? t_Min : t_Korvelund, TormaluneRules) {
    m_bfType = IsMinName(AFileName) ? 0 : 1;
    FDenyReadWrite = true;
}

TVantz::~TVantz() {
    TVantz::Finalize();
}

void TVantz::InputPassWord(const std::string& PassWord) {
    FKey = PakArchiveKey(PassWord);
}

TPakCoding TVantz::Coding() const {
    TPakCoding C;
    C.Key = ArchiveKey();
    C.Newer = m_bfType != 0;
    C.BitCount = FBitCount;
    C.EmptyMaxPixels = FRules.PakEmptyMaxPixels;
    C.OlderZLibLevel = FRules.PakOlderZLibLevel;
    C.TolerantOlderZLib = FRules.PakTolerantOlderZLib;
    return C;
}

std::vector<uint8_t> TVantz::EncipheredHead(const TPakFileHeader& Header) const {
    std::vector<uint8_t> Head(FFileType.begin(), FFileType.end());
    Head.resize(5, 0);
    const std::vector<uint8_t> Enc = PakEncipheredHeader(Header, PakHeaderKey(0), true);
    Head.insert(Head.end(), Enc.begin(), Enc.end());
    return Head;
}

bool TVantz::MigrateHead(TPakFileHeader& Header, const TFileBytes& File, const TPakKey& Key) {
    // An old head proves the password by holding the key itself.
    if (Header[pakhdr::CheckCode] != 0) return false;
    if (PakHeaderArchiveKey(Header) != Key) return false;
    TPakFileHeader N = Header;
    N[pakhdr::CheckCode] = 5;
    std::memcpy(N.data() + pakhdr::CheckCode + 1, "ZOBRA", 5);
    PakEncrypt(Key, N.data() + pakhdr::CheckCode + 1, 5);
    std::fill(N.begin() + pakhdr::KeyData, N.end(), uint8_t(0));
    if (!FReadOnly) {
        // The whole file is rewritten under a temporary name: the new head, then every byte
        // after the head as it was.
        const std::vector<uint8_t> Head = EncipheredHead(N);
        RememberFile(m_FileStream.get(), File);
        TSafeFile F(FFileName, FFiles);
        TWriteBuffer Out(F.Stream());
        Out.Write(Head.data(), Head.size());
        if (File.Size() > size_t(VantzDataStart))
            Out.Write(File.Data() + VantzDataStart, File.Size() - VantzDataStart);
        Out.Flush();
        F.Commit();
        m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
    }
    // A file that cannot be written opens read-only, migrated in memory only.
    Header = N;
    return true;
}

void TVantz::Initialize() {
    Finalize();
    FDenyReadWrite = true;
    FImageCount = 0;
    FHeader.fill(0);
    FFileType.clear();
    FOpenFailure.reset();
    if (!FileExists(FFileName)) {
        FOpenFailure = MakeErrorInfo(TErrorKind::FileOpen, "\"" + FFileName + "\" does not exist",
                                     FFileName, ENOENT);
        return;
    }
    bool ReadOnly = false;
    m_FileStream = OpenArchiveFile(FFileName, ReadOnly);
    ClearReadOnly();
    if (ReadOnly) SetReadOnly(NotWritableReason(FFileName));
    // The file is read once; the records are views into these bytes.
    const std::shared_ptr<const TFileBytes> Data = TFileBytes::Read(*m_FileStream);
    const TFileBytes& File = *Data;
    auto Fail = [this](TErrorKind Why, const std::string& What) {
        m_FileStream.reset();
        ClearReadOnly();
        FOpenFailure = MakeErrorInfo(Why, "\"" + FFileName + "\" " + What, FFileName);
    };

    // Saldrevik's header versions 1 and 2 are not of this family; reading their bytes as a
    // head at 5 would only make garbage.
    const int SaldrevikVersion = PakVersionOf(File.Data(), File.Size());
    if (SaldrevikVersion == 1 || SaldrevikVersion == 2) {
        Fail(TErrorKind::PakVersionNotOpenable,
             "is a Pak of header version " + std::to_string(SaldrevikVersion));
        FOpenFailure->Size = SaldrevikVersion;
        return;
    }

    std::array<uint8_t, VantzDataStart> Head{};
    if (File.Size() > 0)
        std::memcpy(Head.data(), File.Data(), std::min<size_t>(File.Size(), Head.size()));
    FFileType.assign(reinterpret_cast<const char*>(Head.data()), 5);
    TPakFileHeader H;
    std::memcpy(H.data(), Head.data() + 5, PakHeaderSize);
    PakDecrypt(PakHeaderKey(0), H.data(), H.size());
    if (File.Size() >= size_t(VantzDataStart)) MigrateHead(H, File, FKey);

    std::memcpy(H.data() + pakhdr::KeyData, FKey.KeyData.data(), FKey.KeyData.size());
    std::memcpy(H.data() + pakhdr::Chain, FKey.Chain.data(), FKey.Chain.size());
    bool Accepted = false;
    // A String[12] cannot hold more; a longer length is damage and fails the check.
    const size_t N = H[pakhdr::CheckCode];
    if (N <= 12 && File.Size() >= size_t(VantzDataStart)) {
        std::string Word(reinterpret_cast<const char*>(H.data() + pakhdr::CheckCode + 1), N);
        PakDecrypt(FKey, reinterpret_cast<uint8_t*>(Word.data()), N);
        for (const char* W : CheckWords)
            Accepted |= Word == W;
        PakWipe(Word);
    }

    if (Accepted) {
        FHeader = H;
        m_boPlainPak = false;
        m_bfType = H[pakhdr::bfType];
        FBitCount = le::GetU16(H.data() + pakhdr::BitCount);
        SpaceDIB = FillDIB();
        LoadIndex(Data);
    } else {
        // A wrong password on a file of our own magic text fails; any other file is taken
        // for the plain variant when it is a sound one.
        if (FFileType == VantzMagicText) {
            // A head cut short or a check code longer than its field is damage, not a
            // wrong password.
            if (File.Size() < size_t(VantzDataStart) || N > 12)
                return Fail(TErrorKind::ArchiveDamaged, "is damaged: its head is not whole");
            return Fail(TErrorKind::WrongPassword, "does not open with this password");
        }
        if (!FPlain.Load(File.Data(), File.Size()))
            return Fail(TErrorKind::ArchiveNotRecognised, "is not an archive of a known kind");
        m_FileStream.reset();
        FPlain.Attach(std::make_unique<TFileStream>(FFileName, TFileMode::OpenRead));
        m_boPlainPak = true;
        // A sound file of the variant is never written, whatever its permissions: that is
        // why it refuses edits, told where the window tells it, with nothing found wrong.
        ClearReadOnly();
        SetReadOnly(PlainPakReason(FFileName));
        m_bfType = IsMinName(FFileName) ? 0 : 1;
        FBitCount = 8;
        SpaceDIB = FillDIB();
        DoBeginRead();
        m_Images.clear();
        m_Images.resize(size_t(FPlain.Count()));
        for (auto& Rec : m_Images)
            Rec = std::make_unique<TImageData>();
        FImageCount = FPlain.Count();
        DoEndRead();
    }
    RememberFile(m_FileStream.get(), File);
    FInitialized = true;
    FDenyReadWrite = false;
}

void TVantz::LoadIndex(const std::shared_ptr<const TFileBytes>& File) {
    DoBeginRead();
    // The count is signed: a count below 0 lists no entries.
    const int64_t Count = le::GetI32(FHeader.data() + pakhdr::ImageCount);
    m_Images.clear();
    TRecordLoader L(File, VantzDataStart, 0,
                    m_bfType != 0 ? PakNewImageHeaderSize : PakOldImageHeaderSize);
    if (Count < 0) L.IndexCut();
    if (Count > 0) {
        if (m_bfType != 0)
            LoadNewerIndex(L, Count);
        else
            LoadOlderIndex(L, Count);
    }
    // Index tests go by the records the file really holds.
    FImageCount = RecordCount();
    FFileHeads = L.TakeChangedHeads();
    SetOpenWarning(L.Warning(FFileName));
    DoEndRead();
}

void TVantz::LoadNewerIndex(TRecordLoader& L, int64_t Count) {
    const uint8_t* D = L.Bytes();
    const int64_t Size = L.FileSize();
    const TPakKey Key = ArchiveKey();
    bool Whole = true;
    const int64_t At = le::GetU32(FHeader.data() + pakhdr::IndexOffset);
    const std::vector<uint8_t> Index =
        PakReadIndexUnit(D, size_t(Size), At, Count * 4, Key, &Whole);
    // An index inside the head is no index a writer made.
    if (!Whole || At < VantzDataStart) L.IndexCut();
    L.IndexInFile(At, Count * 4);
    const size_t N = Index.size() / 4;
    std::vector<std::unique_ptr<TImageData>> Records;
    Records.reserve(N);
    // Records lie back to back in a sound file: together they hold no more than the file.
    int64_t Total = 0;
    for (size_t i = 0; i < N; ++i) {
        DoRead();
        auto Rec = std::make_unique<TImageData>();
        const int64_t V = le::GetI32(Index.data() + i * 4);
        if (V >= VantzDataStart) {
            TPakImageInfo I;
            I.HeaderSize = PakNewImageHeaderSize;
            if (V + PakNewImageHeaderSize <= Size) {
                std::memcpy(I.Bytes.data(), D + V, PakNewImageHeaderSize);
                PakDecrypt(Key, I.Bytes.data(), PakNewImageHeaderSize);
            }
            const int64_t Payload = I.Length() > 0 ? I.Length() : NewerRawBytes(I);
            // A record past the end of the file (one cut short), or with a negative side or
            // length, holds no picture: the entry is empty, and the archive read-only so that a
            // save does not drop the bytes the file has there.
            if (V + PakNewImageHeaderSize > Size || V + PakNewImageHeaderSize + Payload > Size) {
                L.CutShort(*Rec, V);
            } else if (I.Width() < 0 || I.Height() < 0 || I.Length() < 0) {
                L.Unreadable();
            } else {
                Total += PakNewImageHeaderSize + Payload;
                if (Total > Size) ThrowIndexPastData(FFileName);
                Rec->boCompression = I.Length() > 0;
                Rec->OffSet = int32_t(V);
                Rec->HeaderSize = PakNewImageHeaderSize;
                Rec->DataSize = int32_t(PakNewImageHeaderSize + Payload);
                Rec->Image = L.View(V, Rec->DataSize);
                L.Listed(V, Rec->DataSize);
            }
        }
        Records.push_back(std::move(Rec));
    }
    m_Images = std::move(Records);
}

void TVantz::LoadOlderIndex(TRecordLoader& L, int64_t Count) {
    const int64_t Size = L.FileSize();
    bool Whole = true;
    const int64_t At = le::GetU32(FHeader.data() + pakhdr::IndexOffset);
    const std::vector<uint8_t> Index =
        PakReadIndexUnit(L.Bytes(), size_t(Size), At, Count * 8, ArchiveKey(), &Whole);
    // An index inside the head is no index a writer made.
    if (!Whole || At < VantzDataStart) L.IndexCut();
    // The writers leave one byte after the pairs.
    L.IndexInFile(At, Count * 8 + 1);
    const size_t N = Index.size() / 8;
    std::vector<std::unique_ptr<TImageData>> Records;
    Records.reserve(N);
    int64_t Total = 0;
    for (size_t i = 0; i < N; ++i) {
        DoRead();
        auto Rec = std::make_unique<TImageData>();
        const int64_t Off = le::GetI32(Index.data() + i * 8);
        const int64_t Len = le::GetI32(Index.data() + i * 8 + 4);
        if (Len > 0) {
            // A record outside the file is empty, and the archive read-only; one that runs past
            // its end is a picture of a file cut short.
            if (Off < VantzDataStart) {
                L.Outside();
            } else if (Off + PakOldImageHeaderSize + Len > Size) {
                L.CutShort(*Rec, Off);
            } else {
                Total += PakOldImageHeaderSize + Len;
                if (Total > Size) ThrowIndexPastData(FFileName);
                Rec->OffSet = int32_t(Off);
                Rec->HeaderSize = PakOldImageHeaderSize;
                Rec->DataSize = int32_t(PakOldImageHeaderSize + Len);
                Rec->Image = L.View(Off, Rec->DataSize);
                L.Listed(Off, Rec->DataSize);
            }
        }
        Records.push_back(std::move(Rec));
    }
    m_Images = std::move(Records);
}

void TVantz::Finalize() {
    FInitialized = false;
    SpaceDIB.reset();
    m_FileStream.reset();
    FPlain.Clear();
    m_boPlainPak = false;
    TGameImages::Finalize();
}

std::unique_ptr<TGraphic> TVantz::Picture(int Index, bool& Placeholder) const {
    Placeholder = false;
    if (m_boPlainPak) return FPlain.Picture(Index);
    return PakRecordPicture(*m_Images[size_t(Index)], Coding(), Placeholder);
}

TGraphic* TVantz::GetBitmap(int Index) {
    if (!CanReadRecord(Index)) return SpaceDIB.get();
    if (m_boPlainPak && !FPlain.HasPicture(Index)) return nullptr;
    bool Placeholder = false;
    auto Pic = Picture(Index, Placeholder);
    if (Placeholder) return SpaceDIB.get();
    Source = std::move(Pic);
    return Source.get();
}

std::unique_ptr<TGraphic> TVantz::Get(int Index, int& px, int& py) {
    px = 0;
    py = 0;
    if (!CanReadRecord(Index)) return FillDIB();
    // An entry without stored bytes is the placeholder, before the plain variant's rules for
    // none.
    if (m_boPlainPak && FPlain.Record(Index).Length == 0) return FillDIB();
    if (m_boPlainPak && !FPlain.HasPicture(Index)) return nullptr;
    std::unique_ptr<TGraphic> Pic;
    auto Undecodable = [&](const std::exception& E) {
        // The stored bytes stay as they are, so a save keeps the entry; the log names it.
        char Text[64];
        std::snprintf(Text, sizeof Text, "TVantz.Get Index:%d. ", Index);
        torm::WriteLog(Text + std::string(E.what()));
        px = 0;
        py = 0;
        return FillDIB();
    };
    try {
        if (m_boPlainPak) {
            Pic = FPlain.Picture(Index);
            const TPoint P = GetPoint(Index);
            px = P.X;
            py = P.Y;
        } else {
            Pic = PakRecordGet(
                *m_Images[size_t(Index)], Coding(), [this] { return FillDIB(); }, px, py);
        }
    } catch (const EZLibError& E) {
        return Undecodable(E);
    } catch (const EDIBError& E) {
        return Undecodable(E);
    }
    return Pic;
}

bool TVantz::DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Pic, int& px,
                          int& py) const {
    px = 0;
    py = 0;
    Pic.reset();
    if (m_boPlainPak) return false;
    try {
        Pic = PakRecordGet(
            Rec, Coding(), [this] { return FillDIB(); }, px, py);
        return true;
    } catch (const EZLibError&) {
    } catch (const EDIBError&) {
    }
    Pic.reset();
    px = 0;
    py = 0;
    return false;
}

TPoint TVantz::GetPoint(int Index) {
    if (!FInitialized || Index < 0 || Index >= RecordCount()) return {};
    if (m_boPlainPak) {
        const TPlainPakRecord& R = FPlain.Record(Index);
        if (R.Length == 0) return {};
        return {R.X, R.Y};
    }
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (!PakRecordStored(Rec)) return {};
    const TPakImageInfo I = PakRecordHeader(Rec, ArchiveKey());
    return {I.X(), I.Y()};
}

void TVantz::SetPoint(int Index, TPoint Value) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    if (!FInitialized || Index < 0 || Index >= RecordCount()) return;
    if (m_boPlainPak) {
        if (FPlain.Record(Index).Length != 0) CheckWritable();
        return;
    }
    TImageData& Rec = *m_Images[size_t(Index)];
    if (!PakRecordStored(Rec)) return;
    CheckWritable();
    TPakImageInfo I = PakRecordHeader(Rec, ArchiveKey());
    le::PutI16(I.Bytes.data() + 8, Value.X);
    le::PutI16(I.Bytes.data() + 10, Value.Y);
    PakEncrypt(ArchiveKey(), I.Bytes.data(), size_t(I.HeaderSize));
    if (Rec.OffSet >= VantzDataStart && m_FileStream) {
        TStoredHead Held{};
        Rec.Image.CopyTo(0, size_t(I.HeaderSize), Held.data());
        // The picture's index entry (an offset, or an offset and a length in the older
        // layout) goes with it: another program's swap of entries in place is refused where
        // the file's identity cannot tell it.
        const int64_t EntrySize = m_bfType != 0 ? 4 : 8;
        const int64_t Entry =
            int64_t(le::GetU32(FHeader.data() + pakhdr::IndexOffset)) + int64_t(Index) * EntrySize;
        WriteInPlace(*m_FileStream, Rec.OffSet, I.Bytes.data(), size_t(I.HeaderSize), Held.data(),
                     {Rec.OffSet, int64_t(Rec.OffSet) + Rec.DataSize}, {Entry, Entry + EntrySize});
    }
    std::memcpy(Rec.Image.data(), I.Bytes.data(), size_t(I.HeaderSize));
}

std::vector<uint8_t> TVantz::GetImageInfo(int Index) const {
    if (!CanReadRecord(Index)) return {};
    if (m_boPlainPak) {
        const TPlainPakRecord& R = FPlain.Record(Index);
        if (R.Length == 0) return {};
        const auto B = R.Bytes();
        return {B.begin(), B.end()};
    }
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (!PakRecordStored(Rec)) return {};
    const TPakImageInfo I = PakRecordHeader(Rec, ArchiveKey());
    return {I.Bytes.begin(), I.Bytes.begin() + I.HeaderSize};
}

std::unique_ptr<TImageData> TVantz::EncodeImage(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                                const TDIB* Alpha) {
    return PakEncodeImage(Source, X, Y, btEncr0, Alpha, Coding());
}

TPakFileHeader TVantz::SavedHeader(const TPakFileHeader& From, const TPakLayoutPlan& Plan) const {
    TPakFileHeader H = From;
    H[pakhdr::bfType] = m_bfType;
    le::PutU32(H.data() + pakhdr::ImageCount, uint32_t(RecordCount()));
    le::PutU32(H.data() + pakhdr::IndexOffset, Plan.IndexOffset);
    return H;
}

void TVantz::RewriteFile(const TPakFileHeader& Header, const TPakLayoutPlan& Plan,
                         const TPakKey& IndexKey,
                         const std::vector<std::array<uint8_t, 16>>* NewHeads) {
    TSafeFile F(FFileName, FFiles);
    PakWriteArchive(F.Stream(), EncipheredHead(Header), m_Images, m_bfType != 0, Plan, IndexKey,
                    NewHeads);
    F.Commit();
}

void TVantz::EndUpdate() {
    if (!FInitialized || FReadOnly || !m_FileStream) {
        TGameImages::EndUpdate();
        return;
    }
    TUpdateEnder EndOnExit{this};
    // The whole file is written under a temporary name and renamed over the old one only
    // when complete, so a failed save leaves the archive as it was.
    const TPakLayoutPlan Plan = PakPlanLayout(m_Images, m_bfType != 0, VantzDataStart);
    const TPakFileHeader H = SavedHeader(FHeader, Plan);
    RewriteFile(H, Plan, ArchiveKey(), nullptr);
    FHeader = H;
    FImageCount = RecordCount();
    for (size_t i = 0; i < m_Images.size(); ++i)
        if (m_Images[i]->DataSize > 0) m_Images[i]->OffSet = Plan.Offsets[i];
    m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
}

bool TVantz::CreateFile(uint8_t ABitCount, const std::string& PassWord) {
    const TPakKey Key = PakArchiveKey(PassWord);
    TPakFileHeader H{};
    const size_t T = std::min<size_t>(std::strlen(VantzTitleText), 40);
    H[pakhdr::Title] = uint8_t(T);
    std::memcpy(H.data() + pakhdr::Title + 1, VantzTitleText, T);
    le::PutU32(H.data() + pakhdr::Size, VantzDataStart);
    PakPutDate(H.data() + pakhdr::CreateDate, PakDateTimeNow());
    H[pakhdr::bfType] = IsMinName(FFileName) ? 0 : 1;
    le::PutU32(H.data() + pakhdr::IndexOffset, VantzDataStart);
    le::PutU16(H.data() + pakhdr::BitCount, ABitCount);
    H[pakhdr::CheckCode] = 5;
    std::memcpy(H.data() + pakhdr::CheckCode + 1, "ZOBRA", 5);
    PakEncrypt(Key, H.data() + pakhdr::CheckCode + 1, 5);
    std::vector<uint8_t> Head(VantzMagicText, VantzMagicText + 5);
    const std::vector<uint8_t> Enc = PakEncipheredHeader(H, PakHeaderKey(0), true);
    Head.insert(Head.end(), Enc.begin(), Enc.end());
    SaveFileSafely(FFileName, Head);
    return true;
}

bool TVantz::ChangePassword(const std::string& NewPassword) {
    const TPakKey NewKey = PakArchiveKey(NewPassword);
    if (!FInitialized || m_boPlainPak || m_bfType == 0 || FDenyReadWrite || !m_FileStream)
        return false;
    CheckWritable();
    CheckFilesUnchanged();
    DoBeginRead();
    const size_t N = m_Images.size();
    std::vector<std::array<uint8_t, 16>> NewHeads;
    TPakFileHeader H = FHeader;
    TPakLayoutPlan Plan;
    try {
        NewHeads = PakReencipherHeaders(m_Images, ArchiveKey(), NewKey, [this] { DoRead(); });
        H[pakhdr::CheckCode] = 5;
        std::memset(H.data() + pakhdr::CheckCode + 1, 0, 12);
        std::memcpy(H.data() + pakhdr::CheckCode + 1, "ZOBRA", 5);
        PakEncrypt(NewKey, H.data() + pakhdr::CheckCode + 1, 5);
        std::memcpy(H.data() + pakhdr::KeyData, NewKey.KeyData.data(), NewKey.KeyData.size());
        std::memcpy(H.data() + pakhdr::Chain, NewKey.Chain.data(), NewKey.Chain.size());
        Plan = PakPlanLayout(m_Images, true, VantzDataStart);
        H = SavedHeader(H, Plan);
        RewriteFile(H, Plan, NewKey, &NewHeads);
    } catch (...) {
        // Nothing changed; the reading events end as they began.
        DoEndRead();
        throw;
    }

    // The file holds the new password: the change is done. The memory follows it, or is
    // read again from the file with the new key when that fails.
    FKey = NewKey;
    FollowFiles([&] {
        FHeader = H;
        FImageCount = int(N);
        PakAdoptRewrite(m_Images, NewHeads, Plan);
        m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
    });
    DoEndRead();
    return true;
}

void TVantz::XorData(uint8_t* Data, uint32_t Count, const std::string& Password,
                     const std::array<uint8_t, 16>& Table) {
    const size_t L = Password.size();
    if (L == 0 || !Data) return;
    std::array<uint8_t, 16> K;
    for (size_t j = 0; j < 16; ++j)
        K[j] = uint8_t(uint8_t(Password[j % L]) ^ Table[j]);
    for (uint32_t i = 0; i < Count; ++i)
        Data[i] ^= K[i % 16];
}
