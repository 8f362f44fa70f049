// bench_build FOLDER PICTURES ROUNDS: Quenbrisk's builder at 1, 2, 4 and 8 builders at once,
// each building its own folder of PICTURES sprites (8-bit BMP files with placement files),
// against as many independent threads doing the same work by hand: reading the same files,
// packing the same rows with the engine's compressor at the builder's level, and writing the
// result with fsync. Every thread count and its floor run once per round, interleaved.
// The picture folders are made once in FOLDER/build-PICTURES/ and reused.
#include "BenchSupport.h"

#include "MakeWzl.h"
#include "Streams.h"
#include "ZLibEx.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int MaxThreads = 8;
constexpr const char* Stamp = "sprites-1";

std::string NumberName(int i) {
    char N[16];
    std::snprintf(N, sizeof N, "%.5d", i);
    return N;
}

std::string SetFolder(const std::string& Root, int k) {
    return Root + "/set" + std::to_string(k) + "/";
}

// The picture folders: MaxThreads folders of Pictures BMP files and their placement files.
void MakeFolders(const std::string& Root, int Pictures) {
    if (fs::exists(Root + "/made") &&
        ReadWholeFile(Root + "/made").size() == std::string(Stamp).size())
        return;
    std::fprintf(stderr, "Making %d folders of %d pictures in %s\n", MaxThreads, Pictures,
                 Root.c_str());
    fs::remove_all(Root);
    for (int k = 0; k < MaxThreads; ++k) {
        const std::string F = SetFolder(Root, k);
        fs::create_directories(F + "Placements");
        for (int i = 0; i < Pictures; ++i) {
            TSprite S = MakeSprite(uint32_t(k * Pictures + i), ArchiveSide, 8);
            S.Picture->SaveToFile(F + NumberName(i) + ".bmp");
            std::ofstream(F + "Placements/" + NumberName(i) + ".txt") << S.X << "\r\n"
                                                                      << S.Y << "\r\n";
        }
    }
    WriteAndSync(Root + "/made", std::vector<uint8_t>(Stamp, Stamp + std::string(Stamp).size()));
}

// N builders at once, as the window's scheduler starts them when N may run.
void Build(const std::string& Root, int N, int Pictures) {
    g_sOutputPath = Root + "/out/";
    g_nFinishedCount = 0;
    g_nTaskCount = N;
    std::vector<std::unique_ptr<TMakeWzlProc>> List;
    for (int k = 0; k < N; ++k)
        List.push_back(std::make_unique<TMakeWzlProc>(SetFolder(Root, k), Pictures,
                                                      "set" + std::to_string(k) + ".wzl", nullptr));
    for (auto& B : List) {
        g_nRunningCount.fetch_add(1);
        B->Start();
    }
    List.clear(); // waits for every builder
    for (int k = 0; k < N; ++k)
        if (FileSize(g_sOutputPath + "set" + std::to_string(k) + ".wzl") < Pictures * 64)
            throw std::runtime_error("a builder made no archive");
}

// The same work on N independent threads: every file read, every picture's rows packed with
// the engine's compressor at level 9, the packed bytes written to one file with fsync.
void Floor(const std::string& Root, int N, int Pictures) {
    std::vector<std::thread> Threads;
    std::atomic<int> Failed{0};
    for (int k = 0; k < N; ++k)
        Threads.emplace_back([&, k] {
            try {
                const std::string F = SetFolder(Root, k);
                std::vector<uint8_t> Out;
                for (int i = 0; i < Pictures; ++i) {
                    const std::vector<uint8_t> B = ReadWholeFile(F + NumberName(i) + ".bmp");
                    const std::vector<uint8_t> P =
                        ReadWholeFile(F + "Placements/" + NumberName(i) + ".txt");
                    const size_t Off = 14 + 40 + 1024;
                    if (B.size() <= Off || P.empty())
                        throw std::runtime_error("a picture is missing");
                    const std::vector<uint8_t> Z = ZCompress(B.data() + Off, B.size() - Off, 9);
                    Out.insert(Out.end(), 16, 0);
                    Out.insert(Out.end(), Z.begin(), Z.end());
                }
                WriteAndSync(Root + "/out/floor" + std::to_string(k), Out);
            } catch (...) {
                ++Failed;
            }
        });
    for (auto& T : Threads)
        T.join();
    if (Failed) throw std::runtime_error("a floor thread failed");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_build FOLDER PICTURES ROUNDS\n");
        return 2;
    }
    const int Pictures = std::atoi(argv[2]);
    const int Rounds = std::atoi(argv[3]);
    const std::string Root = std::string(argv[1]) + "/build-" + std::to_string(Pictures);
    try {
        MakeFolders(Root, Pictures);
        const std::vector<int> Counts = {1, 2, 4, 8};
        std::vector<std::function<void()>> Cases;
        for (int N : Counts) {
            Cases.push_back([&, N] { Build(Root, N, Pictures); });
            Cases.push_back([&, N] { Floor(Root, N, Pictures); });
        }
        const auto T = Interleave(Rounds, Cases, [&](size_t) {
            fs::remove_all(Root + "/out");
            fs::create_directories(Root + "/out");
        });
        fs::remove_all(Root + "/out");
        auto S = [](int N) { return N > 1 ? "s" : ""; };
        PrintScaling(
            "Quenbrisk", Counts, T,
            [&](int N) {
                return "Quenbrisk, " + std::to_string(N) + " builder" + S(N) + " at once (" +
                       std::to_string(N) + " x " + std::to_string(Pictures) + " pictures)";
            },
            [&](int N) {
                return std::to_string(N) + " independent thread" + S(N) +
                       " reading, packing (level 9) and writing the same pictures";
            });
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_build: %s\n", E.what());
        return 1;
    }
    return 0;
}
