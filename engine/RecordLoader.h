#pragma once
// The one rule by which the WIL, WZL and Pak loaders (both layouts) take their records out of
// the data file's bytes:
// - a record is a view into the file's bytes (TFileBytes, read once); a record the loader has
//   to change (a header set right, a payload cut at the end of the file or completed with
//   zeros) is a block of its own, shared like a view;
// - entries that start at the same offset share one record;
// - a total budget: the bytes kept for all records together never exceed the file's size,
//   each shared record counted once, whatever the index says. An entry over the budget is
//   left empty; an entry whose picture is over the decode limit keeps its image header only.
//   Either makes the archive damaged: it opens read-only, so a save cannot drop what was not
//   loaded;
// - the index fits its data file when every record lies inside the file, after its header,
//   and no record starts inside another. A pair that does not fit (a foreign or damaged
//   index) opens read-only with a warning;
// - an index that cannot be read whole (outside its file, a count below 0, more entries than
//   the file holds) opens read-only with a warning: a save would drop what it does not list;
// - the records the index lists account for the data file: bytes after the head that no
//   listed record (nor the index, where it lies in the data file) covers, in a gap or a tail
//   of an image header or more, or a data header that counts more pictures than the index
//   lists, open read-only with a warning, since a save rewrites the file from the listed
//   records alone. A gap or tail smaller than an image header cannot hold a picture; the
//   writers leave none larger (the byte after the older Pak layout's index, the pixel bytes
//   behind a WIL picture kept as its header alone, which its record counts as its own).
// The work per entry is constant (a hash look-up only for indexes whose offsets do not rise),
// so opening is linear in the file and its index; the coverage is one pass over the records
// taken, sorted first only when their offsets do not rise.
#include "ImageFileHeader.h"
#include "Streams.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TRecordLoader {
public:
    // File: the data file's bytes; RecordStart: the first byte a record may occupy; Entries:
    // the number of index entries to come (room is made for them at once); HeaderSize: the
    // bytes of an image header, the least a record holds.
    TRecordLoader(std::shared_ptr<const TFileBytes> File, int64_t RecordStart, size_t Entries,
                  int64_t HeaderSize);

    const uint8_t* Bytes() const { return FFile->Data(); }
    int64_t FileSize() const { return int64_t(FFile->Size()); }

    // The record already taken for an entry at Offset, to share; none when no record taken
    // so far starts there.
    const TImageData* Find(int64_t Offset);
    // Takes the record Rec for an entry at Offset. Extent is the bytes the record occupies in
    // the file as its header or index says (for the fit check), Cost the bytes it will keep
    // (for the budget). Covers, when larger than Extent, is the bytes the record accounts for
    // as its writer writes it (a WIL picture kept as its header alone is written with its
    // pixel bytes behind). False, with nothing taken, when Cost is more than the budget has
    // left: the caller leaves the entry empty (the archive is damaged then).
    bool Take(int64_t Offset, int64_t Extent, int64_t Cost, const TImageData* Rec,
              int64_t Covers = 0);
    // A record at Offset of Size bytes that a loader of its own fit rules has taken (no budget,
    // no fit check, entries at one offset not shared): counted for the coverage only.
    void Listed(int64_t Offset, int64_t Size);
    // The index lies in the data file at Offset, Size bytes: they are accounted for.
    void IndexInFile(int64_t Offset, int64_t Size) { FIndexSpan = {Offset, Size}; }
    // The data file's own header counts DataCount pictures, the index IndexCount.
    void HeaderCounts(int64_t DataCount, int64_t IndexCount) {
        FMissingPictures = std::max<int64_t>(DataCount - std::max<int64_t>(IndexCount, 0), 0);
    }
    // A view of Size bytes at Offset; Offset..Offset+Size must lie in the file.
    TRecordBytes View(int64_t Offset, int64_t Size) const;
    // A block of Size bytes: Head first (HeadSize bytes), then the file's bytes that follow
    // the record's header at Offset + HeadSize, as far as the file reaches, then zeros. Where
    // Head differs from the header the file holds at Offset, that header is noted.
    TRecordBytes Block(const uint8_t* Head, int64_t HeadSize, int64_t Offset, int64_t Size) const;
    // The image headers the file holds where a block's head differs (by offset): what an
    // offset edit in place finds there.
    TStoredHeads TakeChangedHeads() { return std::move(FChangedHeads); }

    // An index entry that points outside the file: the index does not fit.
    void Outside() { FFits = false; }
    // The file ends before the record Rec of an entry at Offset does (the file was cut short):
    // Rec is marked so (TImageData::boCutShort), and the index does not fit.
    void CutShort(TImageData& Rec, int64_t Offset) {
        FFits = false;
        Rec.boCutShort = true;
        Rec.OffSet = int32_t(std::clamp<int64_t>(Offset, INT32_MIN, INT32_MAX));
    }
    // An entry whose picture is over the decode limit, kept without its pixels.
    void OverLimit() { ++FDamaged; }
    // An entry whose image header gives no picture the loader can take (a negative side or
    // length): it is left empty.
    void Unreadable() { ++FDamaged; }
    // The index cannot be read whole: it lies past the end of its file, its count is below 0,
    // or the entries of its count do not fit in the file. The entries it does not hold are
    // empty.
    void IndexCut() { FIndexCut = true; }
    // An entry of the index's count whose offset the cut index does not hold: Rec is marked so
    // (TImageData::boIndexCut), and the index cannot be read whole.
    void NotInIndex(TImageData& Rec) {
        FIndexCut = true;
        Rec.boIndexCut = true;
    }

    // After the last entry: true when every record taken lies inside the file, after
    // RecordStart, and none starts inside another.
    bool Fits();
    // Number of entries left empty or without their pixels.
    int Damaged() const { return FDamaged; }
    // After the last entry: the bytes after the head that no listed record nor the index
    // covers: every gap between them (bytes of a picture the loader read shorter than its
    // writer, say) and a tail of HeaderSize bytes or more (a shorter one holds no picture).
    int64_t Unlisted();
    // The warning for a read-only opening of FileName, "" when the files are sound.
    std::string Warning(const std::string& FileName);

private:
    struct TSpan {
        int64_t Offset, Extent, Covers;
        const TImageData* Rec;
    };
    void Push(const TSpan& S);
    // FSpans in the order of their offsets: themselves while they rise, else a sorted copy.
    const std::vector<TSpan>& InOrder();
    std::shared_ptr<const TFileBytes> FFile;
    int64_t FRecordStart;
    int64_t FBudget;
    int64_t FUsed = 0;
    int64_t FHeaderSize;
    std::vector<TSpan> FSpans;                     // records taken, in index order
    bool FRising = true;                           // offsets of FSpans do not fall so far
    std::vector<TSpan> FSorted;                    // FSpans by offset, once they fell
    bool FMapped = false;                          // FByOffset is built
    std::unordered_map<int64_t, size_t> FByOffset; // built once Find meets a lower offset
    std::pair<int64_t, int64_t> FIndexSpan{0, 0};
    int64_t FMissingPictures = 0;
    int64_t FUnlisted = -1; // computed once
    bool FFits = true;
    bool FIndexCut = false;
    mutable TStoredHeads FChangedHeads;
    int FDamaged = 0;
};
