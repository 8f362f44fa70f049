// The record of the files an archive read or wrote, and the crash-safe rewrites that check it.
#include "FileIdentity.h"

#include "SafeSave.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

std::vector<uint8_t> B(const std::string& S) {
    return std::vector<uint8_t>(S.begin(), S.end());
}

// The error a call raises as EFileChanged; fails the test when it raises none.
TErrorInfo Refusal(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const EFileChanged& E) {
        return E.Info();
    }
    ADD_FAILURE() << "no refusal";
    return {};
}

// The guard takes File as it is now, as the archive's own rewrite of it leaves it.
void Adopt(TFileGuard& G, const std::string& File) {
    const std::vector<uint8_t> Bytes = FileBytes(File);
    G.Rewrote(File, FileIdentityOf(File), TContentDigest::Of(Bytes.data(), Bytes.size()));
}

bool NoTemporaries(const std::string& Folder) {
    for (const auto& E : std::filesystem::directory_iterator(Folder))
        if (E.path().filename().string().find(".tmp-") != std::string::npos) return false;
    return true;
}

} // namespace

TEST(FileGuard, APathMustNameTheFileItWasReadAs) {
    TTempDir D;
    const std::string F = D / "a.wzl";
    WriteBytes(F, B("first"));
    TFileGuard G;
    {
        TFileStream S(F, TFileMode::OpenRead);
        G.Read(F, S.Opened(), S.Handle());
        EXPECT_NO_THROW(G.CheckHandle(S.Handle(), F));
    }
    EXPECT_NO_THROW(G.Check());
    // Another file renamed over it: another inode.
    WriteBytes(D / "other", B("other"));
    std::filesystem::rename(D / "other", F);
    TErrorInfo I = Refusal([&] { G.Check(); });
    EXPECT_EQ(I.Kind, TErrorKind::FileChangedByOther);
    EXPECT_EQ(I.Path, F);
    // What the archive wrote itself is what it checks against from then on.
    Adopt(G, F);
    EXPECT_NO_THROW(G.Check());
    std::filesystem::remove(F);
    I = Refusal([&] { G.Check(); });
    EXPECT_EQ(I.Path, F);
    EXPECT_NE(I.What.find("removed"), std::string::npos);
    // A path read again keeps the identity it was first kept with (the archive's own write
    // while it opened).
    WriteBytes(F, B("again"));
    Adopt(G, F);
    G.Read(F, TFileIdentity{}, -1);
    EXPECT_NO_THROW(G.Check());
    G.Clear();
    EXPECT_TRUE(G.Empty());
}

TEST(FileGuard, ARewriteChecksAgainJustBeforeItsRename) {
    TTempDir D;
    const std::string F = D / "a.Pak";
    WriteBytes(F, B("read"));
    TFileGuard G;
    G.Read(F, FileIdentityOf(F), -1);
    {
        TSafeFile New(F, G);
        New.Stream().Write("ours", 4);
        // Another program replaces the file while the new content is written.
        WriteBytes(D / "other", B("theirs"));
        std::filesystem::rename(D / "other", F);
        EXPECT_EQ(Refusal([&] { New.Commit(); }).Path, F);
    }
    EXPECT_EQ(FileBytes(F), B("theirs"));
    EXPECT_TRUE(NoTemporaries(D.Path.string()));
    // Refused at once, before a temporary file is made.
    EXPECT_EQ(Refusal([&] { TSafeFile Again(F, G); }).Path, F);
    EXPECT_TRUE(NoTemporaries(D.Path.string()));

    // After a rewrite the guard holds the new file.
    Adopt(G, F);
    {
        TSafeFile New(F, G);
        New.Stream().Write("ours", 4);
        New.Commit();
    }
    EXPECT_EQ(FileBytes(F), B("ours"));
    EXPECT_NO_THROW(G.Check());
}

TEST(FileGuard, APairIsRefusedBeforeEitherFileIsRenamed) {
    TTempDir D;
    const std::string Data = D / "a.wzl", Index = D / "a.wzx";
    WriteBytes(Data, B("data"));
    WriteBytes(Index, B("index"));
    TFileGuard G;
    G.Read(Data, FileIdentityOf(Data), -1);
    G.Read(Index, FileIdentityOf(Index), -1);
    {
        TSafePair New(Data, Index, G);
        New.Data().Write("DATA", 4);
        New.Index().Write("INDEX", 5);
        // The index cut short by another program meanwhile.
        std::filesystem::resize_file(Index, 2);
        EXPECT_EQ(Refusal([&] { New.Commit(); }).Path, Index);
    }
    EXPECT_EQ(FileBytes(Data), B("data"));
    EXPECT_EQ(FileBytes(Index), B("in"));
    EXPECT_TRUE(NoTemporaries(D.Path.string()));
    EXPECT_FALSE(std::filesystem::exists(D / ".a.wzl.commit"));

    Adopt(G, Index);
    {
        TSafePair New(Data, Index, G);
        New.Data().Write("DATA", 4);
        New.Index().Write("INDEX", 5);
        New.Commit();
    }
    EXPECT_EQ(FileBytes(Data), B("DATA"));
    EXPECT_NO_THROW(G.Check());
}

namespace {
// Every stamp's step is an hour while it lives: no identity taken vouches for its file.
struct TCoarseStep {
    TCoarseStep() { g_StampStepForTests = int64_t(3600) * 1000000000; }
    ~TCoarseStep() { g_StampStepForTests = 0; }
};

// Another program's change of byte At of File, in place, that the identity kept by G misses.
void ChangeUnseen(TFileGuard& G, const std::string& File, size_t At) {
    std::vector<uint8_t> Bytes = FileBytes(File);
    ASSERT_LT(At, Bytes.size());
    Bytes[At] ^= 0x21;
    TFileStream S(File, TFileMode::OpenReadWrite);
    S.WriteAt(0, Bytes.data(), Bytes.size());
    TFileGuardTestAccess::KeepIdentityAsItIs(G, File);
}

std::vector<uint8_t> Pattern(size_t Size, int Seed) {
    std::vector<uint8_t> B(Size);
    for (size_t i = 0; i < Size; ++i)
        B[i] = uint8_t((i * 131 + size_t(Seed) * 7) % 251);
    return B;
}
} // namespace

// Where the identity cannot vouch for the file, a rewrite's commit compares the file with the
// digest of what was read or last written, whether that digest was taken as the bytes were
// written (one forward pass, in pieces of any size) or by reading the new file back (writes
// that went back).
TEST(FileGuard, UnderACoarseClockARewriteComparesTheFileWithWhatWasWritten) {
    TCoarseStep Step;
    const size_t Size = 3 * 4096 + 5;
    for (const bool Forward : {true, false}) {
        SCOPED_TRACE(Forward ? "one forward pass" : "writes that go back");
        TTempDir D;
        const std::string F = D / "a.Pak";
        WriteBytes(F, Pattern(Size, 1));
        TFileGuard G;
        G.Read(F, FileIdentityOf(F), -1);
        EXPECT_NO_THROW(G.Check());
        ChangeUnseen(G, F, 4100);
        const std::vector<uint8_t> Theirs = FileBytes(F);
        EXPECT_THROW(G.Check(), EFileChanged);
        EXPECT_THROW(
            {
                TSafeFile New(F, G);
                New.Stream().Write("x", 1);
                New.Commit();
            },
            EFileChanged);
        EXPECT_EQ(FileBytes(F), Theirs);

        // The guard takes the file as it is (read again), then the archive's own rewrites.
        G.Clear();
        G.Read(F, FileIdentityOf(F), -1);
        for (int Round = 0; Round < 2; ++Round) {
            const std::vector<uint8_t> Ours = Pattern(Size + size_t(Round), 2 + Round);
            {
                TSafeFile New(F, G);
                if (Forward) {
                    size_t At = 0;
                    for (size_t Piece : {size_t(1), size_t(4095), size_t(4097), size_t(7)}) {
                        New.Stream().Write(Ours.data() + At, Piece);
                        At += Piece;
                    }
                    New.Stream().Write(Ours.data() + At, Ours.size() - At);
                } else {
                    New.Stream().Write(Ours.data(), Ours.size());
                    New.Stream().WriteAt(10, Ours.data() + 10, 3);
                }
                ASSERT_NO_THROW(New.Commit());
            }
            EXPECT_EQ(FileBytes(F), Ours);
            EXPECT_NO_THROW(G.Check());
        }
        ChangeUnseen(G, F, Size - 1);
        EXPECT_THROW(G.Check(), EFileChanged);
    }
}

// A write in place where the identity cannot vouch for the file compares the blocks of the
// record it writes into (not only the bytes it replaces) with what the archive read or wrote,
// and keeps the digest up to date with its own writes.
TEST(FileGuard, UnderACoarseClockAWriteInPlaceComparesItsWholeRecord) {
    TCoarseStep Step;
    TTempDir D;
    const std::string F = D / "a.wzl";
    const size_t Size = 5 * 4096;
    WriteBytes(F, Pattern(Size, 3));
    TFileGuard G;
    TFileStream S(F, TFileMode::OpenReadWrite);
    G.Read(F, S.Opened(), S.Handle());
    // The record: 16 bytes of header at 4096, its data to 3 * 4096.
    const TFileRange Record{4096, 3 * 4096};
    auto Write = [&](uint8_t Value) {
        std::vector<uint8_t> Now(16);
        ASSERT_EQ(S.ReadAt(4096, Now.data(), Now.size()), Now.size());
        std::vector<uint8_t> New(16, Value);
        G.WriteInPlace(S.Handle(), F, 4096, New.data(), New.size(), {Now.data()}, {Record},
                       [&] { S.WriteAt(4096, New.data(), New.size()); });
    };
    // The archive's own writes in a row, then a rewrite: nothing refused.
    ASSERT_NO_THROW(Write(1));
    ASSERT_NO_THROW(Write(2));
    EXPECT_NO_THROW(G.Check());

    // Another program's change past the header, inside the record: the header is as it was.
    ChangeUnseen(G, F, 2 * 4096 + 100);
    const std::vector<uint8_t> Theirs = FileBytes(F);
    EXPECT_THROW(Write(3), EFileChanged);
    EXPECT_EQ(FileBytes(F), Theirs);
    EXPECT_THROW(G.Check(), EFileChanged);
}

// Outside the record written to, another program's change is left to the next rewrite's check.
TEST(FileGuard, UnderACoarseClockAChangeOutsideTheRecordIsToldByTheNextRewrite) {
    TCoarseStep Step;
    TTempDir D;
    const std::string F = D / "a.wzl";
    WriteBytes(F, Pattern(4 * 4096, 4));
    TFileGuard G;
    TFileStream S(F, TFileMode::OpenReadWrite);
    G.Read(F, S.Opened(), S.Handle());
    ChangeUnseen(G, F, 3 * 4096 + 1);
    uint8_t Now[4];
    ASSERT_EQ(S.ReadAt(0, Now, 4), 4u);
    const uint8_t New[4] = {9, 9, 9, 9};
    EXPECT_NO_THROW(
        G.WriteInPlace(S.Handle(), F, 0, New, 4, {Now}, {{0, 100}}, [&] { S.WriteAt(0, New, 4); }));
    EXPECT_THROW(G.Check(), EFileChanged);
}
