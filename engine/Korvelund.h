#pragma once
// TKorvelund: the password-protected Pak archive. A Pak file is a prefix naming its header
// version, a 256-byte header enciphered with the version's built-in header key, then the
// index and the image records in one of two layouts chosen by the header's bfType:
//   newer (bfType other than 0): index of n offsets at the data start, then the records, each
//     with a 16-byte image header (pixel-format code, alpha flag, zlib length);
//   older (bfType 0): the records from the data start, then n (offset, length) pairs and one
//     byte; 12-byte image headers whose first byte is the compression kind.
// The check code in the header, the index and every image header are enciphered with the
// archive key made from the user's password; payloads are not. The record coding is shared
// with Tormalune (PakRecords.h); this class owns the header versions, opening and saving.
//
// Opening: InputPassWord, CheckPassword (repeated until it passes), Initialize. Every
// whole-file rewrite (EndUpdate, ChangePassword, the conversion of old version-0 files) is
// crash-safe: temporary file, flush, rename; the in-memory state changes only after the file
// did. Passwords are secrets: they are never logged and never kept in plain text.
#include "GameImages.h"
#include "PakRecords.h"
#include "RecordLoader.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The default Pak password: a setting of the program, initialised to "plumverse" (no settings
// file holds it). ChangePassword takes it when the new password is empty, and every dialog
// that offers a default password shows it.
extern std::string g_sDefaultPakPassword;

// The title text CreateFile writes into new headers; no program reads it.
extern const char* const PakTitleText;

// Header version of a Pak file from its first bytes (up to 13 are used): 0, 1 or 2, or -1
// when the bytes start with none of the version prefixes.
int PakVersionOf(const uint8_t* Data, size_t Size);
// True when the first bytes (5 are used) are the head of a Pak or Min of Tormalune's family
// that no header version above starts with: "TEVU.", "VANTZ" or "\"test".
bool IsTormalunePakHead(const uint8_t* Data, size_t Size);
// The error of a file with such a head, which this program cannot open whatever the password.
TErrorInfo TormalunePakInfo(const std::string& Path);
// File offset of the header and the data start (first byte after the header) of a version.
int PakHeaderPos(int Version);
int PakDataStart(int Version);

class TKorvelund : public TGameImages {
public:
    // The built-in number behind the header key of version 0 (versions 1 and 2 use the key
    // words g_nPakHeaderKey1 and g_nPakHeaderKey2). A constant of the file format.
    static constexpr uint32_t HeaderKey0 = PakHeaderKey0;

    explicit TKorvelund(const std::string& AFileName);
    ~TKorvelund() override;

    std::unique_ptr<TImageData> EncodeImage(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                            const TDIB* Alpha) override;
    // Picture Index, owned by the archive; the 1x1 placeholder (SpaceDIB) when it cannot be
    // read or is empty; none when the stored picture cannot be decoded.
    TGraphic* GetBitmap(int Index) override;
    TPoint GetPoint(int Index) override;
    // Writes the new offsets into the file at once (pictures loaded or saved only).
    void SetPoint(int Index, TPoint Value) override;
    // Loads the index and every record; expects a CheckPassword that returned true (does
    // nothing otherwise).
    void Initialize() override;
    void Finalize() override;
    // Rewrites the whole file from the records (crash-safe).
    void EndUpdate() override;
    // Appends a record of the newer layout converted from a WIL or WZL archive's record.
    void Convert(const TImageData* SourceImageData, TGameImages* GameImages,
                 uint8_t btEncr0) override;
    // Writes a new, empty version-2 Pak file of the newer layout at FileName (crash-safe).
    // Raises EPakPasswordError for a password CP936 cannot hold; file errors are raised.
    bool CreateFile(uint8_t ABitCount, const std::string& PassWord) override;
    // A new picture owned by the caller; px, py := its offsets (0, 0 for a placeholder).
    std::unique_ptr<TGraphic> Get(int Index, int& px, int& py) override;
    bool DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Picture, int& px,
                      int& py) const override;
    bool AutoChange(int Index) override;
    void AutoChangeAll() override {}

    // Makes the archive key of PassWord (UTF-8); it takes effect at the next CheckPassword.
    // Raises EPakPasswordError, keeping the previous key, when CP936 cannot hold it.
    void InputPassWord(const std::string& PassWord) override;
    // Reads the prefix and header, converts an old version-0 file, and checks the key made
    // by InputPassWord against the check code. False for a missing file, a file that is no
    // Pak file or too short, and a wrong password; file errors are raised.
    bool CheckPassword() override;
    // Re-enciphers the open archive for a new password (empty: g_sDefaultPakPassword), with
    // a ".bak" copy of the file first when boBack. Crash-safe: when it raises, the file, the
    // records and the key stay as they were. Raises EPakError when the archive is not open,
    // EPakPasswordError for a password CP936 cannot hold, EReadOnlyArchive, and file errors.
    // Once the file is written the change is done and nothing is raised: the records take
    // their new headers (no payload is copied), or, when that fails, the archive is read
    // again from the file with the new password, and is left closed (not Initialized) when
    // even that fails.
    void ChangePassword(const std::string& sNewPassword, bool boBack);

    // The deciphered image header of picture Index; none before Initialize, out of range,
    // while an update is open and for an empty picture.
    std::optional<TPakImageInfo> GetImageInfo(int Index) const;

    // The older layout stores every picture at the archive's depth.
    bool StoresAtArchiveDepth() const override { return m_bfType == 0; }
    // "Pak(1) " + the archive's depth for the older layout; "Pak(n) " + the depth of the
    // entry's code + " 压缩:" + whether it is packed for the newer one (n: layout + 1).
    bool FormatText(int Index, std::string& Text) override;

    // Layout of the open file (0 older, other newer) and header version (0, 1, 2).
    uint8_t bfType() const { return m_bfType; }
    uint8_t Version() const { return m_btKorvelund; }
    int DataStart() const { return PakDataStart(m_btKorvelund); }
    // The archive key: enciphers the index, the image headers and the check code.
    TPakKey ArchiveKey() const;

private:
    using TLayoutPlan = TPakLayoutPlan;
    TLayoutPlan PlanLayout() const;
    // Writes a whole-file rewrite crash-safely and reopens the file stream.
    void RewriteFile(const TPakFileHeader& Header, const TLayoutPlan& Plan, const TPakKey& IndexKey,
                     const std::vector<std::array<uint8_t, 16>>* NewHeads);
    // The header as written: counts and layout set, KeyData and Chain zero, enciphered.
    std::vector<uint8_t> EncipheredHeader(const TPakFileHeader& Header) const;
    bool ConvertVersion0(TPakFileHeader& Header, const TPakKey& Key);
    void LoadIndex();
    void LoadNewerIndex(int64_t Count, TRecordLoader& L);
    void LoadOlderIndex(int64_t Count, TRecordLoader& L);
    // The deciphered header of a stored record.
    TPakImageInfo PlainHeader(const TImageData& Rec) const;
    // The coding of this archive's records (layout, depth, key, Saldrevik's thresholds).
    TPakCoding Coding() const;

    uint8_t m_bfType = 0;
    uint8_t m_btKorvelund = 0;
    TPakFileHeader FHeader{};
    std::array<uint8_t, 13> FHeaderInfo{};
    TPakKey FKey; // made by the last InputPassWord (FKeyData, FChain)
    // The prefix bytes before the header, as the file has them; kept on every rewrite.
    std::vector<uint8_t> FPrefix;
    // The whole file's bytes, read once by the first CheckPassword; the loaded records are
    // views into them and keep them alive.
    std::shared_ptr<TFileBytes> FFileBytes;
    bool FFileRead = false;
    bool FPasswordAccepted = false;
};
