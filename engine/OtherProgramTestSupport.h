#pragma once
// For the archive tests: the ways another program changes an open archive's files, and the
// table of those changes times the writes of each archive class (offsets in place, rewrites,
// password changes): every write is refused and leaves the other program's files as they are.
#include "ArchiveSnapshot.h"
#include "FileIdentity.h"
#include "LittleEndian.h"
#include "TestSupport.h"
#include "Wis.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

// The ways another program changes a file of an open archive.
enum class TOtherChange {
    ReplacedByRename,   // a new file written beside it and renamed over it (other size)
    RewrittenInPlace,   // written in place with other content of the same size
    RewrittenSameTimes, // the same, then its modification time set back to the old one
    CutShort,           // truncated to half its size
    Removed,            // deleted
};

inline const TOtherChange AllOtherChanges[] = {
    TOtherChange::ReplacedByRename, TOtherChange::RewrittenInPlace,
    TOtherChange::RewrittenSameTimes, TOtherChange::CutShort, TOtherChange::Removed};

inline const char* OtherChangeName(TOtherChange C) {
    switch (C) {
    case TOtherChange::ReplacedByRename:
        return "replaced by rename";
    case TOtherChange::RewrittenInPlace:
        return "rewritten in place";
    case TOtherChange::RewrittenSameTimes:
        return "rewritten in place, modification time set back";
    case TOtherChange::CutShort:
        return "cut short";
    case TOtherChange::Removed:
        return "removed";
    }
    return "";
}

// Waits until a file written now in Path's folder gets a change time later than Path's, so
// that a change made next cannot share Path's time stamp on a file system whose clock
// ticks coarsely. Guards against a hang only.
inline void WaitPastFileTimes(const std::string& Path) {
    const std::string Probe = Path + ".clock-probe";
    const TFileIdentity Old = FileIdentityOf(Path);
    const auto Give = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        WriteBytes(Probe, {1});
        const TFileIdentity P = FileIdentityOf(Probe);
        if (P.ChangedNs > Old.ChangedNs || std::chrono::steady_clock::now() > Give) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove(Probe);
}

// Another program changes File as Change says. Other is the content it writes: for a rename
// a file of any size, for a rewrite in place one of File's size.
inline void ApplyOtherChange(TOtherChange Change, const std::string& File,
                             const std::vector<uint8_t>& Other) {
    WaitPastFileTimes(File);
    struct stat Before;
    ::stat(File.c_str(), &Before);
    switch (Change) {
    case TOtherChange::ReplacedByRename: {
        const std::string Temp = File + ".other";
        WriteBytes(Temp, Other);
        std::filesystem::rename(Temp, File);
        break;
    }
    case TOtherChange::RewrittenInPlace:
    case TOtherChange::RewrittenSameTimes: {
        const int Fd = ::open(File.c_str(), O_WRONLY);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(::pwrite(Fd, Other.data(), Other.size(), 0), ssize_t(Other.size()));
        if (Change == TOtherChange::RewrittenSameTimes) {
            const timespec Times[2] = {Before.st_atim, Before.st_mtim};
            ASSERT_EQ(::futimens(Fd, Times), 0);
        }
        ::close(Fd);
        break;
    }
    case TOtherChange::CutShort:
        std::filesystem::resize_file(File, std::filesystem::file_size(File) / 2);
        break;
    case TOtherChange::Removed:
        std::filesystem::remove(File);
        break;
    }
}

// What the files Names hold now (a missing file as none), to compare after a refused write.
struct TFilesState {
    std::vector<std::string> Names;
    std::vector<bool> Present;
    std::vector<std::vector<uint8_t>> Bytes;
    explicit TFilesState(std::vector<std::string> N) : Names(std::move(N)) {
        for (const std::string& F : Names) {
            Present.push_back(std::filesystem::exists(F));
            Bytes.push_back(Present.back() ? FileBytes(F) : std::vector<uint8_t>());
        }
    }
    bool operator==(const TFilesState&) const = default;
};

// An archive class as the tests of another program's changes take it.
struct TGuardedClass {
    std::string Name;     // for the messages
    std::string FileName; // the data file's name, as "a.wzl"
    // Makes an archive of three pictures of 20 x 20 at Path.
    std::function<void(const std::string& Path)> Make;
    // Opens the archive at Path (with its password).
    std::function<std::unique_ptr<TGameImages>(const std::string& Path)> Open;
    // The class rewrites its files after an edit (every kind but WIS).
    bool Rewrites = true;
    // Changes the password (to the one Open uses); empty for classes without one.
    std::function<void(TGameImages&)> ChangePassword;
    // Writes over the archive at Path another version of the same size whose pictures lie
    // elsewhere; empty for classes that rewrite their files (their own first picture is
    // moved to the end).
    std::function<void(const std::string& Path)> MakeOtherLayout;
    // The bytes of the data file at Path with the index entries I and J swapped (the records
    // untouched), for classes whose index lies in the data file; a separate index file (WIL,
    // WZL) is swapped without it.
    std::function<std::vector<uint8_t>(const std::string& Path, int I, int J)> SwapIndexEntries;
};

enum class TGuardedWrite { Offset, Rewrite, Password };

inline const char* GuardedWriteName(TGuardedWrite W) {
    return W == TGuardedWrite::Offset    ? "offset"
           : W == TGuardedWrite::Rewrite ? "rewrite"
                                         : "password";
}

// The writes the class takes.
inline std::vector<TGuardedWrite> GuardedWrites(const TGuardedClass& C) {
    std::vector<TGuardedWrite> W{TGuardedWrite::Offset};
    if (C.Rewrites) W.push_back(TGuardedWrite::Rewrite);
    if (C.ChangePassword) W.push_back(TGuardedWrite::Password);
    return W;
}

// One write: picture 1's offset in place, the last picture deleted (a rewrite), or a password
// change.
inline void DoGuardedWrite(const TGuardedClass& C, TGameImages& A, TGuardedWrite W) {
    switch (W) {
    case TGuardedWrite::Offset:
        A.SetPoint(1, {55, 66});
        break;
    case TGuardedWrite::Rewrite:
        A.Delete(A.ImageCount() - 1, A.ImageCount() - 1, {});
        break;
    case TGuardedWrite::Password:
        C.ChangePassword(A);
        break;
    }
}

// Names of the temporary files of saves left in Folder.
inline std::vector<std::string> SaveTemporaries(const std::string& Folder) {
    std::vector<std::string> T;
    for (const auto& E : std::filesystem::directory_iterator(Folder)) {
        const std::string N = E.path().filename().string();
        if (N.find(".tmp-") != std::string::npos || N.find(".commit") != std::string::npos)
            T.push_back(N);
    }
    return T;
}

// For every change another program makes to the open archive's data file (and, for a
// replacement, to its index as well) and every write the class takes: the write raises
// EFileChanged naming the data file, the other program's files stay byte-identical, no save
// is left behind; the archive then reads the files again (unless they are gone or cut),
// shows the other program's change, and the same write succeeds without undoing it.
inline void ExpectWritesRefusedAfterOtherChanges(const TGuardedClass& C) {
    for (TOtherChange Change : AllOtherChanges) {
        for (TGuardedWrite W : GuardedWrites(C)) {
            SCOPED_TRACE(C.Name + ", " + OtherChangeName(Change) + ", " + GuardedWriteName(W));
            TTempDir D;
            const std::string P = D / C.FileName;
            C.Make(P);
            std::unique_ptr<TGameImages> A = C.Open(P);
            ASSERT_TRUE(A && A->Initialized());
            ASSERT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
            const std::vector<std::string> Files = ArchiveFiles(*A);

            // The other program's version: a copy changed by another archive object, with
            // picture 0 deleted (a rewrite) or its offset changed in place (same size).
            const bool Deletes = Change == TOtherChange::ReplacedByRename && C.Rewrites;
            std::vector<std::string> Side;
            for (const std::string& F : Files) {
                Side.push_back(D / ("side-" + std::filesystem::path(F).filename().string()));
                std::filesystem::copy_file(F, Side.back());
            }
            {
                std::unique_ptr<TGameImages> O = C.Open(Side[0]);
                ASSERT_TRUE(O && O->Initialized());
                if (Deletes)
                    ASSERT_TRUE(O->Delete(0, 0, {}));
                else
                    O->SetPoint(0, {7, 8});
            }
            const size_t Changed = Change == TOtherChange::ReplacedByRename ? Files.size() : 1;
            const TFileIdentity Read = FileIdentityOf(Files[0]);
            for (size_t k = 0; k < Changed; ++k)
                ApplyOtherChange(Change, Files[k], FileBytes(Side[k]));
            if (Change == TOtherChange::RewrittenSameTimes) {
                // Only the change time tells this rewrite: same file, size and modification
                // time as the archive read.
                const TFileIdentity Now = FileIdentityOf(Files[0]);
                EXPECT_EQ(Now.Inode, Read.Inode);
                EXPECT_EQ(Now.Size, Read.Size);
                EXPECT_EQ(Now.ModifiedNs, Read.ModifiedNs);
                EXPECT_NE(Now.ChangedNs, Read.ChangedNs);
            }
            const TFilesState Left(Files);

            try {
                DoGuardedWrite(C, *A, W);
                ADD_FAILURE() << "the write was not refused";
            } catch (const EFileChanged& E) {
                EXPECT_EQ(E.Info().Kind, TErrorKind::FileChangedByOther);
                EXPECT_EQ(E.Info().Path, Files[0]);
            }
            EXPECT_TRUE(TFilesState(Files) == Left) << "the other program's files changed";
            EXPECT_TRUE(SaveTemporaries(D.Path.string()).empty());

            if (Change == TOtherChange::Removed) {
                EXPECT_ANY_THROW(A->Reload());
                EXPECT_FALSE(A->Initialized());
                EXPECT_FALSE(std::filesystem::exists(Files[0]));
                continue;
            }
            if (Change == TOtherChange::CutShort) continue;
            ASSERT_NO_THROW(A->Reload());
            ASSERT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
            // The other program's change: picture 0 deleted, or its offset changed.
            auto OthersChangeShown = [&](TGameImages& X, int Deleted) {
                if (Deletes) return X.ImageCount() == 2 - Deleted;
                return X.ImageCount() == 3 - Deleted && X.GetPoint(0) == TPoint{7, 8};
            };
            EXPECT_TRUE(OthersChangeShown(*A, 0));
            ASSERT_NO_THROW(DoGuardedWrite(C, *A, W));
            A.reset();
            std::unique_ptr<TGameImages> Fresh = C.Open(P);
            ASSERT_TRUE(Fresh && Fresh->Initialized());
            EXPECT_TRUE(OthersChangeShown(*Fresh, W == TGuardedWrite::Rewrite ? 1 : 0))
                << "the other program's change was undone";
            if (W == TGuardedWrite::Offset) {
                EXPECT_EQ(Fresh->GetPoint(1), (TPoint{55, 66}));
            }
        }
    }
}

// The archive's own writes in a row all go through: each keeps the identity it leaves.
inline void ExpectOwnWritesInARow(const TGuardedClass& C) {
    SCOPED_TRACE(C.Name);
    TTempDir D;
    const std::string P = D / C.FileName;
    C.Make(P);
    std::unique_ptr<TGameImages> A = C.Open(P);
    ASSERT_TRUE(A && A->Initialized());
    const std::vector<TGuardedWrite> Ws = GuardedWrites(C);
    for (int Round = 0; Round < 2; ++Round)
        for (TGuardedWrite W : Ws)
            ASSERT_NO_THROW(DoGuardedWrite(C, *A, W)) << GuardedWriteName(W);
    if (C.Rewrites) {
        EXPECT_EQ(A->ImageCount(), 1);
    }
}

// What the tests may do to the record an archive keeps of its files.
struct TArchiveFilesTestAccess {
    // The archive takes its files' identities as they are now, as a clock of whole seconds
    // leaves them after another program's same-size rewrite within the second of its own
    // last reading or writing: identities that cannot vouch for the files, and the digests of
    // what the archive read or wrote.
    static void KeepIdentitiesAsTheyAre(TGameImages& A) {
        for (const std::string& F : ArchiveFiles(A))
            TFileGuardTestAccess::KeepIdentityAsItIs(A.FFiles, F);
    }
    // The archive takes its files' identities as they are now, as identities that vouch for
    // the files, and forgets what it knew of their bytes: only the bytes an in-place write
    // compares (the headers it read or wrote) are left to tell another program's change.
    static void VouchForFilesAsTheyAre(TGameImages& A) {
        for (const std::string& F : ArchiveFiles(A))
            TFileGuardTestAccess::VouchForFileAsItIs(A.FFiles, F);
    }
};

// Writes Bytes over File in place, from its start, as another program does: same file, no
// wait for its clock.
inline void OverwriteInPlace(const std::string& File, const std::vector<uint8_t>& Bytes) {
    const int Fd = ::open(File.c_str(), O_WRONLY);
    ASSERT_GE(Fd, 0) << File;
    ASSERT_EQ(::pwrite(Fd, Bytes.data(), Bytes.size(), 0), ssize_t(Bytes.size()));
    ::close(Fd);
}

// The two same-size rewrites another program makes that a file's identity misses on a clock
// of whole seconds.
enum class TUnseenRewrite {
    OtherLayout,   // the pictures stored elsewhere
    OffsetChanged, // picture 1's offsets changed in place
};

inline const char* UnseenRewriteName(TUnseenRewrite R) {
    return R == TUnseenRewrite::OtherLayout ? "another layout" : "picture 1's offsets";
}

// The files of the other program's version of the archive whose files are Files, made on
// copies in Folder: the same size as the archive's files (a rewrite in place).
inline std::vector<std::vector<uint8_t>> UnseenRewriteBytes(const TGuardedClass& C,
                                                            const std::vector<std::string>& Files,
                                                            TUnseenRewrite R,
                                                            const std::string& Folder) {
    std::vector<std::string> Side;
    for (const std::string& F : Files) {
        Side.push_back(Folder + "/side-" + std::filesystem::path(F).filename().string());
        std::filesystem::copy_file(F, Side.back(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    if (R == TUnseenRewrite::OtherLayout && C.MakeOtherLayout) {
        C.MakeOtherLayout(Side[0]);
    } else {
        std::unique_ptr<TGameImages> O = C.Open(Side[0]);
        EXPECT_TRUE(O && O->Initialized());
        if (R == TUnseenRewrite::OffsetChanged) {
            O->SetPoint(1, {7, 8});
        } else {
            int X = 0, Y = 0;
            std::unique_ptr<TGraphic> First = O->Get(0, X, Y);
            const TDIB* Pic = dynamic_cast<const TDIB*>(First.get());
            EXPECT_TRUE(Pic);
            if (Pic) {
                EXPECT_TRUE(O->Delete(0, 0, {}));
                O->BeginUpdate(-1);
                EXPECT_TRUE(O->Add(*Pic, X, Y, 0, nullptr));
                O->EndUpdate();
            }
        }
    }
    std::vector<std::vector<uint8_t>> Bytes;
    for (size_t k = 0; k < Files.size(); ++k) {
        Bytes.push_back(FileBytes(Side[k]));
        EXPECT_EQ(Bytes.back().size(), std::filesystem::file_size(Files[k])) << Files[k];
        std::filesystem::remove(Side[k]);
    }
    return Bytes;
}

// For both rewrites, made after the archive's own offset edit while its files' identities
// stay as the archive kept them: the next offset edit raises EFileChanged and leaves the other
// program's files byte-identical; read again, the archive takes the edit.
inline void ExpectUnseenRewritesRefused(const TGuardedClass& C) {
    for (TUnseenRewrite R : {TUnseenRewrite::OtherLayout, TUnseenRewrite::OffsetChanged}) {
        SCOPED_TRACE(C.Name + ", " + UnseenRewriteName(R));
        TTempDir D;
        const std::string P = D / C.FileName;
        C.Make(P);
        std::unique_ptr<TGameImages> A = C.Open(P);
        ASSERT_TRUE(A && A->Initialized());
        A->SetPoint(1, {55, 66});
        const std::vector<std::string> Files = ArchiveFiles(*A);
        const auto Other = UnseenRewriteBytes(C, Files, R, D.Path.string());
        for (size_t k = 0; k < Files.size(); ++k)
            OverwriteInPlace(Files[k], Other[k]);
        TArchiveFilesTestAccess::KeepIdentitiesAsTheyAre(*A);
        const TFilesState Left(Files);
        try {
            A->SetPoint(1, {77, 88});
            ADD_FAILURE() << "the offset edit was not refused";
        } catch (const EFileChanged& E) {
            EXPECT_EQ(E.Info().Kind, TErrorKind::FileChangedByOther);
            EXPECT_EQ(E.Info().Path, Files[0]);
        }
        EXPECT_TRUE(TFilesState(Files) == Left) << "the other program's files changed";
        ASSERT_NO_THROW(A->Reload());
        ASSERT_NO_THROW(A->SetPoint(1, {77, 88}));
        EXPECT_EQ(A->GetPoint(1), (TPoint{77, 88}));
    }
}

// A folder on a file system of its own whose time stamps are whole seconds (ext2 with
// inodes of 128 bytes), loop-mounted for the test in a mount namespace of the test thread's
// own; Why says why there is none (not root, no loop device): the test is then skipped.
struct TWholeSecondFolder {
    TTempDir Base;
    std::string Path, Why;
    bool Mounted = false;
    TWholeSecondFolder() {
        if (::geteuid() != 0) {
            Why = "mounting a file system needs root";
            return;
        }
        // A mount namespace of the test's own: the mount ends with the process, however it
        // ends, and no other process sees it.
        if (::unshare(CLONE_NEWNS) != 0 ||
            std::system("mount --make-rprivate / >/dev/null 2>&1") != 0) {
            Why = "no mount namespace of the test's own";
            return;
        }
        const std::string Image = Base / "fs.img", Mount = Base / "mnt";
        std::filesystem::create_directories(Mount);
        WriteBytes(Image, {});
        std::filesystem::resize_file(Image, 8 << 20);
        if (std::system(("mkfs.ext2 -q -F -I 128 '" + Image + "' >/dev/null 2>&1").c_str()) != 0) {
            Why = "mkfs.ext2 failed";
            return;
        }
        if (std::system(
                ("mount -o loop '" + Image + "' '" + Mount + "' >/dev/null 2>&1").c_str()) != 0) {
            Why = "the loop mount failed";
            return;
        }
        Mounted = true;
        Path = Mount + "/d";
        std::filesystem::create_directories(Path);
        const std::string Probe = Path + "/probe";
        WriteBytes(Probe, {1});
        struct stat St;
        if (::stat(Probe.c_str(), &St) != 0 || St.st_mtim.tv_nsec != 0 || St.st_ctim.tv_nsec != 0)
            Why = "the mounted file system stamps finer than whole seconds";
        std::filesystem::remove(Probe);
    }
    ~TWholeSecondFolder() {
        if (Mounted)
            std::system(("umount '" + Base / "mnt" + "' >/dev/null 2>&1 || umount -l '" +
                         Base / "mnt" + "' >/dev/null 2>&1")
                            .c_str());
    }
    bool Usable() const { return Mounted && Why.empty(); }
};

// On a file system of whole seconds, for real: the archive's own offset edit, at once the
// other program's same-size rewrite, then another offset edit. Every round whose rewrite the
// identity misses (within the same second) is refused by the bytes, the other program's files
// kept; at least one round must be such.
inline void ExpectWholeSecondRewritesRefused(const TGuardedClass& C, const std::string& Folder) {
    int Unseen = 0;
    for (int Round = 0; Round < 4; ++Round) {
        for (TUnseenRewrite R : {TUnseenRewrite::OtherLayout, TUnseenRewrite::OffsetChanged}) {
            SCOPED_TRACE(C.Name + ", " + UnseenRewriteName(R) + ", round " + std::to_string(Round));
            const std::string Dir =
                Folder + "/" + std::to_string(Round) + "-" + std::to_string(int(R));
            std::filesystem::create_directories(Dir);
            const std::string P = Dir + "/" + C.FileName;
            C.Make(P);
            std::unique_ptr<TGameImages> A = C.Open(P);
            ASSERT_TRUE(A && A->Initialized());
            const std::vector<std::string> Files = ArchiveFiles(*A);
            const auto Other = UnseenRewriteBytes(C, Files, R, Dir);
            A->SetPoint(1, {55, 66});
            std::vector<TFileIdentity> Kept;
            for (const std::string& F : Files)
                Kept.push_back(FileIdentityOf(F));
            for (size_t k = 0; k < Files.size(); ++k)
                OverwriteInPlace(Files[k], Other[k]);
            bool Same = true;
            for (size_t k = 0; k < Files.size(); ++k)
                Same = Same && FileIdentityOf(Files[k]) == Kept[k];
            Unseen += Same;
            const TFilesState Left(Files);
            EXPECT_THROW(A->SetPoint(1, {77, 88}), EFileChanged);
            EXPECT_TRUE(TFilesState(Files) == Left) << "the other program's files changed";
            A.reset();
            std::filesystem::remove_all(Dir);
        }
    }
    EXPECT_GT(Unseen, 0) << "no rewrite fell within the second of the archive's own write";
}

// While it lives, every file's stamps step by StepNs (an hour by default), as on a coarse
// clock: no identity an archive takes within the step of its file's stamp vouches for it.
struct TCoarseClock {
    explicit TCoarseClock(int64_t StepNs = int64_t(3600) * 1000000000) {
        g_StampStepForTests = StepNs;
    }
    ~TCoarseClock() { g_StampStepForTests = 0; }
    TCoarseClock(const TCoarseClock&) = delete;
    TCoarseClock& operator=(const TCoarseClock&) = delete;
};

// Where a byte of picture Index's stored pixels lies in the data file (past its header).
inline int64_t PixelByteAt(TGameImages& A, int Index) {
    if (const TWis* W = dynamic_cast<const TWis*>(&A))
        return int64_t(W->IndexRecord(Index).OffSet) + WisImageHeaderSize + 2;
    const TImageData* R = A.Record(Index);
    EXPECT_TRUE(R && R->DataSize > R->HeaderSize + 2);
    return R ? int64_t(R->OffSet) + R->HeaderSize + 2 : 0;
}

// Another program's same-size change of the pixels only: one byte of picture Index, in place.
inline void ChangePixelInPlace(const std::string& File, int64_t At) {
    std::vector<uint8_t> B = FileBytes(File);
    ASSERT_LT(size_t(At), B.size());
    B[size_t(At)] ^= 0x5A;
    OverwriteInPlace(File, B);
}

// The archive's own rewrite that keeps its files' sizes and puts another record where each
// lay: picture 0 taken out and added again at the end (pictures of one stored size).
inline void MoveFirstToEnd(TGameImages& A) {
    int X = 0, Y = 0;
    std::unique_ptr<TGraphic> First = A.Get(0, X, Y);
    const TDIB* Pic = dynamic_cast<const TDIB*>(First.get());
    ASSERT_TRUE(Pic);
    ASSERT_TRUE(A.Delete(0, 0, {}));
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(*Pic, X, Y, 0, nullptr));
    A.EndUpdate();
}

// The archive at Path made anew with three copies of its picture 0 at offsets (i, -i): records
// of one stored size.
inline void MakeAlike(const TGuardedClass& C, const std::string& Path) {
    C.Make(Path);
    std::unique_ptr<TGameImages> A = C.Open(Path);
    ASSERT_TRUE(A && A->Initialized());
    int X = 0, Y = 0;
    std::unique_ptr<TGraphic> First = A->Get(0, X, Y);
    const TDIB* Pic = dynamic_cast<const TDIB*>(First.get());
    ASSERT_TRUE(Pic);
    ASSERT_TRUE(A->Delete(0, A->ImageCount() - 1, {}));
    A->BeginUpdate(-1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(A->Add(*Pic, i, -i, 0, nullptr));
    A->EndUpdate();
}

// After the archive's own offset edit and a rewrite of its own that puts another record where
// the edited header lay, another program puts the files back as they were before that
// rewrite. The files' identities vouch for them as they are (no digest): what the archive
// noted of the file before its rewrite must not vouch for the other program's bytes, and the
// next offset edit there is refused.
inline void ExpectNoHeaderNotedBeforeARewriteVouches(const TGuardedClass& C) {
    if (!C.Rewrites) return;
    SCOPED_TRACE(C.Name);
    TTempDir D;
    const std::string P = D / C.FileName;
    MakeAlike(C, P);
    std::unique_ptr<TGameImages> A = C.Open(P);
    ASSERT_TRUE(A && A->Initialized());
    ASSERT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
    A->SetPoint(1, {55, 66});
    const int32_t At = A->Record(1)->OffSet;
    const std::vector<std::string> Files = ArchiveFiles(*A);
    const TFilesState Before(Files);
    MoveFirstToEnd(*A);
    ASSERT_EQ(A->Record(1)->OffSet, At) << "the records are not of one size";
    for (size_t k = 0; k < Files.size(); ++k) {
        ASSERT_EQ(FileBytes(Files[k]).size(), Before.Bytes[k].size());
        OverwriteInPlace(Files[k], Before.Bytes[k]);
    }
    TArchiveFilesTestAccess::VouchForFilesAsTheyAre(*A);
    EXPECT_THROW(A->SetPoint(1, {77, 88}), EFileChanged);
    EXPECT_TRUE(TFilesState(Files) == Before) << "the other program's files changed";
}

// Under a coarse clock, after the archive's own offset edit, another program changes one
// picture's pixels in place (same size, every header as it was) and the identities stay as
// the archive kept them. Every write the class takes is refused (an offset edit of that
// picture, a rewrite, a password change) and leaves the other program's files as they are;
// read again, the archive takes the write and keeps the other program's pixels.
inline void ExpectPixelChangesWithinTheStepRefused(const TGuardedClass& C) {
    for (TGuardedWrite W : GuardedWrites(C)) {
        SCOPED_TRACE(C.Name + ", " + GuardedWriteName(W));
        TCoarseClock Clock;
        TTempDir D;
        const std::string P = D / C.FileName;
        C.Make(P);
        std::unique_ptr<TGameImages> A = C.Open(P);
        ASSERT_TRUE(A && A->Initialized());
        A->SetPoint(0, {5, 5});
        const std::vector<std::string> Files = ArchiveFiles(*A);
        const int64_t At = PixelByteAt(*A, 1);
        ChangePixelInPlace(Files[0], At);
        const uint8_t Theirs = FileBytes(Files[0])[size_t(At)];
        TArchiveFilesTestAccess::KeepIdentitiesAsTheyAre(*A);
        const TFilesState Left(Files);
        EXPECT_THROW(DoGuardedWrite(C, *A, W), EFileChanged);
        EXPECT_TRUE(TFilesState(Files) == Left) << "the other program's files changed";
        ASSERT_NO_THROW(A->Reload());
        ASSERT_NO_THROW(DoGuardedWrite(C, *A, W));
        if (W != TGuardedWrite::Password) {
            EXPECT_EQ(FileBytes(Files[0])[size_t(PixelByteAt(*A, 1))], Theirs)
                << "the other program's pixels";
        }
    }
}

// The archive's own edits in a row, under a coarse clock of StepNs with Pause between them:
// offsets, an import, a trim, a delete and a password change. None is refused, and the archive
// opens editable afterwards.
inline void ExpectOwnEditsUnderACoarseClock(const TGuardedClass& C, int64_t StepNs,
                                            std::chrono::milliseconds Pause,
                                            const std::string& Folder = {}) {
    SCOPED_TRACE(C.Name + ", a step of " + std::to_string(StepNs / 1000000) + " ms, pauses of " +
                 std::to_string(Pause.count()) + " ms");
    std::unique_ptr<TCoarseClock> Clock;
    if (StepNs > 0) Clock = std::make_unique<TCoarseClock>(StepNs);
    TTempDir D;
    const std::string Dir = Folder.empty() ? D.Path.string() : Folder;
    const std::string P = Dir + "/" + C.FileName;
    C.Make(P);
    std::unique_ptr<TGameImages> A = C.Open(P);
    ASSERT_TRUE(A && A->Initialized());
    const auto Wait = [&] { std::this_thread::sleep_for(Pause); };
    for (int Round = 0; Round < 2; ++Round) {
        ASSERT_NO_THROW(A->SetPoint(1, {10 + Round, 20}));
        ASSERT_NO_THROW(A->SetPoint(2, {30, 40 + Round}));
        Wait();
        if (C.Rewrites) {
            int X = 0, Y = 0;
            std::unique_ptr<TGraphic> First = A->Get(0, X, Y);
            const TDIB* Pic = dynamic_cast<const TDIB*>(First.get());
            ASSERT_TRUE(Pic);
            ASSERT_NO_THROW({
                A->BeginUpdate(-1);
                A->Add(*Pic, X, Y, 0, nullptr);
                A->EndUpdate();
            });
            Wait();
            ASSERT_NO_THROW({
                A->BeginUpdate(0);
                A->AutoChange(0);
                A->EndUpdate();
            });
            Wait();
            ASSERT_NO_THROW(A->Delete(A->ImageCount() - 1, A->ImageCount() - 1, {}));
            Wait();
            ASSERT_NO_THROW(A->SetPoint(1, {50, 60 + Round}));
        }
        if (C.ChangePassword) {
            ASSERT_NO_THROW(C.ChangePassword(*A));
            Wait();
        }
    }
    A.reset();
    std::unique_ptr<TGameImages> Again = C.Open(P);
    ASSERT_TRUE(Again && Again->Initialized());
    EXPECT_FALSE(Again->ReadOnly()) << Again->ReadOnlyReason();
    EXPECT_EQ(Again->GetPoint(1), C.Rewrites ? (TPoint{50, 61}) : (TPoint{11, 20}));
    EXPECT_NO_THROW(Again->SetPoint(1, {1, 2}));
}

// Copies From over To as `cp` does (the same file, truncated and written again).
inline void CopyWithCp(const std::string& From, const std::string& To) {
    ASSERT_EQ(std::system(("cp '" + From + "' '" + To + "'").c_str()), 0);
}

// On a file system of whole seconds, for real, with `cp` as the other program, made right
// after the archive's own write:
// - the files put back as they were before the archive's own rewrite, then an offset edit
//   where the rewrite put another record (rewriting classes);
// - one picture's pixels changed (same size, every header as it was), then an offset edit of
//   that picture, a rewrite, a password change.
// Every round is refused and leaves the other program's files as they are; at least one round
// must fall within the second (the identity left as the archive kept it).
inline void ExpectWholeSecondCopiesRefused(const TGuardedClass& C, const std::string& Folder) {
    int Unseen = 0, Round = 0;
    auto Run = [&](const std::string& What,
                   const std::function<void(TGameImages&, const std::string& Dir)>& Own,
                   const std::function<void(TGameImages&, const std::vector<std::string>&,
                                            const std::string& Dir)>& Other,
                   const std::function<void(TGameImages&)>& Write, bool Alike) {
        SCOPED_TRACE(C.Name + ", " + What + ", round " + std::to_string(Round));
        const std::string Dir = Folder + "/" + std::to_string(Round++);
        std::filesystem::create_directories(Dir);
        const std::string P = Dir + "/" + C.FileName;
        if (Alike)
            MakeAlike(C, P);
        else
            C.Make(P);
        std::unique_ptr<TGameImages> A = C.Open(P);
        ASSERT_TRUE(A && A->Initialized());
        const std::vector<std::string> Files = ArchiveFiles(*A);
        Own(*A, Dir);
        std::vector<TFileIdentity> Kept;
        for (const std::string& F : Files)
            Kept.push_back(FileIdentityOf(F));
        Other(*A, Files, Dir);
        bool Same = true;
        for (size_t k = 0; k < Files.size(); ++k)
            Same = Same && FileIdentityOf(Files[k]) == Kept[k];
        Unseen += Same;
        const TFilesState Left(Files);
        EXPECT_THROW(Write(*A), EFileChanged);
        EXPECT_TRUE(TFilesState(Files) == Left) << "the other program's files changed";
        A.reset();
        std::filesystem::remove_all(Dir);
    };
    for (int Repeat = 0; Repeat < 2; ++Repeat) {
        if (C.Rewrites) {
            // Kept by the own rewrite: the files as they were, for the other program to copy back.
            auto Before = std::make_shared<std::vector<std::string>>();
            Run(
                "the files put back over the archive's own rewrite",
                [&](TGameImages& A, const std::string& Dir) {
                    A.SetPoint(1, {55, 66});
                    Before->clear();
                    for (const std::string& F : ArchiveFiles(A)) {
                        Before->push_back(Dir + "/before-" +
                                          std::filesystem::path(F).filename().string());
                        std::filesystem::copy_file(F, Before->back());
                    }
                    MoveFirstToEnd(A);
                },
                [&](TGameImages&, const std::vector<std::string>& Files, const std::string&) {
                    for (size_t k = 0; k < Files.size(); ++k)
                        CopyWithCp((*Before)[k], Files[k]);
                },
                [](TGameImages& A) {
                    A.SetPoint(1, {77, 88});
                },
                true);
        }
        // Picture 1's offsets changed by the other program after the archive read them; the
        // archive reads them again (as every offset dialog does) before its edit.
        Run(
            "picture 1's offsets changed, then read again and edited",
            [](TGameImages& A, const std::string&) {
                A.GetPoint(1);
                A.SetPoint(0, {5, 5});
            },
            [&](TGameImages&, const std::vector<std::string>& Files, const std::string& Dir) {
                const auto Other = UnseenRewriteBytes(C, Files, TUnseenRewrite::OffsetChanged, Dir);
                for (size_t k = 0; k < Files.size(); ++k) {
                    WriteBytes(Dir + "/side", Other[k]);
                    CopyWithCp(Dir + "/side", Files[k]);
                }
            },
            [](TGameImages& A) {
                A.GetPoint(1);
                A.SetPoint(1, {77, 88});
            },
            false);
        for (TGuardedWrite W : GuardedWrites(C)) {
            auto At = std::make_shared<int64_t>(0);
            Run(
                std::string("pixels changed, then ") + GuardedWriteName(W),
                [&](TGameImages& A, const std::string&) {
                    *At = PixelByteAt(A, 1);
                    A.SetPoint(0, {5, 5});
                },
                [&](TGameImages&, const std::vector<std::string>& Files, const std::string& Dir) {
                    std::vector<uint8_t> B = FileBytes(Files[0]);
                    B[size_t(*At)] ^= 0x5A;
                    WriteBytes(Dir + "/side", B);
                    CopyWithCp(Dir + "/side", Files[0]);
                },
                [&](TGameImages& A) { DoGuardedWrite(C, A, W); }, false);
        }
    }
    EXPECT_GT(Unseen, 0) << "no copy fell within the second of the archive's own write";
}

// The archive at Path made anew with four pictures of 64 x 64 at offsets (i, -i), each record
// in blocks of its own, so that the index of a file holding it lies apart from the records.
inline std::unique_ptr<TGameImages> MakeFourApart(const TGuardedClass& C, const std::string& Path) {
    C.Make(Path);
    std::unique_ptr<TGameImages> A = C.Open(Path);
    EXPECT_TRUE(A && A->Initialized());
    if (!A || !A->Initialized()) return nullptr;
    EXPECT_TRUE(A->Delete(0, A->ImageCount() - 1, {}));
    A->BeginUpdate(-1);
    for (int i = 0; i < 4; ++i) {
        auto Pic = NewArchiveDIB(64, 64, 8);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c)
                Pic->ScanLine(r)[c] = uint8_t(1 + (r * 64 + c + i * 37) % 250);
        EXPECT_TRUE(A->Add(*Pic, i, -i, 0, nullptr));
    }
    A->EndUpdate();
    EXPECT_EQ(A->ImageCount(), 4);
    return A;
}

// The files Files of an archive as another program leaves them after swapping the index
// entries 1 and 2 in place: the same sizes, the records untouched.
inline std::vector<std::vector<uint8_t>>
IndexEntriesSwapped(const TGuardedClass& C, const std::vector<std::string>& Files) {
    std::vector<std::vector<uint8_t>> Bytes;
    for (const std::string& F : Files)
        Bytes.push_back(FileBytes(F));
    if (Files.size() > 1) {
        // A WIX or WZX: its count at 44, the entries at its end.
        std::vector<uint8_t>& I = Bytes[1];
        const int64_t N = I.size() >= 48 ? le::GetI32(I.data() + 44) : 0;
        EXPECT_GE(N, 3);
        if (N < 3 || int64_t(I.size()) < N * 4) return Bytes;
        const size_t At1 = I.size() - size_t(N - 1) * 4, At2 = I.size() - size_t(N - 2) * 4;
        std::swap_ranges(I.begin() + At1, I.begin() + At1 + 4, I.begin() + At2);
    } else if (C.SwapIndexEntries) {
        Bytes[0] = C.SwapIndexEntries(Files[0], 1, 2);
    }
    return Bytes;
}

// Another program swaps the index entries 1 and 2 in place (same size, the records untouched)
// right after the archive's own save (a deletion of picture 3 of four): under the tests' coarse
// clock, with the identities left as the archive kept them, or, when Folder is given, on a file
// system of whole seconds for real. The archive's next offset edit of picture 1 is refused and
// leaves the other program's files as they are (for real, at least one round must fall within
// the second); read again, the archive edits the picture the other program's index names.
// Without the swap, the archive's own offset edits right after its save go through.
inline void ExpectIndexSwapsWithinTheStepRefused(const TGuardedClass& C,
                                                 const std::string& Folder = {}) {
    if (!C.Rewrites) return;
    std::unique_ptr<TCoarseClock> Clock;
    if (Folder.empty()) Clock = std::make_unique<TCoarseClock>();
    TTempDir D;
    const std::string Base = Folder.empty() ? D.Path.string() : Folder;
    int Unseen = 0;
    const int Rounds = Folder.empty() ? 1 : 4;
    for (int Round = 0; Round < Rounds; ++Round) {
        SCOPED_TRACE(C.Name + ", round " + std::to_string(Round));
        const std::string Dir = Base + "/swap-" + std::to_string(Round);
        std::filesystem::create_directories(Dir);
        const std::string P = Dir + "/" + C.FileName;
        std::unique_ptr<TGameImages> A = MakeFourApart(C, P);
        ASSERT_TRUE(A);
        const std::vector<std::string> Files = ArchiveFiles(*A);
        ASSERT_TRUE(A->Delete(3, 3, {}));
        const auto Other = IndexEntriesSwapped(C, Files);
        std::vector<TFileIdentity> Kept;
        for (const std::string& F : Files)
            Kept.push_back(FileIdentityOf(F));
        for (size_t k = 0; k < Files.size(); ++k)
            OverwriteInPlace(Files[k], Other[k]);
        bool Same = true;
        for (size_t k = 0; k < Files.size(); ++k)
            Same = Same && FileIdentityOf(Files[k]) == Kept[k];
        Unseen += Same;
        if (Folder.empty()) TArchiveFilesTestAccess::KeepIdentitiesAsTheyAre(*A);
        const TFilesState Left(Files);
        EXPECT_THROW(A->SetPoint(1, {77, 88}), EFileChanged);
        EXPECT_TRUE(TFilesState(Files) == Left) << "the other program's files changed";
        ASSERT_NO_THROW(A->Reload());
        EXPECT_EQ(A->GetPoint(1), (TPoint{2, -2})) << "the other program's index";
        ASSERT_NO_THROW(A->SetPoint(1, {77, 88}));
        A.reset();
        std::unique_ptr<TGameImages> Fresh = C.Open(P);
        ASSERT_TRUE(Fresh && Fresh->Initialized());
        EXPECT_EQ(Fresh->GetPoint(1), (TPoint{77, 88}));
        EXPECT_EQ(Fresh->GetPoint(2), (TPoint{1, -1}));

        // No other program: the own offset edits right after the own save.
        const std::string Q = Dir + "/own-" + C.FileName;
        std::unique_ptr<TGameImages> B = MakeFourApart(C, Q);
        ASSERT_TRUE(B);
        ASSERT_TRUE(B->Delete(3, 3, {}));
        ASSERT_NO_THROW(B->SetPoint(1, {11, 12}));
        ASSERT_NO_THROW(B->SetPoint(2, {13, 14}));
        ASSERT_NO_THROW(B->SetPoint(1, {15, 16}));
        B.reset();
        std::unique_ptr<TGameImages> Own = C.Open(Q);
        ASSERT_TRUE(Own && Own->Initialized());
        EXPECT_EQ(Own->ImageCount(), 3);
        EXPECT_EQ(Own->GetPoint(1), (TPoint{15, 16}));
        EXPECT_EQ(Own->GetPoint(2), (TPoint{13, 14}));
        Own.reset();
        if (!Folder.empty()) std::filesystem::remove_all(Dir);
    }
    if (!Folder.empty()) {
        EXPECT_GT(Unseen, 0) << "no swap fell within the second of the own save";
    }
}
