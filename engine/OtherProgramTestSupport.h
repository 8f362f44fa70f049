#pragma once
// For the archive tests: the ways another program changes an open archive's files, and the
// table of those changes times the writes of each archive class (offsets in place, rewrites,
// password changes): every write is refused and leaves the other program's files as they are.
#include "ArchiveSnapshot.h"
#include "FileIdentity.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <sys/stat.h>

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
