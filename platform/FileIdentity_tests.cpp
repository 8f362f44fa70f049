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
