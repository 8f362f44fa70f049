#include "FileIdentity.h"

#include <sys/stat.h>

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
