#pragma once
// TVantz: Tormalune's password-protected archives, ".Pak" (kind 3) and ".Min" (kind 4).
//
// The enciphered family: five bytes of magic text ("TEVU." in the files made here), the
// 256-byte Pak header enciphered with the version-0 header key, one zero byte (262 bytes),
// then the records in the layout the header's bfType names: the newer layout (written for
// ".Pak") or the older one (written for ".Min", whose kind-2 payloads deflate at level 9).
// The record coding is the engine's (PakRecords.h), shared with Saldrevik's TKorvelund; so
// are the header record, the header key of version 0 and the archive key of a password.
//
// The plain variant (PlainPak.h): a file of another kind whose check fails, read-only.
//
// It reads and writes by Tormalune's rules (TormaluneArchives.h): its placeholder has no
// pixels, pictures of 1 pixel or fewer are stored as empty entries.
//
// Opening: InputPassWord, then Initialize, which also checks the password; Initialized()
// tells whether the file opened. Every whole-file rewrite (EndUpdate, CreateFile,
// ChangePassword, the migration of an old head) is crash-safe: temporary file, flush,
// rename; the in-memory state changes only after the file did.
#include "GameImages.h"
#include "PakRecords.h"
#include "PlainPak.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRecordLoader;

// The magic text every file made by TVantz starts with.
extern const char* const VantzMagicText;
// The title CreateFile writes into new headers (40 bytes in CP936); no program reads it.
extern const char* const VantzTitleText;
// The first bytes after the head: records (older layout) or the index (newer layout).
constexpr int VantzDataStart = 262;

// True when the first bytes of a ".Pak" or ".Min" file name one of the enciphered family or
// a file Tormalune hands to TVantz: "ZOBRA", "VANTZ", "TEVU." or a double quote and "test" at
// bytes 0 to 4, or "KORV" in any letter case at bytes 1 to 4. Other such files open as WIL.
bool IsVantzFile(const uint8_t* Data, size_t Size);

class TVantz : public TGameImages {
public:
    // Kind 4 for a ".Min" name (any letter case), else kind 3; the layout of new files
    // follows: older for ".Min", newer otherwise.
    explicit TVantz(const std::string& AFileName);
    ~TVantz() override;

    std::unique_ptr<TImageData> EncodeImage(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                            const TDIB* Alpha) override;
    // Picture Index, owned by the archive; the placeholder (SpaceDIB, no pixels) when it
    // cannot be read or is empty; none when the stored picture cannot be decoded.
    TGraphic* GetBitmap(int Index) override;
    TPoint GetPoint(int Index) override;
    // Writes the new offsets into the stored header and, for a record in the file, into the
    // file at once. Raises EReadOnlyArchive for a read-only archive (the plain variant too).
    void SetPoint(int Index, TPoint Value) override;
    // Reads the head, migrates an old head that still carries the key, checks the key of
    // InputPassWord and loads every record. Not initialised afterwards for a missing file, a
    // wrong password on a "TEVU." file, a Saldrevik Pak of header version 1 or 2, and a file
    // that is neither of the family nor a sound plain variant. Read-only, with its reason, for
    // a file that cannot be written, the plain variant, and a file whose index cannot be read
    // whole (past the end, a count below 0 or one that does not fit) or whose records lie
    // outside it (with OpenWarning too). File errors are raised.
    void Initialize() override;
    // Why the last Initialize left the archive closed: a wrong password, a Saldrevik Pak of
    // header version 1 or 2, a damaged file, a file of no known kind; none when it opened (or
    // raised).
    const std::optional<TErrorInfo>& OpenFailure() const { return FOpenFailure; }
    void Finalize() override;
    // Rewrites the whole file from the records (crash-safe); does nothing for a read-only
    // archive.
    void EndUpdate() override;
    // Writes a new, empty file at FileName: the head only (262 bytes), the layout by the
    // name's extension. Raises EPakPasswordError for a password CP936 cannot hold; file
    // errors are raised.
    bool CreateFile(uint8_t ABitCount, const std::string& PassWord) override;
    // A new picture owned by the caller; px, py := its offsets (0, 0 for a placeholder). A
    // record whose payload cannot be inflated or unpacked keeps its stored bytes, is named in
    // the log ("TVantz.Get Index:%d. " and the reason) and gives the placeholder; so does a
    // plain-variant entry without stored bytes.
    std::unique_ptr<TGraphic> Get(int Index, int& px, int& py) override;
    // Decodes a copy of one of the records as Get decodes it, without the archive's lock: it
    // reads only the copy and the archive's coding (layout, depth, key, thresholds), which stay
    // while it is open. False for the plain variant, which reads its pictures from its file,
    // and for a record whose payload cannot be decoded (Get then names it in the log).
    bool DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Picture, int& px,
                      int& py) const override;

    // Makes the user key of PassWord (UTF-8); it takes effect at the next Initialize.
    // Raises EPakPasswordError, keeping the previous key, when CP936 cannot hold it.
    void InputPassWord(const std::string& PassWord) override;
    // Re-enciphers an open archive of the newer layout for NewPassword (crash-safe). False,
    // and nothing written, for the older layout, the plain variant and an open update. Raises,
    // leaving the file, the records and the key as they were, EPakPasswordError for a
    // password CP936 cannot hold, EReadOnlyArchive, and the file errors of the rewrite. Once
    // the file is written the change is done (true): the records take their new headers (no
    // payload is copied), or, when that fails, the archive is read again from the file with
    // the new password, and is left closed (not Initialized) when even that fails.
    bool ChangePassword(const std::string& NewPassword);

    // A copy of the deciphered image header of entry Index (16 bytes in the newer layout, 12
    // in the older) or of its 32-byte record in the plain variant; empty before Initialize,
    // out of range, while an update is open and for an entry without stored bytes.
    std::vector<uint8_t> GetImageInfo(int Index) const;

    // XORs Count bytes of Data with the 16-byte key block made from Password (repeated to 16
    // bytes, or its first 16) and Table. Applying it twice restores the data; an empty
    // password changes nothing.
    static void XorData(uint8_t* Data, uint32_t Count, const std::string& Password,
                        const std::array<uint8_t, 16>& Table = PlainPakXorTable);

    // The layout (0 older, other newer), the magic text read, and whether the file is the
    // plain variant.
    uint8_t bfType() const { return m_bfType; }
    // The older layout (Min) stores every picture at the archive's depth.
    bool StoresAtArchiveDepth() const override { return m_bfType == 0; }
    const std::string& FileType() const { return FFileType; }
    bool PlainPak() const { return m_boPlainPak; }
    // The archive key: enciphers the index, the image headers and the check code.
    TPakKey ArchiveKey() const { return PakHeaderArchiveKey(FHeader); }

private:
    // The coding of this archive's records: layout, depth, key and Tormalune's thresholds.
    TPakCoding Coding() const;
    // The head as written: magic text, the header enciphered with the header key, byte 0.
    std::vector<uint8_t> EncipheredHead(const TPakFileHeader& Header) const;
    // Migrates an old head whose check code is empty and whose key fields hold Key.
    bool MigrateHead(TPakFileHeader& Header, const TFileBytes& File, const TPakKey& Key);
    // The records are views into the file's bytes, read once; an edited record owns its new
    // bytes.
    void LoadIndex(const std::shared_ptr<const TFileBytes>& File);
    void LoadNewerIndex(TRecordLoader& L, int64_t Count);
    void LoadOlderIndex(TRecordLoader& L, int64_t Count);
    // Writes the whole file crash-safely; NewHeads as PakWriteArchive takes them.
    void RewriteFile(const TPakFileHeader& Header, const TPakLayoutPlan& Plan,
                     const TPakKey& IndexKey, const std::vector<std::array<uint8_t, 16>>* NewHeads);
    // The header for a save of the records with Plan.
    TPakFileHeader SavedHeader(const TPakFileHeader& From, const TPakLayoutPlan& Plan) const;
    // The picture of entry Index, a new placeholder or none; raises the decoding errors.
    std::unique_ptr<TGraphic> Picture(int Index, bool& Placeholder) const;

    uint8_t m_bfType = 1;
    std::string FFileType;
    TPakFileHeader FHeader{};
    TPakKey FKey; // the user key made by the last InputPassWord (FKeyData, FChain)
    bool m_boPlainPak = false;
    TPlainPak FPlain;
    std::optional<TErrorInfo> FOpenFailure;
};
