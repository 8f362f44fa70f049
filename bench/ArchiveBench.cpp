// bench_archive: the archive benchmarks that run inside one process, each against its floor
// measured in the same run, interleaved round by round.
//   bench_archive decode KIND FILE ROUNDS     Get of every picture, against libdeflate and
//                                             zlib inflating the same payloads
//   bench_archive save KIND FILE ROUNDS SCRATCH
//                                             a save after one edit, against writing the
//                                             same bytes with fsync
//   bench_archive add KIND COUNT ROUNDS SCRATCH
//                                             COUNT Add calls in one update to a new archive,
//                                             against compressing the same pictures alone
//   bench_archive offsets KIND FILE COUNT ROUNDS SCRATCH
//                                             COUNT offset edits in place (SetPoint), each
//                                             checked against the bytes it replaces, against
//                                             the same writes checked by the files' identities
//                                             alone
// KIND is wzl, wil or pak (the Pak archives of the benchmarks are of the newer layout).
#include "BenchSupport.h"

#include "FileFind.h"
#include "FileIdentity.h"
#include "GameImages.h"
#include "Korvelund.h"
#include "Streams.h"
#include "Wzl.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace bench;

namespace {

TImageType TypeOf(const std::string& Kind) {
    if (Kind == "wzl") return t_Wzl;
    if (Kind == "wil") return t_Wil;
    if (Kind == "pak") return t_Korvelund;
    throw std::runtime_error("unknown kind " + Kind);
}

std::string CaptionOf(const std::string& Kind) {
    if (Kind == "wzl") return "WZL";
    if (Kind == "wil") return "WIL";
    return "Pak, newer layout";
}

std::unique_ptr<TGameImages> OpenArchive(const std::string& Kind, const std::string& File) {
    auto A = CreateGameImages(File, TypeOf(Kind));
    A->InputPassWord(PakPassword);
    if (!A->CheckPassword()) throw std::runtime_error(File + ": the password does not open it");
    A->Initialize();
    if (!A->Initialized()) throw std::runtime_error(File + ": not opened");
    return A;
}

// The index file beside a data file, found as the engine finds it ("" for a Pak and when
// there is none).
std::string IndexOf(const std::string& Kind, const std::string& File) {
    if (Kind == "wzl") return FindFileCaseBlind(IndexPathFor(File, ".wzx"));
    if (Kind == "wil") return FindFileCaseBlind(IndexPathFor(File, ".wix"));
    return "";
}

// ---- decode ----

// One stored zlib stream and the size of the picture it gives (rows plus alpha).
struct TPayload {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t OutCapacity = 0;
    bool Raw = false; // stored uncompressed: the floor copies it
};

std::vector<TPayload> PayloadsOf(const std::string& Kind, TGameImages& A) {
    std::vector<TPayload> P;
    for (int i = 0; i < A.RecordCount(); ++i) {
        TPayload Q;
        int W = 0, H = 0, Bits = 0;
        int32_t Length = 0;
        size_t Stored = 0, AlphaBytes = 0;
        if (Kind == "wzl") {
            const uint8_t* I = static_cast<TWzl&>(A).GetImageInfo(i);
            if (!I) continue;
            Bits = CodeBitCount(I[0]);
            W = int16_t(I[4] | I[5] << 8);
            H = int16_t(I[6] | I[7] << 8);
            Length = int32_t(uint32_t(I[12]) | uint32_t(I[13]) << 8 | uint32_t(I[14]) << 16 |
                             uint32_t(I[15]) << 24);
            Stored = size_t(A.Record(i)->DataSize) - WzlImageHeaderSize;
            AlphaBytes = size_t(W) * size_t(H);
            Q.Data = I + WzlImageHeaderSize;
        } else {
            auto I = static_cast<TKorvelund&>(A).GetImageInfo(i);
            if (!I) continue;
            Bits = CodeBitCount(I->Code());
            W = I->Width();
            H = I->Height();
            Length = I->Length();
            Stored = size_t(A.Record(i)->DataSize) - PakNewImageHeaderSize;
            AlphaBytes = I->HasAlpha() ? size_t(TDIB::RowBytes(W, 8)) * size_t(H) : 0;
            Q.Data = A.Record(i)->Image.data() + PakNewImageHeaderSize;
        }
        if (Bits == 0 || W <= 0 || H <= 0) continue;
        const size_t Rows = size_t(TDIB::RowBytes(W, Bits)) * size_t(H);
        Q.Raw = Length <= 0;
        Q.Size = Q.Raw ? std::min(Stored, Rows) : size_t(Length);
        Q.OutCapacity = Q.Raw ? Rows : Rows + AlphaBytes;
        P.push_back(Q);
    }
    return P;
}

int Decode(const std::string& Kind, const std::string& File, int Rounds) {
    auto A = OpenArchive(Kind, File);
    const std::vector<TPayload> P = PayloadsOf(Kind, *A);
    libdeflate_decompressor* D = libdeflate_alloc_decompressor();
    size_t Out = 0;
    // Each picture's bytes go into a new buffer of its size, as a decoded picture needs.
    auto Floor = [&](bool Libdeflate) {
        for (const TPayload& Q : P) {
            std::unique_ptr<uint8_t[]> B(new uint8_t[Q.OutCapacity]);
            if (Q.Raw) {
                std::memcpy(B.get(), Q.Data, Q.Size);
                Out += Q.Size;
            } else if (Libdeflate) {
                size_t Got = 0;
                if (libdeflate_zlib_decompress(D, Q.Data, Q.Size, B.get(), Q.OutCapacity, &Got) !=
                    LIBDEFLATE_SUCCESS)
                    throw std::runtime_error("libdeflate could not inflate a payload");
                Out += Got;
            } else {
                uLongf Got = uLongf(Q.OutCapacity);
                if (uncompress(B.get(), &Got, Q.Data, uLong(Q.Size)) != Z_OK)
                    throw std::runtime_error("zlib could not inflate a payload");
                Out += Got;
            }
        }
    };
    int Pictures = 0;
    auto Get = [&] {
        Pictures = 0;
        for (int i = 0; i < A->ImageCount(); ++i) {
            int X = 0, Y = 0;
            if (A->Get(i, X, Y)) ++Pictures;
        }
    };
    const auto T = Interleave(Rounds, {Get, [&] { Floor(true); }, [&] { Floor(false); }});
    libdeflate_free_decompressor(D);
    const std::string What =
        "Get of all " + std::to_string(A->ImageCount()) + " pictures, " + CaptionOf(Kind);
    PrintRow(What, "libdeflate inflating the same payloads, each into a new buffer", T[0], T[1]);
    PrintRow(What, "zlib inflating the same payloads, each into a new buffer", T[0], T[2]);
    if (Pictures != A->ImageCount() || Out == 0)
        std::fprintf(stderr, "decode: %d of %d pictures decoded\n", Pictures, A->ImageCount());
    return 0;
}

// ---- save ----

// Copies the archive File of Kind (and its index) into a new, empty folder Scratch; returns the
// copy's data file, IndexCopy its index ("" without one).
std::string CopyToScratch(const std::string& Kind, const std::string& File,
                          const std::string& Scratch, std::string& IndexCopy) {
    fs::remove_all(Scratch);
    fs::create_directories(Scratch);
    const std::string Data = Scratch + "/" + fs::path(File).filename().string();
    CopyFile(File, Data);
    const std::string Index = IndexOf(Kind, File);
    IndexCopy = Index.empty() ? "" : Scratch + "/" + fs::path(Index).filename().string();
    if (!Index.empty()) CopyFile(Index, IndexCopy);
    return Data;
}

int Save(const std::string& Kind, const std::string& File, int Rounds, const std::string& Scratch) {
    // The edits go to a copy: the generated archive stays as it was made.
    std::string IndexCopy;
    const std::string Data = CopyToScratch(Kind, File, Scratch, IndexCopy);
    const std::string Index = IndexOf(Kind, File);
    auto A = OpenArchive(Kind, Data);
    const int Last = A->ImageCount() - 1;
    TSprite S = MakeSprite(uint32_t(Last), ArchiveSide, Kind == "wil" ? 8 : 0);
    // The edit: the last picture replaced by itself, so every save writes the same bytes.
    auto SaveOnce = [&] {
        A->BeginUpdate(Last);
        if (!A->Replace(Last, *S.Picture, S.X, S.Y, Kind == "wil" ? 0 : 1, S.Alpha.get()))
            throw std::runtime_error("the edit was refused");
        A->EndUpdate();
    };
    SaveOnce();
    const std::vector<uint8_t> DataBytes = ReadWholeFile(Data);
    const std::vector<uint8_t> IndexBytes =
        Index.empty() ? std::vector<uint8_t>{} : ReadWholeFile(IndexCopy);
    const std::string FloorData = Scratch + "/floor.data", FloorIndex = Scratch + "/floor.index";
    auto WriteFloor = [&] {
        WriteAndSync(FloorData, DataBytes);
        if (!Index.empty()) WriteAndSync(FloorIndex, IndexBytes);
    };
    const auto T = Interleave(Rounds, {SaveOnce, WriteFloor}, [&](size_t) {
        std::error_code Ec;
        fs::remove(FloorData, Ec);
        fs::remove(FloorIndex, Ec);
    });
    char What[160];
    std::snprintf(What, sizeof What, "save after one edit, %s of %d pictures (%.0f MiB)",
                  CaptionOf(Kind).c_str(), A->ImageCount(),
                  double(DataBytes.size() + IndexBytes.size()) / 1048576.0);
    PrintRow(What,
             Index.empty() ? "writing the same bytes with fsync"
                           : "writing the same two files with fsync",
             T[0], T[1]);
    A.reset();
    fs::remove_all(Scratch);
    return 0;
}

// ---- add ----

// The bytes an archive packs for a sprite: its rows, then the alpha plane when it has one.
std::vector<uint8_t> RawOf(const TSprite& S) {
    std::vector<uint8_t> B(S.Picture->PBits(), S.Picture->PBits() + S.Picture->Size());
    if (S.Alpha) B.insert(B.end(), S.Alpha->PBits(), S.Alpha->PBits() + S.Alpha->Size());
    return B;
}

int Add(const std::string& Kind, int Count, int Rounds, const std::string& Scratch) {
    constexpr int Side = 64;
    const bool Wil = Kind == "wil";
    std::vector<TSprite> Sprites;
    std::vector<std::vector<uint8_t>> Raw;
    for (int i = 0; i < Count; ++i) {
        Sprites.push_back(MakeSprite(uint32_t(i), Side, Wil ? 8 : 0));
        Raw.push_back(RawOf(Sprites.back()));
    }
    fs::remove_all(Scratch);
    fs::create_directories(Scratch);
    const std::string Data = Scratch + "/add." + (Kind == "pak" ? std::string("Pak") : Kind);
    std::unique_ptr<TGameImages> A;
    auto Fresh = [&] {
        A.reset();
        std::error_code Ec;
        fs::remove(Data, Ec);
        const std::string OldIndex = IndexOf(Kind, Data);
        if (!OldIndex.empty()) fs::remove(OldIndex, Ec);
        if (Kind == "pak")
            TKorvelund(Data).CreateFile(8, PakPassword);
        else
            TGameImages(Data, TypeOf(Kind)).CreateFile(8, "");
        A = OpenArchive(Kind, Data);
    };
    auto AddAll = [&] {
        A->BeginUpdate(-1);
        for (const TSprite& S : Sprites)
            if (!A->Add(*S.Picture, S.X, S.Y, Wil ? 0 : 1, S.Alpha.get()))
                throw std::runtime_error("a picture was refused");
        A->EndUpdate();
    };
    // The archive's bytes as the engine writes them, for the writing floor.
    Fresh();
    AddAll();
    const std::vector<uint8_t> DataBytes = ReadWholeFile(Data);
    const std::string Index = IndexOf(Kind, Data);
    const std::vector<uint8_t> IndexBytes =
        Index.empty() ? std::vector<uint8_t>{} : ReadWholeFile(Index);
    size_t Sink = 0;
    auto Zlib = [&] {
        for (const auto& B : Raw) {
            uLongf N = compressBound(uLong(B.size()));
            std::unique_ptr<uint8_t[]> Out(new uint8_t[N]);
            if (compress2(Out.get(), &N, B.data(), uLong(B.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
                throw std::runtime_error("zlib could not compress");
            Sink += N;
        }
    };
    libdeflate_compressor* C = libdeflate_alloc_compressor(6);
    auto Libdeflate = [&] {
        for (const auto& B : Raw) {
            const size_t N = libdeflate_zlib_compress_bound(C, B.size());
            std::unique_ptr<uint8_t[]> Out(new uint8_t[N]);
            Sink += libdeflate_zlib_compress(C, B.data(), B.size(), Out.get(), N);
        }
    };
    const std::string FloorData = Scratch + "/floor.data", FloorIndex = Scratch + "/floor.index";
    auto Write = [&] {
        WriteAndSync(FloorData, DataBytes);
        if (!Index.empty()) WriteAndSync(FloorIndex, IndexBytes);
    };
    std::vector<std::function<void()>> Cases = {AddAll, Write};
    if (!Wil) {
        Cases.push_back(Zlib);
        Cases.push_back(Libdeflate);
    }
    const auto T = Interleave(Rounds, Cases, [&](size_t c) {
        if (c == 0) Fresh();
        std::error_code Ec;
        fs::remove(FloorData, Ec);
        fs::remove(FloorIndex, Ec);
    });
    libdeflate_free_compressor(C);
    const std::string What =
        std::to_string(Count) + " Add calls in one update, " + CaptionOf(Kind) + " (about 64 x 64)";
    if (!Wil) {
        PrintRow(What, "zlib compressing the same pictures (default level)", T[0], T[2]);
        PrintRow(What, "libdeflate compressing the same pictures (level 6)", T[0], T[3]);
        TTimes Both;
        for (size_t r = 0; r < T[1].Wall.size(); ++r) {
            Both.Wall.push_back(T[1].Wall[r] + T[2].Wall[r]);
            Both.Cpu.push_back(T[1].Cpu[r] + T[2].Cpu[r]);
        }
        PrintRow(What, "zlib compressing them + writing the archive's bytes with fsync", T[0],
                 Both);
    } else {
        PrintRow(What, "writing the archive's bytes with fsync (WIL stores rows unpacked)", T[0],
                 T[1]);
    }
    if (!Wil && Sink == 0) std::fprintf(stderr, "add: nothing compressed\n");
    A.reset();
    fs::remove_all(Scratch);
    return 0;
}

// ---- offsets ----

int Offsets(const std::string& Kind, const std::string& File, int Count, int Rounds,
            const std::string& Scratch) {
    // The edits go to a copy: the generated archive stays as it was made.
    std::string IndexCopy;
    const std::string Data = CopyToScratch(Kind, File, Scratch, IndexCopy);
    const std::string Index = IndexOf(Kind, File);
    auto A = OpenArchive(Kind, Data);
    // The pictures stored in the data file, spread over the whole archive.
    std::vector<int> Entries;
    for (int i = 0; i < A->ImageCount() && int(Entries.size()) < Count; ++i) {
        const TImageData* R = A->Record(i);
        if (R && R->DataSize > 0 && R->HeaderSize > 0) Entries.push_back(i);
    }
    if (Entries.empty()) throw std::runtime_error(File + ": no stored picture");
    int Turn = 0;
    // The measure: the archive's own offset edits, the value changing each round so that
    // every edit writes.
    auto Edit = [&] {
        ++Turn;
        for (int i : Entries)
            A->SetPoint(i, {Turn % 100, -(Turn % 100)});
    };
    // The floor: the same writes of the same header bytes at the same places through a file
    // of its own, checked as every in-place write was before the bytes were compared (the
    // paths of the data file and its index name the files unchanged; the new identity kept
    // after the write).
    const std::string FloorFile = Scratch + "/floor.data";
    CopyFile(Data, FloorFile);
    TFileStream Floor(FloorFile, TFileMode::OpenReadWrite);
    // The identities alone: the path of each file (the archive's index file too, as the
    // archive checks both before a write) and the open file must be as kept.
    TFileIdentity FloorId = FileIdentityOfHandle(Floor.Handle());
    const TFileIdentity IndexId = IndexCopy.empty() ? TFileIdentity{} : FileIdentityOf(IndexCopy);
    auto CheckIdentities = [&] {
        if (!(FileIdentityOf(FloorFile) == FloorId) ||
            (!IndexCopy.empty() && !(FileIdentityOf(IndexCopy) == IndexId)) ||
            !(FileIdentityOfHandle(Floor.Handle()) == FloorId))
            throw std::runtime_error("the floor's file changed");
    };
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> Heads;
    for (int i : Entries) {
        const TImageData* R = A->Record(i);
        const uint8_t* B = R->Image.data();
        Heads.push_back({R->OffSet, std::vector<uint8_t>(B, B + R->HeaderSize)});
    }
    auto Unchecked = [&] {
        for (const auto& [At, Head] : Heads) {
            CheckIdentities();
            Floor.WriteAt(At, Head.data(), Head.size());
            FloorId = FileIdentityOfHandle(Floor.Handle());
        }
    };
    // The same with the bytes compared first: the guard's own cost, without the archive's.
    auto Checked = [&] {
        for (const auto& [At, Head] : Heads) {
            CheckIdentities();
            TFileGuard::CheckContent(Floor.Handle(), FloorFile, At, Head.size(), {Head.data()});
            Floor.WriteAt(At, Head.data(), Head.size());
            FloorId = FileIdentityOfHandle(Floor.Handle());
        }
    };
    Edit();
    const auto T = Interleave(Rounds, {Edit, Unchecked, Checked});
    const std::string What = std::to_string(Entries.size()) + " offset edits in place, " +
                             CaptionOf(Kind) + " of " + std::to_string(A->ImageCount()) +
                             " pictures";
    PrintRow(What, "the same writes checked by the file's identity alone", T[0], T[1]);
    PrintRow("the same writes, the replaced bytes compared first",
             "the same writes checked by the file's identity alone", T[2], T[1]);
    A.reset();
    fs::remove_all(Scratch);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string Mode = argc > 1 ? argv[1] : "";
        if (Mode == "decode" && argc == 5) return Decode(argv[2], argv[3], std::atoi(argv[4]));
        if (Mode == "save" && argc == 6) return Save(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
        if (Mode == "add" && argc == 6)
            return Add(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
        if (Mode == "offsets" && argc == 7)
            return Offsets(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_archive: %s\n", E.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_archive decode KIND FILE ROUNDS | save KIND FILE ROUNDS "
                         "SCRATCH | add KIND COUNT ROUNDS SCRATCH | offsets KIND FILE COUNT "
                         "ROUNDS SCRATCH\n");
    return 2;
}
