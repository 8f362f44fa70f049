#pragma once
// For the tests and the fuzz targets: the records of an archive's data file found by walking
// the file's own bytes from its data start, each record an image header and the payload that
// header gives, without reading the index; and the check that every record of an old data
// file is still in a new one. An index that lists less than its data file holds cannot hide
// a record from this walk.
#include "GameImages.h"
#include "ImageFileHeader.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "PakRecords.h"
#include "Wil.h"
#include "Wzl.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct TWalkedRecord {
    int64_t Offset = 0, Size = 0;
    // False for a record the format reads as an empty picture, its header alone (a WIL
    // picture of too few or too many pixels): a save keeps it as an empty entry.
    bool Kept = true;
};

// How the data file of an archive is walked.
struct TWalkPlan {
    enum TFormat { Wzl, Wil, PakNewer, PakOlder } Format = Wzl;
    // The first byte after the head: of the records, of a newer Pak's index.
    int64_t DataStart = 0;
    int64_t HeaderSize = 0; // of an image header
    int BitCount = 8;       // the archive's depth (WIL, older Pak)
    TArchiveRules Rules;    // WIL: which pictures the loader keeps as their header alone
    TPakKey Key;            // Pak: the archive key of the image headers
    int HeaderPos = 0;      // Pak: where the header stands and the version of its key
    int HeaderVersion = 0;
};

// Plans for archive classes the engine does not know (Tormalune's Pak and Min): each gives
// the plan of an archive of its class, none for others.
inline std::vector<std::function<std::optional<TWalkPlan>(const TGameImages&)>>& WalkPlanMakers() {
    static std::vector<std::function<std::optional<TWalkPlan>(const TGameImages&)>> Makers;
    return Makers;
}

// The plan of an open archive; none for a class no plan is known for (WIS among them).
inline std::optional<TWalkPlan> WalkPlanOf(const TGameImages& A) {
    TWalkPlan P;
    P.BitCount = A.BitCount();
    P.Rules = A.Rules();
    if (dynamic_cast<const TWzl*>(&A)) {
        P.Format = TWalkPlan::Wzl;
        P.DataStart = WzlHeaderSize;
        P.HeaderSize = WzlImageHeaderSize;
        return P;
    }
    if (const auto* W = dynamic_cast<const TWil*>(&A)) {
        P.Format = TWalkPlan::Wil;
        P.DataStart = W->FileHeaderSize() + WilPaletteBytes;
        P.HeaderSize = W->ImageHeaderSize();
        return P;
    }
    if (const auto* K = dynamic_cast<const TKorvelund*>(&A)) {
        P.Format = K->bfType() != 0 ? TWalkPlan::PakNewer : TWalkPlan::PakOlder;
        P.DataStart = K->DataStart();
        P.HeaderSize = K->bfType() != 0 ? PakNewImageHeaderSize : PakOldImageHeaderSize;
        P.Key = K->ArchiveKey();
        P.HeaderVersion = K->Version();
        P.HeaderPos = PakHeaderPos(P.HeaderVersion);
        return P;
    }
    for (const auto& Make : WalkPlanMakers())
        if (auto Plan = Make(A)) return Plan;
    return std::nullopt;
}

namespace walk {

// Bytes of the zlib stream at P (at most Size bytes), or -1 when no whole stream lies there.
inline int64_t ZStreamSize(const uint8_t* P, int64_t Size) {
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK) return -1;
    Z.next_in = const_cast<uint8_t*>(P);
    Z.avail_in = uInt(std::min<int64_t>(Size, INT32_MAX));
    uint8_t Out[16384];
    int R = Z_OK;
    while (R == Z_OK) {
        Z.next_out = Out;
        Z.avail_out = sizeof Out;
        R = inflate(&Z, Z_NO_FLUSH);
        if (R == Z_OK && Z.avail_out == sizeof Out && Z.avail_in == 0) R = Z_BUF_ERROR;
    }
    const int64_t Used = int64_t(Z.total_in);
    inflateEnd(&Z);
    return R == Z_STREAM_END ? Used : -1;
}

// Bytes of the run-length rows of Pixels pixels of B bytes at P, or -1 when they do not lie
// within Size bytes.
inline int64_t RunLengthSize(const uint8_t* P, int64_t Size, int64_t Pixels, int B) {
    int64_t At = 0;
    while (Pixels > 0) {
        if (At >= Size) return -1;
        const uint8_t H = P[At++];
        const int64_t N = H >= 128 ? H - 127 : H + 1;
        At += H >= 128 ? B : N * B;
        Pixels -= N;
    }
    return At <= Size ? At : -1;
}

// The record at At of the bytes D (records end at End): its size or sizes (a WIL picture kept
// as its header alone may be written with or without its pixel bytes), none when no record
// can start there.
inline std::vector<TWalkedRecord> RecordsAt(const std::vector<uint8_t>& D, int64_t At, int64_t End,
                                            const TWalkPlan& P) {
    const int64_t HS = P.HeaderSize;
    if (At < 0 || End - At < HS) return {};
    const uint8_t* R = D.data() + At;
    auto Fits = [&](int64_t Size) { return Size >= HS && Size <= End - At; };
    switch (P.Format) {
    case TWalkPlan::Wzl: {
        const int W = le::GetI16(R + 4), H = le::GetI16(R + 6);
        const int32_t Length = le::GetI32(R + 12);
        const int Bits = CodeBitCount(R[0]);
        const int64_t Rows = Bits && W > 0 && H > 0 ? TDIB::RowBytes(W, Bits) * H : 0;
        const int64_t Size = HS + (Length > 0 ? int64_t(Length) : Rows);
        if (!Fits(Size)) return {};
        return {{At, Size, true}};
    }
    case TWalkPlan::Wil: {
        const int W = le::GetI16(R), H = le::GetI16(R + 2);
        const int64_t Pixels = int64_t(W) * H;
        const bool Small = W <= 0 || H <= 0 || Pixels < P.Rules.WilHeaderOnlyBelow;
        const bool Large = !Small && Pixels >= P.Rules.WilHeaderOnlyFrom;
        const int64_t Rows = W > 0 && H > 0 ? TDIB::RowBytes(W, P.BitCount) * H : 0;
        std::vector<TWalkedRecord> V;
        if (Fits(HS + Rows)) V.push_back({At, HS + Rows, !Small && !Large});
        if (Small && Rows > 0 && Fits(HS)) V.push_back({At, HS, false});
        return V;
    }
    case TWalkPlan::PakNewer: {
        uint8_t H[PakNewImageHeaderSize];
        std::memcpy(H, R, sizeof H);
        PakDecrypt(P.Key, H, sizeof H);
        const int W = le::GetI16(H + 4), Ht = le::GetI16(H + 6);
        const int32_t Length = le::GetI32(H + 12);
        const int Bits = CodeBitCount(H[0]);
        // Only a header as the writers make it: its index lies in the same file, and index
        // bytes read as a header must not pass for a record.
        if (!Bits || H[1] != 0 || H[2] != 0 || H[3] > 1 || W < 1 || Ht < 1) return {};
        int64_t Raw = 0;
        if (W > 0 && Ht > 0) {
            if (Bits) Raw += TDIB::RowBytes(W, Bits) * Ht;
            if (H[3] != 0) Raw += TDIB::RowBytes(W, 8) * Ht;
        }
        const int64_t Size = HS + (Length > 0 ? int64_t(Length) : Raw);
        if (!Fits(Size)) return {};
        return {{At, Size, true}};
    }
    case TWalkPlan::PakOlder: {
        uint8_t H[PakOldImageHeaderSize];
        std::memcpy(H, R, sizeof H);
        PakDecrypt(P.Key, H, sizeof H);
        const int W = le::GetI16(H + 4), Ht = le::GetI16(H + 6);
        const int B = P.BitCount / 8;
        // Only a header as the writers make it (a kind of 0 to 2, then zeros, a picture).
        if (H[0] > 2 || H[1] != 0 || H[2] != 0 || H[3] != 0 || W < 1 || Ht < 1) return {};
        if (B < 1 || B > 4) return {};
        const int64_t Pixels = W > 0 && Ht > 0 ? int64_t(W) * Ht : 0;
        int64_t Payload = Pixels * B;
        if (Pixels > 0 && H[0] == 1) Payload = RunLengthSize(R + HS, End - At - HS, Pixels, B);
        if (Pixels > 0 && H[0] == 2) Payload = ZStreamSize(R + HS, End - At - HS);
        if (Payload < 0 || !Fits(HS + Payload)) return {};
        return {{At, HS + Payload, true}};
    }
    }
    return {};
}

// The records lying back to back from From to exactly End, none starting inside another
// at one of the sorted Anchors, or none when no such sequence exists. Where a record may
// have two sizes, the sequence that reaches End is taken.
inline std::optional<std::vector<TWalkedRecord>> Tile(const std::vector<uint8_t>& D, int64_t From,
                                                      int64_t End, const TWalkPlan& P,
                                                      const std::vector<int64_t>& Anchors) {
    // A depth-first walk; positions from which End cannot be reached are not tried twice.
    std::set<int64_t> Dead;
    std::vector<std::pair<std::vector<TWalkedRecord>, size_t>> Stack;
    std::vector<TWalkedRecord> Path;
    int64_t At = From;
    while (true) {
        if (At == End) return Path;
        std::vector<TWalkedRecord> Options;
        if (!Dead.count(At)) Options = RecordsAt(D, At, End, P);
        std::erase_if(Options, [&](const TWalkedRecord& R) {
            const auto Next = std::upper_bound(Anchors.begin(), Anchors.end(), R.Offset);
            return Next != Anchors.end() && *Next < R.Offset + R.Size;
        });
        if (!Options.empty()) {
            Stack.emplace_back(std::move(Options), 0);
        } else {
            Dead.insert(At);
            // Back to the last record that had another size to try.
            while (!Stack.empty() && ++Stack.back().second >= Stack.back().first.size()) {
                Dead.insert(Stack.back().first.front().Offset);
                Stack.pop_back();
                Path.pop_back();
            }
            if (Stack.empty()) return std::nullopt;
            Path.pop_back();
        }
        const TWalkedRecord& R = Stack.back().first[Stack.back().second];
        Path.push_back(R);
        At = R.Offset + R.Size;
    }
}

// True when every anchor from DataStart on is where a record of R starts or where R ends
// (End): the walk agrees with the records the index lists.
inline bool Agrees(const std::vector<TWalkedRecord>& R, const std::vector<int64_t>& Anchors,
                   int64_t DataStart, int64_t End) {
    size_t k = 0;
    for (int64_t A : Anchors) {
        if (A < DataStart || A == End) continue;
        while (k < R.size() && R[k].Offset < A)
            ++k;
        if (k == R.size() || R[k].Offset != A) return false;
    }
    return true;
}

// Tile, and only a sequence that agrees with the anchors.
inline std::optional<std::vector<TWalkedRecord>> AgreedTile(const std::vector<uint8_t>& D,
                                                            int64_t From, int64_t End,
                                                            const TWalkPlan& P,
                                                            const std::vector<int64_t>& Anchors) {
    auto R = Tile(D, From, End, P, Anchors);
    if (R && !Agrees(*R, Anchors, P.DataStart, End)) return std::nullopt;
    return R;
}

} // namespace walk

// Where the records an open archive holds start and end, in order, each once. A record of
// its header alone gives no end: its writer may have left pixel bytes behind it.
inline std::vector<int64_t> ListedOffsets(const TGameImages& A) {
    std::vector<int64_t> V;
    for (int i = 0; i < A.RecordCount(); ++i)
        if (const TImageData* R = A.Record(i); R && R->DataSize > 0 && R->OffSet > 0) {
            V.push_back(R->OffSet);
            if (R->DataSize > R->HeaderSize) V.push_back(int64_t(R->OffSet) + R->DataSize);
        }
    std::sort(V.begin(), V.end());
    V.erase(std::unique(V.begin(), V.end()), V.end());
    return V;
}

// The records of the data file D by plan P, found by walking its bytes; none when they do
// not lie back to back to the end of the data area (the file holds slack a walk cannot read
// past, or bytes that are no record). Anchors (sorted) are offsets at which records are
// known to start, such as those the index lists: the walk never reads a record across one,
// so that slack between records cannot make it read one where there is none.
inline std::optional<std::vector<TWalkedRecord>>
WalkRecords(const std::vector<uint8_t>& D, const TWalkPlan& P,
            const std::vector<int64_t>& Anchors = {}) {
    const int64_t Size = int64_t(D.size());
    if (Size < P.DataStart) return std::nullopt;
    switch (P.Format) {
    case TWalkPlan::Wzl:
    case TWalkPlan::Wil:
        return walk::AgreedTile(D, P.DataStart, Size, P, Anchors);
    case TWalkPlan::PakNewer:
        // The index of 4-byte entries comes first: its length is not taken from the header's
        // count, which is what a damaged file may have wrong.
        for (int64_t At = P.DataStart; At <= Size; At += 4) {
            if (!Anchors.empty() && Anchors.front() >= P.DataStart && Anchors.front() < At) break;
            if (auto R = walk::AgreedTile(D, At, Size, P, Anchors)) return R;
        }
        return std::nullopt;
    case TWalkPlan::PakOlder: {
        // The records end where the header says the index starts.
        TPakFileHeader H;
        std::memcpy(H.data(), D.data() + P.HeaderPos, PakHeaderSize);
        PakDecrypt(PakHeaderKey(P.HeaderVersion), H.data(), H.size());
        const int64_t End = le::GetU32(H.data() + pakhdr::IndexOffset);
        if (End < P.DataStart || End > Size) return std::nullopt;
        return walk::AgreedTile(D, P.DataStart, End, P, Anchors);
    }
    }
    return std::nullopt;
}

// Empty when every kept record of the old data file Old is in the new data file New, as
// often as it was there; else what is missing. OldAnchors and NewAnchors: the offsets of the
// records each file's index lists (ListedOffsets). An old file that cannot be walked is not
// compared (Walked := false); a new one that cannot be walked is a failure.
inline std::string RecordsKept(const std::vector<uint8_t>& Old, const std::vector<uint8_t>& New,
                               const TWalkPlan& P, const std::vector<int64_t>& OldAnchors = {},
                               const std::vector<int64_t>& NewAnchors = {},
                               bool* Walked = nullptr) {
    if (Walked) *Walked = false;
    const auto Before = WalkRecords(Old, P, OldAnchors);
    if (!Before) return "";
    if (Walked) *Walked = true;
    const auto After = WalkRecords(New, P, NewAnchors);
    if (!After) return "the saved data file is no sequence of records";
    std::map<std::vector<uint8_t>, int64_t> Have;
    for (const TWalkedRecord& R : *After)
        ++Have[std::vector<uint8_t>(New.begin() + R.Offset, New.begin() + R.Offset + R.Size)];
    for (const TWalkedRecord& R : *Before) {
        if (!R.Kept) continue;
        const auto From = Old.begin() + R.Offset, To = From + R.Size;
        auto It = Have.find(std::vector<uint8_t>(From, To));
        if (It != Have.end() && It->second > 0) {
            --It->second;
            continue;
        }
        // A record whose bytes the saved file holds inside another (entries whose records
        // overlap are each written whole) is kept too; one of two equal records is not.
        if (It == Have.end() &&
            std::search(New.begin(), New.end(), std::boyer_moore_horspool_searcher(From, To)) !=
                New.end())
            continue;
        return "the record of " + std::to_string(R.Size) + " bytes at offset " +
               std::to_string(R.Offset) + " of the old data file is not in the saved one";
    }
    return "";
}
