// Saving a WZL and a WIL archive of 100,000 pictures after one edit (one picture replaced),
// against the floor of writing the same bytes (data file and index) to new files with an
// fsync each. Every round runs the floor and the save once, in alternating order, so both
// meet the same disk; the counters are medians over the rounds with the spread of the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "Streams.h"
#include "Wil.h"
#include "Wzl.h"

namespace fs = std::filesystem;

namespace {
constexpr int Pictures = 100000;

// A sprite-like picture: a blob of noise on black.
std::unique_ptr<TDIB> Sprite(std::mt19937& Rng, int Bits) {
    const int W = 16 + int(Rng() % 40), H = 16 + int(Rng() % 40);
    auto D = NewArchiveDIB(W, H, Bits);
    const int Bpp = Bits / 8;
    for (int r = H / 4; r < 3 * H / 4; ++r)
        for (int c = W / 4 * Bpp; c < 3 * W / 4 * Bpp; ++c)
            D->ScanLine(r)[c] = uint8_t(Rng() % 8 + 100);
    return D;
}

struct TArchive {
    std::string Dir;
    std::string Data, Index;
    TArchive(TImageType Kind, const char* Name, const char* IndexExt) {
        Dir = (fs::temp_directory_path() /
               ("sald-bench-pairsave-" + std::to_string(::getpid()) + "-" + Name))
                  .string();
        fs::create_directories(Dir);
        Data = Dir + "/" + Name + (Kind == t_Wzl ? ".wzl" : ".wil");
        Index = IndexPathFor(Data, IndexExt);
        TGameImages Maker(Data, Kind);
        Maker.CreateFile(8, "");
        auto A = CreateGameImages(Data, Kind);
        A->Initialize();
        std::mt19937 Rng(1);
        A->BeginUpdate(-1);
        for (int i = 0; i < Pictures; ++i)
            A->Add(*Sprite(Rng, 8), 0, 0, 1, nullptr);
        A->EndUpdate();
    }
    ~TArchive() { fs::remove_all(Dir); }
};

// Writes Bytes to a new file and flushes it to the disk.
void WriteSynced(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    TFileStream F(Name, TFileMode::Create);
    F.Write(Bytes.data(), Bytes.size());
    F.Flush();
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

void SaveAfterOneEdit(benchmark::State& S, TImageType Kind, const char* Name,
                      const char* IndexExt) {
    TArchive Arc(Kind, Name, IndexExt);
    auto A = CreateGameImages(Arc.Data, Kind);
    A->Initialize();
    const std::vector<uint8_t> DataBytes = ReadWholeFile(Arc.Data);
    const std::vector<uint8_t> IndexBytes = ReadWholeFile(Arc.Index);
    std::mt19937 Rng(2);
    std::vector<double> Floor, Save, Ratio;
    using Clock = std::chrono::steady_clock;
    auto Ms = [](Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); };
    bool FloorFirst = true;
    for (auto _ : S) {
        auto RunFloor = [&] {
            auto T0 = Clock::now();
            WriteSynced(Arc.Dir + "/floor.data", DataBytes);
            WriteSynced(Arc.Dir + "/floor.index", IndexBytes);
            auto T1 = Clock::now();
            fs::remove(Arc.Dir + "/floor.data");
            fs::remove(Arc.Dir + "/floor.index");
            return Ms(T1 - T0);
        };
        auto RunSave = [&] {
            auto Pic = Sprite(Rng, 8);
            auto T0 = Clock::now();
            A->BeginUpdate(int(Rng() % Pictures));
            A->Replace(-1, *Pic, 0, 0, 1, nullptr);
            A->EndUpdate();
            return Ms(Clock::now() - T0);
        };
        double F, V;
        if (FloorFirst) {
            F = RunFloor();
            V = RunSave();
        } else {
            V = RunSave();
            F = RunFloor();
        }
        FloorFirst = !FloorFirst;
        Floor.push_back(F);
        Save.push_back(V);
        Ratio.push_back(V / F);
        S.SetIterationTime(V / 1000);
    }
    S.counters["floor_ms"] = Median(Floor);
    S.counters["save_ms"] = Median(Save);
    S.counters["ratio"] = Median(Ratio);
    S.counters["ratio_min"] = Ratio.empty() ? 0 : *std::min_element(Ratio.begin(), Ratio.end());
    S.counters["ratio_max"] = Ratio.empty() ? 0 : *std::max_element(Ratio.begin(), Ratio.end());
    S.counters["data_MB"] = double(DataBytes.size()) / 1e6;
}

void BM_WzlSaveAfterOneEdit(benchmark::State& S) {
    SaveAfterOneEdit(S, t_Wzl, "bench", ".wzx");
}
BENCHMARK(BM_WzlSaveAfterOneEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_WilSaveAfterOneEdit(benchmark::State& S) {
    SaveAfterOneEdit(S, t_Wil, "bench", ".WIX");
}
BENCHMARK(BM_WilSaveAfterOneEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
} // namespace

BENCHMARK_MAIN();
