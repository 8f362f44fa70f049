#include "SafeSave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "FileFind.h"

namespace {
std::string RandomSuffix() {
    static thread_local std::mt19937_64 Gen{std::random_device{}()};
    static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string S;
    for (int i = 0; i < 8; ++i)
        S += Digits[Gen() % 36];
    return S;
}

// Permissions of an existing target, or 0 when there is none.
unsigned ExistingMode(const std::string& Target) {
    struct stat St;
    return ::stat(Target.c_str(), &St) == 0 ? (St.st_mode & 07777) : 0;
}
} // namespace

TSafeFile::TSafeFile(std::string Target, unsigned Mode) : FTarget(std::move(Target)) {
    // A new target without a given mode gets 0666 less the umask, applied by the kernel;
    // otherwise the file is made 0600 and gets its final permissions below, so a secret is
    // never readable by others even for a moment.
    unsigned M = Mode ? Mode : ExistingMode(FTarget);
    std::string Folder = ExtractFilePath(FTarget);
    std::string Name = ExtractFileName(FTarget);
    for (int Attempt = 0;; ++Attempt) {
        FTempName = Folder + "." + Name + ".tmp-" + RandomSuffix();
        try {
            FStream =
                std::make_unique<TFileStream>(FTempName, TFileMode::CreateNew, M ? 0600 : 0666);
            break;
        } catch (const EFOpenError&) {
            if (errno != EEXIST || Attempt > 20) throw;
        }
    }
    if (M && ::fchmod(FStream->Handle(), M) != 0) {
        FStream.reset();
        ::unlink(FTempName.c_str());
        throw EStreamError("Cannot set permissions of \"" + FTempName +
                           "\": " + std::strerror(errno));
    }
}

TSafeFile::~TSafeFile() {
    if (!FCommitted) {
        FStream.reset();
        ::unlink(FTempName.c_str());
    }
}

void TSafeFile::Commit(bool Durable) {
    if (Durable) FStream->Flush();
    FStream.reset();
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        throw EStreamError("Cannot replace \"" + FTarget + "\": " + std::strerror(errno));
    FCommitted = true;
    if (!Durable) return;
    std::string Folder = ExtractFilePath(FTarget);
    int D = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (D >= 0) {
        ::fsync(D);
        ::close(D);
    }
}

void SaveFileSafely(const std::string& FileName, const std::vector<uint8_t>& Data, unsigned Mode) {
    TSafeFile F(FileName, Mode);
    F.Stream().Write(Data.data(), Data.size());
    F.Commit();
}

void ReplaceFileUnflushed(const std::string& FileName, const std::vector<uint8_t>& Data) {
    TSafeFile F(FileName);
    F.Stream().Write(Data.data(), Data.size());
    F.Commit(false);
}

void FlushFolder(const std::string& Folder) {
    const std::string Path = Folder.empty() ? "." : Folder;
    const int D = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (D < 0) throw EStreamError("Cannot open \"" + Path + "\": " + std::strerror(errno));
    const int R = ::fsync(D);
    const int Err = errno;
    ::close(D);
    if (R != 0) throw EStreamError("Cannot flush \"" + Path + "\": " + std::strerror(Err));
}
