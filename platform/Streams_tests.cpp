/*
 * Tests, each built on a TTempDir D whose Path and / operator name the files used, for file and
 * memory streams, buffer allocation, case-blind file lookup, safe saving and opening archive
 * files. The stream tests check results traced through the calls: sizes after writing past the
 * end, short reads at the end of file, and the kind of exception each failure raises. The
 * safe-save tests check the bytes, the permission bits and the number of directory entries, so
 * that no temporary file is left behind. The archive test falls back to read-only only on a
 * permission-type error.
 */
#include "FileFind.h"
#include "SafeSave.h"
#include "Streams.h"

#include "TestSupport.h"
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {
using TempDir = TTempDir;
} // namespace

// The build has the pointer width it was made for (4 bytes for the i386 toolchain), and file
// offsets, sizes and directory positions are 64-bit in every build.
TEST(Build, HasThePointerWidthItWasMadeForAnd64BitFileOffsets) {
    // SALD_POINTER_BYTES comes from the build, so a mismatch means the program was built for a
    // different target than the one it runs on.
    EXPECT_EQ(sizeof(void*), size_t(SALD_POINTER_BYTES));
    EXPECT_EQ(sizeof(off_t), 8u);
    std::printf("This build runs as a %d-bit program.\n", int(sizeof(void*) * 8));
}

// Files past 4 GiB are read and written at their offsets (a sparse file: no disk is used).
TEST(Streams, OffsetsPast4GiB) {
    TempDir D;
    TFileStream F(D / "big.bin", TFileMode::Create);
    // Far is 2^32 + 5 = 4294967301, so the three bytes end at 4294967304, and the expected size
    // checks that offsets are not cut to 32 bits.
    const int64_t Far = (int64_t(1) << 32) + 5;
    F.WriteAt(Far, "xyz", 3);
    EXPECT_EQ(F.Size(), Far + 3);
    char Got[3] = {};
    EXPECT_EQ(F.ReadAt(Far, Got, 3), 3u);
    EXPECT_EQ(std::string(Got, 3), "xyz");
    F.SetPosition(Far + 1);
    // From Far + 1 only two bytes remain before the end of the file, so the read of 3 returns 2
    // when pread reports 0 bytes.
    EXPECT_EQ(F.Read(Got, 3), 2u);
    EXPECT_EQ(std::string(Got, 2), "yz");
    F.SetSize(Far);
    EXPECT_EQ(F.Size(), Far);
}

// A buffer larger than this build can hold is refused naming memory, never truncated to
// the size a 32-bit size_t keeps.
TEST(Streams, BuffersTheAddressSpaceCannotHoldAreRefusedNamingMemory) {
    // -1 is refused in every build because NewBuffer rejects negative sizes. With 4-byte pointers,
    // 2^31 exceeds PTRDIFF_MAX (2^31 - 1), and 2^32 + 16 would become 16 if it were cut to a
    // 32-bit size_t.
    std::vector<int64_t> Sizes = {-1};
    if (sizeof(void*) == 4) Sizes.insert(Sizes.end(), {int64_t(1) << 31, (int64_t(1) << 32) + 16});
    for (int64_t Size : Sizes) {
        SCOPED_TRACE(Size);
        try {
            NewBuffer(Size, "the test");
            ADD_FAILURE() << "no error";
        } catch (const EOutOfMemory& E) {
            EXPECT_NE(std::string(E.what()).find("memory"), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find("the test"), std::string::npos) << E.what();
        }
    }
    EXPECT_EQ(NewBuffer(5, "x"), std::vector<uint8_t>(5, 0));
    TempDir D;
    TFileStream F(D / "a.bin", TFileMode::Create);
    F.Write("abcdef", 6);
    // The file holds 6 bytes. Offset 4 leaves 'e' and 'f', and offset 9 gives max(0, 6 - 9) = 0
    // bytes, so the result is empty.
    EXPECT_EQ(ReadRest(F, 4), (std::vector<uint8_t>{'e', 'f'}));
    EXPECT_TRUE(ReadRest(F, 9).empty());
    F.SetPosition(1);
    // The TStream& overload reads from the position, 6 - 1 = 5 bytes, and moves the position to
    // the end.
    EXPECT_EQ(ReadRest(static_cast<TStream&>(F)).size(), 5u);
    EXPECT_EQ(F.Position(), 6);
}

TEST(Streams, FileReadWriteAtPositions) {
    TempDir D;
    TFileStream F(D / "a.bin", TFileMode::Create);
    F.Write("hello", 5);
    // Write puts "hello" at position 0. WriteAt at 10 grows the file to 11 bytes, and the gap
    // reads back as zero bytes.
    F.WriteAt(10, "x", 1);
    EXPECT_EQ(F.Size(), 11);
    char Buf[11] = {};
    // More is asked than the file holds; ReadAt stops at the end of file and returns the 11 bytes
    // there.
    EXPECT_EQ(F.ReadAt(0, Buf, 20), 11u);
    EXPECT_EQ(std::string(Buf, 5), "hello");
    EXPECT_EQ(Buf[5], 0);
    F.SetSize(3);
    EXPECT_EQ(F.Size(), 3);
    F.SetPosition(0);
    // After the file is cut to 3 bytes, Read returns 3 of the 4 asked, so ReadBuffer raises a
    // DataEndsEarly EStreamError.
    EXPECT_THROW(F.ReadBuffer(Buf, 4), EStreamError);
}

TEST(Streams, MissingFileRaisesOpenError) {
    TempDir D;
    // A missing file fails in open; a directory opens read-only, but fstat shows a directory, and
    // the constructor raises with EISDIR.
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
    // A name that matches only a folder gives the empty string from the file lookup.
    EXPECT_EQ(FindFileCaseBlind(D / "placements"), "");
    EXPECT_EQ(FindFileCaseBlind(D / "other.wzx"), "");
    EXPECT_EQ(ExtractFileName("C:\\dir\\x.WIL"), "x.WIL");
    // The dot in the folder name "a.b" is not taken as the extension of "c".
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.Wzl"), ".Wzl");
}

TEST(SafeSave, CommitReplacesAndKeepsMode) {
    TempDir D;
    std::string P = D / "f.txt";
    // Mode 0640 gives owner read and write plus group read, and the later save without a mode
    // keeps those bits.
    SaveFileSafely(P, {'a'}, 0640);
    EXPECT_EQ(fs::status(P).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SaveFileSafely(P, {'b', 'c'});
    EXPECT_EQ(ReadWholeFile(P), (std::vector<uint8_t>{'b', 'c'}));
    EXPECT_EQ(fs::status(P).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A single entry means the temporary file used for the save is gone.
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
    // Two entries: the replaced f.bin and the new new.bin, with no temporary left.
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
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // process. The limit of 4096 bytes is below the 10000 written, so the save must fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit Small = Old;
    Small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &Small);
    EXPECT_THROW(SaveFileSafely(P, std::vector<uint8_t>(10000, 1)), EStreamError);
    // The old limit is restored before the file is read back and the test goes on.
    setrlimit(RLIMIT_FSIZE, &Old);
    EXPECT_EQ(ReadWholeFile(P), std::vector<uint8_t>(100, 7));
    EXPECT_EQ(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()), 1);
}

// An archive file opens for writing, or for reading only when it cannot be written; any other
// failure is raised with its own system error.
TEST(OpenArchiveFile, OpensReadOnlyOnlyWhenTheFileCannotBeWritten) {
    TempDir Dir;
    const std::string Plain = Dir / "a.wzl";
    { TFileStream(Plain, TFileMode::Create).WriteBuffer("abc", 3); }
    bool ReadOnly = false;
    EXPECT_TRUE(OpenArchiveFile(Plain, ReadOnly)->Writable());
    EXPECT_FALSE(ReadOnly);

    // The missing file fails with ENOENT and the directory with EISDIR. Neither is EACCES, EROFS
    // or EPERM, so OpenArchiveFile rethrows and leaves ReadOnly unset.
    for (const std::string& Missing : {Dir / "none.wzl", Dir.Path.string()}) {
        ReadOnly = false;
        try {
            OpenArchiveFile(Missing, ReadOnly);
            ADD_FAILURE() << Missing << " opened";
        } catch (const EFOpenError& E) {
            EXPECT_NE(E.Info().SysError, 0) << Missing;
        }
        EXPECT_FALSE(ReadOnly) << Missing;
    }

    // A file no one may write, root included.
    const std::string Locked = "/sys/kernel/notes";
    if (!fs::exists(Locked)) GTEST_SKIP() << Locked << " is not there";
    ReadOnly = false;
    // The read-write open fails with a permission error, so OpenArchiveFile sets ReadOnly and
    // opens the file with OpenRead.
    const auto F = OpenArchiveFile(Locked, ReadOnly);
    EXPECT_TRUE(ReadOnly);
    EXPECT_FALSE(F->Writable());
}
