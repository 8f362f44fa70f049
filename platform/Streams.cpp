#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit (_FILE_OFFSET_BITS=64)");

namespace {
std::string SysText(const std::string& What, const std::string& FileName) {
    return What + " \"" + FileName + "\": " + std::strerror(errno);
}
// The error of a failed system call on FileName, with errno.
TErrorInfo SysInfo(TErrorKind Kind, const std::string& What, const std::string& FileName) {
    const int Err = errno;
    std::string Text = SysText(What, FileName);
    return MakeErrorInfo(Kind, std::move(Text), FileName, Err);
}
// A file that cannot be made because its folder is missing says so, naming the folder.
TErrorInfo OpenInfo(TFileMode Mode, const std::string& FileName) {
    const int Err = errno;
    const std::string What = SysText("Cannot open file", FileName);
    const bool Creates = Mode == TFileMode::Create || Mode == TFileMode::CreateNew;
    if (Creates && Err == ENOENT) {
        const std::string Folder = std::filesystem::path(FileName).parent_path().string();
        TErrorInfo I =
            MakeErrorInfo(TErrorKind::FolderMissing, What, Folder.empty() ? "." : Folder, Err);
        I.Entry = FileName;
        return I;
    }
    return MakeErrorInfo(Creates ? TErrorKind::FileCreate : TErrorKind::FileOpen, What, FileName,
                         Err);
}
} // namespace

void TStream::SetPosition(int64_t Pos) {
    if (Pos < 0) throw EStreamError("Stream position below 0");
    FPosition = Pos;
}

void TStream::ReadBuffer(void* Buffer, size_t Count) {
    size_t Done = Read(Buffer, Count);
    if (Done != Count)
        throw EStreamError(MakeErrorInfo(TErrorKind::DataEndsEarly, "Stream read error"));
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode, unsigned CreateMode)
    : FFileName(FileName), FShownName(FileName) {
    int Flags = O_CLOEXEC;
    switch (Mode) {
    case TFileMode::OpenRead:
        Flags |= O_RDONLY;
        break;
    case TFileMode::OpenReadWrite:
        Flags |= O_RDWR;
        break;
    case TFileMode::Create:
        Flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case TFileMode::CreateNew:
        Flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    FHandle = ::open(FileName.c_str(), Flags, CreateMode);
    if (FHandle < 0) throw EFOpenError(OpenInfo(Mode, FileName));
    struct stat St;
    if (::fstat(FHandle, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        errno = EISDIR;
        throw EFOpenError(SysInfo(TErrorKind::FileOpen, "Cannot open file", FileName));
    }
    FOpened = FileIdentityOfHandle(FHandle);
    FWritable = Mode != TFileMode::OpenRead;
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Size() const {
    struct stat St;
    if (::fstat(FHandle, &St) != 0)
        throw EStreamError(SysInfo(TErrorKind::FileRead, "Cannot stat", FShownName));
    return St.st_size;
}

void TFileStream::DigestWrites() {
    FDigest = std::make_unique<TDigestBuilder>();
    FDigestBroken = false;
}

bool TFileStream::WrittenDigest(TContentDigest& Digest) {
    if (!FDigest || FDigestBroken || FDigest->Size() != Size()) return false;
    Digest = FDigest->Take();
    FDigest.reset();
    return true;
}

void TFileStream::SetSize(int64_t NewSize) {
    if (FDigest && NewSize != FDigest->Size()) FDigestBroken = true;
    if (::ftruncate(FHandle, NewSize) != 0)
        throw EStreamError(SysInfo(TErrorKind::FileResize, "Cannot resize", FShownName));
    if (FPosition > NewSize) FPosition = NewSize;
}

size_t TFileStream::ReadAt(int64_t Offset, void* Buffer, size_t Count) const {
    size_t Done = 0;
    auto* P = static_cast<uint8_t*>(Buffer);
    while (Done < Count) {
        ssize_t N = ::pread(FHandle, P + Done, Count - Done, Offset + int64_t(Done));
        if (N < 0) {
            if (errno == EINTR) continue;
            throw EStreamError(SysInfo(TErrorKind::FileRead, "Cannot read", FShownName));
        }
        if (N == 0) break;
        Done += size_t(N);
    }
    return Done;
}

void TFileStream::WriteAt(int64_t Offset, const void* Buffer, size_t Count) {
    size_t Done = 0;
    auto* P = static_cast<const uint8_t*>(Buffer);
    if (FDigest && !FDigestBroken) {
        if (Offset == FDigest->Size())
            FDigest->Add(P, Count);
        else
            FDigestBroken = true;
    }
    while (Done < Count) {
        ssize_t N = ::pwrite(FHandle, P + Done, Count - Done, Offset + int64_t(Done));
        if (N < 0) {
            if (errno == EINTR) continue;
            throw EStreamError(SysInfo(TErrorKind::FileWrite, "Cannot write", FShownName));
        }
        Done += size_t(N);
    }
}

size_t TFileStream::Read(void* Buffer, size_t Count) {
    size_t N = ReadAt(FPosition, Buffer, Count);
    FPosition += int64_t(N);
    return N;
}

void TFileStream::Write(const void* Buffer, size_t Count) {
    WriteAt(FPosition, Buffer, Count);
    FPosition += int64_t(Count);
}

void TFileStream::Flush() {
    if (::fsync(FHandle) != 0)
        throw EStreamError(SysInfo(TErrorKind::FileFlush, "Cannot flush", FShownName));
}

void TMemoryStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) throw EStreamError("Memory stream size below 0");
    FData.resize(size_t(NewSize));
    if (FPosition > NewSize) FPosition = NewSize;
}

size_t TMemoryStream::Read(void* Buffer, size_t Count) {
    if (FPosition >= int64_t(FData.size())) return 0;
    size_t N = std::min(Count, FData.size() - size_t(FPosition));
    std::memcpy(Buffer, FData.data() + FPosition, N);
    FPosition += int64_t(N);
    return N;
}

void TMemoryStream::Write(const void* Buffer, size_t Count) {
    if (Count == 0) return;
    size_t End = size_t(FPosition) + Count;
    if (End > FData.size()) FData.resize(End);
    std::memcpy(FData.data() + FPosition, Buffer, Count);
    FPosition = int64_t(End);
}

namespace {
[[noreturn]] void RefuseMemory(int64_t Size, const std::string& What) {
    TErrorInfo I = MakeErrorInfo(TErrorKind::OutOfMemory, "Not enough memory for " + What + ": " +
                                                              std::to_string(Size) + " bytes");
    I.Size = Size;
    throw EOutOfMemory(std::move(I));
}
} // namespace

std::vector<uint8_t> NewBuffer(int64_t Size, const std::string& What) {
    const auto Refuse = [&] { RefuseMemory(Size, What); };
    // A vector holds at most PTRDIFF_MAX bytes: 2 GiB in a 32-bit build.
    if (Size < 0 || uint64_t(Size) > uint64_t(PTRDIFF_MAX)) Refuse();
    try {
        return std::vector<uint8_t>(size_t(Size));
    } catch (const std::bad_alloc&) {
        Refuse();
    }
    return {};
}

std::vector<uint8_t> ReadRest(const TFileStream& Stream, int64_t Offset) {
    const int64_t Size = std::max<int64_t>(0, Stream.Size() - std::max<int64_t>(Offset, 0));
    std::vector<uint8_t> Data = NewBuffer(Size, "\"" + Stream.FileName() + "\"");
    Data.resize(Stream.ReadAt(Offset, Data.data(), Data.size()));
    return Data;
}

std::vector<uint8_t> ReadRest(TStream& Stream) {
    const int64_t Size = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    const auto* File = dynamic_cast<const TFileStream*>(&Stream);
    std::vector<uint8_t> Data =
        NewBuffer(Size, File ? "\"" + File->FileName() + "\"" : std::string("a stream"));
    Data.resize(Stream.Read(Data.data(), Data.size()));
    return Data;
}

TFileBytes::~TFileBytes() {
    if (FMapping)
        ::munmap(FMapping, FMappingSize);
    else
        delete[] FData;
}

std::shared_ptr<TFileBytes> TFileBytes::Read(const TFileStream& F) {
    const int64_t Want = F.Size();
    std::shared_ptr<TFileBytes> B(new TFileBytes);
    if (Want <= 0) return B;
    // One block holds at most PTRDIFF_MAX bytes: 2 GiB in a 32-bit build.
    if (uint64_t(Want) > uint64_t(PTRDIFF_MAX)) RefuseMemory(Want, "\"" + F.FileName() + "\"");
    const size_t Size = size_t(Want);
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the bytes come from its heap, so that a read past them is caught.
    try {
        B->FData = new uint8_t[Size];
    } catch (const std::bad_alloc&) {
        RefuseMemory(Want, "\"" + F.FileName() + "\"");
    }
#else
    // Anonymous memory is handed out by the kernel as it is first written, so the read itself
    // is the only pass over it. From 2 MiB on the bytes start on a 2 MiB boundary and the range
    // is marked for huge pages: far fewer page faults where the kernel gives them.
    // Kept on measurement (bench/run.sh --open-spread: ten fresh processes per archive of
    // 100,000 pictures, kernel defaults enabled=madvise and defrag=madvise, the page cache
    // holding all the archives, and again kept full by a reader beside): with huge pages the
    // median opening took 0.2-0.4x the time of reading the file into small pages, without them
    // 1.0-1.4x. The slowest of ten over their median was wider with huge pages in half of the
    // cases (up to 2.7x where the full cache made the kernel compact memory, 1.6x without), but
    // even the slowest opening with huge pages took less time than the median one without.
    constexpr size_t Huge = size_t(2) << 20;
    const long Page = ::sysconf(_SC_PAGESIZE);
    const size_t PageSize = Page > 0 ? size_t(Page) : 4096;
    const bool UseHuge = Size >= Huge;
    const size_t Span =
        UseHuge ? (Size + Huge - 1) / Huge * Huge : (Size + PageSize - 1) / PageSize * PageSize;
    const size_t MapSize = UseHuge ? Span + Huge : Span;
    void* M = ::mmap(nullptr, MapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (M == MAP_FAILED) RefuseMemory(Want, "\"" + F.FileName() + "\"");
    B->FMapping = M;
    B->FMappingSize = MapSize;
    auto* P = static_cast<uint8_t*>(M);
    if (UseHuge) {
        P = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(P) + Huge - 1) & ~(Huge - 1));
#ifdef MADV_HUGEPAGE
        ::madvise(P, Span, MADV_HUGEPAGE); // only a hint: refused, the pages are small
#endif
    }
    B->FData = P;
#endif
    B->FSize = F.ReadAt(0, B->FData, Size);
    return B;
}

std::vector<uint8_t> ReadWholeFile(const std::string& FileName, int64_t MaxSize) {
    TFileStream F(FileName, TFileMode::OpenRead);
    if (F.Size() > MaxSize)
        throw EStreamError(MakeErrorInfo(TErrorKind::FileTooLarge,
                                         "File too large: \"" + FileName + "\"", FileName));
    return ReadRest(F);
}

bool FileExists(const std::string& FileName) {
    struct stat St;
    return ::stat(FileName.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

void TWriteBuffer::Write(const void* Data, size_t Count) {
    if (FBuffer.size() + Count > FCapacity) Flush();
    if (Count >= FCapacity) {
        FTarget.Write(Data, Count);
        return;
    }
    auto* P = static_cast<const uint8_t*>(Data);
    FBuffer.insert(FBuffer.end(), P, P + Count);
}

void TWriteBuffer::Flush() {
    if (!FBuffer.empty()) FTarget.Write(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
}

std::unique_ptr<TFileStream> OpenArchiveFile(const std::string& Name, bool& ReadOnly) {
    try {
        return std::make_unique<TFileStream>(Name, TFileMode::OpenReadWrite);
    } catch (const EFOpenError& E) {
        // The error's own code: errno may have changed since the open failed.
        const int Err = E.Info().SysError;
        if (Err != EACCES && Err != EROFS && Err != EPERM) throw;
    }
    ReadOnly = true;
    return std::make_unique<TFileStream>(Name, TFileMode::OpenRead);
}
