#pragma once
// TWil: the WIL data file (header, palette, pictures) with its WIX index. Every picture of an
// archive has the depth its header's colour count gives. Every record is loaded into memory
// by Initialize; EndUpdate rewrites both files (crash-safe) in the version they were loaded
// in; SetPoint writes one image header.
#include "GameImages.h"

#include <array>

class TRecordLoader;

// Title written into new WIL headers and into every WIX header.
extern const char* const WilTitleText;

// Header sizes of the two versions of the layout.
constexpr int WilOldHeaderSize = 56;
constexpr int WilNewHeaderSize = 60;
constexpr int WixOldHeaderSize = 48;
constexpr int WixNewHeaderSize = 52;
constexpr int WilOldImageHeaderSize = 8;
constexpr int WilNewImageHeaderSize = 16;
constexpr int WilPaletteBytes = 1024;

// Bits per pixel that a header's colour count gives: 8, 16, 24 or 32; 0 when it gives none.
int WilBitCountFromColorCount(uint32_t ColorCount);
// The same by the rules' depth rule.
int WilBitCountFor(const TArchiveRules& Rules, uint32_t ColorCount);
// Colour count written for a depth; 0 for depths a WIL archive cannot hold.
uint32_t WilColorCountFor(int BitCount);
// True when bytes 56 to 59 of a WIL header (IndexOffset) mark the older version.
inline bool WilIsOlderVersion(int32_t IndexOffset) {
    return IndexOffset == 0 || IndexOffset == -1;
}
// True when a WIL header with bytes 56 to 59 IndexOffset and colour count ColorCount is of the
// older version by the rules' version rule.
bool WilIsOlder(const TArchiveRules& Rules, int32_t IndexOffset, uint32_t ColorCount);

class TWil : public TGameImages {
public:
    explicit TWil(const std::string& AFileName, const TArchiveRules& Rules = SaldrevikRules);
    ~TWil() override;

    std::unique_ptr<TImageData> EncodeImage(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                            const TDIB* Alpha) override;
    TGraphic* GetBitmap(int Index) override;
    TPoint GetPoint(int Index) override;
    void SetPoint(int Index, TPoint Value) override;
    void Initialize() override;
    void Finalize() override;
    void EndUpdate() override;
    std::unique_ptr<TGraphic> Get(int Index, int& px, int& py) override;
    bool DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Picture, int& px,
                      int& py) const override;
    bool AutoChange(int Index) override;

    // 1 when the loaded file is the older version, 0 otherwise.
    uint8_t Version() const { return btVersion; }
    int FileHeaderSize() const { return FFileHeaderSize; }
    int IndexHeaderSize() const { return FIndexHeaderSize; }
    int ImageHeaderSize() const { return FImageHeaderSize; }
    // The palette stored in the file, written back on save; pictures never use it.
    const std::array<uint8_t, WilPaletteBytes>& Palette() const { return RGBQuads; }

private:
    void LoadPalette(const TFileBytes& Data);
    void LoadIndex(const std::shared_ptr<const TFileBytes>& Data);
    // Takes the record of an index entry at Off out of the file's bytes.
    void LoadRecord(TRecordLoader& L, int64_t Off, TImageData& Rec) const;
    // True when an image header of this size is shown as the placeholder.
    bool ShownAsPlaceholder(int W, int H) const;
    // True when the loader keeps a picture of W x H as its image header alone, as a 1 x 1
    // picture at (0, 0): too small to show, or larger than the rules take.
    bool KeptAsHeaderOnly(int W, int H) const;
    // The stored picture of a record, or none when it cannot be decoded.
    std::unique_ptr<TDIB> Decode(const TImageData& Rec) const;
    // Picture or placeholder for a record.
    std::unique_ptr<TDIB> Picture(const TImageData& Rec) const;

    uint8_t btVersion = 0;
    std::array<uint8_t, WilNewHeaderSize> FHeader{};
    std::unique_ptr<TFileStream> m_IndexStream;
    std::string FIndexFileName;
    int FFileHeaderSize = WilNewHeaderSize;
    int FIndexHeaderSize = WixNewHeaderSize;
    int FImageHeaderSize = WilNewImageHeaderSize;
    std::array<uint8_t, WilPaletteBytes> RGBQuads{};
};

// Writes a new empty WIL/WIX pair of the older version for FileName at BitCount (crash-safe);
// false, and nothing written, for a depth other than 8, 16, 24 or 32. File errors are raised.
bool CreateWilFiles(const std::string& FileName, int BitCount);
