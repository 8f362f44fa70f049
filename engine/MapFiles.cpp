/*
 * Maps read-only windows of a file, at most WindowBytes plus part of a page each, so byte ranges
 * can be read without a stream. LoadFromFile only opens the file and records its size. View reuses
 * the current window when the range fits. Otherwise it unmaps that window and maps a new
 * page-aligned one. Release, also run by the destructor, unmaps the window and closes the file, so
 * pointers from View end with the next View or Release.
 */
#include "MapFiles.h"

#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TMapFileStream::~TMapFileStream() {
    Release();
}

void TMapFileStream::Unmap() {
    if (FMemory) ::munmap(const_cast<uint8_t*>(FMemory), FWindowSize);
    FMemory = nullptr;
    FWindowOffset = 0;
    FWindowSize = 0;
}

void TMapFileStream::Release() {
    Unmap();
    if (FFileHandle >= 0) ::close(FFileHandle);
    FFileHandle = -1;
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
    // Files that are not regular or that have zero length are refused, and their handle is closed.
    if (::fstat(Handle, &St) != 0 || !S_ISREG(St.st_mode) || St.st_size <= 0) {
        ::close(Handle);
        return false;
    }
    FFileHandle = Handle;
    FSize = St.st_size;
    FInitialized = true;
    return true;
}

const uint8_t* TMapFileStream::View(int64_t Offset, size_t Count) {
    // The size check uses FSize - Offset rather than Offset + Count, so the sum cannot overflow.
    if (!FInitialized || Offset < 0 || int64_t(Count) > WindowBytes || Offset > FSize ||
        int64_t(Count) > FSize - Offset)
        return nullptr;
    const int64_t End = Offset + int64_t(Count);
    if (FMemory && Offset >= FWindowOffset && End <= FWindowOffset + int64_t(FWindowSize))
        return FMemory + (Offset - FWindowOffset);

    // Reads that move towards the start (an index found from the end) get the window before
    // them; others the window after them. Windows start at a page boundary.
    const int64_t Page = ::sysconf(_SC_PAGESIZE);
    const bool Backwards = FMemory && Offset < FWindowOffset;
    // With 4096-byte pages, a backward read ending at 100,000,000 starts at 32,891,136, which
    // rounds down to 32,890,880.
    int64_t From = Backwards ? std::max<int64_t>(0, End - WindowBytes) : Offset;
    From -= From % Page;
    // Rounding From down can push End past From + WindowBytes, so the max keeps the requested
    // bytes inside the window.
    const int64_t To = std::min(FSize, std::max(End, From + WindowBytes));
    Unmap();
    void* Window = ::mmap(nullptr, size_t(To - From), PROT_READ, MAP_SHARED, FFileHandle, From);
    if (Window == MAP_FAILED) {
        const int Err = errno;
        if (Err == ENOMEM) {
            TErrorInfo I = MakeErrorInfo(TErrorKind::OutOfMemory,
                                         "Not enough memory to map " + std::to_string(To - From) +
                                             " bytes of \"" + FFileName + "\"",
                                         FFileName, Err);
            I.Size = To - From;
            throw EOutOfMemory(std::move(I));
        }
        throw EStreamError(MakeErrorInfo(TErrorKind::FileMap,
                                         "Cannot map \"" + FFileName + "\": " + std::strerror(Err),
                                         FFileName, Err));
    }
    ::madvise(Window, size_t(To - From), MADV_RANDOM);
    FMemory = static_cast<const uint8_t*>(Window);
    FWindowOffset = From;
    FWindowSize = size_t(To - From);
    return FMemory + (Offset - FWindowOffset);
}
