// Opening, decoding every picture and saving a generated WZL archive of 20,000 sprite-like
// pictures, beside the cost of reading the same bytes and of inflating the same payloads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "Streams.h"
#include "Wzl.h"
#include "ZLibEx.h"

namespace fs = std::filesystem;

namespace {
constexpr int Pictures = 20000;

// Builds the archive once, in its constructor: an empty WZL made by TGameImages, then every
// picture added in one update, so a single save writes all 20,000. The generator is seeded with 1,
// so each run builds the same pictures. The destructor removes the whole folder.
struct Archive {
    std::string Dir = (fs::temp_directory_path() / "sald-bench-archive").string();
    std::string Wzl = Dir + "/bench.wzl";
    Archive() {
        fs::create_directories(Dir);
        TGameImages Maker(Wzl, t_Wzl);
        Maker.CreateFile(8, "");
        TWzl A(Wzl);
        A.Initialize();
        std::mt19937 Rng(1);
        A.BeginUpdate(-1);
        for (int i = 0; i < Pictures; ++i) {
            // Each side lies in 32..127.
            int W = 32 + int(Rng() % 96), H = 32 + int(Rng() % 96);
            // Every third picture (i % 3 == 0) is 16-bit and the rest 8-bit; the column bounds are
            // scaled by bytes per pixel, so the blob covers the middle half of the pixels at
            // either depth.
            auto D = NewArchiveDIB(W, H, i % 3 == 0 ? 16 : 8);
            // A blob of noise on black, as sprites are.
            for (int r = H / 4; r < 3 * H / 4; ++r)
                for (int c = W / 4 * (D->BitCount() / 8); c < 3 * W / 4 * (D->BitCount() / 8); ++c)
                    D->ScanLine(r)[c] = uint8_t(Rng() % 8 + 100);
            A.Add(*D, -W / 2, -H, 1, nullptr);
        }
        A.EndUpdate();
    }
    ~Archive() { fs::remove_all(Dir); }
};

// A function-local static: built on the first call, shared by every benchmark, and destroyed at
// exit, which removes the folder.
Archive& Shared() {
    static Archive A;
    return A;
}

void BM_ReadBytes(benchmark::State& S) {
    // Called before the timed loop, so building the archive is never counted in this benchmark's
    // iterations.
    Shared();
    for (auto _ : S)
        benchmark::DoNotOptimize(ReadWholeFile(Shared().Wzl));
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& S) {
    for (auto _ : S) {
        TWzl A(Shared().Wzl);
        A.Initialize();
        benchmark::DoNotOptimize(A.RecordCount());
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_InflatePayloads(benchmark::State& S) {
    TWzl A(Shared().Wzl);
    A.Initialize();
    for (auto _ : S)
        for (int i = 0; i < A.RecordCount(); ++i) {
            const uint8_t* P = A.GetImageInfo(i);
            // The payload length is little-endian in bytes 12 to 15 of the picture's header, and
            // the payload starts after its 16 bytes. A length of 0 or less, or a missing header,
            // is skipped.
            int32_t L = P ? int32_t(P[12] | P[13] << 8 | P[14] << 16 | P[15] << 24) : 0;
            if (L > 0) benchmark::DoNotOptimize(ZDecompress(P + 16, size_t(L), 1 << 20));
        }
}
BENCHMARK(BM_InflatePayloads)->Unit(benchmark::kMillisecond);

void BM_DecodeAll(benchmark::State& S) {
    TWzl A(Shared().Wzl);
    A.Initialize();
    for (auto _ : S)
        for (int i = 0; i < A.ImageCount(); ++i) {
            int x = 0, y = 0;
            benchmark::DoNotOptimize(A.Get(i, x, y));
        }
}
BENCHMARK(BM_DecodeAll)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& S) {
    TWzl A(Shared().Wzl);
    A.Initialize();
    for (auto _ : S) {
        // An update with no change: this times only what BeginUpdate and EndUpdate cost on the
        // unchanged archive.
        A.BeginUpdate(-1);
        A.EndUpdate();
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
