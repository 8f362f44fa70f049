#include "RecordLoader.h"

#include "GameImages.h"

#include <algorithm>
#include <cstdint>

TRecordLoader::TRecordLoader(std::shared_ptr<const TFileBytes> File, int64_t RecordStart,
                             size_t Entries)
    : FFile(std::move(File)), FRecordStart(RecordStart), FBudget(int64_t(FFile->Size())) {
    FSpans.reserve(Entries);
}

const TImageData* TRecordLoader::Find(int64_t Offset) {
    if (FRising) {
        if (FSpans.empty() || Offset > FSpans.back().Offset) return nullptr;
        if (Offset == FSpans.back().Offset) return FSpans.back().Rec;
        // The offsets stop rising: from here on records are found through a map.
        FRising = false;
        FByOffset.reserve(FSpans.size() * 2);
        for (size_t k = 0; k < FSpans.size(); ++k)
            FByOffset.emplace(FSpans[k].Offset, k);
    }
    auto It = FByOffset.find(Offset);
    return It == FByOffset.end() ? nullptr : FSpans[It->second].Rec;
}

bool TRecordLoader::Take(int64_t Offset, int64_t Extent, int64_t Cost, const TImageData* Rec) {
    // A record larger than a record size field can hold is over any budget too.
    if (Cost > FBudget - FUsed || Cost > INT32_MAX) {
        ++FDamaged;
        return false;
    }
    FUsed += Cost;
    if (Offset < FRecordStart || Extent > FileSize() - Offset) FFits = false;
    if (FRising && !FSpans.empty()) {
        const TSpan& Last = FSpans.back();
        if (Last.Extent > Offset - Last.Offset) FFits = false;
    }
    FSpans.push_back({Offset, Extent, Rec});
    if (!FRising) FByOffset.emplace(Offset, FSpans.size() - 1);
    return true;
}

TRecordBytes TRecordLoader::View(int64_t Offset, int64_t Size) const {
    // Every view the loaders make passes here: none reaches outside the file's bytes.
    if (Offset < 0 || Size < 0 || Offset > FileSize() || Size > FileSize() - Offset)
        throw EStreamError(RecordOutsideInfo("", Offset));
    if (Size == 0) return {};
    const uint8_t* P = FFile->Data() + Offset;
    return TRecordBytes(std::shared_ptr<const void>(FFile, P), P, size_t(Size));
}

TRecordBytes TRecordLoader::Block(const uint8_t* Head, int64_t HeadSize, int64_t Offset,
                                  int64_t Size) const {
    const int64_t From = Offset + HeadSize;
    const int64_t Avail = From >= 0 && From < FileSize() ? FileSize() - From : 0;
    return TRecordBytes::Block(Head, size_t(HeadSize), Avail ? FFile->Data() + From : nullptr,
                               size_t(std::min(Avail, std::max<int64_t>(Size - HeadSize, 0))),
                               size_t(Size));
}

bool TRecordLoader::Fits() {
    if (!FFits || FRising) return FFits;
    std::vector<std::pair<int64_t, int64_t>> Sorted;
    Sorted.reserve(FSpans.size());
    for (const TSpan& S : FSpans)
        Sorted.emplace_back(S.Offset, S.Extent);
    std::sort(Sorted.begin(), Sorted.end());
    for (size_t k = 1; k < Sorted.size(); ++k)
        if (Sorted[k - 1].second > Sorted[k].first - Sorted[k - 1].first) {
            FFits = false;
            break;
        }
    return FFits;
}

std::string TRecordLoader::Warning(const std::string& FileName) {
    std::string Causes;
    auto Add = [&](const std::string& Cause) { Causes += (Causes.empty() ? "" : "；") + Cause; };
    if (FIndexCut) Add("索引不完整（索引不在文件的数据区内，或图片数目与索引的大小不符）");
    if (!Fits()) Add("索引与数据文件不符（有图片在文件之外，或与别的图片重叠）");
    if (FDamaged > 0)
        Add("有 " + std::to_string(FDamaged) +
            " 张图片已损坏（所占字节超出文件所能容纳的大小，或图片过大），这些图片不能显示");
    return Causes.empty() ? std::string() : ReadOnlyReasonText(Causes, FileName);
}
