#pragma once
// What tells one version of a file from another without reading it: the file (device and
// inode), its size and its modification and change times in nanoseconds. A rename over the
// path gives another inode; a write in place moves the times, and the change time cannot be
// set back by a program as the modification time can.
//
// TFileGuard keeps the identity of each file an archive read or last wrote itself, so that a
// write is refused when a path no longer names that file unchanged (another program replaced,
// rewrote, cut or removed it meanwhile). The times move in steps of the file system's clock
// (whole seconds on vfat and many network shares, a kernel tick elsewhere): a same-size
// rewrite within the step of the identity's last stamp leaves the identity as it was. An
// identity taken within one step of its file's stamp therefore cannot vouch for the file on
// its own ("racily clean"): the guard then keeps a digest of what the archive read or wrote
// and compares the file with it before every write. A write in place also compares the bytes
// it replaces with what the archive read or last wrote there.
#include "EngineError.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct TFileIdentity {
    bool Exists = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0, ChangedNs = 0;
    // When the identity was taken: the coarse real-time clock that file systems take their
    // stamps from (ns), read just before the stat. Not part of what tells two versions apart:
    // it tells whether the identity can vouch for its file.
    int64_t TakenNs = 0;
    bool operator==(const TFileIdentity& O) const {
        return Exists == O.Exists && Device == O.Device && Inode == O.Inode && Size == O.Size &&
               ModifiedNs == O.ModifiedNs && ChangedNs == O.ChangedNs;
    }
};

// The identity of what Path names now (symbolic links followed, as opening follows them);
// Exists false when it names nothing.
TFileIdentity FileIdentityOf(const std::string& Path);
// The identity of the open file Fd.
TFileIdentity FileIdentityOfHandle(int Fd);

// The step of the clock that stamped Id, in ns: 2 s where the stamps are whole seconds (vfat
// steps its modification times by 2 s), else the kernel's clock tick.
int64_t StampStepNs(const TFileIdentity& Id);
// True when Id was taken less than one step after its file's last stamp (or before it, on a
// clock ahead of ours): another program's same-size write in that step would leave the
// identity as it is.
bool IdentityMayMissAChange(const TFileIdentity& Id);
// Tests stand in a coarse clock: while above 0, every stamp's step is this many ns.
extern std::atomic<int64_t> g_StampStepForTests;

// A digest of a file's content: a 64-bit hash of each block of BlockSize bytes, so that a
// write in place updates only its own blocks and a range is compared by reading only the
// blocks that hold it.
class TContentDigest {
public:
    static constexpr int64_t BlockSize = 4096;
    // Of Size bytes at Data (what was read of a file, or written to it).
    static TContentDigest Of(const uint8_t* Data, size_t Size);
    // Of what the open file Fd holds now, read whole; raises EEngineError (FileRead) naming
    // Path when it cannot be read.
    static TContentDigest OfFile(int Fd, const std::string& Path);
    bool Known() const { return FSize >= 0; }
    int64_t Size() const { return FSize; }
    bool operator==(const TContentDigest&) const = default;

private:
    friend class TFileGuard;
    friend class TDigestBuilder;
    // Of a file of Size bytes none of whose blocks is known yet: each block is taken when a
    // write in place first reads it.
    static TContentDigest Unread(int64_t Size);
    bool BlockKnown(int64_t Block) const { return FKnown.empty() || FKnown[size_t(Block)]; }
    // The blocks that hold [From, To) (To past the end is cut at it): First and Count.
    std::pair<int64_t, int64_t> BlocksOf(int64_t From, int64_t To) const;
    int64_t FSize = -1;
    std::vector<uint64_t> FBlocks;
    // Which blocks are known; empty when all are.
    std::vector<bool> FKnown;
};

// Builds the digest of bytes given in the order they stand in the file.
class TDigestBuilder {
public:
    void Add(const uint8_t* Data, size_t Size);
    int64_t Size() const { return FSize; }
    // The digest of every byte added; the builder starts anew.
    TContentDigest Take();

private:
    int64_t FSize = 0;
    std::vector<uint64_t> FBlocks;
    std::vector<uint8_t> FPending; // the bytes of the last block, not yet whole
};

// Raised when a path of an archive no longer names the file the archive read or last wrote
// (kind FileChangedByOther, Path the file). Nothing was written.
class EFileChanged : public EEngineError {
public:
    using EEngineError::EEngineError;
};

// An image header as a file stores it (up to 16 bytes), and such headers by their offset.
using TStoredHead = std::array<uint8_t, 16>;
using TStoredHeads = std::unordered_map<int64_t, TStoredHead>;

// One range of a file, [From, To).
struct TFileRange {
    int64_t From = 0, To = 0;
};

// The files of one archive with the identity each had when the archive read or last wrote it,
// and what the archive knows of their bytes.
class TFileGuard {
public:
    // Forgets every file (the archive is closed).
    void Clear() { FFiles.clear(); }
    bool Empty() const { return FFiles.empty(); }
    // Path was read through the open file Fd (-1: none open) with identity Id; Bytes, when
    // given, are the Size bytes read of it (the whole file), kept alive by Owner. When the
    // identity cannot vouch for the file, a digest of what was read is kept: of Bytes, else of
    // what the file holds now. Otherwise the bytes are remembered (not kept alive) for the
    // digest a first write in place needs. A path already kept keeps what it has (the archive
    // wrote it itself while opening).
    void Read(const std::string& Path, const TFileIdentity& Id, int Fd,
              const uint8_t* Bytes = nullptr, size_t Size = 0,
              std::weak_ptr<const void> Owner = {});
    // The image headers the data file Path holds where the archive's records hold others (the
    // loader set them right), by offset: an in-place write there takes the file's header.
    void NoteHeads(const std::string& Path, TStoredHeads Heads);
    // The header Path holds at Offset, as the archive read or last wrote it, where its records
    // hold another; null when none is noted.
    const TStoredHead* NotedHead(const std::string& Path, int64_t Offset) const;
    // Path was rewritten whole by the archive itself: it has identity Id now and holds what
    // Digest describes. What was noted of its older bytes is dropped.
    void Rewrote(const std::string& Path, const TFileIdentity& Id, TContentDigest Digest);
    // Before a whole rewrite: raises EFileChanged for the first kept path that does not name
    // its file unchanged. One stat per file; a file whose identity cannot vouch for it is also
    // read whole and compared with the digest of what the archive read or wrote.
    void Check();
    // The identities alone: raises EFileChanged for the first kept path that does not name its
    // file unchanged, by one stat per file (a check before work that ends in a Check).
    void CheckIdentities() const;
    // Before a write in place: the identities alone (one stat per file), and the open file
    // Fd, opened as Path, must be one of the kept files (one stat more).
    void CheckHandle(int Fd, const std::string& Path);
    // Before a write in place to another file of the archive: as CheckHandle for the open file
    // Fd (opened as Path), and where Fd's identity cannot vouch for it, the blocks holding
    // Ranges (a picture's index entry) are compared with the digest of what the archive read
    // or wrote. Otherwise EFileChanged is raised naming Path.
    void CheckRanges(int Fd, const std::string& Path, std::initializer_list<TFileRange> Ranges);
    // Writes Count bytes of Buffer at Offset of the open file Fd (opened as Path) through
    // Write, in place, when nobody else changed what it replaces:
    // - the identities are checked (CheckHandle);
    // - when Fd's identity cannot vouch for it, the blocks holding Ranges (the record written
    //   to, whole) and the written bytes are compared with the digest;
    // - the Count bytes at Offset must be the header noted there (what the file held when
    //   the archive read it or last wrote there), or, where none is noted, one of Expected
    //   (the archive's own record; null ones are passed over).
    // Otherwise EFileChanged is raised and nothing is written (Write may raise too, before it
    // writes: the check of another file of the archive). Afterwards the file's new
    // identity, its digest and the header written (Count of at most 16) are kept. The first
    // write after opening, where the identity vouches for the file, takes the digest from the
    // bytes read at opening, or, where none are kept (a file read on demand), of the blocks it
    // reads: the other blocks are taken when a later write first reads them.
    void WriteInPlace(int Fd, const std::string& Path, int64_t Offset, const void* Buffer,
                      size_t Count, std::initializer_list<const uint8_t*> Expected,
                      std::initializer_list<TFileRange> Ranges, const std::function<void()>& Write);
    // Raises EFileChanged naming Path when the Count bytes at Offset of the open file Fd are
    // none of Expected (null ones are passed over). One read of Count bytes.
    static void CheckContent(int Fd, const std::string& Path, int64_t Offset, size_t Count,
                             std::initializer_list<const uint8_t*> Expected);

    // Tests plant another program's change that a coarse clock hides.
    friend struct TFileGuardTestAccess;

private:
    struct TEntry {
        std::string Path;
        TFileIdentity Id;
        // What the file held when Id was taken, adjusted by the archive's own writes in
        // place; known whenever Id cannot vouch for the file.
        TContentDigest Digest;
        TStoredHeads Heads;
        // The bytes the archive read at opening, while their owner lives and no write came
        // since: a first digest is taken of them rather than of the file.
        std::weak_ptr<const void> ReadOwner;
        const uint8_t* ReadBytes = nullptr;
        size_t ReadSize = 0;
    };
    // The identities are checked, and the open file Fd, opened as Path, must be one of the
    // kept files: its entry.
    TEntry& EntryOfHandle(int Fd, const std::string& Path);
    // One run of whole blocks read from a file: where it starts, and its bytes.
    struct TBlockRun {
        int64_t At;
        std::vector<uint8_t> Bytes;
    };
    // Reads the block spans Spans (First, Count; sorted, not overlapping) of the open file Fd,
    // opened as Path, whose entry is E. Where Compare, each known block must match E's digest;
    // a block not known yet takes its hash from what is read. Raises EFileChanged when the
    // file holds fewer bytes than the digest or a block differs.
    std::vector<TBlockRun> ReadBlocks(TEntry& E, int Fd, const std::string& Path,
                                      const std::vector<std::pair<int64_t, int64_t>>& Spans,
                                      bool Compare);
    [[noreturn]] static void Raise(const std::string& Path, bool Gone);
    TEntry* Find(const std::string& Path);
    const TEntry* Find(const std::string& Path) const;
    std::vector<TEntry> FFiles;
};

// What the tests may do to a guard: as a coarse clock leaves it after another program's
// same-size rewrite within the step of the guard's last reading or writing.
struct TFileGuardTestAccess {
    // Path's identity is what it is now, and cannot vouch for the file (taken at its stamp);
    // the digest stays what the archive knew.
    static void KeepIdentityAsItIs(TFileGuard& G, const std::string& Path);
    // Path's identity is what it is now and vouches for the file, and no digest is kept: only
    // the bytes a write in place compares are left to tell another program's change.
    static void VouchForFileAsItIs(TFileGuard& G, const std::string& Path);
};
