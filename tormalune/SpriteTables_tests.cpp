/*
 * Checks the built-in sprite tables and look-ups against fixed expectations, and the folder scans
 * against files made in temporary folders. Most tests walk an array of cases, each an input and
 * its expected result, and stream the input with every mismatch so the failing case is named.
 * Action tables are compared by their index in g_MonsterActions, found from the returned address,
 * so tables with equal values still count as different. A whole list is turned into one "name
 * object; " text so it is checked in one comparison.
 */
#include "SpriteTables.h"

#include "TestSupport.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Pointer subtraction against the array start: a reference to g_MonsterActions[9] gives 9. This
// holds only because GetActionTable returns a reference into that array.
ptrdiff_t TableNo(int32_t Kind, uint16_t Appearance) {
    return &GetActionTable(Kind, Appearance) - g_MonsterActions.data();
}

// Each item becomes its name, a space, its object in decimal and "; ", in list order, so an item
// "hum" with object -1 gives "hum -1; ".
std::string Items(const TStringList& L) {
    std::string S;
    for (int i = 0; i < L.Count(); ++i)
        S += L[i] + " " + std::to_string(L.Objects(i)) + "; ";
    return S;
}

// Compares all six slots field by field, to show two distinct entries hold equal values.
bool SameValues(const TMonsterActions& A, const TMonsterActions& B) {
    for (int i = 0; i < MonsterActionCount; ++i)
        if (A.Slots[i].nStartFrame != B.Slots[i].nStartFrame ||
            A.Slots[i].wFrame != B.Slots[i].wFrame || A.Slots[i].wSkip != B.Slots[i].wSkip)
            return false;
    return true;
}

} // namespace

// Besides every kind rule at its range ends, the cases cover kinds 19 and 50, which also look at
// the appearance, and kinds with no rule (including negatives and INT32_MIN), which fall to table
// 9. Kind 61 with appearance 258 gives 26 while kind 19 with 258 gives 11, so the appearance
// matters only for those two kinds.
TEST(SpriteTables, ActionTableByKindAndAppearance) {
    struct Case {
        int32_t Kind;
        uint16_t Appearance;
        ptrdiff_t Table;
    } Cases[] = {
        {19, 258, 11},
        {50, 310, 58},
        {50, 0, 28},
        {8, 0, 9},
        {200, 0, 9},
        {-1, 0, 9},
        {19, 264, 12},
        {19, 0, 9},
        {19, 259, 9},
        {156, 0, 9},
        {0, 0, 9},
        {INT32_MIN, 0, 9},
        // Kind 50, every rule at its ends.
        {50, 23, 29},
        {50, 44, 29},
        {50, 46, 29},
        {50, 24, 30},
        {50, 25, 30},
        {50, 27, 30},
        {50, 32, 30},
        {50, 35, 34},
        {50, 41, 34},
        {50, 48, 34},
        {50, 50, 34},
        {50, 52, 34},
        {50, 53, 34},
        {50, 42, 39},
        {50, 43, 39},
        {50, 71, 40},
        {50, 100, 41},
        {50, 99, 56},
        {50, 102, 56},
        {50, 304, 56},
        {50, 306, 56},
        {50, 309, 56},
        {50, 101, 57},
        {50, 26, 28},
        {50, 47, 28},
        {50, 307, 28},
        {50, 65535, 28},
        // Every other kind rule, at the ends of each range.
        {9, 0, 0},
        {10, 0, 1},
        {11, 0, 2},
        {12, 0, 3},
        {24, 0, 3},
        {13, 0, 4},
        {14, 0, 5},
        {17, 0, 5},
        {18, 0, 5},
        {23, 0, 5},
        {15, 0, 6},
        {22, 0, 6},
        {16, 0, 7},
        {27, 0, 10},
        {29, 0, 10},
        {92, 0, 10},
        {150, 0, 10},
        {30, 0, 8},
        {31, 0, 8},
        {32, 0, 17},
        {33, 0, 18},
        {34, 0, 23},
        {90, 0, 23},
        {35, 0, 24},
        {36, 0, 25},
        {155, 0, 59},
        {41, 0, 13},
        {42, 0, 13},
        {43, 0, 14},
        {47, 0, 15},
        {48, 0, 16},
        {49, 0, 16},
        {54, 0, 21},
        {55, 0, 22},
        {56, 0, 42},
        {60, 0, 26},
        {62, 0, 26},
        {70, 0, 26},
        {72, 0, 26},
        {105, 0, 26},
        {116, 0, 26},
        {63, 0, 27},
        {75, 0, 32},
        {77, 0, 32},
        {76, 0, 31},
        {78, 0, 33},
        {80, 0, 35},
        {81, 0, 36},
        {151, 0, 51},
        {83, 0, 37},
        {84, 0, 38},
        {89, 0, 38},
        {98, 0, 20},
        {99, 0, 19},
        {102, 0, 43},
        {103, 0, 44},
        {104, 0, 45},
        {106, 0, 46},
        {107, 0, 47},
        {108, 0, 48},
        {109, 0, 49},
        {110, 0, 50},
        {112, 0, 52},
        {113, 0, 53},
        {114, 0, 54},
        {115, 0, 55},
        // Kinds between the rules.
        {25, 0, 9},
        {61, 258, 26},
        {69, 0, 9},
        {91, 0, 9},
        {111, 0, 9},
        {149, 0, 9},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(TableNo(C.Kind, C.Appearance), C.Table) << C.Kind << " " << C.Appearance;
    // Equal tables stay separate entries.
    ASSERT_EQ(g_MonsterActions.size(), 60u);
    // Tables 8 and 9 hold the same values, yet kind 30 (table 8) and kind 200 (default table 9)
    // get different addresses, so a choice by value rather than by number fails here.
    EXPECT_TRUE(SameValues(g_MonsterActions[8], g_MonsterActions[9]));
    EXPECT_NE(&GetActionTable(30, 0), &GetActionTable(200, 0));
}

// The first appearance of each group of ten gives 0, as does anything from 1000 on; negative
// appearances give the listed values rather than an error.
TEST(SpriteTables, MonsterFrameOffsets) {
    struct Case {
        int32_t Appearance, Frame;
    } Cases[] = {
        {41, 600},
        {42, 720},
        {132, 440},
        {330, 20},
        {809, 0},
        {1000, 0},
        {5000, 0},
        {-1, -280},
        {-9, -2520},
        {-10, 0},
        {-19, -3240},
        {INT32_MIN, -2880},
        // Each group at its first and last appearance, and the lists at their last entry.
        {0, 0},
        {9, 2520},
        {10, 0},
        {19, 2070},
        {40, 0},
        {49, 3240},
        {50, 0},
        {59, 3870},
        {60, 0},
        {69, 3960},
        {130, 0},
        {131, 360},
        {133, 550},
        {139, 3240},
        {170, 0},
        {172, 920},
        {173, 1280},
        {179, 3150},
        {180, 0},
        {187, 3014},
        {189, 0},
        {190, 0},
        {196, 2390},
        {199, 0},
        {200, 0},
        {207, 3060},
        {209, 0},
        {210, 0},
        {218, 2700},
        {219, 0},
        {220, 0},
        {223, 1810},
        {229, 0},
        {230, 0},
        {239, 4460},
        {240, 0},
        {244, 1090},
        {249, 0},
        {250, 0},
        {259, 4170},
        {260, 0},
        {267, 3570},
        {269, 0},
        {270, 0},
        {275, 1910},
        {279, 0},
        {280, 0},
        {282, 600},
        {289, 0},
        {290, 0},
        {292, 720},
        {299, 0},
        {320, 0},
        {329, 3930},
        {337, 3310},
        {339, 0},
        {340, 0},
        {342, 1030},
        {349, 0},
        {800, 0},
        {808, 321},
        {900, 80},
        {906, 1790},
        {909, 0},
        {20, 0},
        {29, 3240},
        {300, 0},
        {319, 3240},
        {350, 0},
        {799, 3240},
        {810, 0},
        {899, 3240},
        {910, 0},
        {999, 3240},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(GetMonsterFrameOffset(C.Appearance), C.Frame) << C.Appearance;
}

// Both ranges are covered: 49 and 50 share 3040 and 51 to 54 rise by one frame each, so
// neighbouring numbers have no fixed stride; 300 is the first frame of the second file.
TEST(SpriteTables, NpcFrameOffsets) {
    struct Case {
        int32_t Number, Frame;
    } Cases[] = {
        {0, 0},     {23, 1380}, {24, 1470}, {25, 1530}, {26, 1620},  {27, 1650},  {28, 1740},
        {32, 1950}, {47, 2880}, {48, 2960}, {49, 3040}, {50, 3040},  {51, 3041},  {54, 3044},
        {55, 3060}, {62, 3480}, {63, 3600}, {64, 3750}, {73, 3840},  {77, 4000},  {83, 4490},
        {84, 4500}, {88, 4540}, {90, 4600}, {91, 4630}, {100, 4720}, {102, 4810}, {300, 0},
        {310, 700}, {311, 740}, {312, 810}, {317, 860}, {320, 930},  {321, 970},  {323, 990},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(GetNpcFrameOffset(C.Number), C.Frame) << C.Number;
}

// Table 14 lists four slots and table 5 all six; the frames are the items' objects.
TEST(SpriteTables, ActionLists) {
    TStringList L;
    EXPECT_TRUE(ListMonsterActions(g_MonsterActions[14], &L));
    EXPECT_EQ(Items(L), "待机 0; 攻击 10; 被击 20; 死亡 30; ");
    L.Clear();
    EXPECT_TRUE(ListMonsterActions(g_MonsterActions[5], &L));
    EXPECT_EQ(Items(L), "待机 0; 走路 80; 攻击 160; 被击 240; 死亡 260; 重生 340; ");
    // A negative start is never listed; it does not raise the bound either.
    L.Clear();
    EXPECT_TRUE(ListMonsterActions(g_MonsterActions[48], &L));
    EXPECT_EQ(Items(L), "待机 0; 攻击 10; ");
    L.Clear();
    // Only the first frame of each human action is used, so all eleven are listed, 0 to 536,
    // although their frame and skip counts are 0.
    EXPECT_TRUE(ListHumanActions(&L));
    EXPECT_EQ(Items(L), "待机 0; 走路 64; 跑步 128; 攻击完成 192; 攻击 200; 攻击2 264; 攻击3 328; "
                        "施法 392; 挖肉 456; 被击 472; 死亡 536; ");
    // Without a list neither function adds anything; both report false.
    EXPECT_FALSE(ListHumanActions(nullptr));
    EXPECT_FALSE(ListMonsterActions(g_MonsterActions[0], nullptr));
}

// Slots are found by either of their names: "走" finds walking, "攻击1" attack and "出场" slot 5. Names
// must match byte for byte, so a trailing space fails, and an empty name finds none.
TEST(SpriteTables, ActionFramesByFolderName) {
    const TMonsterActions& T = g_MonsterActions[2];
    struct Case {
        const char* Name;
        int Slot; // -1: none
    } Cases[] = {
        {"待机", 0}, {"走路", 1}, {"走", 1},   {"攻击", 2},  {"攻击1", 2}, {"被击", 3},
        {"死亡", 4}, {"重生", 5}, {"出场", 5}, {"跑步", -1}, {"", -1},     {"走 ", -1},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FindActionFrames(&T, C.Name), C.Slot < 0 ? nullptr : &T.Slots[C.Slot]) << C.Name;
    EXPECT_EQ(FindActionFrames(nullptr, "待机"), nullptr);
    // Death starts at frame 260 with 10 pictures and no skip, so direction d begins at 260 + d *
    // 10 and the action spans 80 frames.
    const TSpriteAction* Die = FindActionFrames(&T, "死亡");
    ASSERT_NE(Die, nullptr);
    EXPECT_EQ(Die->nStartFrame, 260);
    EXPECT_EQ(Die->wFrame, 10);
    EXPECT_EQ(Die->wSkip, 0);
}

// Rows sampled across the table; FindMonsterByName must return that very row, not an equal copy.
TEST(SpriteTables, MonsterRows) {
    ASSERT_EQ(g_MonsterTable.size(), 143u);
    struct Case {
        size_t Row;
        const char* Name;
        int32_t Kind, Appearance;
    } Cases[] = {
        {0, "卫士", 12, 0},           {15, "沃玛勇士", 19, 32},    {32, "僵尸1", 42, 51},
        {47, "多角虫", 19, 90},       {51, "半兽人", 19, 100},     {70, "幻影蜘蛛王", 35, 132},
        {89, "月灵", 100, 173},       {98, "幽冥教主", 63, 196},   {99, "夜魔教主", 63, 196},
        {119, "宝藏冰蜘蛛", 92, 231}, {134, "雪域力士", 150, 262}, {142, "圣兽6", 55, 275},
    };
    for (const Case& C : Cases) {
        const TMonsterItem& M = g_MonsterTable[C.Row];
        EXPECT_EQ(M.sName, C.Name) << C.Row;
        EXPECT_EQ(M.nActionKind, C.Kind) << C.Row;
        EXPECT_EQ(M.nAppearance, C.Appearance) << C.Row;
        EXPECT_EQ(FindMonsterByName(C.Name), &M);
    }
    // Rows 98 and 99 share appearance 196, so the search, in table order, returns row 98.
    EXPECT_EQ(FindMonsterByAppearance(196), &g_MonsterTable[98]);
    EXPECT_EQ(FindMonsterByAppearance(275), &g_MonsterTable[142]);
    EXPECT_EQ(FindMonsterByAppearance(4), nullptr);
    // A name is found only whole: the first character of "卫士" alone finds nothing.
    EXPECT_EQ(FindMonsterByName("卫"), nullptr);
    EXPECT_EQ(FindMonsterByName(""), nullptr);
    // The table is UTF-8 text.
    EXPECT_EQ(std::strlen("卫士"), 6u);
    EXPECT_EQ(g_ArchiveExts, (std::array<std::string_view, 4>{".pak", ".wis", ".wil", ".wzl"}));
}

// Entries differing only in case or extension give one lower-case stem: "Hum.wil" and "hum.wix"
// give one "hum -1", "Hum2.wil" and "HUM2.wzx" one "hum2". "humx", "hum-" and "hu" are not the
// prefix and a number, "Mon1" has another prefix, and the folder "hum3" counts like a file.
TEST(SpriteTables, NumberedGameFiles) {
    TTempDir D;
    for (const char* N : {"Hum.wil", "hum.wix", "Hum2.wil", "HUM2.wzx", "hum10.wzl", "humx.wil",
                          "Mon1.wil", "hum-.wil", "hu.wil"})
        WriteBytes(D / N, {1});
    fs::create_directories(D.Path / "hum3");
    TStringList L;
    ScanNumberedFiles(D.Path.string(), "Hum", &L);
    // The scan adds in name order, where "hum10" precedes "hum2"; sorting by object puts the
    // numbers in order, -1 first.
    L.CustomSort(CompareNumberObjects);
    EXPECT_EQ(Items(L), "hum -1; hum2 2; hum3 3; hum10 10; ");

    TTempDir M;
    fs::create_directories(M.Path / "Data");
    // "mon1.bak.wil" is cut at its first dot to "mon1", the same stem as "MON1.wzl", so it is
    // added once; "Mon20" without an extension counts too.
    WriteBytes(M / "Data/mon1.bak.wil", {1});
    WriteBytes(M / "Data/MON1.wzl", {1});
    WriteBytes(M / "Data/Mon20", {1});
    TStringList Mon;
    // The scan only appends: the item already in the list stays first, and a trailing "/" on the
    // folder is accepted.
    Mon.AddObject("kept", 7);
    ScanNumberedFiles(M / "Data/", "Mon", &Mon);
    EXPECT_EQ(Items(Mon), "kept 7; mon1 1; mon20 20; ");
    // The folder is found ignoring case.
    TStringList Again;
    ScanNumberedFiles(M / "DATA", "mon", &Again);
    EXPECT_EQ(Items(Again), "mon1 1; mon20 20; ");

    // A missing folder adds nothing and raises no error; a null list is ignored.
    ScanNumberedFiles(D / "missing", "Hum", &L);
    EXPECT_EQ(L.Count(), 4);
    ScanNumberedFiles(D.Path.string(), "Hum", nullptr);
}

// The objects sit at INTPTR_MAX and INTPTR_MIN, whose difference does not fit in intptr_t, yet the
// signs must come out right; equal objects compare as 0, and sorting puts INTPTR_MIN first.
TEST(SpriteTables, CompareNumberObjectsAtTheExtremes) {
    TStringList L;
    L.AddObject("a", INTPTR_MAX);
    L.AddObject("b", INTPTR_MIN);
    L.AddObject("c", -1);
    L.AddObject("d", -1);
    EXPECT_GT(CompareNumberObjects(L, 0, 1), 0);
    EXPECT_LT(CompareNumberObjects(L, 1, 0), 0);
    EXPECT_EQ(CompareNumberObjects(L, 2, 3), 0);
    L.CustomSort(CompareNumberObjects);
    EXPECT_EQ(L[0], "b");
    EXPECT_EQ(L[1], "c");
    EXPECT_EQ(L[2], "d");
    EXPECT_EQ(L[3], "a");
}

// Name order is byte order, so "B" and "D" come before "b2"; the deep list puts "B/C" right after
// "B", before "D", and files are never listed.
TEST(SpriteTables, SubfolderListsInNameOrder) {
    TTempDir D;
    const std::string A = D / "A";
    for (const char* F : {"A/D", "A/B/C", "A/b2"})
        fs::create_directories(D.Path / F);
    WriteBytes(D / "A/file", {1});
    WriteBytes(D / "A/B/file", {1});
    TStringList Deep;
    ListSubfoldersRecursive(A, &Deep);
    EXPECT_EQ(Deep.Text(), A + "/B\r\n" + A + "/B/C\r\n" + A + "/D\r\n" + A + "/b2\r\n");
    TStringList Flat;
    ListSubfolders(A + "/", &Flat);
    EXPECT_EQ(Flat.Text(), A + "/B\r\n" + A + "/D\r\n" + A + "/b2\r\n");
    // The folder itself is found ignoring case.
    TStringList Blind;
    ListSubfolders(D / "a", &Blind);
    EXPECT_EQ(Blind.Text(), Flat.Text());

    // A link back to a parent is listed but not entered again.
    fs::create_directory_symlink(A, D / "A/B/C/up");
    TStringList Looped;
    ListSubfoldersRecursive(A, &Looped);
    EXPECT_EQ(Looped.Text(),
              A + "/B\r\n" + A + "/B/C\r\n" + A + "/B/C/up\r\n" + A + "/D\r\n" + A + "/b2\r\n");

    // A missing folder, a file given as the folder and a null list all add nothing and raise no
    // error.
    TStringList None;
    ListSubfolders(D / "missing", &None);
    ListSubfoldersRecursive(D / "A/file", &None);
    EXPECT_EQ(None.Count(), 0);
    ListSubfolders(A, nullptr);
    ListSubfoldersRecursive(A, nullptr);
}
