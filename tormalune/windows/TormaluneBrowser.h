#pragma once
// The name lists of the quick-search browser as plain routines: where each body, monster,
// NPC, weapon or hair of a game archive begins. The browser's handlers are TfrmMain methods
// (TormaluneBrowser.cpp).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The browser's categories in the order of its list: 人物, 怪物, NPC, 武器, 头发.
enum TBrowserCategory : int { bcHuman = 0, bcMonster, bcNpc, bcWeapon, bcHair };
// The name prefix of each category's game archives ("Hum", "Mon", "NPC", "Weapon", "Hair").
extern const std::array<std::string_view, 5> g_BrowserPrefixes;

// First frame of NPC Index in the game file "NPC" + Kind (Kind 1 the bare "NPC"): files 1 and
// 2 as GetNpcFrameOffset; file 3 at 400 + 70 per entry from entry 1 on; file 4 at 90 per entry,
// from entry 7 on 710 + 90 per entry, entry 12 at 1160; 0 for anything else.
int32_t GetNpcFileFrameOffset(int32_t Kind, int32_t Index);

// One entry of the name list: its label, the picture it begins at in the open archive and,
// for a monster, its appearance.
struct TBrowserName {
    std::string sLabel;
    int32_t nFirstFrame = 0;
    int32_t nAppearance = 0;
    bool operator==(const TBrowserName&) const = default;
};

// The name list of an archive of Category named Name (as the data-folder scan gives it: the
// prefix, ASCII case ignored, and an optional decimal number) holding ImageCount pictures.
// Female (the sex choice "女") puts human and weapon entries 600 frames further on.
std::vector<TBrowserName> BrowserNames(int Category, const std::string& Name, int32_t ImageCount,
                                       bool Female);
