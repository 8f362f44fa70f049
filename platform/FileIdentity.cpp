#include "FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
TFileIdentity IdentityOfStat(const struct stat& St) {
    TFileIdentity I;
    I.Exists = true;
    I.Device = uint64_t(St.st_dev);
    I.Inode = uint64_t(St.st_ino);
    I.Size = int64_t(St.st_size);
    I.ModifiedNs = int64_t(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
    I.ChangedNs = int64_t(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec;
    return I;
}
} // namespace

TFileIdentity FileIdentityOf(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return {};
    return IdentityOfStat(St);
}

TFileIdentity FileIdentityOfHandle(int Fd) {
    struct stat St;
    if (Fd < 0 || ::fstat(Fd, &St) != 0) return {};
    return IdentityOfStat(St);
}

void TFileGuard::Read(const std::string& Path, const TFileIdentity& Id) {
    for (const TEntry& E : FFiles)
        if (E.Path == Path) return;
    FFiles.push_back({Path, Id});
}

void TFileGuard::Wrote(const std::string& Path, const TFileIdentity& Id) {
    for (TEntry& E : FFiles)
        if (E.Path == Path) {
            E.Id = Id;
            return;
        }
    FFiles.push_back({Path, Id});
}

void TFileGuard::Raise(const std::string& Path, bool Gone) {
    throw EFileChanged(MakeErrorInfo(TErrorKind::FileChangedByOther,
                                     "\"" + Path + "\" was " + (Gone ? "removed" : "changed") +
                                         " by another program; nothing was written",
                                     Path));
}

void TFileGuard::Check() const {
    for (const TEntry& E : FFiles) {
        const TFileIdentity Now = FileIdentityOf(E.Path);
        if (!(Now == E.Id)) Raise(E.Path, !Now.Exists);
    }
}

void TFileGuard::CheckHandle(int Fd, const std::string& Path) const {
    Check();
    const TFileIdentity Open = FileIdentityOfHandle(Fd);
    for (const TEntry& E : FFiles)
        if (Open == E.Id) return;
    Raise(Path, false);
}

void TFileGuard::CheckContent(int Fd, const std::string& Path, int64_t Offset, size_t Count,
                              std::initializer_list<const uint8_t*> Expected) {
    // Image headers are 12 or 16 bytes: no allocation for them.
    uint8_t Small[64];
    std::vector<uint8_t> Large;
    uint8_t* Now = Small;
    if (Count > sizeof Small) {
        Large.resize(Count);
        Now = Large.data();
    }
    size_t Done = 0;
    while (Done < Count) {
        const ssize_t N = ::pread(Fd, Now + Done, Count - Done, off_t(Offset + int64_t(Done)));
        if (N < 0 && errno == EINTR) continue;
        if (N < 0)
            throw EEngineError(MakeErrorInfo(
                TErrorKind::FileRead, "Cannot read \"" + Path + "\": " + std::strerror(errno), Path,
                errno));
        // A file now too short to hold the bytes was cut by another program.
        if (N == 0) Raise(Path, false);
        Done += size_t(N);
    }
    for (const uint8_t* E : Expected)
        if (E && std::memcmp(Now, E, Count) == 0) return;
    Raise(Path, false);
}
