#include "FileFind.h"
#include "SafeSave.h"
#include "Streams.h"

#include "TestSupport.h"
#include <filesystem>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {
using TempDir = TTempDir;
} // namespace

TEST(Streams, FileReadWriteAtPositions) {
    TempDir D;
    TFileStream F(D / "a.bin", TFileMode::Create);
    F.Write("hello", 5);
    F.WriteAt(10, "x", 1);
    EXPECT_EQ(F.Size(), 11);
    char Buf[11] = {};
    EXPECT_EQ(F.ReadAt(0, Buf, 20), 11u);
    EXPECT_EQ(std::string(Buf, 5), "hello");
    EXPECT_EQ(Buf[5], 0);
    F.SetSize(3);
    EXPECT_EQ(F.Size(), 3);
    F.SetPosition(0);
    EXPECT_THROW(F.ReadBuffer(Buf, 4), EStreamError);
}

TEST(Streams, MissingFileRaisesOpenError) {
    TempDir D;
    EXPECT_THROW(TFileStream(D / "none", TFileMode::OpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(D.Path.string(), TFileMode::OpenRead), EFOpenError);
}

TEST(FileFind, CaseBlindLookup) {
    TempDir D;
    SaveFileSafely(D / "Mon1.WZX", {1});
    SaveFileSafely(D / "exact.wzx", {1});
    SaveFileSafely(D / "EXACT.wzx", {1});
    fs::create_directories(D.Path / "Placements");
    EXPECT_EQ(FindFileCaseBlind(D / "mon1.wzx"), D / "Mon1.WZX");
    EXPECT_EQ(FindFileCaseBlind(D / "exact.wzx"), D / "exact.wzx");
    EXPECT_EQ(FindFileCaseBlind(D / "Exact.WZX"), D / "EXACT.wzx"); // first in name order
    EXPECT_EQ(FindFolderCaseBlind(D / "placements"), D / "Placements");
    EXPECT_EQ(FindFileCaseBlind(D / "placements"), "");
    EXPECT_EQ(FindFileCaseBlind(D / "other.wzx"), "");
    EXPECT_EQ(ExtractFileName("C:\\dir\\x.WIL"), "x.WIL");
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.Wzl"), ".Wzl");
}

TEST(SafeSave, CommitReplacesAndKeepsMode) {
    TempDir D;
    std::string P = D / "f.txt";
    SaveFileSafely(P, {'a'}, 0640);
    EXPECT_EQ(fs::status(P).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SaveFileSafely(P, {'b', 'c'});
    EXPECT_EQ(ReadWholeFile(P), (std::vector<uint8_t>{'b', 'c'}));
    EXPECT_EQ(fs::status(P).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()), 1);
}

TEST(SafeSave, UnflushedReplaceWritesTheWholeFileAndOneFlushFollows) {
    TempDir D;
    std::string P = D / "f.bin";
    SaveFileSafely(P, {'a'}, 0640);
    ReplaceFileUnflushed(P, std::vector<uint8_t>(5000, 3));
    EXPECT_EQ(ReadWholeFile(P), std::vector<uint8_t>(5000, 3));
    EXPECT_EQ(fs::status(P).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ReplaceFileUnflushed(D / "new.bin", {1, 2});
    EXPECT_EQ(ReadWholeFile(D / "new.bin"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()), 2);
    EXPECT_NO_THROW(FlushFolder(D.Path.string()));
    // A missing folder: the temporary file cannot be made, and there is nothing to flush.
    EXPECT_THROW(ReplaceFileUnflushed(D / "no/x.bin", {1}), EFOpenError);
    EXPECT_THROW(FlushFolder(D / "no"), EStreamError);
}

TEST(SafeSave, FailedWriteLeavesOldFileAndNoTemporary) {
    TempDir D;
    std::string P = D / "f.bin";
    SaveFileSafely(P, std::vector<uint8_t>(100, 7));
    signal(SIGXFSZ, SIG_IGN);
    rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit Small = Old;
    Small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &Small);
    EXPECT_THROW(SaveFileSafely(P, std::vector<uint8_t>(10000, 1)), EStreamError);
    setrlimit(RLIMIT_FSIZE, &Old);
    EXPECT_EQ(ReadWholeFile(P), std::vector<uint8_t>(100, 7));
    EXPECT_EQ(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()), 1);
}
