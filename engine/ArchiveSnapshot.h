#pragma once
// For the tests and the fuzz targets: what an open archive shows, entry by entry, and its
// files, so that an archive can be compared with itself after a save.
#include "GameImages.h"
#include "PngImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What Get gives for one entry: no picture, a picture (its size, offsets and a hash of its
// pixels), or an error (its message is left out: it names the file); and the record the
// archive holds for it (its sizes and a hash of its bytes; none for WIS).
struct TEntrySnapshot {
    enum TKind { None, Picture, Error } Kind = None;
    int Width = 0, Height = 0;
    int X = 0, Y = 0;
    TPoint Point;
    uint64_t Hash = 0;
    int32_t HeaderSize = 0, DataSize = 0;
    uint64_t RecordHash = 0;
    bool operator==(const TEntrySnapshot&) const = default;
};

inline uint64_t SnapshotHash(uint64_t H, const uint8_t* P, size_t N) {
    for (size_t i = 0; i < N; ++i)
        H = (H ^ P[i]) * 0x100000001B3ull;
    return H;
}

// The hash of a picture's pixels (rows and, for a PNG picture, alpha rows).
inline uint64_t PictureHash(const TGraphic& G) {
    uint64_t H = 0xCBF29CE484222325ull;
    if (const auto* D = dynamic_cast<const TDIB*>(&G)) {
        H = SnapshotHash(H, D->PBits(), D->Size());
        H = SnapshotHash(H, reinterpret_cast<const uint8_t*>(D->ColorTable().data()),
                         sizeof(D->ColorTable()));
    } else if (const auto* P = dynamic_cast<const TPngImage*>(&G)) {
        const size_t Row = size_t(P->Width()) * size_t(P->ColorBytes());
        for (int y = 0; y < P->Height(); ++y) {
            H = SnapshotHash(H, P->Scanline(y), Row);
            if (P->HasAlpha()) H = SnapshotHash(H, P->AlphaScanline(y), size_t(P->Width()));
        }
    }
    return H;
}

// Every entry of the open archive A as Get, GetPoint and Record give it: its records, and the
// pictures its count gives beyond them, up to the last one that shows something. Pictures
// are decoded for the first MaxPictures entries only.
inline std::vector<TEntrySnapshot> SnapshotEntries(TGameImages& A, int MaxPictures = INT_MAX) {
    const int N = std::max({A.ImageCount(), A.RecordCount(), 0});
    std::vector<TEntrySnapshot> S(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i) {
        TEntrySnapshot& E = S[size_t(i)];
        auto Stored = [&] {
            if (const TImageData* R = A.Record(i)) {
                E.HeaderSize = R->HeaderSize;
                E.DataSize = R->DataSize;
                E.RecordHash =
                    SnapshotHash(0xCBF29CE484222325ull, R->Image.data(), R->Image.size());
            }
        };
        if (i >= MaxPictures) {
            E.Point = A.GetPoint(i);
            Stored();
            continue;
        }
        try {
            int x = 0, y = 0;
            const std::unique_ptr<TGraphic> G = A.Get(i, x, y);
            E.Point = A.GetPoint(i);
            if (G) {
                E.Kind = TEntrySnapshot::Picture;
                E.Width = G->Width();
                E.Height = G->Height();
                E.X = x;
                E.Y = y;
                E.Hash = PictureHash(*G);
            }
        } catch (const std::exception&) {
            E = TEntrySnapshot{};
            E.Kind = TEntrySnapshot::Error;
        }
        Stored();
    }
    while (!S.empty() && S.back() == TEntrySnapshot{})
        S.pop_back();
    return S;
}

// The files of an open archive: its data file and, when there is one, its index file.
inline std::vector<std::string> ArchiveFiles(const TGameImages& A) {
    std::vector<std::string> F{A.FileName()};
    const std::string Index = A.IndexFileName();
    if (!Index.empty() && std::filesystem::exists(Index)) F.push_back(Index);
    return F;
}
