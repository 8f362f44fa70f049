// Feeds one input to an archive reader. ARCHIVE_KIND picks the format: WZL and WIL take a
// data file and an index (the first 4 bytes give the index length); WIS and Pak one file.
// With TORMALUNE_RULES the WIL and WZL readers run under Tormalune's rules (its version and
// depth rules, 12-byte newer WIL headers, PNG payloads, no alpha planes), and an archive that
// opens writable is saved once.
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

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void Put(const std::string& Name, const uint8_t* P, size_t N) {
    FILE* F = std::fopen(Name.c_str(), "wb");
    std::fwrite(P, 1, N, F);
    std::fclose(F);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // tmpfs where there is one: the saves flush their files, which is slow on a disk.
    static const std::string Dir =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/archive-fuzz-" +
        std::to_string(::getpid());
    static bool Made = (::mkdir(Dir.c_str(), 0700), true);
    (void)Made;
    std::unique_ptr<TGameImages> A;
#if ARCHIVE_KIND == 0 || ARCHIVE_KIND == 2
    if (Size < 4) return 0;
    size_t IndexSize = std::min<size_t>(le::GetU32(Data), Size - 4);
    const char* Ext = ARCHIVE_KIND == 0 ? "wil" : "wzl";
    Put(Dir + "/a." + (ARCHIVE_KIND == 0 ? "wix" : "wzx"), Data + 4, IndexSize);
    Put(Dir + "/a." + Ext, Data + 4 + IndexSize, Size - 4 - IndexSize);
#ifdef TORMALUNE_RULES
    A = CreateTormaluneImages(Dir + "/a." + Ext, ARCHIVE_KIND == 0 ? t_Wil : t_Wzl);
#else
    if (ARCHIVE_KIND == 0)
        A = std::make_unique<TWil>(Dir + "/a.wil");
    else
        A = std::make_unique<TWzl>(Dir + "/a.wzl");
#endif
#elif ARCHIVE_KIND == 1
    Put(Dir + "/a.wis", Data, Size);
    A = std::make_unique<TWis>(Dir + "/a.wis");
#else
    Put(Dir + "/a.pak", Data, Size);
    auto K = std::make_unique<TKorvelund>(Dir + "/a.pak");
    K->InputPassWord("pw");
    if (!K->CheckPassword()) return 0;
    A = std::move(K);
#endif
    try {
        A->Initialize();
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
#ifdef TORMALUNE_RULES
        if (A->Initialized() && !A->ReadOnly()) {
            A->BeginUpdate(-1);
            A->EndUpdate();
        }
#endif
    } catch (const std::runtime_error&) {
    }
    return 0;
}
