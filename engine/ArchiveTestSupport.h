#pragma once
// For the format tests: the check every damaged-file fixture passes, that an empty save
// (BeginUpdate, then EndUpdate with no edit) drops nothing a file holds: neither an entry
// shown nor a record of the data file the index does not list (found by walking the data
// file's own records, RecordWalk.h).
#include "ArchiveSnapshot.h"
#include "LittleEndian.h"
#include "PakRecords.h"
#include "RecordWalk.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The 6-bit coding run forwards, as the stored texts are made.
inline std::string Encode6Bit(const std::string& In) {
    std::string Out;
    auto Put = [&](unsigned V) { Out += char(0x3C + (V & 63)); };
    for (size_t i = 0; i < In.size(); i += 3) {
        const unsigned B0 = (unsigned char)In[i];
        const unsigned B1 = i + 1 < In.size() ? (unsigned char)In[i + 1] : 0;
        const unsigned B2 = i + 2 < In.size() ? (unsigned char)In[i + 2] : 0;
        Put(B0 >> 2);
        Put((B0 & 3) << 4 | B1 >> 4);
        if (i + 1 < In.size()) Put((B1 & 15) << 2 | B2 >> 6);
        if (i + 2 < In.size()) Put(B2 & 63);
    }
    return Out;
}

// Runs an empty save on the open archive A: its data file and index file must stay
// byte-identical. An archive that opened read-only passes by writing nothing.
inline ::testing::AssertionResult EmptySaveKeepsFiles(TGameImages& A) {
    const std::vector<std::string> Files = ArchiveFiles(A);
    std::vector<std::vector<uint8_t>> Before;
    for (const std::string& F : Files)
        Before.push_back(FileBytes(F));
    const bool ReadOnly = A.ReadOnly();
    const std::optional<TWalkPlan> Plan = WalkPlanOf(A);
    const std::vector<int64_t> Listed = ListedOffsets(A);
    A.BeginUpdate(-1);
    A.EndUpdate();
    if (Plan && !ReadOnly) {
        const std::string Lost =
            RecordsKept(Before[0], FileBytes(Files[0]), *Plan, Listed, ListedOffsets(A));
        if (!Lost.empty()) return ::testing::AssertionFailure() << "an empty save lost " << Lost;
    }
    for (size_t k = 0; k < Files.size(); ++k) {
        const std::vector<uint8_t> After = FileBytes(Files[k]);
        if (After == Before[k]) continue;
        size_t At = 0;
        while (At < After.size() && At < Before[k].size() && After[At] == Before[k][At])
            ++At;
        return ::testing::AssertionFailure()
               << "an empty save of an archive opened " << (ReadOnly ? "read-only" : "editable")
               << " changed " << Files[k] << ": " << Before[k].size() << " bytes before, "
               << After.size() << " after, first difference at byte " << At;
    }
    return ::testing::AssertionSuccess();
}

// For a fixture whose bytes an empty save may change (the caller says why): the archive
// Reopen opens afterwards shows every entry as A showed it before the save, and the new data
// file still holds every record of the old one (those the format reads as empty aside).
inline ::testing::AssertionResult
EmptySaveKeepsEntries(TGameImages& A, const std::function<std::unique_ptr<TGameImages>()>& Reopen) {
    const std::vector<TEntrySnapshot> Before = SnapshotEntries(A);
    const std::vector<uint8_t> OldData = FileBytes(A.FileName());
    const std::optional<TWalkPlan> Plan = WalkPlanOf(A);
    const std::vector<int64_t> Listed = ListedOffsets(A);
    const bool ReadOnly = A.ReadOnly();
    A.BeginUpdate(-1);
    A.EndUpdate();
    if (Plan && !ReadOnly) {
        const std::string Lost =
            RecordsKept(OldData, FileBytes(A.FileName()), *Plan, Listed, ListedOffsets(A));
        if (!Lost.empty()) return ::testing::AssertionFailure() << "an empty save lost " << Lost;
    }
    const std::unique_ptr<TGameImages> B = Reopen();
    if (!B || !B->Initialized())
        return ::testing::AssertionFailure() << "the archive does not open after an empty save";
    const std::vector<TEntrySnapshot> After = SnapshotEntries(*B);
    if (After.size() != Before.size())
        return ::testing::AssertionFailure()
               << Before.size() << " entries before an empty save, " << After.size() << " after";
    for (size_t i = 0; i < After.size(); ++i)
        if (!(After[i] == Before[i]))
            return ::testing::AssertionFailure() << "entry " << i << " changed in an empty save";
    return ::testing::AssertionSuccess();
}

// The cases of an index that lists less than its data file holds. A fixture is an archive of
// three pictures of 20 x 20 at 8 bits made by the project's own writers; each case changes one
// field of its index, and the archive must then open read-only with the reason, saying how
// many bytes (and, for a pair, pictures) the index does not list, and keep its files through
// an attempted edit and an empty save.
struct TUnlistedFixture {
    enum TLayout { Pair, PakNewer, PakOlder } Layout = Pair;
    std::string DataFile;
    int64_t DataStart = 0; // first byte after the head (a newer Pak's index starts there)
    // Entries below DataStart are empty entries (else records outside the data area).
    bool EmptyBelowData = true;
    // Entries naming one record open as one record (else each counts against the file's size).
    bool SharesRecords = true;
    std::function<std::unique_ptr<TGameImages>()> Open;
    // The index as 32-bit values: the count, then each entry (its offset, or the older Pak
    // layout's offset and payload length); Put writes such values back.
    std::function<std::vector<int32_t>()> Get;
    std::function<void(const std::vector<int32_t>&)> Put;
    int EntryInts() const { return Layout == PakOlder ? 2 : 1; }
};

// Get and Put of F for a WIL or WZL index file whose entries start at IndexHead.
inline void PairIndexAccess(TUnlistedFixture& F, const std::string& IndexFile, int IndexHead) {
    F.Get = [IndexFile, IndexHead] {
        const std::vector<uint8_t> X = FileBytes(IndexFile);
        std::vector<int32_t> V{le::GetI32(X.data() + 44)};
        for (size_t At = size_t(IndexHead); At + 4 <= X.size(); At += 4)
            V.push_back(le::GetI32(X.data() + At));
        return V;
    };
    F.Put = [IndexFile, IndexHead](const std::vector<int32_t>& V) {
        std::vector<uint8_t> X = FileBytes(IndexFile);
        le::PutI32(X.data() + 44, V[0]);
        for (size_t k = 1; k < V.size(); ++k)
            le::PutI32(X.data() + IndexHead + 4 * (k - 1), V[k]);
        WriteBytes(IndexFile, X);
    };
}

// Get and Put of F for a Pak file whose header stands at HeaderPos, enciphered with the
// header key of Version (the version-0 head keeps its byte 0 after the header). Put
// enciphers the entries its count lists as one unit, as a writer of that count would, and
// leaves the bytes of the entries past it as they were.
inline void PakIndexAccess(TUnlistedFixture& F, int HeaderPos, int Version,
                           const std::string& PassWord) {
    const std::string File = F.DataFile;
    const int Ints = F.EntryInts();
    auto Header = [=](const std::vector<uint8_t>& D) {
        TPakFileHeader H;
        std::memcpy(H.data(), D.data() + HeaderPos, PakHeaderSize);
        PakDecrypt(PakHeaderKey(Version), H.data(), H.size());
        return H;
    };
    F.Get = [=] {
        const std::vector<uint8_t> D = FileBytes(File);
        const TPakFileHeader H = Header(D);
        const uint32_t N = le::GetU32(H.data() + pakhdr::ImageCount);
        const uint32_t At = le::GetU32(H.data() + pakhdr::IndexOffset);
        std::vector<uint8_t> I(D.begin() + At, D.begin() + At + 4 * Ints * N);
        PakDecrypt(PakArchiveKey(PassWord), I.data(), I.size());
        std::vector<int32_t> V{int32_t(N)};
        for (size_t k = 0; k + 4 <= I.size(); k += 4)
            V.push_back(le::GetI32(I.data() + k));
        return V;
    };
    F.Put = [=](const std::vector<int32_t>& V) {
        std::vector<uint8_t> D = FileBytes(File);
        TPakFileHeader H = Header(D);
        le::PutU32(H.data() + pakhdr::ImageCount, uint32_t(V[0]));
        const uint32_t At = le::GetU32(H.data() + pakhdr::IndexOffset);
        std::fill(H.begin() + pakhdr::KeyData, H.end(), uint8_t(0));
        PakEncrypt(PakHeaderKey(Version), H.data(), H.size());
        std::memcpy(D.data() + HeaderPos, H.data(), H.size());
        std::vector<uint8_t> I(size_t(4 * Ints * V[0]));
        for (size_t k = 0; k < I.size() / 4; ++k)
            le::PutI32(I.data() + 4 * k, V[k + 1]);
        PakEncrypt(PakArchiveKey(PassWord), I.data(), I.size());
        std::copy(I.begin(), I.end(), D.begin() + At);
        WriteBytes(File, D);
    };
}

// Runs every case on a fixture Make(Folder) makes in a folder of its own.
inline void
CheckUnlistedCases(const std::function<TUnlistedFixture(const std::string& Folder)>& Make,
                   const std::string& Root) {
    using Values = std::vector<int32_t>;
    struct TSizes {
        int64_t File = 0;
        std::vector<int64_t> R; // the bytes of each record
    };
    // Expected: the unlisted bytes the warning names, or -1 for a reason of records outside
    // the data area; Pictures: the pictures the data header counts beyond the index.
    struct TCase {
        const char* What;
        std::function<void(const TUnlistedFixture&, Values&)> Edit;
        std::function<int64_t(const TUnlistedFixture&, const TSizes&)> Expected;
        int Pictures;
    };
    // The bytes of one entry of a Pak's index.
    auto EntryBytes = [](const TUnlistedFixture& F) { return int64_t(4 * F.EntryInts()); };
    const TCase Cases[] = {
        {"index count 0", [](const TUnlistedFixture&, Values& V) { V[0] = 0; },
         [](const TUnlistedFixture& F, const TSizes& S) { return S.File - F.DataStart; }, 3},
        {"index count 1 of 3", [](const TUnlistedFixture&, Values& V) { V[0] = 1; },
         [&](const TUnlistedFixture& F, const TSizes& S) {
             // A Pak's index keeps its other two entries as bytes nobody lists.
             return S.R[1] + S.R[2] + (F.Layout == TUnlistedFixture::Pair ? 0 : 2 * EntryBytes(F));
         },
         2},
        {"entry 1 set to 10",
         [](const TUnlistedFixture& F, Values& V) { V[size_t(1 + F.EntryInts())] = 10; },
         [](const TUnlistedFixture& F, const TSizes& S) {
             const bool Empty = F.EmptyBelowData && F.Layout != TUnlistedFixture::PakOlder;
             return Empty ? S.R[1] : int64_t(-1);
         },
         0},
        {"entry 2 below the data start",
         [](const TUnlistedFixture& F, Values& V) {
             V[size_t(1 + 2 * F.EntryInts())] = int32_t(F.DataStart - 100);
         },
         [](const TUnlistedFixture& F, const TSizes& S) {
             const bool Empty = F.EmptyBelowData && F.Layout != TUnlistedFixture::PakOlder;
             return Empty ? S.R[2] : int64_t(-1);
         },
         0},
        {"entry 2 set to entry 0",
         [](const TUnlistedFixture& F, Values& V) {
             for (int k = 0; k < F.EntryInts(); ++k)
                 V[size_t(1 + 2 * F.EntryInts() + k)] = V[size_t(1 + k)];
         },
         [](const TUnlistedFixture&, const TSizes& S) { return S.R[2]; }, 0},
    };
    int n = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const TUnlistedFixture F = Make(Root + "/u" + std::to_string(n++));
        TSizes Sizes;
        {
            const std::unique_ptr<TGameImages> A = F.Open();
            ASSERT_TRUE(A->Initialized());
            ASSERT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
            ASSERT_EQ(A->RecordCount(), 3);
            for (int i = 0; i < 3; ++i)
                Sizes.R.push_back(A->Record(i)->DataSize);
            Sizes.File = int64_t(FileBytes(F.DataFile).size());
        }
        Values V = F.Get();
        C.Edit(F, V);
        F.Put(V);
        const std::unique_ptr<TGameImages> A = F.Open();
        ASSERT_TRUE(A->Initialized());
        const std::vector<std::string> Files = ArchiveFiles(*A);
        std::vector<std::vector<uint8_t>> Before;
        for (const std::string& Name : Files)
            Before.push_back(FileBytes(Name));
        EXPECT_TRUE(A->ReadOnly());
        EXPECT_EQ(A->ReadOnlyReason(), A->OpenWarning());
        const std::string W = A->OpenWarning();
        EXPECT_NE(W.find(F.DataFile), std::string::npos) << W;
        const int64_t Expected = C.Expected(F, Sizes);
        if (Expected < 0) {
            EXPECT_NE(W.find("索引与数据文件不符"), std::string::npos) << W;
        } else {
            EXPECT_NE(W.find("索引没有列出的内容"), std::string::npos) << W;
            EXPECT_NE(W.find("有 " + std::to_string(Expected) + " 个字节不属于索引所列的任何图片"),
                      std::string::npos)
                << W;
            const bool Counted = F.Layout == TUnlistedFixture::Pair && C.Pictures > 0;
            EXPECT_EQ(W.find("多 " + std::to_string(C.Pictures) + " 张") != std::string::npos,
                      Counted)
                << W;
        }
        // Every edit is refused; nothing reaches the files.
        EXPECT_FALSE(A->Delete(0, 0, {}));
        A->BeginUpdate(-1);
        EXPECT_FALSE(A->Add(*NewArchiveDIB(20, 20, 8), 0, 0, 0, nullptr));
        A->EndUpdate();
        if (A->RecordCount() > 0) {
            EXPECT_THROW(A->SetPoint(0, {5, 6}), EReadOnlyArchive);
        }
        for (size_t k = 0; k < Files.size(); ++k)
            EXPECT_EQ(FileBytes(Files[k]), Before[k]) << Files[k];
        EXPECT_TRUE(EmptySaveKeepsFiles(*A));
    }
    // Two entries naming one record, nothing else left out: editable, as ever.
    if (true) {
        SCOPED_TRACE("entries 0 and 2 name one record");
        const TUnlistedFixture F = Make(Root + "/shared");
        // The older layout's index follows the records.
        if (F.Layout == TUnlistedFixture::PakOlder || !F.SharesRecords) return;
        int64_t Cut = 0;
        {
            const std::unique_ptr<TGameImages> A = F.Open();
            Cut = A->Record(2)->OffSet;
        }
        Values V = F.Get();
        V[3] = V[1];
        F.Put(V);
        std::vector<uint8_t> D = FileBytes(F.DataFile);
        D.resize(size_t(Cut));
        WriteBytes(F.DataFile, D);
        const std::unique_ptr<TGameImages> A = F.Open();
        ASSERT_TRUE(A->Initialized());
        EXPECT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
        EXPECT_EQ(A->OpenWarning(), "");
        EXPECT_TRUE(EmptySaveKeepsEntries(*A, F.Open));
    }
}
