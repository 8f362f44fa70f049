#include "SafeSave.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "FileFind.h"
#include "LittleEndian.h"

std::function<void(TPairStep)> g_PairCommitHook;
std::function<int(const char*, const char*)> g_HardLinkHook;
std::function<void()> g_UnflushedRollBackHook;
std::function<void()> g_PairRecordWaitHook;

namespace {
const char TempMark[] = ".tmp-";
constexpr size_t SuffixLength = 8;
const char RecordMagic[] = "SALDPAIR";
constexpr uint32_t RecordVersion = 1;
// A record holds two short names per entry; anything larger is not one of ours.
constexpr int64_t MaxRecordSize = 65536;
// How long a commit waits for another writer's commit of the same archive, and how long an
// opening waits for a record that a live writer holds before it leaves the record to it.
constexpr auto CommitWait = std::chrono::seconds(10);
constexpr auto RecoverWait = std::chrono::seconds(2);

std::string RandomSuffix() {
    static thread_local std::mt19937_64 Gen{std::random_device{}()};
    static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string S;
    for (size_t i = 0; i < SuffixLength; ++i)
        S += Digits[Gen() % 36];
    return S;
}

std::string SysError() {
    return std::strerror(errno);
}
// The error of a failed system call on Path, with errno and the system's text.
[[noreturn]] void ThrowSys(TErrorKind Kind, const std::string& What, const std::string& Path) {
    const int Err = errno;
    throw EStreamError(
        MakeErrorInfo(Kind, What + " \"" + Path + "\": " + std::strerror(Err), Path, Err));
}

// True when Target exists (a link to nothing too); Mode gets the permissions of what it
// names, 0 when it names nothing.
bool FindTarget(const std::string& Target, unsigned& Mode) {
    Mode = 0;
    struct stat St;
    if (::lstat(Target.c_str(), &St) != 0) return false;
    if (S_ISLNK(St.st_mode) && ::stat(Target.c_str(), &St) != 0) return true;
    Mode = St.st_mode & 07777;
    return true;
}

// Gives Fd, the copy of the older file Target, the owner, group, permissions and times that Was
// says the older file had, so a rollback by copy puts back what a rename back of the file
// itself would. The owner and group are kept where this user may give them and the file system
// takes them (root; a group the user belongs to), else left: the file systems without hard
// links that need the copy often refuse owners. Raises EStreamError naming Target when the
// permissions or the times cannot be set.
void KeepAttributes(int Fd, const struct stat& Was, const std::string& Target) {
    if (::fchown(Fd, Was.st_uid, Was.st_gid) != 0 && ::fchown(Fd, uid_t(-1), Was.st_gid) != 0) {
        // Neither is taken: the copy keeps this user's owner and group.
    }
    // A change of owner drops the set-user and set-group bits: the permissions follow it.
    if (::fchmod(Fd, Was.st_mode & 07777) != 0)
        ThrowSys(TErrorKind::FilePermissions, "Cannot keep the permissions of", Target);
    // Last, after every write: the times of access and of the last change of the content.
    const struct timespec Times[2] = {Was.st_atim, Was.st_mtim};
    if (::futimens(Fd, Times) != 0)
        ThrowSys(TErrorKind::FilePermissions, "Cannot keep the times of", Target);
}

int HardLink(const char* Existing, const char* NewName) {
    return g_HardLinkHook ? g_HardLinkHook(Existing, NewName) : ::link(Existing, NewName);
}

std::string FolderArg(const std::string& Folder) {
    return Folder.empty() ? std::string(".") : Folder;
}

// Flushes a folder's entries (creations, renames) to the disk; best effort.
void SyncFolder(const std::string& Folder) {
    int D = ::open(FolderArg(Folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (D >= 0) {
        ::fsync(D);
        ::close(D);
    }
}

// An owned file descriptor.
struct TFd {
    int Fd = -1;
    explicit TFd(int F = -1) : Fd(F) {}
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

bool TryLock(int Fd) {
    for (;;) {
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void LockBlocking(int Fd) {
    while (::flock(Fd, LOCK_EX) != 0)
        if (errno != EINTR) return; // no lock support: the file is written unprotected
}

// Takes the lock within Limit; false when another holder keeps it longer.
bool LockWithin(int Fd, std::chrono::milliseconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    for (;;) {
        if (TryLock(Fd)) return true;
        if (errno != EWOULDBLOCK) return false;
        if (std::chrono::steady_clock::now() >= End) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True while Fd is still the file that Path names (not removed or replaced meanwhile).
bool IsNamed(int Fd, const std::string& Path) {
    struct stat A, B;
    return ::fstat(Fd, &A) == 0 && A.st_nlink > 0 && ::lstat(Path.c_str(), &B) == 0 &&
           A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// A plain file name: no folder part, not "." or "..", no NUL.
bool IsPlainName(const std::string& N) {
    return !N.empty() && N != "." && N != ".." &&
           N.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// True when Name is a temporary file name of a save of Target (a file name), compared
// without case.
bool IsTempNameOf(const std::string& Name, const std::string& Target) {
    const size_t Mark = std::strlen(TempMark);
    if (Name.size() != 1 + Target.size() + Mark + SuffixLength || Name[0] != '.') return false;
    if (!SameTextAscii(Name.substr(1, Target.size()), Target)) return false;
    if (Name.compare(1 + Target.size(), Mark, TempMark) != 0) return false;
    for (size_t i = Name.size() - SuffixLength; i < Name.size(); ++i) {
        const char C = Name[i];
        if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'z'))) return false;
    }
    return true;
}

std::string RecordNameOf(const std::string& DataFile) {
    return ExtractFilePath(DataFile) + "." + ExtractFileName(DataFile) + ".commit";
}

struct TRecordEntry {
    std::string Target; // file name in the pair's folder
    std::string Temp;   // file name of its temporary
    uint64_t Size = 0;  // bytes of the temporary
    uint64_t Inode = 0; // the temporary's inode: the target's once it is renamed
};

std::vector<uint8_t> EncodeRecord(const std::vector<TRecordEntry>& Entries) {
    std::vector<uint8_t> B(RecordMagic, RecordMagic + 8);
    auto U16 = [&](uint16_t V) {
        uint8_t P[2];
        le::PutU16(P, V);
        B.insert(B.end(), P, P + 2);
    };
    auto U32 = [&](uint32_t V) {
        uint8_t P[4];
        le::PutU32(P, V);
        B.insert(B.end(), P, P + 4);
    };
    auto Text = [&](const std::string& S) {
        U16(uint16_t(S.size()));
        B.insert(B.end(), S.begin(), S.end());
    };
    U32(RecordVersion);
    U32(uint32_t(Entries.size()));
    for (const TRecordEntry& E : Entries) {
        Text(E.Target);
        Text(E.Temp);
        for (uint64_t V : {E.Size, E.Inode}) {
            U32(uint32_t(V));
            U32(uint32_t(V >> 32));
        }
    }
    U32(uint32_t(::crc32(0, B.data(), uInt(B.size()))));
    return B;
}

// The entries of a complete, well-formed record; false for a torn or foreign one.
bool DecodeRecord(const std::vector<uint8_t>& B, std::vector<TRecordEntry>& Entries) {
    if (B.size() < 20 || std::memcmp(B.data(), RecordMagic, 8) != 0) return false;
    const size_t Body = B.size() - 4;
    if (le::GetU32(B.data() + Body) != uint32_t(::crc32(0, B.data(), uInt(Body)))) return false;
    size_t P = 8;
    auto Has = [&](size_t N) { return N <= Body && P <= Body - N; };
    auto U32 = [&]() {
        uint32_t V = le::GetU32(B.data() + P);
        P += 4;
        return V;
    };
    auto Text = [&](std::string& S) {
        if (!Has(2)) return false;
        const size_t N = le::GetU16(B.data() + P);
        P += 2;
        if (!Has(N)) return false;
        S.assign(reinterpret_cast<const char*>(B.data() + P), N);
        P += N;
        return true;
    };
    if (!Has(8)) return false;
    if (U32() != RecordVersion) return false;
    const uint32_t Count = U32();
    if (Count == 0 || Count > 2) return false;
    Entries.clear();
    for (uint32_t i = 0; i < Count; ++i) {
        TRecordEntry E;
        if (!Text(E.Target) || !Text(E.Temp) || !Has(16)) return false;
        E.Size = U32();
        E.Size |= uint64_t(U32()) << 32;
        E.Inode = U32();
        E.Inode |= uint64_t(U32()) << 32;
        Entries.push_back(std::move(E));
    }
    return P == Body;
}

// The record's entries when they belong to the archive: the first names DataName itself, the
// others one of Related (without case), and every temporary is a temporary of its target.
bool BelongsToArchive(const std::vector<TRecordEntry>& Entries, const std::string& DataName,
                      const std::vector<std::string>& Related) {
    for (size_t i = 0; i < Entries.size(); ++i) {
        const TRecordEntry& E = Entries[i];
        if (!IsPlainName(E.Target) || !IsPlainName(E.Temp) || !IsTempNameOf(E.Temp, E.Target))
            return false;
        if (E.Size > uint64_t(INT64_MAX)) return false;
        bool Known = i == 0 ? E.Target == DataName : false;
        for (size_t r = 0; i > 0 && r < Related.size(); ++r)
            Known |= SameTextAscii(E.Target, ExtractFileName(Related[r]));
        if (!Known) return false;
    }
    return true;
}

// True when Path is a regular file of the entry's size and inode.
bool IsFileOf(const std::string& Path, const TRecordEntry& E) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) &&
           uint64_t(St.st_size) == E.Size && uint64_t(St.st_ino) == E.Inode;
}

bool Exists(const std::string& Path) {
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0;
}

// Finishes or undoes the commit whose record is open in Fd (locked by the caller, still named
// RecordPath), then removes the record. Raises when a complete record cannot be finished.
void SettleRecord(int Fd, const std::string& RecordPath, const std::string& DataFile,
                  const std::vector<std::string>& Related) {
    const std::string Folder = ExtractFilePath(DataFile);
    std::vector<uint8_t> Bytes;
    struct stat St;
    if (::fstat(Fd, &St) == 0 && St.st_size > 0 && St.st_size <= MaxRecordSize) {
        Bytes.resize(size_t(St.st_size));
        ssize_t N = ::pread(Fd, Bytes.data(), Bytes.size(), 0);
        Bytes.resize(N > 0 ? size_t(N) : 0);
    }
    std::vector<TRecordEntry> Entries;
    if (DecodeRecord(Bytes, Entries) &&
        BelongsToArchive(Entries, ExtractFileName(DataFile), Related)) {
        // Roll forward only when every file is where the commit left it: its temporary still
        // to rename, or the target that this temporary became by its rename.
        bool Complete = true;
        std::vector<bool> Pending(Entries.size(), false);
        for (size_t i = 0; i < Entries.size(); ++i) {
            const std::string Temp = Folder + Entries[i].Temp;
            Pending[i] = IsFileOf(Temp, Entries[i]);
            if (!Pending[i] && (Exists(Temp) || !IsFileOf(Folder + Entries[i].Target, Entries[i])))
                Complete = false;
        }
        for (size_t i = 0; i < Entries.size(); ++i) {
            const std::string Temp = Folder + Entries[i].Temp;
            if (!Complete) {
                ::unlink(Temp.c_str());
            } else if (Pending[i] && ::rename(Temp.c_str(), (Folder + Entries[i].Target).c_str())) {
                ThrowSys(TErrorKind::SaveInterrupted, "Cannot finish the interrupted save of",
                         DataFile);
            }
        }
        SyncFolder(Folder);
    }
    // A torn record was written before any rename: its temporaries go with the stale ones.
    if (IsNamed(Fd, RecordPath)) ::unlink(RecordPath.c_str());
}

// Removes the temporary file Path unless a live writer holds it.
void RemoveIfStale(const std::string& Path) {
    TFd F(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (F.Fd < 0) return;
    struct stat St;
    if (::fstat(F.Fd, &St) != 0 || !S_ISREG(St.st_mode)) return;
    if (TryLock(F.Fd) && IsNamed(F.Fd, Path)) ::unlink(Path.c_str());
}

void RemoveStaleTemporaries(const std::string& DataFile, const std::vector<std::string>& Related) {
    const std::string Folder = ExtractFilePath(DataFile);
    std::vector<std::string> Targets{ExtractFileName(DataFile)};
    for (const std::string& R : Related)
        Targets.push_back(ExtractFileName(R));
    DIR* D = ::opendir(FolderArg(Folder).c_str());
    if (!D) return;
    std::vector<std::string> Stale;
    while (dirent* E = ::readdir(D)) {
        const std::string N = E->d_name;
        if (N.size() <= 1 + std::strlen(TempMark) + SuffixLength || N[0] != '.') continue;
        for (const std::string& T : Targets)
            if (IsTempNameOf(N, T)) {
                Stale.push_back(N);
                break;
            }
    }
    ::closedir(D);
    for (const std::string& N : Stale)
        RemoveIfStale(Folder + N);
}

void Step(TPairStep S) {
    if (g_PairCommitHook) g_PairCommitHook(S);
}
} // namespace

TSafeFile::TSafeFile(std::string Target, unsigned Mode) : FTarget(std::move(Target)) {
    // A new target without a given mode gets 0666 less the umask, applied by the kernel;
    // otherwise the file is made 0600 and gets its final permissions below, so a secret is
    // never readable by others even for a moment.
    unsigned M = Mode;
    if (!Mode) FTargetFound = FindTarget(FTarget, M);
    std::string Folder = ExtractFilePath(FTarget);
    std::string Name = ExtractFileName(FTarget);
    for (int Attempt = 0;; ++Attempt) {
        FTempName = Folder + "." + Name + TempMark + RandomSuffix();
        try {
            FStream =
                std::make_unique<TFileStream>(FTempName, TFileMode::CreateNew, M ? 0600 : 0666);
        } catch (const EFOpenError& E) {
            if (errno != EEXIST || Attempt > 20) {
                // A missing folder keeps its kind; any other failure is one of writing.
                TErrorInfo I = E.Info();
                if (I.Kind != TErrorKind::FolderMissing) {
                    I.Kind = TErrorKind::FileWrite;
                    I.Path = FTarget;
                } else {
                    I.Entry = FTarget;
                }
                I.What = "Cannot write \"" + FTarget + "\": " + SysError();
                throw ETempFileError(FTarget, std::move(I));
            }
            continue;
        }
        // Another program's opening may take a new temporary file for a stale one in the
        // moment before it is locked; such a file is gone once the lock is ours.
        LockBlocking(FStream->Handle());
        struct stat St;
        if (::fstat(FStream->Handle(), &St) == 0 && St.st_nlink == 0 && Attempt <= 20) {
            FStream.reset();
            continue;
        }
        break;
    }
    FStream->ShowAs(FTarget);
    if (M && ::fchmod(FStream->Handle(), M) != 0) {
        const int Err = errno;
        FStream.reset();
        ::unlink(FTempName.c_str());
        errno = Err;
        ThrowSys(TErrorKind::FilePermissions, "Cannot set the permissions of", FTarget);
    }
}

TSafeFile::TSafeFile(std::string Target, TFileGuard& Guard)
    : TSafeFile((Guard.CheckIdentities(), std::move(Target))) {
    FGuard = &Guard;
    FStream->DigestWrites();
}

TSafeFile::~TSafeFile() {
    if (!FCommitted) {
        FStream.reset();
        ::unlink(FTempName.c_str());
    }
}

void TSafeFile::RenameOverTarget() {
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        ThrowSys(TErrorKind::FileReplace, "Cannot replace", FTarget);
    FCommitted = true;
}

void TSafeFile::KeepTemporary() {
    FStream.reset();
    FCommitted = true;
}

std::string TSafeFile::KeepOlder(const std::string& Target) {
    const std::string Stem = ExtractFilePath(Target) + "." + ExtractFileName(Target) + TempMark;
    int Err = 0;
    for (int Attempt = 0; Attempt <= 20; ++Attempt) {
        const std::string Name = Stem + RandomSuffix();
        if (HardLink(Target.c_str(), Name.c_str()) == 0) return Name;
        Err = errno;
        if (Err != EEXIST) break;
    }
    if (Err == ENOENT) return {};
    // No hard link here (vfat, some network shares): a copy keeps the bytes instead.
    struct stat St;
    if (::lstat(Target.c_str(), &St) != 0) {
        if (errno == ENOENT) return {};
        ThrowSys(TErrorKind::FileReplace, "Cannot replace", Target);
    }
    if (S_ISDIR(St.st_mode)) return {};
    if (!S_ISREG(St.st_mode)) {
        errno = Err;
        ThrowSys(TErrorKind::FileReplace, "Cannot replace", Target);
    }
    try {
        TFileStream Older(Target, TFileMode::OpenRead);
        struct stat Was;
        if (::fstat(Older.Handle(), &Was) != 0)
            ThrowSys(TErrorKind::FileRead, "Cannot read", Target);
        TSafeFile Copy(Target);
        const std::vector<uint8_t> Bytes = ReadRest(Older);
        Copy.Stream().Write(Bytes.data(), Bytes.size());
        KeepAttributes(Copy.Stream().Handle(), Was, Target);
        Copy.KeepTemporary();
        return Copy.FTempName;
    } catch (const std::exception& E) {
        TErrorInfo Cause = ErrorInfoOf(E);
        TErrorInfo I = MakeErrorInfo(TErrorKind::FileReplace,
                                     "Cannot replace \"" + Target +
                                         "\": its older file cannot be kept: " + E.what(),
                                     Target, Cause.SysError);
        I.Cause = std::make_shared<const TErrorInfo>(std::move(Cause));
        throw EStreamError(std::move(I));
    }
}

void TSafeFile::Commit(bool Durable) {
    if (Durable) FStream->Flush();
    // What the archive now holds in this file, for the checks before its next write.
    TContentDigest Digest;
    if (FGuard && !FStream->WrittenDigest(Digest))
        Digest = TContentDigest::OfFile(FStream->Handle(), FTarget);
    if (FGuard) FGuard->Check();
    RenameOverTarget();
    // The rename sets the file's change time: its identity is taken after it.
    if (FGuard)
        FGuard->Rewrote(FTarget, FileIdentityOfHandle(FStream->Handle()), std::move(Digest));
    // The lock goes with the file's last descriptor, after the rename.
    FStream.reset();
    if (Durable) SyncFolder(ExtractFilePath(FTarget));
}

void SaveFileSafely(const std::string& FileName, const std::vector<uint8_t>& Data, unsigned Mode) {
    TSafeFile F(FileName, Mode);
    F.Stream().Write(Data.data(), Data.size());
    F.Commit();
}

void RecoverSaves(const std::string& DataFile, const std::vector<std::string>& Related) {
    const std::string Record = RecordNameOf(DataFile);
    {
        TFd F(::open(Record.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (F.Fd >= 0) {
            struct stat St;
            if (::fstat(F.Fd, &St) == 0 && S_ISREG(St.st_mode) && LockWithin(F.Fd, RecoverWait) &&
                IsNamed(F.Fd, Record))
                SettleRecord(F.Fd, Record, DataFile, Related);
        }
    }
    RemoveStaleTemporaries(DataFile, Related);
}

TSafePair::TSafePair(std::string DataTarget, std::string IndexTarget)
    : FDataTarget(std::move(DataTarget)), FIndexTarget(std::move(IndexTarget)),
      FRecordName(RecordNameOf(FDataTarget)) {
    RecoverSaves(FDataTarget, {FIndexTarget});
    FData = std::make_unique<TSafeFile>(FDataTarget);
    FIndex = std::make_unique<TSafeFile>(FIndexTarget);
}

TSafePair::TSafePair(std::string DataTarget, std::string IndexTarget, TFileGuard& Guard)
    : TSafePair((Guard.CheckIdentities(), std::move(DataTarget)), std::move(IndexTarget)) {
    FGuard = &Guard;
    FData->FStream->DigestWrites();
    FIndex->FStream->DigestWrites();
}

TSafePair::~TSafePair() {
    switch (FState) {
    case TState::Writing:
    case TState::Recorded:
        // Nothing is renamed yet: the old pair stays.
        RemoveRecord();
        FData.reset();
        FIndex.reset();
        break;
    case TState::DataRenamed:
        // The new data file is in place; the record and the index's temporary file let the
        // next opening or save finish the commit.
        FIndex->KeepTemporary();
        if (FRecord >= 0) ::close(FRecord);
        FRecord = -1;
        break;
    case TState::Done:
        RemoveRecord();
        break;
    }
}

void TSafePair::WriteRecord() {
    // Err: the system error, 0 when another program holds the record.
    auto Fail = [&](const std::string& What, int Err) {
        TErrorInfo I =
            MakeErrorInfo(TErrorKind::SaveFailed, "Cannot save \"" + FDataTarget + "\": " + What,
                          FDataTarget, Err);
        I.Entry = What;
        throw EStreamError(std::move(I));
    };
    auto FailSys = [&] {
        const int Err = errno;
        Fail(std::strerror(Err), Err);
    };
    for (int Attempt = 0; FRecord < 0; ++Attempt) {
        if (Attempt > 100) Fail("its commit record stays taken", 0);
        const int Fd = ::open(FRecordName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (Fd >= 0) {
            // An opening in between may take the empty record for a torn one and remove it.
            LockBlocking(Fd);
            if (IsNamed(Fd, FRecordName))
                FRecord = Fd;
            else
                ::close(Fd);
            continue;
        }
        if (errno != EEXIST) FailSys();
        // Another program is committing this archive, or a crash left its record: wait for
        // that writer, then finish or undo what it left.
        TFd Other(::open(FRecordName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (Other.Fd < 0) {
            if (errno == ENOENT) continue;
            FailSys();
        }
        if (g_PairRecordWaitHook) g_PairRecordWaitHook();
        if (!LockWithin(Other.Fd, CommitWait)) Fail("another program is saving it", 0);
        if (IsNamed(Other.Fd, FRecordName))
            SettleRecord(Other.Fd, FRecordName, FDataTarget, {FIndexTarget});
    }
    std::vector<TRecordEntry> Entries;
    for (const TSafeFile* F : {FData.get(), FIndex.get()}) {
        struct stat St;
        if (::fstat(F->FStream->Handle(), &St) != 0) FailSys();
        Entries.push_back({ExtractFileName(F->FTarget), ExtractFileName(F->FTempName),
                           uint64_t(St.st_size), uint64_t(St.st_ino)});
    }
    const std::vector<uint8_t> Bytes = EncodeRecord(Entries);
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::pwrite(FRecord, Bytes.data() + Done, Bytes.size() - Done, off_t(Done));
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) FailSys();
        Done += size_t(N);
    }
    if (::fsync(FRecord) != 0) FailSys();
    // The record and both temporaries are on the disk before the first rename.
    SyncFolder(ExtractFilePath(FDataTarget));
}

void TSafePair::RemoveRecord() {
    if (FRecord < 0) return;
    if (IsNamed(FRecord, FRecordName)) ::unlink(FRecordName.c_str());
    ::close(FRecord);
    FRecord = -1;
}

void TSafePair::Commit() {
    // A folder in a target's place would stop the second rename after the first: refused
    // before anything is renamed.
    for (const std::string* T : {&FDataTarget, &FIndexTarget}) {
        struct stat St;
        if (::stat(T->c_str(), &St) == 0 && S_ISDIR(St.st_mode))
            throw EStreamError(MakeErrorInfo(
                TErrorKind::FileReplace, "Cannot replace \"" + *T + "\": " + std::strerror(EISDIR),
                *T, EISDIR));
    }
    FData->Stream().Flush();
    Step(TPairStep::DataWritten);
    FIndex->Stream().Flush();
    Step(TPairStep::IndexWritten);
    // What the archive now holds in both files, for the checks before its next write.
    TContentDigest DataDigest, IndexDigest;
    if (FGuard) {
        if (!FData->FStream->WrittenDigest(DataDigest))
            DataDigest = TContentDigest::OfFile(FData->FStream->Handle(), FDataTarget);
        if (!FIndex->FStream->WrittenDigest(IndexDigest))
            IndexDigest = TContentDigest::OfFile(FIndex->FStream->Handle(), FIndexTarget);
    }
    WriteRecord();
    FState = TState::Recorded;
    Step(TPairStep::Recorded);
    // The check that decides comes once the record is held, just before the first rename:
    // taking the record may have waited for another writer's commit of the same pair, whose
    // files this one must not replace unseen. A refusal leaves the old pair (the destructor
    // removes the record and both temporaries).
    if (FGuard) FGuard->Check();
    FData->RenameOverTarget();
    FState = TState::DataRenamed;
    Step(TPairStep::DataRenamed);
    try {
        FIndex->RenameOverTarget();
    } catch (const EStreamError& E) {
        TErrorInfo I = E.Info();
        I.What +=
            "; the save of \"" + FDataTarget + "\" is finished when the archive is opened again";
        throw EStreamError(std::move(I));
    }
    FState = TState::Done;
    if (FGuard) {
        FGuard->Rewrote(FDataTarget, FileIdentityOfHandle(FData->FStream->Handle()),
                        std::move(DataDigest));
        FGuard->Rewrote(FIndexTarget, FileIdentityOfHandle(FIndex->FStream->Handle()),
                        std::move(IndexDigest));
    }
    SyncFolder(ExtractFilePath(FDataTarget));
    Step(TPairStep::Renamed);
    RemoveRecord();
    FData.reset();
    FIndex.reset();
}

void ReplaceFileUnflushed(const std::string& FileName, const std::vector<uint8_t>& Data) {
    TSafeFile F(FileName);
    F.Stream().Write(Data.data(), Data.size());
    F.Commit(false);
}

void ReplaceFilesUnflushed(const std::vector<TUnflushedFile>& Files) {
    std::vector<std::unique_ptr<TSafeFile>> Temporaries;
    Temporaries.reserve(Files.size());
    for (const TUnflushedFile& F : Files) {
        Temporaries.push_back(std::make_unique<TSafeFile>(F.FileName));
        if (F.Data) Temporaries.back()->Stream().Write(F.Data->data(), F.Data->size());
    }
    // The older files under their temporary names. The last rename fails, if at all, before it
    // replaces anything: only the older files of the ones before it are kept.
    std::vector<std::string> Kept(Files.size());
    auto RemoveKept = [&] {
        for (const std::string& K : Kept)
            if (!K.empty()) ::unlink(K.c_str());
    };
    try {
        for (size_t i = 0; i + 1 < Temporaries.size(); ++i)
            if (Temporaries[i]->FTargetFound) Kept[i] = TSafeFile::KeepOlder(Files[i].FileName);
    } catch (...) {
        RemoveKept();
        throw;
    }
    // The new files as the renames put them in place: a rollback removes only what is still
    // its own new file (not one another program made meanwhile under that name).
    std::vector<TFileIdentity> New;
    for (const auto& T : Temporaries)
        New.push_back(FileIdentityOfHandle(T->Stream().Handle()));
    // Back to the files as they were after the renames before Renamed: an older file is renamed
    // back over its new one, a new one without an older file is removed, each only while the
    // target is still its own new file. An older file that cannot be put back stays under its
    // temporary name, and the returned text says where; those of the files not renamed go.
    auto RollBack = [&](size_t Renamed) {
        if (g_UnflushedRollBackHook) g_UnflushedRollBackHook();
        std::string Left;
        for (size_t j = Renamed; j-- > 0;) {
            const std::string& Target = Files[j].FileName;
            const TFileIdentity Now = FileIdentityOf(Target);
            const bool Own = Now.Exists && Now.Device == New[j].Device && Now.Inode == New[j].Inode;
            if (Kept[j].empty()) {
                if (Own) ::unlink(Target.c_str());
            } else if (!Own || ::rename(Kept[j].c_str(), Target.c_str()) != 0) {
                Left += "; the older \"" + Target + "\" is kept as \"" + Kept[j] + "\"";
            }
            Kept[j].clear();
        }
        RemoveKept();
        return Left;
    };
    for (size_t i = 0; i < Temporaries.size(); ++i) {
        try {
            Temporaries[i]->Commit(false);
        } catch (const EStreamError& E) {
            const std::string Left = RollBack(i);
            if (Left.empty()) throw;
            TErrorInfo I = E.Info();
            I.What += Left;
            throw EStreamError(std::move(I));
        } catch (...) {
            RollBack(i);
            throw;
        }
    }
    RemoveKept();
}

void FlushFolder(const std::string& Folder) {
    const std::string Path = Folder.empty() ? "." : Folder;
    const int D = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (D < 0)
        ThrowSys(errno == ENOENT ? TErrorKind::FolderMissing : TErrorKind::FileOpen, "Cannot open",
                 Path);
    const int R = ::fsync(D);
    const int Err = errno;
    ::close(D);
    errno = Err;
    if (R != 0) ThrowSys(TErrorKind::FileFlush, "Cannot flush", Path);
}
