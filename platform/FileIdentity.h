#pragma once
// What tells one version of a file from another without reading it: the file (device and
// inode), its size and its modification and change times in nanoseconds. A rename over the
// path gives another inode; a write in place moves the times, and the change time cannot be
// set back by a program as the modification time can.
//
// TFileGuard keeps the identity of each file an archive read or last wrote itself, so that a
// write is refused when a path no longer names that file unchanged (another program replaced,
// rewrote, cut or removed it meanwhile). Where the file system stamps whole seconds, a
// same-size rewrite within the second of the identity kept leaves the identity as it was; a
// write in place therefore also compares the bytes it replaces (CheckContent).
#include "EngineError.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct TFileIdentity {
    bool Exists = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0, ChangedNs = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// The identity of what Path names now (symbolic links followed, as opening follows them);
// Exists false when it names nothing.
TFileIdentity FileIdentityOf(const std::string& Path);
// The identity of the open file Fd.
TFileIdentity FileIdentityOfHandle(int Fd);

// Raised when a path of an archive no longer names the file the archive read or last wrote
// (kind FileChangedByOther, Path the file). Nothing was written.
class EFileChanged : public EEngineError {
public:
    using EEngineError::EEngineError;
};

// The files of one archive with the identity each had when the archive read or last wrote it.
class TFileGuard {
public:
    // Forgets every file (the archive is closed).
    void Clear() { FFiles.clear(); }
    bool Empty() const { return FFiles.empty(); }
    // Path was read with identity Id; a path already kept keeps its identity (the archive
    // wrote it itself while opening).
    void Read(const std::string& Path, const TFileIdentity& Id);
    // Path was written by the archive itself and has identity Id now.
    void Wrote(const std::string& Path, const TFileIdentity& Id);
    // Raises EFileChanged for the first kept path that does not name its file unchanged.
    // One stat per file.
    void Check() const;
    // The same, and the open file Fd, opened as Path, must be one of the kept files: one
    // stat more.
    void CheckHandle(int Fd, const std::string& Path) const;
    // Raises EFileChanged naming Path when the Count bytes at Offset of the open file Fd are
    // none of Expected (what the archive read there or last wrote; null ones are passed
    // over): another program rewrote the file without its identity showing it. One read of
    // Count bytes.
    static void CheckContent(int Fd, const std::string& Path, int64_t Offset, size_t Count,
                             std::initializer_list<const uint8_t*> Expected);

private:
    struct TEntry {
        std::string Path;
        TFileIdentity Id;
    };
    [[noreturn]] static void Raise(const std::string& Path, bool Gone);
    std::vector<TEntry> FFiles;
};
