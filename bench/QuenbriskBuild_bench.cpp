// Batch build of WZL/WZX pairs: 8 folders of 1,250 pictures of 128 x 128 each, built with at
// most 1, 2, 4 and 8 builders at once, against one thread reading the same files and
// compressing the same rows. Prints the speed-up over one builder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "LittleEndian.h"
#include "MakeWzl.h"
#include "Streams.h"
#include "ZLibEx.h"

namespace fs = std::filesystem;

namespace {
// Each batch is 8 x 1250 = 10,000 pictures.
constexpr int Folders = 8;
constexpr int Pictures = 1250;
constexpr int Side = 128;

// 8-bit BMP files with sprite-like content: a noisy blob on a black background.
std::vector<uint8_t> Picture(std::mt19937& Rng) {
    // Off is the 14-byte file header, the 40-byte info header and a 256-entry palette of 4 bytes
    // each, 1078 in all, which BM_ReadAndCompressOneThread skips. Row equals Side because 128 is
    // already a multiple of 4, so rows need no padding.
    const uint32_t Off = 14 + 40 + 1024, Row = Side;
    std::vector<uint8_t> B(Off + Row * Side, 0);
    B[0] = 'B';
    B[1] = 'M';
    le::PutU32(&B[2], uint32_t(B.size()));
    le::PutU32(&B[10], Off);
    le::PutU32(&B[14], 40);
    // Height is positive, so rows are stored bottom-up. The palette, the compression field and the
    // other fields stay zero.
    le::PutI32(&B[18], Side);
    le::PutI32(&B[22], Side);
    le::PutU16(&B[26], 1);
    le::PutU16(&B[28], 8);
    // The centre falls in 32..95 and the radius in 20..39. For example Cx = 95 and R = 39 reach x
    // = 133, which the loop bounds cut off.
    int Cx = 32 + int(Rng() % 64), Cy = 32 + int(Rng() % 64), R = 20 + int(Rng() % 20);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            if ((x - Cx) * (x - Cx) + (y - Cy) * (y - Cy) < R * R)
                B[Off + size_t(y) * Row + size_t(x)] = uint8_t(16 + (Rng() % 8) + (x / 8) * 4);
    return B;
}

// Seed 7 makes every run write the same pictures and placements.
struct TFixture {
    fs::path Root;
    TFixture() {
        // The process id keeps the folders of runs going on at the same time apart.
        Root = fs::temp_directory_path() / ("qb_bench_" + std::to_string(::getpid()));
        std::mt19937 Rng(7);
        for (int f = 0; f < Folders; ++f) {
            fs::path F = Root / ("set" + std::to_string(f));
            fs::create_directories(F / "Placements");
            for (int i = 0; i < Pictures; ++i) {
                char N[32];
                // Zero-padded to five digits: i = 42 gives "00042".
                std::snprintf(N, sizeof N, "%.5d", i);
                auto B = Picture(Rng);
                std::ofstream(F / (std::string(N) + ".bmp"), std::ios::binary)
                    .write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
                // Each picture gets a text file with two offsets in -50..49, one per CRLF line.
                std::ofstream(F / "Placements" / (std::string(N) + ".txt"))
                    << int(Rng() % 100) - 50 << "\r\n"
                    << int(Rng() % 100) - 50 << "\r\n";
            }
        }
        fs::create_directories(Root / "out");
    }
    // Fixture is a function-local static, so this removal runs at program exit, after main
    // returns.
    ~TFixture() { fs::remove_all(Root); }
};

// Created on first use, before any timed loop starts.
TFixture& Fixture() {
    static TFixture F;
    return F;
}

// Wall-clock seconds of one batch per builder limit, read by the speed-up counter and by main's
// table.
std::map<int, double> g_Seconds;

// The window's scheduler without a window: at most Limit builders run, a queued one starts as
// soon as a running one has ended.
void BuildAll(int Limit) {
    g_sOutputPath = (Fixture().Root / "out").string() + "/";
    g_nFinishedCount = 0;
    g_nTaskCount = Folders;
    std::vector<std::unique_ptr<TMakeWzlProc>> List;
    for (int f = 0; f < Folders; ++f)
        List.push_back(std::make_unique<TMakeWzlProc>(
            (Fixture().Root / ("set" + std::to_string(f))).string() + "/", Pictures,
            "set" + std::to_string(f) + ".wzl", nullptr));
    size_t Next = 0;
    while (Next < List.size()) {
        // The count is raised here before Start, so the next check already counts this builder.
        // The loop moves on only while the count is below Limit.
        if (g_nRunningCount.load() < Limit) {
            g_nRunningCount.fetch_add(1);
            List[Next++]->Start();
        } else {
            // Polls every 200 microseconds instead of spinning.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    List.clear(); // waits for every builder
}

void BM_BuildBatch(benchmark::State& State) {
    Fixture();
    int Limit = int(State.range(0));
    for (auto _ : State) {
        auto T0 = std::chrono::steady_clock::now();
        BuildAll(Limit);
        // The time includes the wait for every builder in BuildAll.
        g_Seconds[Limit] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    }
    // kIsRate divides by the elapsed time; with one iteration that is 10,000 pictures over the
    // batch's seconds.
    State.counters["pictures/s"] = benchmark::Counter(
        double(Folders) * Pictures * double(State.iterations()), benchmark::Counter::kIsRate);
    // Arguments run in the order 1, 2, 4, 8, so the one-builder time already exists. For example,
    // 8 s against 2.5 s gives 3.2.
    if (g_Seconds.count(1)) State.counters["speed-up"] = g_Seconds[1] / g_Seconds[Limit];
}
// One batch per argument; real time is measured because the work runs on other threads.
BENCHMARK(BM_BuildBatch)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The floor of one builder's work: reading the same files and compressing the same rows.
void BM_ReadAndCompressOneThread(benchmark::State& State) {
    Fixture();
    for (auto _ : State) {
        size_t Bytes = 0;
        for (int f = 0; f < Folders; ++f)
            for (int i = 0; i < Pictures; ++i) {
                char N[32];
                std::snprintf(N, sizeof N, "%.5d.bmp", i);
                auto B = ReadWholeFile((Fixture().Root / ("set" + std::to_string(f)) / N).string());
                // Skips the 1078 header and palette bytes and compresses at level 9. The byte
                // total goes to DoNotOptimize so the work is kept.
                Bytes += ZCompress(B.data() + 1078, B.size() - 1078, 9).size();
            }
        benchmark::DoNotOptimize(Bytes);
    }
}
BENCHMARK(BM_ReadAndCompressOneThread)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The table is printed only when the one-builder run took place; the map lists limits in
    // ascending order.
    if (g_Seconds.count(1)) {
        std::printf("Speed-up over one builder (%d folders of %d pictures of %dx%d):\n", Folders,
                    Pictures, Side, Side);
        for (auto [Limit, S] : g_Seconds)
            std::printf("  %d builder%s: %.2f s, x%.2f\n", Limit, Limit == 1 ? " " : "s", S,
                        g_Seconds[1] / S);
    }
    return 0;
}
