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

unsigned DefaultMode(const std::string& Target) {
    struct stat St;
    if (::stat(Target.c_str(), &St) == 0) return St.st_mode & 07777;
    mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}
} // namespace

TSafeFile::TSafeFile(std::string Target, unsigned Mode) : FTarget(std::move(Target)) {
    unsigned M = Mode ? Mode : DefaultMode(FTarget);
    std::string Folder = ExtractFilePath(FTarget);
    std::string Name = ExtractFileName(FTarget);
    for (int Attempt = 0;; ++Attempt) {
        FTempName = Folder + "." + Name + ".tmp-" + RandomSuffix();
        try {
            FStream = std::make_unique<TFileStream>(FTempName, TFileMode::CreateNew, 0600);
            break;
        } catch (const EFOpenError&) {
            if (errno != EEXIST || Attempt > 20) throw;
        }
    }
    // The temporary file is made 0600 and gets its final permissions here, so a secret
    // is never readable by others even for a moment.
    if (::fchmod(FStream->Handle(), M) != 0) {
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

void TSafeFile::Commit() {
    FStream->Flush();
    FStream.reset();
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        throw EStreamError("Cannot replace \"" + FTarget + "\": " + std::strerror(errno));
    FCommitted = true;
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
