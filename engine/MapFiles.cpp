#include "MapFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TMapFileStream::~TMapFileStream() {
    Release();
}

void TMapFileStream::Release() {
    if (FMemory) ::munmap(const_cast<uint8_t*>(FMemory), size_t(FSize));
    if (FFileHandle >= 0) ::close(FFileHandle);
    FFileHandle = -1;
    FMemory = nullptr;
    FSize = 0;
    FPosition = 0;
    FInitialized = false;
}

bool TMapFileStream::LoadFromFile(const std::string& FileName) {
    Release();
    FFileName = FileName;
    int Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0) return false;
    struct stat St;
    if (::fstat(Handle, &St) != 0 || !S_ISREG(St.st_mode) || St.st_size <= 0 ||
        uint64_t(St.st_size) > SIZE_MAX) {
        ::close(Handle);
        return false;
    }
    void* View = ::mmap(nullptr, size_t(St.st_size), PROT_READ, MAP_SHARED, Handle, 0);
    if (View == MAP_FAILED) {
        ::close(Handle);
        return false;
    }
    ::madvise(View, size_t(St.st_size), MADV_RANDOM);
    FFileHandle = Handle;
    FMemory = static_cast<const uint8_t*>(View);
    FSize = St.st_size;
    FInitialized = true;
    return true;
}
