// Feeds one input to an archive reader. FUZZ_KIND picks the format: WZL and WIL take a data
// file and an index (the first 4 bytes give the index length); WIS and Pak one file. Pak
// inputs are read with the password "pw". With TORMALUNE_RULES the WIL and WZL readers run
// under Tormalune's rules (its version and depth rules, 12-byte newer WIL headers, PNG
// payloads, no alpha planes). An archive that opens writable gets an empty save into a copy,
// which must read back with the same entries.
// fuzz kinds: wil wis wzl pak
#include "FuzzSupport.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"
#include "ZLibEx.h"
#ifdef TORMALUNE_RULES
#include "PngImage.h"
#include "TormaluneArchives.h"
#endif

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {
// The archive of a data file (a copy of the input's), initialised.
std::unique_ptr<TGameImages> OpenArchive(const std::string& Path) {
    std::unique_ptr<TGameImages> A;
#if FUZZ_KIND == 0 || FUZZ_KIND == 2
    const bool Wil = FUZZ_KIND == 0;
#ifdef TORMALUNE_RULES
    A = CreateTormaluneImages(Path, Wil ? t_Wil : t_Wzl);
#else
    if (Wil)
        A = std::make_unique<TWil>(Path);
    else
        A = std::make_unique<TWzl>(Path);
#endif
#elif FUZZ_KIND == 1
    A = std::make_unique<TWis>(Path);
#else
    A = std::make_unique<TKorvelund>(Path);
    A->InputPassWord("pw");
    if (!A->CheckPassword()) return nullptr;
#endif
    A->Initialize();
    return A;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
#if FUZZ_KIND == 0 || FUZZ_KIND == 2
    if (Size < 4) return 0;
    const size_t IndexSize = std::min<size_t>(le::GetU32(Data), Size - 4);
    const bool Wil = FUZZ_KIND == 0;
    fuzz::Put(Wil ? "a.wix" : "a.wzx", Data + 4, IndexSize);
    const std::string Path =
        fuzz::Put(Wil ? "a.wil" : "a.wzl", Data + 4 + IndexSize, Size - 4 - IndexSize);
#elif FUZZ_KIND == 1
    const std::string Path = fuzz::Put("a.wis", Data, Size);
#else
    const std::string Path = fuzz::Put("a.pak", Data, Size);
#endif
    try {
        const std::unique_ptr<TGameImages> A = OpenArchive(Path);
        if (!A) return 0;
        for (int i = 0; i < std::min(A->ImageCount(), 8); ++i) {
            int x = 0, y = 0;
            try {
                A->Get(i, x, y);
                A->GetBitmap(i);
            } catch (const EZDecompressionError&) {
#ifdef TORMALUNE_RULES
            } catch (const EPngError&) {
#endif
            }
        }
        fuzz::CheckEmptySave(*A, OpenArchive);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
