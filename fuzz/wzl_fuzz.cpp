// Feeds one input as a WZL/WZX pair: the first 4 bytes give the length of the WZX part.
#include "LittleEndian.h"
#include "Wzl.h"
#include "ZLibEx.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 4) return 0;
    // The index length is clamped to what follows the 4-byte length, so a length past the input
    // leaves the data file empty.
    size_t IndexSize = std::min<size_t>(le::GetU32(Data), Size - 4);
    static const std::string Dir = "/tmp/wzl-fuzz-" + std::to_string(::getpid());
    // Made is static, so mkdir runs once per process; its result is ignored, and a folder that
    // already exists is reused.
    static bool Made = (::mkdir(Dir.c_str(), 0700), true);
    (void)Made;
    auto Put = [](const std::string& Name, const uint8_t* P, size_t N) {
        FILE* F = std::fopen(Name.c_str(), "wb");
        std::fwrite(P, 1, N, F);
        std::fclose(F);
    };
    Put(Dir + "/a.wzx", Data + 4, IndexSize);
    Put(Dir + "/a.wzl", Data + 4 + IndexSize, Size - 4 - IndexSize);
    try {
        TWzl A(Dir + "/a.wzl");
        A.Initialize();
        for (int i = 0; i < std::min(A.ImageCount(), 8); ++i) {
            int x = 0, y = 0;
            // A damaged picture is caught on its own so the later pictures, up to 8, are still
            // read; only EStreamError ends the whole input.
            try {
                A.Get(i, x, y);
                A.GetBitmap(i);
            } catch (const EZDecompressionError&) {
            }
        }
    } catch (const EStreamError&) {
    }
    return 0;
}
