// bench_make [--side N] FOLDER COUNT KIND...: makes the generated archives of COUNT sprites
// that the benchmarks open, with the engine's own writers, in FOLDER/COUNT/ (sprites of about
// 128 x 128), or with --side in FOLDER/COUNT-sideN/ (sprites of about N x N). KIND is wzl, wil,
// pak-newer, pak-older (Saldrevik's TKorvelund), vantz-pak or vantz-min (Tormalune's TVantz).
// An archive that is already there (its ".made" stamp present) is
// kept, so the files are made once and reused by every later run.
#include "BenchSupport.h"

#include "GameImages.h"
#include "Korvelund.h"
#include "Streams.h"
#include "Vantz.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace bench;

namespace {

// Raised into the stamp: a change of the generator makes the files anew.
constexpr const char* GeneratorVersion = "sprites-1";

void Progress(const std::string& Name, int Done, int Count) {
    if (Count >= 10 && Done % (Count / 10) == 0)
        std::fprintf(stderr, "  %s: %d of %d pictures\n", Name.c_str(), Done, Count);
}

// Adds Count sprites to an open archive in one update. Bits 8 gives 8-bit pictures only;
// Kind is the compression argument of Add.
void Fill(TGameImages& A, const std::string& Name, int Count, int Side, int OnlyBits, uint8_t Kind,
          bool WithAlpha) {
    A.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i) {
        TSprite S = MakeSprite(uint32_t(i), Side, OnlyBits);
        if (!A.Add(*S.Picture, S.X, S.Y, Kind, WithAlpha ? S.Alpha.get() : nullptr))
            throw std::runtime_error(Name + ": picture " + std::to_string(i) + " was refused");
        Progress(Name, i + 1, Count);
    }
    A.EndUpdate();
}

// An empty Pak file of the older layout: the engine's own new file with its header's layout
// byte set to 0 (the engine writes only the newer layout when it makes a file).
void MakeOlderPak(const std::string& File) {
    TKorvelund Maker(File);
    Maker.CreateFile(8, PakPassword);
    std::vector<uint8_t> F = ReadWholeFile(File);
    const int Version = PakVersionOf(F.data(), F.size());
    if (Version < 0) throw std::runtime_error("the new Pak file has no known version");
    TPakFileHeader H;
    const size_t At = size_t(PakHeaderPos(Version));
    std::memcpy(H.data(), F.data() + At, PakHeaderSize);
    PakDecrypt(PakHeaderKey(Version), H.data(), H.size());
    H[pakhdr::bfType] = 0;
    PakEncrypt(PakHeaderKey(Version), H.data(), H.size());
    std::memcpy(F.data() + At, H.data(), PakHeaderSize);
    F.resize(size_t(PakDataStart(Version)));
    WriteAndSync(File, F);
}

std::unique_ptr<TGameImages> OpenPak(const std::string& File) {
    auto K = CreateGameImages(File, t_Korvelund);
    K->InputPassWord(PakPassword);
    if (!K->CheckPassword()) throw std::runtime_error(File + ": the password does not open it");
    K->Initialize();
    return K;
}

void Make(const TArchiveFile& A, const std::string& Work, int Count, int Side) {
    const std::string Data = Work + "/" + fs::path(A.Data).filename().string();
    if (A.Name == "wzl") {
        TGameImages(Data, t_Wzl).CreateFile(8, "");
        auto W = CreateGameImages(Data, t_Wzl);
        W->Initialize();
        Fill(*W, A.Name, Count, Side, 0, 1, true);
    } else if (A.Name == "wil") {
        TGameImages(Data, t_Wil).CreateFile(8, "");
        auto W = CreateGameImages(Data, t_Wil);
        W->Initialize();
        Fill(*W, A.Name, Count, Side, 8, 0, false);
    } else if (A.Name == "pak-newer") {
        TKorvelund(Data).CreateFile(8, PakPassword);
        auto K = OpenPak(Data);
        Fill(*K, A.Name, Count, Side, 0, 1, true);
    } else if (A.Name == "pak-older") {
        MakeOlderPak(Data);
        auto K = OpenPak(Data);
        if (static_cast<TKorvelund&>(*K).bfType() != 0)
            throw std::runtime_error("the older-layout Pak did not open in the older layout");
        // Kind 2: zlib, as the older layout packs it.
        Fill(*K, A.Name, Count, Side, 8, 2, false);
    } else if (A.Name == "vantz-pak" || A.Name == "vantz-min") {
        // The name's extension chooses the layout: newer for ".Pak", older for ".Min".
        TVantz(Data).CreateFile(8, PakPassword);
        TVantz V(Data);
        V.InputPassWord(PakPassword);
        V.Initialize();
        if (!V.Initialized()) throw std::runtime_error(Data + ": the new file does not open");
        if (A.Name == "vantz-pak")
            Fill(V, A.Name, Count, Side, 0, 1, true);
        else
            Fill(V, A.Name, Count, Side, 8, 2, false);
    } else {
        throw std::runtime_error("unknown archive kind " + A.Name);
    }
}

} // namespace

int main(int argc, char** argv) {
    int Side = ArchiveSide, First = 1;
    if (argc > 2 && std::strcmp(argv[1], "--side") == 0) {
        Side = std::atoi(argv[2]);
        First = 3;
    }
    if (argc < First + 3 || Side < 8) {
        std::fprintf(stderr, "usage: bench_make [--side N] FOLDER COUNT KIND...\n");
        return 2;
    }
    const std::string Folder = argv[First];
    const int Count = std::atoi(argv[First + 1]);
    try {
        for (int k = First + 2; k < argc; ++k) {
            const std::string Kind = argv[k];
            for (const TArchiveFile& A : ArchiveSet(Folder, Count, Side)) {
                if (A.Name != Kind) continue;
                const std::string Stamp = A.Data + ".made";
                if (fs::exists(Stamp) &&
                    ReadWholeFile(Stamp) ==
                        std::vector<uint8_t>(GeneratorVersion,
                                             GeneratorVersion + std::strlen(GeneratorVersion)))
                    continue;
                std::fprintf(stderr, "Making %s of %d pictures (side about %d) in %s\n",
                             A.Caption.c_str(), Count, Side,
                             fs::path(A.Data).parent_path().c_str());
                const std::string Work = A.Data + ".making";
                fs::remove_all(Work);
                fs::create_directories(Work);
                Make(A, Work, Count, Side);
                // The finished files replace any older ones; the stamp comes last.
                fs::rename(Work + "/" + fs::path(A.Data).filename().string(), A.Data);
                if (!A.Index.empty()) {
                    // The engine names the index beside the data file itself.
                    for (const auto& E : fs::directory_iterator(Work))
                        fs::rename(E.path(), A.Index);
                }
                fs::remove_all(Work);
                WriteAndSync(
                    Stamp, std::vector<uint8_t>(GeneratorVersion,
                                                GeneratorVersion + std::strlen(GeneratorVersion)));
            }
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_make: %s\n", E.what());
        return 1;
    }
    return 0;
}
