// Feeds one input to a text-file reader: FUZZ_KIND picks an ini file (read, then rewritten
// by a change), the Pak password list "Pak.txt" (read, looked up, written again) or a
// placement file "Placements/<name>.txt".
// fuzz kinds: ini paktxt placement
#include "FuzzSupport.h"
#include "IniFile.h"
#include "StringList.h"
#include "VShare.h"

#include <filesystem>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    try {
#if FUZZ_KIND == 0
        TIniFile Ini(fuzz::Put("a.ini", Data, Size));
        TStringList Keys;
        Ini.ReadSection("Setup", Keys);
        for (int i = 0; i < Keys.Count() && i < 8; ++i)
            Ini.ReadString("Setup", Keys[i], "");
        Ini.ReadInteger("Setup", "Count", 0);
        Ini.ReadBool("Setup", "Show", false);
        Ini.WriteString("Setup", "Path", "d");
        Ini.EraseSection("Other");
#elif FUZZ_KIND == 1
        g_sAppPath = fuzz::Folder() + "/";
        LoadPakPasswords(fuzz::Put("list.txt", Data, Size));
        GetPakPassword("Data/GameUI.Pak");
        SavePakPasswords();
#else
        static const bool Made = std::filesystem::create_directory(fuzz::PathOf("Placements"));
        (void)Made;
        fuzz::Put("Placements/00000.txt", Data, Size);
        LoadPlacement(fuzz::PathOf("00000.bmp"));
#endif
    } catch (const std::runtime_error&) {
    }
    return 0;
}
