/*
 * Records the spans that loaders take from a data file, in index order. The spans serve to share
 * records between entries, keep the bytes kept within the file's size, and judge afterwards
 * whether the index fits and accounts for the file. Take and Listed append spans through Push.
 * While offsets rise, Find, Push and the overlap check touch only the last span; the first fall
 * switches Find to a hash map and later checks to a sorted copy. Fits, Unlisted and Warning belong
 * after the last entry, since Unlisted caches its first answer.
 */
#include "RecordLoader.h"

#include "GameImages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

TRecordLoader::TRecordLoader(std::shared_ptr<const TFileBytes> File, int64_t RecordStart,
                             size_t Entries, int64_t HeaderSize)
    : FFile(std::move(File)), FRecordStart(RecordStart), FBudget(int64_t(FFile->Size())),
      FHeaderSize(std::max<int64_t>(HeaderSize, 1)) {
    // Room for every entry at once, so pushes do not reallocate while the index is read.
    FSpans.reserve(Entries);
}

const TImageData* TRecordLoader::Find(int64_t Offset) {
    if (!FMapped) {
        if (FRising) {
            // While offsets rise, every span starts at or before the last one. With spans at 10,
            // 20 and 30, Find(40) is null and Find(30) is the third span, with no map needed.
            if (FSpans.empty() || Offset > FSpans.back().Offset) return nullptr;
            if (Offset == FSpans.back().Offset) return FSpans.back().Rec;
        }
        // The offsets stop rising: from here on records are found through a map.
        FMapped = true;
        FByOffset.reserve(FSpans.size() * 2);
        for (size_t k = 0; k < FSpans.size(); ++k)
            FByOffset.emplace(FSpans[k].Offset, k);
    }
    auto It = FByOffset.find(Offset);
    // Spans from Listed carry no record, so a match on one also gives null.
    return It == FByOffset.end() ? nullptr : FSpans[It->second].Rec;
}

void TRecordLoader::Push(const TSpan& S) {
    // Once cleared, FRising stays false for the rest of the index.
    if (FRising && !FSpans.empty() && S.Offset < FSpans.back().Offset) FRising = false;
    FSpans.push_back(S);
    if (FMapped) FByOffset.emplace(S.Offset, FSpans.size() - 1);
}

bool TRecordLoader::Take(int64_t Offset, int64_t Extent, int64_t Cost, const TImageData* Rec,
                         int64_t Covers) {
    // A record larger than a record size field can hold is over any budget too.
    if (Cost > FBudget - FUsed || Cost > INT32_MAX) {
        // Nothing is pushed and FUsed is unchanged, so the entry stays empty and later entries
        // still see the same budget.
        ++FDamaged;
        return false;
    }
    FUsed += Cost;
    // Compared by subtraction so Offset + Extent cannot overflow.
    if (Offset < FRecordStart || Extent > FileSize() - Offset) FFits = false;
    // While offsets rise, only the previous record can overlap: one at 100 with extent 50 and this
    // one at 140 give 50 > 40, so the index does not fit. A lower offset ends rising, and Fits
    // then checks the sorted spans.
    if (FRising && !FSpans.empty() && Offset >= FSpans.back().Offset) {
        const TSpan& Last = FSpans.back();
        if (Last.Extent > Offset - Last.Offset) FFits = false;
    }
    // Covers is never less than Extent, so the coverage counts at least what the record occupies.
    Push({Offset, Extent, std::max(Extent, Covers), Rec});
    return true;
}

// Extent 0 keeps the span out of every overlap check, and its null record means Find yields null
// for it.
void TRecordLoader::Listed(int64_t Offset, int64_t Size) {
    // No extent: the loader's own rules decide whether its records fit.
    Push({Offset, 0, Size, nullptr});
}

const std::vector<TRecordLoader::TSpan>& TRecordLoader::InOrder() {
    // Rising spans are already in offset order.
    if (FRising) return FSpans;
    // The copy is rebuilt whenever spans were pushed since the last sort; ties at one offset are
    // ordered by extent.
    if (FSorted.size() != FSpans.size()) {
        FSorted = FSpans;
        std::sort(FSorted.begin(), FSorted.end(), [](const TSpan& A, const TSpan& B) {
            return A.Offset != B.Offset ? A.Offset < B.Offset : A.Extent < B.Extent;
        });
    }
    return FSorted;
}

int64_t TRecordLoader::Unlisted() {
    // Computed once, so spans pushed after the first call do not change the answer.
    if (FUnlisted >= 0) return FUnlisted;
    const int64_t Size = FileSize();
    // Reach starts at RecordStart, clipped to the file, so the head before it never counts as a
    // gap.
    int64_t Reach = std::min(FRecordStart, Size), Gaps = 0;
    // One pass in the order of the offsets: what lies between the reach of the records so far
    // and the next one is a gap.
    auto Visit = [&](int64_t Off, int64_t Len) {
        // Empty spans and spans starting past the end are skipped, and a span running past the end
        // reaches only to it.
        if (Len <= 0 || Off >= Size) return;
        if (Off > Reach) Gaps += Off - Reach;
        Reach = std::max(Reach, Off + std::min(Len, Size - Off));
    };
    // The index span joins the pass before the first record at or after its offset, which keeps
    // the pass in offset order. A size of 0 or less means there is no index to visit.
    bool IndexDone = FIndexSpan.second <= 0;
    for (const TSpan& S : InOrder()) {
        if (!IndexDone && FIndexSpan.first <= S.Offset) {
            Visit(FIndexSpan.first, FIndexSpan.second);
            IndexDone = true;
        }
        Visit(S.Offset, S.Covers);
    }
    if (!IndexDone) Visit(FIndexSpan.first, FIndexSpan.second);
    // Example: a 100-byte file with RecordStart 10, records covering 10..40 and 50..70, and header
    // size 16. That gives a gap of 10, and the 30-byte tail counts, 40 in all; a 15-byte tail
    // would not count.
    if (Size - Reach >= FHeaderSize) Gaps += Size - Reach;
    FUnlisted = Gaps;
    return Gaps;
}

TRecordBytes TRecordLoader::View(int64_t Offset, int64_t Size) const {
    // Every view the loaders make passes here: none reaches outside the file's bytes.
    if (Offset < 0 || Size < 0 || Offset > FileSize() || Size > FileSize() - Offset)
        throw EStreamError(RecordOutsideInfo("", Offset));
    // A zero size, allowed even at the file's end, gives an empty view; the checks above compare
    // against FileSize() - Offset so no sum overflows.
    if (Size == 0) return {};
    const uint8_t* P = FFile->Data() + Offset;
    // The aliasing shared_ptr points at P but shares ownership of FFile, so the file's bytes stay
    // alive as long as any view of them.
    return TRecordBytes(std::shared_ptr<const void>(FFile, P), P, size_t(Size));
}

TRecordBytes TRecordLoader::Block(const uint8_t* Head, int64_t HeadSize, int64_t Offset,
                                  int64_t Size) const {
    const int64_t From = Offset + HeadSize;
    // The bytes the file holds from the end of the header on, or 0 when that point lies outside
    // the file.
    const int64_t Avail = From >= 0 && From < FileSize() ? FileSize() - From : 0;
    // The file's header is noted only when it lies whole in the file, fits a TStoredHead and
    // differs from Head. A later block at the same offset overwrites the note.
    if (Offset >= 0 && HeadSize > 0 && HeadSize <= int64_t(TStoredHead().size()) &&
        Offset <= FileSize() - HeadSize &&
        std::memcmp(Head, FFile->Data() + Offset, size_t(HeadSize)) != 0) {
        TStoredHead Stored{};
        std::memcpy(Stored.data(), FFile->Data() + Offset, size_t(HeadSize));
        FChangedHeads[Offset] = Stored;
    }
    // At most Size - HeadSize bytes come from the file, fewer where it ends. With Size 100,
    // HeadSize 16 and 50 bytes available, 50 are taken and the block's size stays 100.
    return TRecordBytes::Block(Head, size_t(HeadSize), Avail ? FFile->Data() + From : nullptr,
                               size_t(std::min(Avail, std::max<int64_t>(Size - HeadSize, 0))),
                               size_t(Size));
}

bool TRecordLoader::Fits() {
    // A misfit already found stands, and while offsets rise Take has already checked every
    // neighbouring pair.
    if (!FFits || FRising) return FFits;
    const std::vector<TSpan>& Sorted = InOrder();
    // Sorted by offset, each record only needs to end by the next one's start; the result is kept
    // in FFits.
    for (size_t k = 1; k < Sorted.size(); ++k)
        if (Sorted[k - 1].Extent > Sorted[k].Offset - Sorted[k - 1].Offset) {
            FFits = false;
            break;
        }
    return FFits;
}

std::string TRecordLoader::Warning(const std::string& FileName) {
    std::string Causes;
    // Causes are joined with a full-width semicolon.
    auto Add = [&](const std::string& Cause) { Causes += (Causes.empty() ? "" : "；") + Cause; };
    if (FIndexCut) Add("索引不完整（索引不在文件的数据区内，或图片数目与索引的大小不符）");
    if (!Fits()) Add("索引与数据文件不符（有图片在文件之外，或与别的图片重叠）");
    if (FDamaged > 0)
        Add("有 " + std::to_string(FDamaged) +
            " 张图片已损坏（所占字节超出文件所能容纳的大小，或图片过大），这些图片不能显示");
    // Only an index read whole and sound can say what it leaves out.
    if (Causes.empty() && (FMissingPictures > 0 || Unlisted() > 0)) {
        std::string What;
        if (FMissingPictures > 0)
            What = "数据文件头所记的图片比索引多 " + std::to_string(FMissingPictures) + " 张";
        // Unlisted caches its result, so asking again here costs nothing.
        if (Unlisted() > 0) {
            if (!What.empty()) What += "；";
            What += "有 " + std::to_string(Unlisted()) + " 个字节不属于索引所列的任何图片";
        }
        Add("文件中有索引没有列出的内容（" + What + "），保存会丢掉这些内容");
    }
    // With no cause the result is empty; otherwise the causes and the file name go to
    // ReadOnlyReasonText.
    return Causes.empty() ? std::string() : ReadOnlyReasonText(Causes, FileName);
}
