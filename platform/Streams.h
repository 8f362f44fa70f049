#pragma once
// File and memory streams. File streams sit on a POSIX descriptor and use pread/pwrite at
// the stream position; every failure raises EStreamError with the path and the system's text.
#include "EngineError.h"
#include "FileIdentity.h"
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EStreamError : public EEngineError {
public:
    using EEngineError::EEngineError;
};
// Raised when a file cannot be opened or created.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Raised when the memory a buffer needs cannot be had: more than the address space of this
// build can hold in one block (a 32-bit build), or refused by the system. The text names
// memory, the size and what the buffer was for.
class EOutOfMemory : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TStream {
public:
    virtual ~TStream() = default;
    virtual int64_t Size() const = 0;
    virtual void SetSize(int64_t NewSize) = 0;
    // Reads up to Count bytes at the position; returns how many were read (0 at the end).
    virtual size_t Read(void* Buffer, size_t Count) = 0;
    // Writes all Count bytes at the position or raises.
    virtual void Write(const void* Buffer, size_t Count) = 0;

    int64_t Position() const { return FPosition; }
    void SetPosition(int64_t Pos);
    // Reads exactly Count bytes or raises EStreamError.
    void ReadBuffer(void* Buffer, size_t Count);
    void WriteBuffer(const void* Buffer, size_t Count) { Write(Buffer, Count); }

protected:
    int64_t FPosition = 0;
};

enum class TFileMode {
    OpenRead,      // existing file, read only
    OpenReadWrite, // existing file, read and write
    Create,        // create or truncate, read and write
    CreateNew,     // create a file that must not exist yet, read and write
};

class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, TFileMode Mode, unsigned CreateMode = 0666);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Size() const override;
    void SetSize(int64_t NewSize) override;
    size_t Read(void* Buffer, size_t Count) override;
    void Write(const void* Buffer, size_t Count) override;
    // Reads at an absolute offset without moving the position; returns bytes read.
    size_t ReadAt(int64_t Offset, void* Buffer, size_t Count) const;
    // Writes at an absolute offset without moving the position.
    void WriteAt(int64_t Offset, const void* Buffer, size_t Count);
    // Flushes written data to the disk (fsync).
    void Flush();
    const std::string& FileName() const { return FFileName; }
    // Names the file as Name in error messages (a temporary file as the file it replaces).
    void ShowAs(std::string Name) { FShownName = std::move(Name); }
    bool Writable() const { return FWritable; }
    int Handle() const { return FHandle; }
    // The identity the file had when it was opened, before anything was read of it.
    const TFileIdentity& Opened() const { return FOpened; }
    // From now on, a digest is taken of the bytes as they are written, while each write
    // continues where the last ended and nothing else changes the file's size (a new, empty
    // file written in one forward pass).
    void DigestWrites();
    // The digest of what was written since DigestWrites; false when the writes did not run in
    // one forward pass over the whole file.
    bool WrittenDigest(TContentDigest& Digest);

private:
    std::unique_ptr<TDigestBuilder> FDigest; // while the writes are digested
    bool FDigestBroken = false;
    std::string FFileName;
    TFileIdentity FOpened;
    std::string FShownName;
    int FHandle = -1;
    bool FWritable = false;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
    int64_t Size() const override { return int64_t(FData.size()); }
    void SetSize(int64_t NewSize) override;
    size_t Read(void* Buffer, size_t Count) override;
    void Write(const void* Buffer, size_t Count) override;
    std::vector<uint8_t>& Data() { return FData; }
    const std::vector<uint8_t>& Data() const { return FData; }

private:
    std::vector<uint8_t> FData;
};

// Collects small writes into large ones, for writing a file in one forward pass.
class TWriteBuffer {
public:
    explicit TWriteBuffer(TStream& Target, size_t Capacity = size_t(1) << 20)
        : FTarget(Target), FCapacity(Capacity) {
        FBuffer.reserve(Capacity);
    }
    ~TWriteBuffer() = default; // callers call Flush; unflushed bytes are dropped on errors
    void Write(const void* Data, size_t Count);
    void Flush();
    int64_t Position() const { return FTarget.Position() + int64_t(FBuffer.size()); }

private:
    TStream& FTarget;
    size_t FCapacity;
    std::vector<uint8_t> FBuffer;
};

// A zero-filled buffer of Size bytes for What (a text such as "\"a.wzl\""); raises
// EOutOfMemory when this build cannot hold it.
std::vector<uint8_t> NewBuffer(int64_t Size, const std::string& What);
// The bytes from Offset to the end of the file (none when Offset lies past it); raises
// EOutOfMemory when this build cannot hold them, EStreamError on a read error.
std::vector<uint8_t> ReadRest(const TFileStream& Stream, int64_t Offset = 0);
// As ReadRest, from the stream's position to its end; the position moves past what was read.
std::vector<uint8_t> ReadRest(TStream& Stream);

// Whole-file helpers. ReadWholeFile raises EFOpenError/EStreamError (EOutOfMemory when the
// file is larger than this build can hold); MaxSize guards against reading files larger
// than the caller can take.

// The bytes of a whole file, read in one piece into one new allocation that is never
// zero-filled first: anonymous memory, asked for in transparent huge pages where the kernel
// offers them. Readers keep views into it and share its ownership (std::shared_ptr), so the
// bytes live as long as anything refers to them; they are never written after the read except
// by the one who read them, before sharing them.
class TFileBytes : public std::enable_shared_from_this<TFileBytes> {
public:
    ~TFileBytes();
    TFileBytes(const TFileBytes&) = delete;
    TFileBytes& operator=(const TFileBytes&) = delete;

    // Reads the whole of F (its size when the read starts; fewer bytes when it shrinks under
    // the read). Raises EStreamError when the memory cannot be had or the read fails.
    static std::shared_ptr<TFileBytes> Read(const TFileStream& F);

    const uint8_t* Data() const { return FData; }
    uint8_t* Data() { return FData; }
    size_t Size() const { return FSize; }

private:
    TFileBytes() = default;
    uint8_t* FData = nullptr;
    size_t FSize = 0;
    void* FMapping = nullptr; // the mapping FData lies in (nullptr when none)
    size_t FMappingSize = 0;
};

// Whole-file helpers. ReadWholeFile raises EFOpenError/EStreamError; MaxSize guards
// against reading files larger than the caller can take.
std::vector<uint8_t> ReadWholeFile(const std::string& FileName, int64_t MaxSize = INT64_MAX);
bool FileExists(const std::string& FileName);
// Opens an archive file for reading and writing, or for reading only when the file cannot be
// written (no permission, a read-only disk): ReadOnly is set then. Any other failure raises.
std::unique_ptr<TFileStream> OpenArchiveFile(const std::string& Name, bool& ReadOnly);
