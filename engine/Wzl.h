#pragma once
// TWzl: the WZL data file with its WZX index. Every record is loaded into memory by
// Initialize; EndUpdate rewrites both files (crash-safe); SetPoint writes one image header.
#include "GameImages.h"

#include <array>

// Saldrevik's title text written at the start of WZL and WZX headers (the title of its
// rules); no program reads it.
extern const char* const WzlTitleText;

// Size of the WZL header and of the WZX index header.
constexpr int WzlHeaderSize = 64;
constexpr int WzxHeaderSize = 48;
constexpr int WzlImageHeaderSize = 16;

// Largest decoded picture (rows plus alpha) the readers allocate; a header that claims more
// gives no picture.
constexpr int64_t MaxDecodedPictureBytes = int64_t(256) << 20;

// The 44-byte title field as a length-prefixed string followed by zeros.
std::array<uint8_t, 44> WzlTitleField(const char* Title = WzlTitleText);
// Writes the bare title characters at bytes 0.. of Buffer.
void PutBareTitle(uint8_t* Buffer, const char* Title = WzlTitleText);

// Path of the index beside a data file: folder + name without its last extension + Ext.
std::string IndexPathFor(const std::string& DataFile, const std::string& Ext);

class TWzl : public TGameImages {
public:
    explicit TWzl(const std::string& AFileName, const TArchiveRules& Rules = SaldrevikRules);
    ~TWzl() override;

    std::unique_ptr<TImageData> EncodeImage(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                            const TDIB* Alpha) override;
    TGraphic* GetBitmap(int Index) override;
    TPoint GetPoint(int Index) override;
    void SetPoint(int Index, TPoint Value) override;
    void Initialize() override;
    void Finalize() override;
    void EndUpdate() override;
    void Convert(const TImageData* SourceImageData, TGameImages* GameImages,
                 uint8_t btEncr0) override;
    std::unique_ptr<TGraphic> Get(int Index, int& px, int& py) override;
    bool DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Picture, int& px,
                      int& py) const override;
    bool AutoChange(int Index) override;
    // "Wzl " + the depth of the entry's code + " 压缩:" + whether it is packed.
    bool FormatText(int Index, std::string& Text) override;

    // The stored bytes of entry Index (16-byte image header, then the payload); none before
    // Initialize, out of range, while an update is open, and for an empty entry.
    const uint8_t* GetImageInfo(int Index) const;

private:
    void LoadIndex(const std::shared_ptr<const TFileBytes>& Data);
    // Decodes a stored record into its picture and, when it carries one, its alpha picture.
    // No picture for codes other than 3..7 or an inflate that gives nothing.
    std::unique_ptr<TDIB> Decode(const TImageData& Rec, std::unique_ptr<TDIB>* Alpha) const;
    // Picture (with alpha as a PNG, or the PNG file a payload of code 8 holds) or
    // placeholder for a stored record.
    std::unique_ptr<TGraphic> Picture(const TImageData& Rec) const;
    // True when an entry of this image header is shown as the placeholder.
    bool ShownAsPlaceholder(const uint8_t* Header) const;

    std::array<uint8_t, WzlHeaderSize> FHeader{};
    std::unique_ptr<TFileStream> m_IndexStream;
    std::string FIndexFileName;
};

// Writes a new empty WZL/WZX pair for FileName with the title of Rules (crash-safe); file
// errors are raised.
void CreateWzlFiles(const std::string& FileName, const TArchiveRules& Rules = SaldrevikRules);
