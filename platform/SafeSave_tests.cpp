#include "SafeSave.h"

#include "LittleEndian.h"
#include "Streams.h"
#include "TestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {
std::vector<uint8_t> TextBytes(const std::string& S) {
    return {S.begin(), S.end()};
}

std::string Read(const std::string& Path) {
    auto B = FileBytes(Path);
    return {B.begin(), B.end()};
}

// A pair "a.dat" / "a.idx" holding "old data" / "old index".
struct TPair {
    TTempDir Dir;
    std::string Data = Dir / "a.dat";
    std::string Index = Dir / "a.idx";
    std::string Record = Dir / ".a.dat.commit";
    TPair() {
        WriteBytes(Data, TextBytes("old data"));
        WriteBytes(Index, TextBytes("old index"));
    }
    void Save(const std::string& D, const std::string& I) const {
        TSafePair P(Data, Index);
        P.Data().Write(D.data(), D.size());
        P.Index().Write(I.data(), I.size());
        P.Commit();
    }
    void Recover() const { RecoverSaves(Data, {Index}); }
    // A save of "new data" / "new index" killed when it reaches Step.
    void KillSaveAt(TPairStep Step) const {
        ASSERT_TRUE(SaveKilledAt(Step, [this] { Save("new data", "new index"); }));
    }
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> T;
        for (const auto& N : FolderEntries(Dir.Path))
            if (N.find(".tmp-") != std::string::npos) T.push_back(N);
        return T;
    }
    std::string TempOf(const std::string& Target) const {
        for (const auto& N : Temporaries())
            if (N.rfind("." + Target + ".tmp-", 0) == 0) return Dir / N;
        return {};
    }
};

// A commit record as the pair writer lays it out, for records a test forges.
// Sizes and inodes are those of the named temporaries (0 when there is none).
std::vector<uint8_t> MakeRecord(const std::string& Dir,
                                const std::vector<std::array<std::string, 2>>& Names) {
    std::vector<uint8_t> B = TextBytes("SALDPAIR");
    auto U32 = [&](uint32_t V) {
        uint8_t P[4];
        le::PutU32(P, V);
        B.insert(B.end(), P, P + 4);
    };
    auto Str = [&](const std::string& S) {
        B.push_back(uint8_t(S.size()));
        B.push_back(uint8_t(S.size() >> 8));
        B.insert(B.end(), S.begin(), S.end());
    };
    U32(1);
    U32(uint32_t(Names.size()));
    for (const auto& N : Names) {
        Str(N[0]);
        Str(N[1]);
        struct stat St = {};
        ::stat((Dir + "/" + N[1]).c_str(), &St);
        for (uint64_t V : {uint64_t(St.st_size), uint64_t(St.st_ino)}) {
            U32(uint32_t(V));
            U32(uint32_t(V >> 32));
        }
    }
    U32(uint32_t(crc32(0, B.data(), uInt(B.size()))));
    return B;
}
} // namespace

TEST(SafePair, CommitReplacesBothFilesAndLeavesNothingElse) {
    TPair P;
    fs::permissions(P.Index, fs::perms::owner_read | fs::perms::owner_write);
    P.Save("new data", "new index");
    EXPECT_EQ(Read(P.Data), "new data");
    EXPECT_EQ(Read(P.Index), "new index");
    EXPECT_EQ(FolderEntries(P.Dir.Path), (std::vector<std::string>{"a.dat", "a.idx"}));
    EXPECT_EQ(fs::status(P.Index).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SafePair, AWriterDroppedBeforeItsCommitLeavesTheOldPair) {
    TPair P;
    {
        TSafePair S(P.Data, P.Index);
        S.Data().Write("x", 1);
        EXPECT_EQ(P.Temporaries().size(), 2u);
    }
    EXPECT_EQ(Read(P.Data), "old data");
    EXPECT_EQ(FolderEntries(P.Dir.Path), (std::vector<std::string>{"a.dat", "a.idx"}));
}

// A kill at each step of the commit, then an opening: the pair is old or new, never a mix,
// and nothing of the save is left.
TEST(SafePair, AKillAtEveryStepLeavesTheOldOrTheNewPair) {
    for (TPairStep Step : AllPairSteps) {
        SCOPED_TRACE(int(Step));
        TPair P;
        P.KillSaveAt(Step);
        EXPECT_GT(FolderEntries(P.Dir.Path).size(), 2u) << "the kill left the save unfinished";
        P.Recover();
        const bool New = KilledSaveIsFinished(Step);
        EXPECT_EQ(Read(P.Data), New ? "new data" : "old data");
        EXPECT_EQ(Read(P.Index), New ? "new index" : "old index");
        EXPECT_EQ(FolderEntries(P.Dir.Path), (std::vector<std::string>{"a.dat", "a.idx"}));
    }
}

// A failure raised at each step inside the process: before the data file is renamed the old
// pair stays; after it, the save is finished by the next recovery.
TEST(SafePair, AFailureAtEveryStepIsReportedAndLeavesTheOldOrTheNewPair) {
    for (TPairStep Step : AllPairSteps) {
        SCOPED_TRACE(int(Step));
        TPair P;
        g_PairCommitHook = [&](TPairStep S) {
            if (S == Step) throw EStreamError("injected");
        };
        EXPECT_THROW(P.Save("new data", "new index"), EStreamError);
        g_PairCommitHook = nullptr;
        P.Recover();
        const bool New = Step >= TPairStep::DataRenamed;
        EXPECT_EQ(Read(P.Data), New ? "new data" : "old data");
        EXPECT_EQ(Read(P.Index), New ? "new index" : "old index");
        EXPECT_EQ(FolderEntries(P.Dir.Path), (std::vector<std::string>{"a.dat", "a.idx"}));
    }
}

TEST(SafePair, ASaveFinishesAnInterruptedSaveBeforeItsOwn) {
    TPair P;
    P.KillSaveAt(TPairStep::DataRenamed);
    ASSERT_EQ(Read(P.Data), "new data");
    ASSERT_EQ(Read(P.Index), "old index");
    P.Save("third data", "third index");
    EXPECT_EQ(Read(P.Data), "third data");
    EXPECT_EQ(Read(P.Index), "third index");
    EXPECT_EQ(FolderEntries(P.Dir.Path), (std::vector<std::string>{"a.dat", "a.idx"}));
}

// What a record says is checked before anything is renamed: a torn, damaged or foreign record
// is dropped and its temporaries go; the pair keeps its old content.
TEST(SafePair, ARecordThatCannotBeTrustedRollsBack) {
    struct TCase {
        const char* Name;
        std::function<void(TPair&)> Spoil;
    };
    const std::vector<TCase> Cases = {
        {"torn", [](TPair& P) { fs::resize_file(P.Record, fs::file_size(P.Record) - 3); }},
        {"empty", [](TPair& P) { fs::resize_file(P.Record, 0); }},
        {"flipped byte",
         [](TPair& P) {
             auto B = FileBytes(P.Record);
             B[20] ^= 1;
             WriteBytes(P.Record, B);
         }},
        {"temporary grew",
         [](TPair& P) { std::ofstream(P.TempOf("a.idx"), std::ios::app) << "more"; }},
        {"temporary gone before any rename", [](TPair& P) { fs::remove(P.TempOf("a.dat")); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPair P;
        P.KillSaveAt(TPairStep::Recorded);
        ASSERT_TRUE(fs::exists(P.Record));
        C.Spoil(P);
        P.Recover();
        EXPECT_EQ(Read(P.Data), "old data");
        EXPECT_EQ(Read(P.Index), "old index");
        EXPECT_EQ(FolderEntries(P.Dir.Path), (std::vector<std::string>{"a.dat", "a.idx"}));
    }
}

TEST(SafePair, AForgedRecordNeverRenamesOutsideThePair) {
    TPair P;
    fs::create_directories(P.Dir.Path / "sub");
    WriteBytes(P.Dir / "victim", TextBytes("victim"));
    WriteBytes(P.Dir / "sub/victim", TextBytes("victim"));
    struct TCase {
        const char* Name;
        std::array<std::string, 2> Data, Index;
    };
    const std::string Good = ".a.dat.tmp-abcdefgh", GoodIdx = ".a.idx.tmp-abcdefgh";
    const std::vector<TCase> Cases = {
        {"other target", {"victim", ".victim.tmp-abcdefgh"}, {"a.idx", GoodIdx}},
        {"path in the target", {"a.dat", Good}, {"sub/victim", ".sub/victim.tmp-abcdefgh"}},
        {"parent folder", {"a.dat", Good}, {"../a.idx", ".../a.idx.tmp-abcdefgh"}},
        {"temporary of another file", {"a.dat", ".victim.tmp-abcdefgh"}, {"a.idx", GoodIdx}},
        {"not a temporary name", {"a.dat", "a.dat.new"}, {"a.idx", GoodIdx}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const auto* N : {&C.Data, &C.Index})
            if ((*N)[1].find('/') == std::string::npos) WriteBytes(P.Dir / (*N)[1], TextBytes("bad"));
        WriteBytes(P.Record, MakeRecord(P.Dir.Path, {C.Data, C.Index}));
        P.Recover();
        EXPECT_FALSE(fs::exists(P.Record));
        EXPECT_EQ(Read(P.Data), "old data");
        EXPECT_EQ(Read(P.Index), "old index");
        EXPECT_EQ(Read(P.Dir / "victim"), "victim");
        EXPECT_EQ(Read(P.Dir / "sub/victim"), "victim");
        fs::remove(P.Dir / ".victim.tmp-abcdefgh");
    }
    // The forged layout itself is right: the same record with sound names rolls forward.
    WriteBytes(P.Dir / Good, TextBytes("forged"));
    WriteBytes(P.Dir / GoodIdx, TextBytes("forged!"));
    using TNames = std::array<std::string, 2>;
    WriteBytes(P.Record, MakeRecord(P.Dir.Path, {TNames{"a.dat", Good}, TNames{"a.idx", GoodIdx}}));
    P.Recover();
    EXPECT_EQ(Read(P.Data), "forged");
    EXPECT_EQ(Read(P.Index), "forged!");
}

// Temporaries are recognised by name and owner: stale ones of the archive go, those of other
// files stay, and one that a live writer holds is never touched.
TEST(SafeSave, StaleTemporariesGoAndALiveWritersStays) {
    TPair P;
    for (const char* N : {".a.dat.tmp-0000abcd", ".A.IDX.tmp-zz99zz99", ".b.dat.tmp-0000abcd",
                          ".a.dat.tmp-short", "a.dat.tmp-0000abcd", ".a.dat.tmp-0000ABCD"})
        WriteBytes(P.Dir / N, TextBytes("stale"));
    int ToChild[2], ToParent[2];
    ASSERT_EQ(::pipe(ToChild), 0);
    ASSERT_EQ(::pipe(ToParent), 0);
    const pid_t Child = ::fork();
    if (Child == 0) {
        // Another program, in the middle of writing its temporary file of a.idx.
        TSafeFile F(P.Index);
        F.Stream().Write("live", 4);
        char C = 1;
        (void)!::write(ToParent[1], &C, 1);
        (void)!::read(ToChild[0], &C, 1);
        F.Commit();
        ::_exit(0);
    }
    char C = 0;
    ASSERT_EQ(::read(ToParent[0], &C, 1), 1);
    P.Recover();
    EXPECT_EQ(FolderEntries(P.Dir.Path).size(), 7u);
    const std::string Live = P.TempOf("a.idx");
    EXPECT_FALSE(Live.empty()) << "the live writer's temporary file survives";
    for (const char* N :
         {".b.dat.tmp-0000abcd", ".a.dat.tmp-short", "a.dat.tmp-0000abcd", ".a.dat.tmp-0000ABCD"})
        EXPECT_TRUE(fs::exists(P.Dir / N)) << N;
    EXPECT_FALSE(fs::exists(P.Dir / ".a.dat.tmp-0000abcd"));
    EXPECT_FALSE(fs::exists(P.Dir / ".A.IDX.tmp-zz99zz99"));
    ASSERT_EQ(::write(ToChild[1], &C, 1), 1);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Read(P.Index), "live");
    EXPECT_TRUE(P.TempOf("a.idx").empty());
}

TEST(SafePair, ARecordThatALiveWriterHoldsIsLeftToIt) {
    TPair P;
    int ToChild[2], ToParent[2];
    ASSERT_EQ(::pipe(ToChild), 0);
    ASSERT_EQ(::pipe(ToParent), 0);
    const pid_t Child = ::fork();
    if (Child == 0) {
        g_PairCommitHook = [&](TPairStep S) {
            if (S != TPairStep::Recorded) return;
            char C = 1;
            (void)!::write(ToParent[1], &C, 1);
            (void)!::read(ToChild[0], &C, 1);
        };
        P.Save("new data", "new index");
        ::_exit(0);
    }
    char C = 0;
    ASSERT_EQ(::read(ToParent[0], &C, 1), 1);
    P.Recover(); // waits a moment for the writer, then leaves its commit alone
    EXPECT_EQ(Read(P.Data), "old data");
    EXPECT_TRUE(fs::exists(P.Record));
    EXPECT_EQ(P.Temporaries().size(), 2u);
    ASSERT_EQ(::write(ToChild[1], &C, 1), 1);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Read(P.Data), "new data");
    EXPECT_EQ(Read(P.Index), "new index");
    EXPECT_EQ(FolderEntries(P.Dir.Path), (std::vector<std::string>{"a.dat", "a.idx"}));
}

TEST(SafeSave, ErrorsNameTheTargetNotTheTemporaryFile) {
    TTempDir D;
    try {
        TSafeFile F(D / "missing/x.wzl");
        FAIL() << "made a file in a missing folder";
    } catch (const ETempFileError& E) {
        EXPECT_EQ(E.Target(), D / "missing/x.wzl");
        EXPECT_NE(std::string(E.what()).find(D / "missing/x.wzl\""), std::string::npos);
        EXPECT_EQ(std::string(E.what()).find(".tmp-"), std::string::npos) << E.what();
    }
    std::string Message;
    try {
        TFileSizeLimit Limit(4096);
        TSafePair P(D / "big.wzl", D / "big.wzx");
        std::vector<uint8_t> Bytes(10000, 1);
        P.Data().Write(Bytes.data(), Bytes.size());
        P.Commit();
    } catch (const EStreamError& E) {
        Message = E.what();
    }
    EXPECT_NE(Message.find(D / "big.wzl\""), std::string::npos) << Message;
    EXPECT_EQ(Message.find(".tmp-"), std::string::npos) << Message;
    EXPECT_TRUE(FolderEntries(D.Path).empty());
}

// Files written together are replaced both or neither: a file that cannot be written (too
// large, its folder missing) leaves every target as it was, a rename that fails removes the
// targets renamed before it, and no temporary file stays.
TEST(SafeSave, FilesWrittenTogetherAreReplacedBothOrNeither) {
    TTempDir D;
    const std::string First = D / "00001.BMP";
    const std::vector<uint8_t> Big(10000, 7), Small = TextBytes("12\r\n-3\r\n");
    const struct {
        const char* Name;
        std::string Second;
        rlim_t Limit; // 0: none
        bool FirstReplaced;
    } Cases[] = {
        {"second too large", D / "a.txt", 4096, false},
        {"second folder missing", D / "missing/a.txt", 0, false},
        {"both written", D / "a.txt", 0, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteBytes(First, TextBytes("old"));
        fs::remove(D / "a.txt");
        const std::vector<uint8_t>& Second = C.Limit ? Big : Small;
        bool Raised = false;
        try {
            std::unique_ptr<TFileSizeLimit> Limit;
            if (C.Limit) Limit = std::make_unique<TFileSizeLimit>(C.Limit);
            ReplaceFilesUnflushed({{First, &Small}, {C.Second, &Second}});
        } catch (const EStreamError& E) {
            Raised = true;
            EXPECT_NE(std::string(E.what()).find(C.Second), std::string::npos) << E.what();
        }
        EXPECT_EQ(Raised, !C.FirstReplaced);
        EXPECT_EQ(Read(First), C.FirstReplaced ? "12\r\n-3\r\n" : "old");
        EXPECT_EQ(fs::exists(D / "a.txt"), C.FirstReplaced);
        EXPECT_EQ(FolderEntries(D.Path).size(), C.FirstReplaced ? 2u : 1u);
    }
    // The second rename fails (its target is a folder that is not empty): the first target,
    // already renamed, gets its older file back.
    fs::remove(D / "a.txt");
    fs::create_directories(D / "a.txt/inside");
    EXPECT_THROW(ReplaceFilesUnflushed({{First, &Small}, {D / "a.txt", &Small}}), EStreamError);
    EXPECT_EQ(Read(First), "12\r\n-3\r\n");
    EXPECT_EQ(FolderEntries(D.Path), (std::vector<std::string>{"00001.BMP", "a.txt"}));
}

namespace {
struct TFileState {
    std::string Bytes;
    unsigned Mode = 0;
    ino_t Inode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
    int64_t ModifiedSec = 0, ModifiedNsec = 0;
};
TFileState StateOf(const std::string& Path) {
    struct stat St {};
    EXPECT_EQ(::lstat(Path.c_str(), &St), 0) << Path;
    TFileState S;
    S.Bytes = Read(Path);
    S.Mode = unsigned(St.st_mode & 07777);
    S.Inode = St.st_ino;
    S.Owner = St.st_uid;
    S.Group = St.st_gid;
    S.ModifiedSec = int64_t(St.st_mtim.tv_sec);
    S.ModifiedNsec = int64_t(St.st_mtim.tv_nsec);
    return S;
}

// Makes Path a file of another user, where the test may (as root), and of a day long past.
void MakeForeignAndOld(const std::string& Path) {
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(Path.c_str(), 1234, 5678), 0);
    }
    const struct timespec Times[2] = {{1000000000, 250}, {1000000000, 123456789}};
    EXPECT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
}
} // namespace

// A picture renamed over its older file before its offset file fails to follow (a folder in the
// offset file's place) gets the older file back, byte for byte with its permissions, owner and
// time of the last change, also where the file system refuses hard links (then through a copy);
// a picture that had no older file is removed again; a success replaces both. No temporary name
// stays, and a target without an older file costs no keeping at all.
TEST(SafeSave, AFailedRenamePutsTheOlderFilesBack) {
    const std::vector<uint8_t> NewPicture = TextBytes("new picture"), NewOffsets = TextBytes("1\r\n2\r\n");
    const struct {
        const char* Name;
        bool OlderPicture, OlderOffsets;
        bool OffsetsFail; // a folder stands in the offset file's place
        bool NoHardLinks; // link() is refused as on vfat
    } Cases[] = {
        {"older picture, offsets fail", true, false, true, false},
        {"older picture, offsets fail, no hard links", true, false, true, true},
        {"no older picture, offsets fail", false, false, true, false},
        {"older files, success", true, true, false, false},
        {"older files, success, no hard links", true, true, false, true},
        {"no older files, success", false, false, false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempDir D;
        const std::string Picture = D / "00001.BMP", Offsets = D / "00001.txt";
        if (C.OlderPicture) {
            WriteBytes(Picture, TextBytes("older picture"));
            ::chmod(Picture.c_str(), 0640);
            MakeForeignAndOld(Picture);
        }
        if (C.OlderOffsets) WriteBytes(Offsets, TextBytes("7\r\n8\r\n"));
        if (C.OffsetsFail) fs::create_directories(D / "00001.txt/inside");
        const std::vector<std::string> Before = FolderEntries(D.Path);
        const TFileState Older = C.OlderPicture ? StateOf(Picture) : TFileState{};
        int Links = 0;
        g_HardLinkHook = [&](const char* Existing, const char* NewName) {
            ++Links;
            if (!C.NoHardLinks) return ::link(Existing, NewName);
            errno = EPERM;
            return -1;
        };
        bool Raised = false;
        try {
            ReplaceFilesUnflushed({{Picture, &NewPicture}, {Offsets, &NewOffsets}});
        } catch (const EStreamError& E) {
            Raised = true;
            EXPECT_NE(std::string(E.what()).find(Offsets), std::string::npos) << E.what();
        }
        g_HardLinkHook = nullptr;
        EXPECT_EQ(Raised, C.OffsetsFail);
        // Only an older file before the last rename is kept.
        EXPECT_EQ(Links, C.OlderPicture ? 1 : 0);
        if (!C.OffsetsFail) {
            EXPECT_EQ(Read(Picture), "new picture");
            EXPECT_EQ(Read(Offsets), "1\r\n2\r\n");
            EXPECT_EQ(FolderEntries(D.Path), (std::vector<std::string>{"00001.BMP", "00001.txt"}));
            continue;
        }
        EXPECT_EQ(FolderEntries(D.Path), Before);
        if (!C.OlderPicture) continue;
        const TFileState After = StateOf(Picture);
        EXPECT_EQ(After.Bytes, Older.Bytes);
        EXPECT_EQ(After.Mode, Older.Mode);
        // A copy too keeps the owner (tested as root) and the time of the last change.
        EXPECT_EQ(After.Owner, Older.Owner);
        EXPECT_EQ(After.Group, Older.Group);
        EXPECT_EQ(After.ModifiedSec, Older.ModifiedSec);
        EXPECT_EQ(After.ModifiedNsec, Older.ModifiedNsec);
        // Through a hard link it is the very file that was there.
        if (!C.NoHardLinks) {
            EXPECT_EQ(After.Inode, Older.Inode);
        }
    }
}

// An older file that can be kept neither as a hard link nor as a copy (the copy is too large for
// the disk) stops the save before anything is renamed: both targets stay as they were.
TEST(SafeSave, AnOlderFileThatCannotBeKeptReplacesNothing) {
    TTempDir D;
    const std::string Picture = D / "00001.BMP", Offsets = D / "00001.txt";
    WriteBytes(Picture, std::vector<uint8_t>(10000, 5));
    WriteBytes(Offsets, TextBytes("7\r\n8\r\n"));
    const std::vector<uint8_t> Small = TextBytes("new");
    g_HardLinkHook = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    std::string Message;
    {
        TFileSizeLimit Limit(4096);
        try {
            ReplaceFilesUnflushed({{Picture, &Small}, {Offsets, &Small}});
        } catch (const EStreamError& E) {
            Message = E.what();
            EXPECT_EQ(E.Info().Kind, TErrorKind::FileReplace);
            EXPECT_EQ(E.Info().Path, Picture);
        }
    }
    g_HardLinkHook = nullptr;
    EXPECT_NE(Message.find(Picture + "\""), std::string::npos) << Message;
    EXPECT_EQ(Message.find(".tmp-"), std::string::npos) << Message;
    EXPECT_EQ(FileBytes(Picture), std::vector<uint8_t>(10000, 5));
    EXPECT_EQ(Read(Offsets), "7\r\n8\r\n");
    EXPECT_EQ(FolderEntries(D.Path), (std::vector<std::string>{"00001.BMP", "00001.txt"}));
}

// Another program puts its own file at the picture's name after the picture's rename and before
// the rollback: the rollback leaves that file alone. An older picture is then not renamed over
// it but stays under its temporary name, which the error names; a picture that had none is not
// removed.
TEST(SafeSave, ARollbackLeavesAnotherProgramsFileAtTheName) {
    const std::vector<uint8_t> NewPicture = TextBytes("new picture"), NewOffsets = TextBytes("1\r\n2\r\n");
    const struct {
        const char* Name;
        bool OlderPicture;
        bool NoHardLinks;
    } Cases[] = {
        {"older picture", true, false},
        {"older picture, no hard links", true, true},
        {"no older picture", false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempDir D;
        const std::string Picture = D / "00001.BMP", Offsets = D / "00001.txt";
        if (C.OlderPicture) WriteBytes(Picture, TextBytes("older picture"));
        fs::create_directories(D / "00001.txt/inside");
        g_HardLinkHook = [&](const char* Existing, const char* NewName) {
            if (!C.NoHardLinks) return ::link(Existing, NewName);
            errno = EPERM;
            return -1;
        };
        // The other program saves its picture as programs do: a new file renamed over the name.
        g_UnflushedRollBackHook = [&] {
            WriteBytes(D / "theirs", TextBytes("their picture"));
            fs::rename(D / "theirs", Picture);
        };
        std::string Message;
        try {
            ReplaceFilesUnflushed({{Picture, &NewPicture}, {Offsets, &NewOffsets}});
        } catch (const EStreamError& E) {
            Message = E.what();
        }
        g_HardLinkHook = nullptr;
        g_UnflushedRollBackHook = nullptr;
        EXPECT_NE(Message.find(Offsets), std::string::npos) << Message;
        EXPECT_EQ(Read(Picture), "their picture");
        std::vector<std::string> Left = FolderEntries(D.Path);
        std::erase(Left, "00001.BMP");
        std::erase(Left, "00001.txt");
        if (!C.OlderPicture) {
            EXPECT_TRUE(Left.empty());
            continue;
        }
        // The older picture is kept, under the name the error gives.
        EXPECT_EQ(Left.size(), 1u);
        if (Left.size() != 1u) continue;
        EXPECT_NE(
            Message.find("the older \"" + Picture + "\" is kept as \"" + (D / Left[0]) + "\""),
            std::string::npos)
            << Message;
        EXPECT_EQ(Read(D / Left[0]), "older picture");
    }
}
