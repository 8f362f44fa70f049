#pragma once
// Record types shared by the archive formats and the built-in default palette.
#include "DIB.h"
#include "FileIdentity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// The archive kind. Saldrevik knows the first four; t_Min is Tormalune's Min archive.
enum TImageType : uint8_t { t_Wil = 0, t_Wis = 1, t_Wzl = 2, t_Korvelund = 3, t_Min = 4 };

// The bytes of one stored record: a view into bytes that something else owns and shares
// (the file bytes an archive was opened from, or a block its loader made), or bytes of its
// own. A view is never written: every non-const access first gives the record a copy of
// its own, so an edited record owns its new bytes and a record shared by two entries, or
// handed to another thread, never changes under its other users. Copies of a view share
// the owner, which lives as long as any of them. A view may hold its first bytes itself
// (ReplaceHead: a new image header over the same payload), so that re-enciphering headers
// copies no payload; its other bytes stay a view.

class TRecordBytes {
public:
    TRecordBytes() = default;
    // A view of Size bytes at Data, kept alive by Owner. Data..Data+Size must lie in what
    // Owner holds; the loaders make views only through TRecordLoader, which checks it.
    TRecordBytes(std::shared_ptr<const void> Owner, const uint8_t* Data, size_t Size)
        : FOwner(std::move(Owner)), FView(Data), FViewSize(Size) {}
    // A new block of Size bytes, shared by every copy: Head's HeadSize bytes first, then
    // Body's bytes up to Size, then zeros.
    static TRecordBytes Block(const uint8_t* Head, size_t HeadSize, const uint8_t* Body,
                              size_t BodySize, size_t Size);

    // The most bytes ReplaceHead replaces: an image header.
    static constexpr size_t MaxHead = 16;

    bool IsView() const { return FOwner != nullptr; }
    size_t size() const { return FOwner ? FViewSize : FOwn.size(); }
    bool empty() const { return size() == 0; }
    // The bytes in one piece. A view whose head was replaced makes its other bytes its own
    // too the first time (so not from two threads at once on one record, as no reader does:
    // workers read copies taken under the archive's lock). The Pak readers use CopyTo and
    // Tail instead, which copy nothing.
    const uint8_t* data() const {
        if (!FOwner) return FOwn.data();
        return FOwn.empty() ? FView : Joined();
    }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    const uint8_t& operator[](size_t i) const {
        return !FOwner || i < FOwn.size() ? FOwn[i] : FView[i];
    }
    // Copies Count bytes from Offset (within size()) to Out.
    void CopyTo(size_t Offset, size_t Count, uint8_t* Out) const;
    // The bytes from Offset (at most size()) on, in one piece, without a copy when Offset lies
    // after a replaced head (a payload behind its image header).
    const uint8_t* Tail(size_t Offset) const {
        if (!FOwner || Offset < FOwn.size()) return data() + Offset;
        return FView + Offset;
    }
    // Replaces the first Count bytes (at most MaxHead and size()) by Head without copying the
    // others: bytes of its own change in place; a view keeps viewing the rest and holds only
    // the new first bytes itself.
    void ReplaceHead(const uint8_t* Head, size_t Count);

    // Writable access: a view becomes bytes of its own first.
    uint8_t* data() {
        MakeOwn();
        return FOwn.data();
    }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + size(); }
    uint8_t& operator[](size_t i) { return data()[i]; }

    // The record's own bytes: Count copies of Value, a range, or a header followed by a body.
    void assign(size_t Count, uint8_t Value);
    template <class It> void assign(It First, It Last) {
        Drop();
        FOwn.assign(First, Last);
    }
    void Assign(const uint8_t* Head, size_t HeadSize, const uint8_t* Body, size_t BodySize);
    void resize(size_t Count);
    void clear() {
        Drop();
        FOwn.clear();
    }
    void shrink_to_fit() { FOwn.shrink_to_fit(); }

private:
    void MakeOwn();
    void Drop();
    // The viewed bytes after the replaced head appended to it; the whole record then.
    const uint8_t* Joined() const;
    std::shared_ptr<const void> FOwner; // set for a view
    const uint8_t* FView = nullptr;
    size_t FViewSize = 0;
    // The record's bytes; for a view, its first FOwn.size() bytes, which replace the viewed
    // ones (none: the view as it is). One field for both keeps every record small.
    mutable std::vector<uint8_t> FOwn;
};

// One stored image held in memory, laid out exactly as the record stands in the file.
// An empty record has HeaderSize 0, DataSize 0 and no Image bytes.
struct TImageData {
    bool boCompression = false;
    // The data file ends before the record does (a file cut short): the record keeps what the
    // file still holds there, or nothing, and OffSet is where the index put it. The grid shows
    // what is left; an export tells the entry as one that cannot be read (TryGet).
    bool boCutShort = false;
    // The index file ends inside its offset table before this entry's offset (an index cut
    // short): the entry has no record; the grid shows the placeholder, an export tells the
    // entry as one that cannot be read (TryGet).
    bool boIndexCut = false;
    int32_t HeaderSize = 0;
    int32_t DataSize = 0;
    int32_t OffSet = 0;
    TRecordBytes Image; // DataSize bytes; empty for an empty record
};
using pTImageData = TImageData*;

// The 256-entry palette every 8-bit picture of the system is shown with; never written
// after start-up.
extern const TColorTable g_DefaultPalette;

// Pixel-format code of image headers, from a DIB's bits per pixel (0 for other depths).
inline uint8_t PixelFormatCode(int BitCount) {
    switch (BitCount) {
    case 1:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 5;
    case 24:
        return 6;
    case 32:
        return 7;
    default:
        return 0;
    }
}
// Bits per pixel the readers decode for a pixel-format code; 0 for codes they do not decode.
inline int CodeBitCount(uint8_t Code) {
    switch (Code) {
    case 3:
        return 8;
    case 4:
    case 5:
        return 16;
    case 6:
        return 24;
    case 7:
        return 32;
    default:
        return 0;
    }
}
