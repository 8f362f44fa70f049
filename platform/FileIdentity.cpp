#include "FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

std::atomic<int64_t> g_StampStepForTests{0};

namespace {
constexpr int64_t NsPerSecond = 1000000000;

// The clock the file systems stamp by. It may lag the real time by more than a tick (ticks
// are skipped on idle processors), so an identity is judged by it, not by the real time.
int64_t StampClockNs() {
    struct timespec T;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &T);
    return int64_t(T.tv_sec) * NsPerSecond + T.tv_nsec;
}

TFileIdentity IdentityOfStat(const struct stat& St, int64_t TakenNs) {
    TFileIdentity I;
    I.Exists = true;
    I.Device = uint64_t(St.st_dev);
    I.Inode = uint64_t(St.st_ino);
    I.Size = int64_t(St.st_size);
    I.ModifiedNs = int64_t(St.st_mtim.tv_sec) * NsPerSecond + St.st_mtim.tv_nsec;
    I.ChangedNs = int64_t(St.st_ctim.tv_sec) * NsPerSecond + St.st_ctim.tv_nsec;
    I.TakenNs = TakenNs;
    return I;
}

// The kernel's clock tick: the step of the coarse clock that file times are taken from.
int64_t KernelTickNs() {
    static const int64_t Tick = [] {
        struct timespec R;
        if (::clock_getres(CLOCK_REALTIME_COARSE, &R) != 0) return int64_t(10000000);
        return std::max<int64_t>(int64_t(R.tv_sec) * NsPerSecond + R.tv_nsec, 1000000);
    }();
    return Tick;
}

// Stamps of whole seconds (or of vfat's centiseconds) come from a coarse clock.
bool CoarseStamp(int64_t Ns) {
    return Ns % 10000000 == 0;
}

uint64_t HashBlock(const uint8_t* Data, size_t Size) {
#if defined(__x86_64__) || defined(__i386__)
    // The same hash, by the widest instructions the processor has.
    return XXH3_64bits_dispatch(Data, Size);
#else
    return XXH3_64bits(Data, Size);
#endif
}

[[noreturn]] void ThrowRead(const std::string& Path) {
    const int Err = errno;
    throw EEngineError(MakeErrorInfo(
        TErrorKind::FileRead, "Cannot read \"" + Path + "\": " + std::strerror(Err), Path, Err));
}

// Reads up to Count bytes at Offset of Fd; fewer only at the end of the file.
size_t ReadFully(int Fd, const std::string& Path, int64_t Offset, uint8_t* Into, size_t Count) {
    size_t Done = 0;
    while (Done < Count) {
        const ssize_t N = ::pread(Fd, Into + Done, Count - Done, off_t(Offset + int64_t(Done)));
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) ThrowRead(Path);
        if (N == 0) break;
        Done += size_t(N);
    }
    return Done;
}

// Block spans (First, Count) sorted and joined where they touch or overlap.
std::vector<std::pair<int64_t, int64_t>>
MergeSpans(std::vector<std::pair<int64_t, int64_t>> Spans) {
    std::sort(Spans.begin(), Spans.end());
    std::vector<std::pair<int64_t, int64_t>> Merged;
    for (const auto& S : Spans) {
        if (!Merged.empty() && S.first <= Merged.back().first + Merged.back().second)
            Merged.back().second =
                std::max(Merged.back().first + Merged.back().second, S.first + S.second) -
                Merged.back().first;
        else
            Merged.push_back(S);
    }
    return Merged;
}

struct TClosingFd {
    int Fd;
    ~TClosingFd() {
        if (Fd >= 0) ::close(Fd);
    }
};
} // namespace

TFileIdentity FileIdentityOf(const std::string& Path) {
    const int64_t Taken = StampClockNs();
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return {};
    return IdentityOfStat(St, Taken);
}

TFileIdentity FileIdentityOfHandle(int Fd) {
    const int64_t Taken = StampClockNs();
    struct stat St;
    if (Fd < 0 || ::fstat(Fd, &St) != 0) return {};
    return IdentityOfStat(St, Taken);
}

int64_t StampStepNs(const TFileIdentity& Id) {
    if (const int64_t T = g_StampStepForTests.load()) return T;
    // vfat steps its modification times by 2 s: whole-second stamps are given that step.
    if (CoarseStamp(Id.ModifiedNs) || CoarseStamp(Id.ChangedNs)) return 2 * NsPerSecond;
    return KernelTickNs();
}

bool IdentityMayMissAChange(const TFileIdentity& Id) {
    if (!Id.Exists) return false;
    return Id.TakenNs < std::max(Id.ModifiedNs, Id.ChangedNs) + StampStepNs(Id);
}

TContentDigest TContentDigest::Of(const uint8_t* Data, size_t Size) {
    TContentDigest D;
    D.FSize = int64_t(Size);
    D.FBlocks.reserve((Size + BlockSize - 1) / BlockSize);
    for (size_t At = 0; At < Size; At += BlockSize)
        D.FBlocks.push_back(HashBlock(Data + At, std::min<size_t>(BlockSize, Size - At)));
    return D;
}

TContentDigest TContentDigest::Unread(int64_t Size) {
    TContentDigest D;
    D.FSize = std::max<int64_t>(Size, 0);
    const size_t N = size_t((D.FSize + BlockSize - 1) / BlockSize);
    D.FBlocks.assign(N, 0);
    D.FKnown.assign(N, false);
    return D;
}

void TDigestBuilder::Add(const uint8_t* Data, size_t Size) {
    const size_t Block = size_t(TContentDigest::BlockSize);
    FSize += int64_t(Size);
    if (!FPending.empty()) {
        const size_t Take = std::min(Size, Block - FPending.size());
        FPending.insert(FPending.end(), Data, Data + Take);
        Data += Take;
        Size -= Take;
        if (FPending.size() < Block) return;
        FBlocks.push_back(HashBlock(FPending.data(), Block));
        FPending.clear();
    }
    for (; Size >= Block; Data += Block, Size -= Block)
        FBlocks.push_back(HashBlock(Data, Block));
    FPending.assign(Data, Data + Size);
}

TContentDigest TDigestBuilder::Take() {
    if (!FPending.empty()) FBlocks.push_back(HashBlock(FPending.data(), FPending.size()));
    TContentDigest D;
    D.FSize = FSize;
    D.FBlocks = std::move(FBlocks);
    *this = TDigestBuilder();
    return D;
}

TContentDigest TContentDigest::OfFile(int Fd, const std::string& Path) {
    TContentDigest D;
    D.FSize = 0;
    std::vector<uint8_t> Chunk(size_t(256) * BlockSize);
    for (;;) {
        const size_t Got = ReadFully(Fd, Path, D.FSize, Chunk.data(), Chunk.size());
        for (size_t At = 0; At < Got; At += BlockSize)
            D.FBlocks.push_back(
                HashBlock(Chunk.data() + At, std::min<size_t>(BlockSize, Got - At)));
        D.FSize += int64_t(Got);
        if (Got < Chunk.size()) break;
    }
    return D;
}

std::pair<int64_t, int64_t> TContentDigest::BlocksOf(int64_t From, int64_t To) const {
    From = std::clamp<int64_t>(From, 0, FSize);
    To = std::clamp<int64_t>(To, From, FSize);
    if (To == From) return {From / BlockSize, 0};
    const int64_t First = From / BlockSize;
    return {First, (To - 1) / BlockSize - First + 1};
}

TFileGuard::TEntry* TFileGuard::Find(const std::string& Path) {
    for (TEntry& E : FFiles)
        if (E.Path == Path) return &E;
    return nullptr;
}

const TFileGuard::TEntry* TFileGuard::Find(const std::string& Path) const {
    for (const TEntry& E : FFiles)
        if (E.Path == Path) return &E;
    return nullptr;
}

void TFileGuard::Read(const std::string& Path, const TFileIdentity& Id, int Fd,
                      const uint8_t* Bytes, size_t Size, std::weak_ptr<const void> Owner) {
    if (Find(Path)) return;
    TEntry E{Path, Id, {}, {}, {}, nullptr, 0};
    if (Bytes && !Owner.expired()) {
        E.ReadOwner = std::move(Owner);
        E.ReadBytes = Bytes;
        E.ReadSize = Size;
    }
    if (IdentityMayMissAChange(Id)) {
        if (Bytes) {
            E.Digest = TContentDigest::Of(Bytes, Size);
        } else if (Fd >= 0) {
            E.Digest = TContentDigest::OfFile(Fd, Path);
        } else {
            TClosingFd F{::open(Path.c_str(), O_RDONLY | O_CLOEXEC)};
            if (F.Fd < 0) ThrowRead(Path);
            E.Digest = TContentDigest::OfFile(F.Fd, Path);
        }
    }
    FFiles.push_back(std::move(E));
}

void TFileGuard::NoteHeads(const std::string& Path, TStoredHeads Heads) {
    if (TEntry* E = Find(Path)) E->Heads = std::move(Heads);
}

const TStoredHead* TFileGuard::NotedHead(const std::string& Path, int64_t Offset) const {
    const TEntry* E = Find(Path);
    if (!E) return nullptr;
    const auto It = E->Heads.find(Offset);
    return It == E->Heads.end() ? nullptr : &It->second;
}

void TFileGuard::Rewrote(const std::string& Path, const TFileIdentity& Id, TContentDigest Digest) {
    TEntry* E = Find(Path);
    if (!E) {
        FFiles.push_back({Path, Id, std::move(Digest), {}, {}, nullptr, 0});
        return;
    }
    E->Id = Id;
    E->Digest = std::move(Digest);
    E->Heads.clear();
    E->ReadOwner.reset();
    E->ReadBytes = nullptr;
}

void TFileGuard::Raise(const std::string& Path, bool Gone) {
    throw EFileChanged(MakeErrorInfo(TErrorKind::FileChangedByOther,
                                     "\"" + Path + "\" was " + (Gone ? "removed" : "changed") +
                                         " by another program; nothing was written",
                                     Path));
}

void TFileGuard::Check() {
    for (TEntry& E : FFiles) {
        const TFileIdentity Now = FileIdentityOf(E.Path);
        if (!(Now == E.Id)) Raise(E.Path, !Now.Exists);
        if (!IdentityMayMissAChange(E.Id)) continue;
        // The identity cannot tell another program's change within its clock's step: the
        // bytes are compared with what the archive read or wrote.
        if (!E.Digest.Known()) Raise(E.Path, false);
        TClosingFd F{::open(E.Path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (F.Fd < 0) Raise(E.Path, errno == ENOENT);
        if (!(FileIdentityOfHandle(F.Fd) == E.Id)) Raise(E.Path, false);
        const TContentDigest Held = TContentDigest::OfFile(F.Fd, E.Path);
        // A digest taken of the blocks the writes in place read compares those.
        bool Same = Held.Size() == E.Digest.Size();
        for (size_t b = 0; Same && b < Held.FBlocks.size(); ++b)
            Same = !E.Digest.BlockKnown(int64_t(b)) || Held.FBlocks[b] == E.Digest.FBlocks[b];
        if (!Same) Raise(E.Path, false);
        // The bytes were read after Now was taken: a later change moves the stamps once Now
        // is a step past them, and the identity vouches for the file from then on.
        E.Id.TakenNs = Now.TakenNs;
    }
}

void TFileGuard::CheckIdentities() const {
    for (const TEntry& E : FFiles) {
        const TFileIdentity Now = FileIdentityOf(E.Path);
        if (!(Now == E.Id)) Raise(E.Path, !Now.Exists);
    }
}

TFileGuard::TEntry& TFileGuard::EntryOfHandle(int Fd, const std::string& Path) {
    CheckIdentities();
    const TFileIdentity Open = FileIdentityOfHandle(Fd);
    for (TEntry& E : FFiles)
        if (Open == E.Id) return E;
    Raise(Path, false);
}

void TFileGuard::CheckHandle(int Fd, const std::string& Path) {
    EntryOfHandle(Fd, Path);
}

std::vector<TFileGuard::TBlockRun>
TFileGuard::ReadBlocks(TEntry& E, int Fd, const std::string& Path,
                       const std::vector<std::pair<int64_t, int64_t>>& Spans, bool Compare) {
    TContentDigest& D = E.Digest;
    std::vector<TBlockRun> Runs;
    bool Took = false;
    for (const auto& [First, N] : Spans) {
        const int64_t At = First * TContentDigest::BlockSize;
        const size_t Want = size_t(std::min(N * TContentDigest::BlockSize, D.Size() - At));
        TBlockRun R{At, std::vector<uint8_t>(Want)};
        if (ReadFully(Fd, Path, At, R.Bytes.data(), Want) != Want) Raise(Path, false);
        for (int64_t b = 0; b < N; ++b) {
            const size_t From = size_t(b * TContentDigest::BlockSize);
            const size_t Len = std::min<size_t>(TContentDigest::BlockSize, Want - From);
            const size_t k = size_t(First + b);
            const uint64_t H = HashBlock(R.Bytes.data() + From, Len);
            if (D.BlockKnown(int64_t(k))) {
                if (Compare && H != D.FBlocks[k]) Raise(Path, false);
            } else {
                D.FBlocks[k] = H;
                D.FKnown[k] = true;
                Took = true;
            }
        }
        Runs.push_back(std::move(R));
    }
    if (Took) {
        if (std::find(D.FKnown.begin(), D.FKnown.end(), false) == D.FKnown.end()) D.FKnown.clear();
        // Blocks taken as what the archive read: the file must still be the one its identity
        // vouched for while they were read.
        if (!(FileIdentityOfHandle(Fd) == E.Id)) Raise(Path, false);
    }
    return Runs;
}

void TFileGuard::CheckRanges(int Fd, const std::string& Path,
                             std::initializer_list<TFileRange> Ranges) {
    TEntry& E = EntryOfHandle(Fd, Path);
    if (!IdentityMayMissAChange(E.Id)) return;
    if (!E.Digest.Known()) Raise(Path, false);
    std::vector<std::pair<int64_t, int64_t>> Spans;
    for (const TFileRange& R : Ranges) {
        if (R.To <= R.From) continue;
        // A range the file no longer holds was cut by another program.
        if (R.From < 0 || R.To > E.Digest.Size()) Raise(Path, false);
        Spans.push_back(E.Digest.BlocksOf(R.From, R.To));
    }
    ReadBlocks(E, Fd, Path, MergeSpans(std::move(Spans)), true);
}

void TFileGuard::WriteInPlace(int Fd, const std::string& Path, int64_t Offset, const void* Buffer,
                              size_t Count, std::initializer_list<const uint8_t*> Expected,
                              std::initializer_list<TFileRange> Ranges,
                              const std::function<void()>& Write) {
    TEntry* E = &EntryOfHandle(Fd, Path);
    const bool MayMiss = IdentityMayMissAChange(E->Id);
    if (!E->Digest.Known()) {
        // The identity vouches for what the file holds now, which is what the archive read
        // when it was opened; once written, it no longer can.
        if (MayMiss) Raise(Path, false);
        const std::shared_ptr<const void> Read = E->ReadOwner.lock();
        if (Read && int64_t(E->ReadSize) == E->Id.Size)
            E->Digest = TContentDigest::Of(E->ReadBytes, E->ReadSize);
        else
            // No bytes of the opening are kept: the blocks are taken as the writes read them,
            // not by reading the whole file now.
            E->Digest = TContentDigest::Unread(E->Id.Size);
    }
    E->ReadOwner.reset();
    E->ReadBytes = nullptr;
    const TContentDigest& D = E->Digest;
    const int64_t End = Offset + int64_t(Count);
    // A file now too short to hold the bytes was cut by another program.
    if (Offset < 0 || End > D.Size()) Raise(Path, false);

    // The blocks to read: those of the bytes written, and, when the identity cannot vouch for
    // the file or the digest lacks blocks, those of the record they belong to.
    std::vector<std::pair<int64_t, int64_t>> Spans{D.BlocksOf(Offset, End)};
    if (MayMiss || !D.FKnown.empty())
        for (const TFileRange& R : Ranges) {
            const auto S = D.BlocksOf(R.From, R.To);
            if (S.second > 0) Spans.push_back(S);
        }
    std::vector<TBlockRun> Reads = ReadBlocks(*E, Fd, Path, MergeSpans(std::move(Spans)), MayMiss);
    TBlockRun* Written = nullptr;
    for (TBlockRun& R : Reads)
        if (R.At <= Offset && End <= R.At + int64_t(R.Bytes.size())) Written = &R;
    const uint8_t* Now = Written->Bytes.data() + (Offset - Written->At);
    const auto Held = E->Heads.find(Offset);
    const uint8_t* Noted =
        Held != E->Heads.end() && Count <= Held->second.size() ? Held->second.data() : nullptr;
    // A noted header is what the file held there after the archive's last reading or writing;
    // the record's own header, older where one is noted, vouches only where none is.
    bool Known = Noted && std::memcmp(Now, Noted, Count) == 0;
    if (!Noted)
        for (const uint8_t* X : Expected)
            Known = Known || (X && std::memcmp(Now, X, Count) == 0);
    if (!Known) Raise(Path, false);

    Write();
    // The digest follows the bytes written; the rest of their blocks is what was read.
    TBlockRun& W = *Written;
    std::memcpy(W.Bytes.data() + (Offset - W.At), Buffer, Count);
    const auto [First, N] = D.BlocksOf(Offset, End);
    for (int64_t b = First; b < First + N; ++b) {
        const size_t From = size_t(b * TContentDigest::BlockSize - W.At);
        const size_t Len = std::min<size_t>(TContentDigest::BlockSize, W.Bytes.size() - From);
        E->Digest.FBlocks[size_t(b)] = HashBlock(W.Bytes.data() + From, Len);
    }
    if (Count <= TStoredHead().size()) {
        TStoredHead H{};
        std::memcpy(H.data(), Buffer, Count);
        E->Heads[Offset] = H;
    }
    E->Id = FileIdentityOfHandle(Fd);
}

void TFileGuard::CheckContent(int Fd, const std::string& Path, int64_t Offset, size_t Count,
                              std::initializer_list<const uint8_t*> Expected) {
    // Index records and image headers are 12 or 16 bytes: no allocation for them.
    uint8_t Small[64];
    std::vector<uint8_t> Large;
    uint8_t* Now = Small;
    if (Count > sizeof Small) {
        Large.resize(Count);
        Now = Large.data();
    }
    if (ReadFully(Fd, Path, Offset, Now, Count) != Count) Raise(Path, false);
    for (const uint8_t* E : Expected)
        if (E && std::memcmp(Now, E, Count) == 0) return;
    Raise(Path, false);
}

void TFileGuardTestAccess::KeepIdentityAsItIs(TFileGuard& G, const std::string& Path) {
    if (TFileGuard::TEntry* E = G.Find(Path)) {
        E->Id = FileIdentityOf(Path);
        E->Id.TakenNs = std::max(E->Id.ModifiedNs, E->Id.ChangedNs);
    }
}

void TFileGuardTestAccess::VouchForFileAsItIs(TFileGuard& G, const std::string& Path) {
    if (TFileGuard::TEntry* E = G.Find(Path)) {
        E->Id = FileIdentityOf(Path);
        E->Id.TakenNs = std::max(E->Id.ModifiedNs, E->Id.ChangedNs) + int64_t(3600) * NsPerSecond;
        E->Digest = {};
    }
}
