#pragma once
// TGameImages: one open image archive. The format classes (TWil, TWis, TWzl, TKorvelund)
// derive from it; new WIL and WZL files are made through a plain TGameImages and CreateFile.
//
// WIL, WZL and Pak archives hold every stored image in memory as a TImageData record. Edits
// change the records between BeginUpdate and EndUpdate; the format's EndUpdate rewrites its
// files from them (crash-safe). WIS archives read each picture from the file on demand.
#include "ArchiveRules.h"
#include "DIB.h"
#include "EngineError.h"
#include "FileIdentity.h"
#include "Graphic.h"
#include "ImageFileHeader.h"
#include "Streams.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class TGameImages;

// Progress and per-item events; the archive is the sender. An empty function is "unset".
using TNotifyEvent = std::function<void(TGameImages* Sender)>;

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint&) const = default;
};

// Raised when an edit is asked of an archive that was opened read-only (its index file
// missing, or the files not writable).
class EReadOnlyArchive : public EEngineError {
public:
    using EEngineError::EEngineError;
};

class TGameImages {
public:
    // Rules: the editor's rules the archive is read and written by (ArchiveRules.h).
    TGameImages(std::string AFileName, TImageType Image,
                const TArchiveRules& Rules = SaldrevikRules);
    virtual ~TGameImages();
    TGameImages(const TGameImages&) = delete;
    TGameImages& operator=(const TGameImages&) = delete;

    // Builds a record from a picture (none when the format cannot store it). Alpha, when
    // given, is an 8-bit picture of the same size whose pixels are alpha values.
    virtual std::unique_ptr<TImageData> EncodeImage(const TDIB& Source, int X, int Y,
                                                    uint8_t btEncr0, const TDIB* Alpha);
    // Picture Index, owned by the archive (kept in Source until the next GetBitmap).
    virtual TGraphic* GetBitmap(int Index);
    virtual TPoint GetPoint(int Index);
    virtual void SetPoint(int Index, TPoint Value);
    // A new placeholder at the archive's depth (black, of the rules' side: 1 x 1 or without
    // pixels); none for depths other than 8, 16, 24 and 32.
    virtual std::unique_ptr<TDIB> FillDIB() const;
    virtual void Initialize();
    virtual void Finalize();
    virtual void BeginUpdate(int Index);
    virtual void EndUpdate();
    // Drops every edit made in memory (an update that failed or was abandoned before its
    // EndUpdate) and reads the archive again from its files, so the records match the disk.
    // A Pak archive is read again with the password it was opened with. When it cannot be
    // read again it is left closed (not initialised, no pictures) and the error is raised.
    void Reload();
    // Appends a record converted from another archive's record (WZL and Pak; both raise
    // EReadOnlyArchive when the archive is read-only).
    virtual void Convert(const TImageData* SourceImageData, TGameImages* GameImages,
                         uint8_t btEncr0);
    // Makes a new empty WIL or WZL pair (the Pak class makes a Pak file).
    virtual bool CreateFile(uint8_t ABitCount, const std::string& PassWord);
    // A new picture owned by the caller; px and py take the offsets.
    virtual std::unique_ptr<TGraphic> Get(int Index, int& px, int& py);
    // As Get, telling an entry whose stored bytes cannot be read or decoded (false, Why says
    // why, Picture none) from one that holds no picture by its format's rules (true, Picture
    // none or without pixels). The base tells a record the end of the file cut off
    // (TImageData::boCutShort) and an entry the end of a cut index took away
    // (TImageData::boIndexCut), where Get gives what is left of it or the placeholder, and
    // else gives Get's result: archives whose Get raises such errors, or gives none only for
    // an entry without a picture, need no more.
    virtual bool TryGet(int Index, int& px, int& py, std::unique_ptr<TGraphic>& Picture,
                        TErrorInfo& Why);
    // Decodes Rec, a copy of one of this archive's records taken with Record under the lock,
    // into the picture Get gives for that record (px, py its offsets), so that the lock need
    // not be held while it inflates: it reads only the copy and what stays fixed while the
    // archive is open and not edited (depth, header sizes, key). False when the archive does
    // not decode record copies (WIS reads its pictures from its file): Get under the lock then.
    virtual bool DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Picture, int& px,
                              int& py) const;
    virtual bool Add(const TDIB& Source, int X, int Y, uint8_t btEncr0, const TDIB* Alpha);
    virtual bool Delete(int StartIndex, int StopIndex, const TNotifyEvent& NotifyEvent);
    virtual bool Fill(int StartIndex, int StopIndex, const TNotifyEvent& NotifyEvent);
    virtual bool Replace(int Index, const TDIB& Source, int X, int Y, uint8_t btEncr0,
                         const TDIB* Alpha);
    virtual bool Insert(int Index, const TDIB& Source, int X, int Y, uint8_t btEncr0,
                        const TDIB* Alpha);
    // Trims picture Index to its visible area.
    virtual bool AutoChange(int Index);
    virtual void AutoChangeAll();
    // Password of a protected archive (Pak): InputPassWord takes the password to open with,
    // CheckPassword then tells whether it opens the file. Other kinds need none: the base
    // ignores the password and accepts.
    virtual void InputPassWord(const std::string& PassWord) { (void)PassWord; }
    virtual bool CheckPassword() { return true; }

    // The index file beside the data file (IndexFileFor of FileName and the kind): what the
    // windows compare a new file's names against; "" for kinds without an index.
    std::string IndexFileName() const;
    // True when the archive stores every picture at its own depth (BitCount), so a picture is
    // converted to it before it is stored: WIL, WIS and Pak of the older layout. False when
    // each picture keeps its own depth (WZL, Pak of the newer layout).
    virtual bool StoresAtArchiveDepth() const;
    // The status text of entry Index's stored format, as "Wzl 16位色 压缩:TRUE" (UTF-8); an
    // empty text for an entry without one. False when the archive gives no such text, or none
    // for this entry's code: the window then leaves its text as it was.
    virtual bool FormatText(int Index, std::string& Text);

    const std::string& FileName() const { return FFileName; }
    const TArchiveRules& Rules() const { return FRules; }
    int ImageCount() const { return FImageCount; }
    TImageType ImageType() const { return FImageType; }
    int BitCount() const { return FBitCount; }
    bool Initialized() const { return FInitialized; }
    // True when the archive refuses edits (index file missing, files not writable, or files
    // found damaged when they were opened).
    bool ReadOnly() const { return FReadOnly; }
    // Why the archive refuses edits, for the window's message; "" while it takes them.
    const std::string& ReadOnlyReason() const { return FReadOnlyReason; }
    // What opening found wrong with the files (an index that does not fit its data file,
    // entries left empty), for the window to show once it is open; "" for sound files. An
    // archive with a warning is read-only.
    const std::string& OpenWarning() const { return FOpenWarning; }
    // Number of records in memory (WIL, WZL, Pak).
    int RecordCount() const { return int(m_Images.size()); }
    const TImageData* Record(int Index) const {
        return Index >= 0 && Index < RecordCount() ? m_Images[size_t(Index)].get() : nullptr;
    }

    TGraphic* Bitmaps(int Index) { return GetBitmap(Index); }
    TPoint ImagePoint(int Index) { return GetPoint(Index); }
    void SetImagePoint(int Index, TPoint Value) { SetPoint(Index, Value); }

    TNotifyEvent OnBeginRead, OnRead, OnEndRead;

    void Lock() { FCriticalSection.lock(); }
    void UnLock() { FCriticalSection.unlock(); }
    // The same lock under the names std::lock_guard and std::unique_lock take.
    void lock() { Lock(); }
    void unlock() { UnLock(); }

    // Tests plant another program's rewrite that the files' identities do not show.
    friend struct TArchiveFilesTestAccess;

protected:
    // After a write that changed the archive's files for good: Adopt brings the memory to
    // what the files now hold. When it raises, the archive is read again from its files
    // (Reload) instead, and left closed (not initialised) when that fails too. Never raises:
    // the files hold the change either way, and the caller reports it as done.
    void FollowFiles(const std::function<void()>& Adopt) noexcept;
    // Ends the update (the base class's EndUpdate) when it goes out of scope, also when a
    // save raises: the files then stay as they were and the records keep the edit for the
    // next save, while the pictures can be read again.
    struct TUpdateEnder {
        TGameImages* Archive;
        ~TUpdateEnder() { Archive->TGameImages::EndUpdate(); }
    };
    // Raises each progress event when it is set.
    void DoBeginRead() {
        if (OnBeginRead) OnBeginRead(this);
    }
    void DoRead() {
        if (OnRead) OnRead(this);
    }
    void DoEndRead() {
        if (OnEndRead) OnEndRead(this);
    }
    // A new black placeholder of Side x Side at the archive's depth; none for depths other
    // than 8, 16, 24 and 32.
    std::unique_ptr<TDIB> NewPlaceholder(int Side) const;
    // Raises EReadOnlyArchive when the archive refuses edits.
    void CheckWritable() const;
    // Makes the archive refuse edits for Reason (the first reason given is kept).
    void SetReadOnly(const std::string& Reason);
    // The archive opened damaged: read-only, with Warning as its reason.
    void SetOpenWarning(const std::string& Warning);
    // Clears the read-only state, its reason and the warning, before files are opened anew.
    void ClearReadOnly();
    // The archive has read its files through Streams (null ones are passed over): each file
    // is kept with the identity it had when it was opened. Called once the archive is open.
    // The first stream is the data file: the headers the loader noted (FFileHeads) go with it.
    void RememberFiles(std::initializer_list<const TFileStream*> Streams);
    // The same for one file whose whole content the archive read as Bytes.
    void RememberFile(const TFileStream* Stream, const TFileBytes& Bytes);
    // Before the work of a whole rewrite: raises EFileChanged, and nothing is written, when a
    // path no longer names the file the archive read or last wrote itself (the identities;
    // the rewrite's commit checks the bytes too where the identities cannot vouch for them).
    void CheckFilesUnchanged() const { FFiles.CheckIdentities(); }
    // Writes Count bytes at Offset of Stream, one of the archive's open files, in place, when
    // nobody else changed what it replaces (TFileGuard::WriteInPlace): the open file must
    // still be the one its path names, unchanged; Expected holds the Count bytes the archive
    // read or last wrote there; Record is where the record written to lies in the file, and
    // Also where the picture's index entry lies: in Index, the archive's open index file, when
    // given (WIL, WZL), else in the same file (WIS, Pak). Where a file's identity cannot vouch
    // for it, they are compared whole with what the archive read or wrote, so that another
    // program's change of the index within the clock's step (entries swapped in place) is
    // refused too. Otherwise EFileChanged is raised, nothing written.
    void WriteInPlace(TFileStream& Stream, int64_t Offset, const void* Buffer, size_t Count,
                      const void* Expected, TFileRange Record, TFileRange Also = {},
                      const TFileStream* Index = nullptr);
    // The header the data file holds at Offset as the archive read or last wrote it, where its
    // record holds another (the loader set it right, or an entry sharing the record wrote it);
    // null when none is noted.
    const TStoredHead* FileHeadAt(int64_t Offset) const;
    // True while the reading rules allow reading record Index (initialised, no update open,
    // Index within the records).
    bool CanReadRecord(int Index) const {
        return FInitialized && !FDenyReadWrite && Index >= 0 && Index < RecordCount();
    }

    std::vector<int64_t> m_IndexList;          // on-demand index (WIS)
    std::unique_ptr<TFileStream> m_FileStream; // the open data file
    std::vector<std::unique_ptr<TImageData>> m_Images;
    int m_nIndex = -1;
    int m_nSize = 0;
    std::unique_ptr<TDIB> SpaceDIB;
    bool FDenyReadWrite = false;
    std::string FFileName;
    TArchiveRules FRules;
    int FImageCount = 0;
    TImageType FImageType;
    int FBitCount = 8;
    bool FInitialized = false;
    bool FReadOnly = false;
    std::string FReadOnlyReason;
    std::string FOpenWarning;
    std::unique_ptr<TGraphic> Source;
    std::recursive_mutex FCriticalSection;
    // The archive's files as it read or last wrote them; whole rewrites pass it to TSafeFile
    // or TSafePair, which check it and keep the new identities.
    TFileGuard FFiles;
    // Image headers of the data file where its records hold others (by offset), as the loader
    // found them; RememberFiles hands them to FFiles, which keeps them up to date with the
    // archive's own writes in place and drops them when the file is rewritten.
    TStoredHeads FFileHeads;
    // The index file's bytes as the loader read them, until the files are remembered (the
    // data file first, so that a check names it first).
    std::shared_ptr<const TFileBytes> FIndexBytes;
};

// Why an archive opened read-only, cause first, so that a shortened line still says what is
// wrong: "<Cause>：文件 “<FileName>” 以只读方式打开，不能修改 ！！！". Causes are joined by "；".
std::string ReadOnlyReasonText(const std::string& Cause, const std::string& FileName);
// Reason without its closing "以只读方式打开，不能修改 ！！！" (for a text that says so already);
// a text that does not end so is returned as it is.
std::string ReadOnlyCause(const std::string& Reason);
// The reasons a loader gives for an archive it opens read-only: files it may not write, and a
// data file whose index is missing (a save would cut its pictures away).
std::string NotWritableReason(const std::string& FileName);
std::string MissingIndexReason(const std::string& FileName);

// Fills Dest (whose size is the rectangle's) from the rectangle of Source starting at
// column Left, row Top (rows from the top). The rectangle must lie inside Source.
void CopyDIBRect(TDIB& Dest, const TDIB& Source, int Left, int Top);

// The picture a reader hands out: Pic itself, or, when the stored image carries an alpha
// plane, a PNG picture with Pic's colours and Alpha's values (rows from the top).
std::unique_ptr<TGraphic> PictureWithAlpha(std::unique_ptr<TDIB> Pic, const TDIB* Alpha);

// The rectangle that trimming keeps: the content pixels of Measure (those with any byte other
// than 0; rows from the top) with a margin of one pixel where the picture has room for it.
// False when Measure has no content.
bool TrimRect(const TDIB& Measure, int& Left, int& Top, int& Right, int& Bottom);

// Size at which a picture of PicW x PicH is drawn into a box of Width x Height: its own size
// when it fits, else scaled down along its longer side (rounded half to even).
void StretchFit(int PicW, int PicH, int& Width, int& Height);

// A new DIB of W x H at BitCount with the default palette (8 bits) or 5-6-5 masks (16 bits).
std::unique_ptr<TDIB> NewArchiveDIB(int W, int H, int BitCount);
// The same with its pixels not initialised, for a decoder that writes them all; Room as in
// TDIB::SetSizeUninitialized.
std::unique_ptr<TDIB> NewArchiveDIBForDecoding(int W, int H, int BitCount, size_t Room = 0);

// The index file of a WIL (".WIX") or WZL (".WZX") data file: the one that stands beside it in
// any letter case (the exact spelling first), else the name its archive class gives a new one
// (".WIX", ".wzx"); "" for the other kinds. Built on IndexPathFor.
std::string IndexFileFor(const std::string& DataFile, TImageType Kind);

// The depth text of a stored pixel-format code ("8位色", "16位色", "24位色", "32位色", UTF-8);
// none for codes the readers do not decode.
const char* FormatCodeText(uint8_t Code);

// The archive class for a kind: TWil, TWis, TWzl or TKorvelund; none for a kind not built.
std::unique_ptr<TGameImages> CreateGameImages(const std::string& FileName, TImageType Kind);
