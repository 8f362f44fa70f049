// Feeds one input to Tormalune's TVantz: the first byte picks the name (bit 0: ".Min", else
// ".Pak"), the rest is the file, read with the password "pw". Files of the enciphered family
// open in the layout their header names; any other is tried as the plain variant. With bit 1
// the rest is a file in the clear: the harness enciphers its header (with a check code that
// passes), its index and the image headers the index points at, so that the fuzzer reaches
// the records behind the cipher. An archive that opens writable gets an empty save into a
// copy, which must read back with the same entries.
// fuzz links: tormalune
#include "FuzzSupport.h"
#include "LittleEndian.h"
#include "Vantz.h"
#include "VantzWalk.h"
#include "ZLibEx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Enciphers a file given in the clear, in place.
void Encipher(std::vector<uint8_t>& F) {
    if (F.size() < size_t(VantzDataStart)) return;
    const TPakKey Key = PakArchiveKey("pw");
    TPakFileHeader H;
    std::memcpy(H.data(), F.data() + 5, PakHeaderSize);
    H[pakhdr::CheckCode] = 5;
    std::memcpy(H.data() + pakhdr::CheckCode + 1, "ZOBRA", 5);
    PakEncrypt(Key, H.data() + pakhdr::CheckCode + 1, 5);
    const bool Newer = H[pakhdr::bfType] != 0;
    const int64_t Entry = Newer ? 4 : 8, HeadSize = Newer ? 16 : 12;
    const int64_t At = le::GetU32(H.data() + pakhdr::IndexOffset);
    const int64_t Size = int64_t(F.size());
    const int64_t N = std::min<int64_t>(le::GetU32(H.data() + pakhdr::ImageCount), Size / Entry);
    if (At >= 0 && At + N * Entry <= Size) {
        std::vector<int64_t> Offsets;
        for (int64_t i = 0; i < N; ++i)
            Offsets.push_back(le::GetI32(F.data() + At + i * Entry));
        for (int64_t O : Offsets)
            if (O >= VantzDataStart && O + HeadSize <= Size &&
                (O + HeadSize <= At || O >= At + N * Entry))
                PakEncrypt(Key, F.data() + O, size_t(HeadSize));
        PakEncrypt(Key, F.data() + At, size_t(N * Entry));
    }
    const std::vector<uint8_t> Enc = PakEncipheredHeader(H, PakHeaderKey(0), true);
    std::memcpy(F.data() + 5, Enc.data(), Enc.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    std::vector<uint8_t> File(Data + 1, Data + Size);
    if (Data[0] & 2) Encipher(File);
    const std::string Name = fuzz::Put((Data[0] & 1) ? "a.Min" : "a.Pak", File.data(), File.size());
    try {
        TVantz V(Name);
        V.InputPassWord("pw");
        V.Initialize();
        if (!V.Initialized()) return 0;
        for (int i = 0; i < std::min(V.ImageCount(), 8); ++i) {
            int x = 0, y = 0;
            V.Get(i, x, y);
            V.GetPoint(i);
            V.GetImageInfo(i);
            try {
                V.GetBitmap(i);
            } catch (const EZLibError&) {
            } catch (const EDIBError&) {
            }
        }
        fuzz::CheckEmptySave(V, [](const std::string& Path) {
            auto C = std::make_unique<TVantz>(Path);
            C->InputPassWord("pw");
            C->Initialize();
            return std::unique_ptr<TGameImages>(std::move(C));
        });
    } catch (const std::runtime_error&) {
    }
    return 0;
}
