#pragma once
// TWis: an archive of 8-bit pictures whose index of 12-byte records runs up to the end of the
// file. The index is found through a read-only mapping that lives only while it is read;
// pictures are then read from the open file on demand, under the archive's lock. Only the
// placement offsets are ever written (in place); the file is never rewritten.
#include "GameImages.h"

// Bytes before the first image record, never read or written.
constexpr int WisFileHeaderSize = 512;
constexpr int WisIndexRecordSize = 12;
constexpr int WisImageHeaderSize = 12;

// One index record: where image i lies and how many data bytes follow its header.
struct TWisHeader {
    int32_t OffSet = 0;
    int32_t Length = 0;
};

// Decodes WIS run-length packets from Data into Pixels (whose size is the picture's):
// n v gives n pixels of v, 0 m gives m literal pixels, 0 0 gives nothing. A packet that would
// pass the end of Pixels is cut there, and decoding ends when Pixels is full or the data are
// used up. False when a packet runs past the end of the data.
bool UnpackWisRle(const uint8_t* Data, size_t Size, uint8_t* Pixels, size_t PixelCount);

class TWis : public TGameImages {
public:
    explicit TWis(const std::string& AFileName, const TArchiveRules& Rules = SaldrevikRules);
    ~TWis() override;

    TGraphic* GetBitmap(int Index) override;
    TPoint GetPoint(int Index) override;
    void SetPoint(int Index, TPoint Value) override;
    void Initialize() override;
    void Finalize() override;
    std::unique_ptr<TGraphic> Get(int Index, int& px, int& py) override;
    // A record that lies past the end of the file (one cut short while open), cannot be read or
    // is damaged gives false with the reason; an empty picture is a 0 x 0 one.
    bool TryGet(int Index, int& px, int& py, std::unique_ptr<TGraphic>& Picture,
                TErrorInfo& Why) override;
    // A WIS keeps a 1 x 1 black placeholder under every editor's rules; its readers never
    // hand it out.
    std::unique_ptr<TDIB> FillDIB() const override;

    // File offset at which the index scan found the index to begin.
    int64_t IndexOffset() const { return FIndexOffset; }
    // Index record Index (0 .. ImageCount - 1).
    TWisHeader IndexRecord(int Index) const;

private:
    // Finds the index by walking back from the end of the file through a mapped view.
    std::vector<int64_t> LoadIndex();
    // Reads the 12-byte image header of index record R (picture Index, or -1 to keep nothing)
    // and keeps it when none is kept for the picture yet; raises EStreamError when it does not lie
    // inside the file.
    void ReadImageHeader(int Index, const TWisHeader& R, uint8_t* H) const;
    // Picture Index, or none when the record is damaged; X and Y take its offsets once its
    // header is read. The caller holds the lock.
    std::unique_ptr<TDIB> ReadPicture(int Index, int* X, int* Y);
    // The same, raising why when the record's bytes cannot be read or decoded (none only for
    // an Index outside the index).
    std::unique_ptr<TDIB> ReadStoredPicture(int Index, int* X, int* Y);

    int64_t FIndexOffset = 0;
    // The image header of each picture as the archive first read it or last wrote it (12 bytes
    // a picture; FHeaderKept tells which are kept), never refreshed by a later reading: an
    // offset edit of a picture whose header was read writes only over that header. Guarded by
    // the archive's lock.
    mutable std::vector<uint8_t> FHeaders;
    mutable std::vector<bool> FHeaderKept;
};
