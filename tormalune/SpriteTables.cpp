/*
 * Holds the fixed animation tables for monster and human sprites, and the lookups over them. A
 * monster kind, or its appearance for kinds 19 and 50, picks one of the 60 monster action tables.
 * An appearance or an NPC number maps to the first frame of its images. Action tables are listed
 * into a TStringList as a name plus a start frame, skipping slots that repeat or go back. The
 * folder helpers find a folder ignoring case, then list its numbered files or sub-folders in name
 * order; device and inode identities keep the deep walk out of links that loop.
 */
#include "SpriteTables.h"

#include "FileFind.h"
#include "HUtil32.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Each slot has a display name and a second name, which is empty when there is none.
// FindActionFrames accepts either name, while the listings show only the first.
const std::array<std::array<std::string_view, 2>, MonsterActionCount> g_MonsterActionNames = {{
    {"待机", ""},
    {"走路", "走"},
    {"攻击", "攻击1"},
    {"被击", ""},
    {"死亡", ""},
    {"重生", "出场"},
}};

// Slots: 待机, 走路, 攻击, 被击, 死亡, 重生; each {nStartFrame, wFrame, wSkip}.
const std::array<TMonsterActions, 60> g_MonsterActions = {{
    {{{0, 1, 7}, {64, 6, 2}, {64, 6, 2}, {64, 6, 2}, {0, 1, 7}, {0, 1, 7}}},          // 0
    {{{0, 4, 4}, {64, 6, 2}, {128, 4, 4}, {192, 2, 0}, {208, 4, 4}, {272, 1, 0}}},    // 1
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {340, 1, 0}}},   // 2
    {{{0, 4, 4}, {64, 6, 2}, {128, 6, 2}, {192, 2, 0}, {208, 4, 4}, {272, 1, 0}}},    // 3
    {{{0, 4, 6}, {10, 8, 2}, {30, 6, 4}, {110, 2, 0}, {130, 10, 0}, {20, 9, 0}}},     // 4
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {340, 10, 0}}},  // 5
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {1, 1, 0}}},     // 6
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 4, 6}, {0, 1, 0}}},      // 7
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {340, 1, 0}}},   // 8
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {340, 1, 0}}},   // 9
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 8, 2}, {337, 1, 0}}},    // 10
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 7, 3}, {336, 1, 0}}},    // 11
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 4, 6}, {333, 1, 0}}},    // 12
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {340, 10, 0}}},  // 13
    {{{0, 4, 6}, {0, 0, 0}, {10, 6, 4}, {20, 2, 0}, {30, 10, 0}, {0, 0, 0}}},         // 14
    {{{80, 4, 6}, {160, 6, 4}, {240, 6, 4}, {320, 2, 0}, {340, 10, 0}, {0, 6, 4}}},   // 15
    {{{20, 4, 6}, {100, 6, 4}, {180, 6, 4}, {260, 2, 0}, {280, 10, 0}, {0, 20, 0}}},  // 16
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {320, 2, 0}, {340, 10, 0}, {420, 1, 0}}},   // 17
    {{{0, 4, 6}, {70, 10, 0}, {20, 6, 4}, {50, 2, 0}, {60, 10, 0}, {80, 10, 0}}},     // 18
    {{{0, 1, 7}, {0, 0, 0}, {56, 6, 2}, {0, 4, 4}, {24, 10, 0}, {0, 0, 0}}},          // 19
    {{{0, 1, 7}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 10, 0}, {0, 0, 0}}},            // 20
    {{{80, 4, 6}, {160, 6, 4}, {0, 6, 4}, {240, 2, 0}, {260, 10, 0}, {0, 10, 0}}},    // 21
    {{{80, 4, 6}, {160, 6, 4}, {240, 6, 4}, {320, 2, 0}, {340, 10, 0}, {0, 10, 0}}},  // 22
    {{{0, 4, 6}, {0, 10, 0}, {10, 6, 4}, {20, 2, 0}, {30, 20, 0}, {0, 10, 0}}},       // 23
    {{{0, 4, 6}, {0, 10, 0}, {10, 6, 4}, {0, 2, 8}, {20, 10, 0}, {0, 10, 0}}},        // 24
    {{{0, 1, 9}, {0, 6, 4}, {0, 6, 4}, {0, 2, 8}, {80, 10, 0}, {80, 10, 0}}},         // 25
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}},  // 26
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {400, 2, 0}, {420, 20, 0}, {420, 20, 0}}},  // 27
    {{{0, 4, 6}, {0, 0, 0}, {30, 10, 0}, {0, 1, 9}, {0, 0, 0}, {0, 0, 0}}},           // 28
    {{{0, 4, 6}, {0, 0, 0}, {30, 20, 0}, {0, 1, 9}, {0, 0, 0}, {0, 0, 0}}},           // 29
    {{{30, 4, 6}, {0, 0, 0}, {30, 4, 6}, {0, 1, 9}, {0, 0, 0}, {0, 0, 0}}},           // 30
    {{{0, 4, 6}, {0, 0, 0}, {80, 6, 4}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},            // 31
    {{{0, 4, 6}, {0, 0, 0}, {10, 6, 4}, {20, 2, 0}, {30, 10, 0}, {0, 0, 0}}},         // 32
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 20, 0}, {260, 20, 0}}},  // 33
    {{{0, 4, 6}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},             // 34
    {{{0, 4, 6}, {10, 8, 2}, {0, 0, 0}, {0, 0, 0}, {30, 10, 0}, {30, 10, 0}}},        // 35
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {340, 10, 0}}},  // 36
    {{{0, 10, 0}, {10, 6, 4}, {20, 6, 4}, {40, 2, 8}, {30, 6, 4}, {0, 0, 0}}},        // 37
    {{{0, 10, 0}, {0, 10, 0}, {10, 10, 0}, {0, 1, 9}, {0, 1, 9}, {0, 1, 9}}},         // 38
    {{{0, 20, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},            // 39
    {{{0, 4, 6}, {350, 80, 0}, {30, 10, 0}, {0, 1, 9}, {0, 0, 0}, {0, 0, 0}}},        // 40
    {{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}}},             // 41
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 6, 4}, {340, 10, 0}}},   // 42
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {420, 6, 4}}},   // 43
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}},  // 44
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}},  // 45
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}},  // 46
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {740, 6, 4}}},   // 47
    {{{0, 4, 6}, {0, 4, 6}, {10, 4, 6}, {10, 2, 0}, {-20, 10, 0}, {-20, 10, 0}}},     // 48
    {{{0, 10, 0}, {10, 10, 0}, {20, 10, 0}, {30, 4, 0}, {40, 10, 0}, {40, 10, 0}}},   // 49
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {420, 1, 9}}},   // 50
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {740, 4, 6}}},   // 51
    {{{0, 10, 0}, {10, 4, 6}, {0, 10, 0}, {10, 4, 0}, {20, 10, 0}, {20, 10, 0}}},     // 52
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}},  // 53
    {{{0, 10, 0}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}}, // 54
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}},  // 55
    {{{0, 4, 6}, {0, 4, 6}, {0, 4, 6}, {0, 4, 6}, {0, 0, 0}, {0, 0, 0}}},             // 56
    {{{0, 10, 0}, {0, 0, 0}, {10, 10, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},          // 57
    {{{0, 4, 6}, {0, 0, 0}, {30, 10, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},           // 58
    {{{0, 4, 6}, {80, 6, 4}, {160, 6, 4}, {240, 2, 0}, {260, 10, 0}, {260, 10, 0}}},  // 59
}};

const std::array<std::string_view, HumanActionCount> g_HumanActionNames = {
    "待机", "走路", "跑步", "攻击完成", "攻击", "攻击2", "攻击3", "施法", "挖肉", "被击", "死亡",
};

// Only start frames are set. They rise strictly from 0 to 536, so ListHumanActions lists all 11
// slots.
const THumanActions g_HumanActions = {{
    {0, 0, 0},
    {64, 0, 0},
    {128, 0, 0},
    {192, 0, 0},
    {200, 0, 0},
    {264, 0, 0},
    {328, 0, 0},
    {392, 0, 0},
    {456, 0, 0},
    {472, 0, 0},
    {536, 0, 0},
}};

// {sName, nActionKind, nAppearance}
const std::array<TMonsterItem, 143> g_MonsterTable = {{
    {"卫士", 12, 0},         // 0
    {"雪人王", 10, 1},       // 1
    {"带刀护卫", 24, 2},     // 2
    {"足球", 9, 3},          // 3
    {"食人花", 13, 10},      // 4
    {"骷髅", 14, 20},        // 5
    {"掷斧骷髅", 15, 21},    // 6
    {"洞蛆", 16, 24},        // 7
    {"多钩猫", 17, 25},      // 8
    {"钉耙猫", 17, 26},      // 9
    {"稻草人", 18, 27},      // 10
    {"黑暗战士", 22, 28},    // 11
    {"粪虫", 52, 29},        // 12
    {"沃玛战士", 19, 30},    // 13
    {"火焰沃玛", 20, 31},    // 14
    {"沃玛勇士", 19, 32},    // 15
    {"沃玛战将", 19, 33},    // 16
    {"沃玛教主", 21, 34},    // 17
    {"红蛇", 19, 36},        // 18
    {"变异骷髅", 23, 37},    // 19
    {"虎蛇", 19, 38},        // 20
    {"楔蛾", 52, 39},        // 21
    {"千年人妖", 19, 40},    // 22
    {"刷怪练级机", 43, 41},  // 23
    {"蜜蜂", 31, 42},        // 24
    {"羊", 19, 43},          // 25
    {"猎鹰", 19, 44},        // 26
    {"盔甲虫", 19, 45},      // 27
    {"地狱老鼠", 19, 46},    // 28
    {"祖玛弓箭手", 45, 47},  // 29
    {"沙虫", 19, 48},        // 30
    {"炼狱尸王", 41, 50},    // 31
    {"僵尸1", 42, 51},       // 32
    {"僵尸2", 42, 52},       // 33
    {"僵尸3", 42, 53},       // 34
    {"祖玛雕像", 47, 61},    // 35
    {"祖玛卫士", 47, 62},    // 36
    {"黑暗力士", 49, 63},    // 37
    {"迷宫灵犬", 19, 70},    // 38
    {"弓箭护卫", 45, 71},    // 39
    {"练功师", 19, 72},      // 40
    {"蜈蚣", 19, 73},        // 41
    {"黑色恶蛆", 19, 74},    // 42
    {"山洞蝙蝠", 19, 80},    // 43
    {"幼蝙蝠", 19, 81},      // 44
    {"大青虫", 19, 82},      // 45
    {"蝎子", 32, 83},        // 46
    {"多角虫", 19, 90},      // 47
    {"巨型多角虫", 19, 91},  // 48
    {"双头血魔", 19, 92},    // 49
    {"双头金刚", 19, 93},    // 50
    {"半兽人", 19, 100},     // 51
    {"半兽战士", 19, 101},   // 52
    {"半兽勇士", 19, 102},   // 53
    {"猪王", 19, 103},       // 54
    {"红野猪", 19, 110},     // 55
    {"黑野猪", 19, 111},     // 56
    {"白野猪", 19, 112},     // 57
    {"月魔蜘蛛", 19, 113},   // 58
    {"钢牙蜘蛛", 19, 114},   // 59
    {"灰巨人", 19, 115},     // 60
    {"变异巨人", 19, 116},   // 61
    {"毒蜘蛛", 19, 117},     // 62
    {"大蜘蛛", 19, 118},     // 63
    {"小蜘蛛", 19, 119},     // 64
    {"钳虫", 19, 120},       // 65
    {"邪恶钳虫", 19, 121},   // 66
    {"黑暗绿怪", 37, 122},   // 67
    {"幼龙", 19, 130},       // 68
    {"赤月恶魔", 34, 131},   // 69
    {"幻影蜘蛛王", 35, 132}, // 70
    {"幻影蜘蛛", 36, 133},   // 71
    {"龙王", 33, 140},       // 72
    {"千年树妖", 34, 141},   // 73
    {"干尸鬼", 19, 142},     // 74
    {"神殿教主", 19, 148},   // 75
    {"骷髅精灵", 14, 150},   // 76
    {"沃玛卫士", 19, 151},   // 77
    {"尸王", 19, 152},       // 78
    {"闪电龙", 53, 153},     // 79
    {"鸡", 11, 160},         // 80
    {"鹿", 11, 161},         // 81
    {"蛤蟆", 19, 162},       // 82
    {"巨毒蜘蛛", 19, 163},   // 83
    {"邪恶毒蛇", 19, 164},   // 84
    {"黑暗将军", 21, 165},   // 85
    {"宝箱", 34, 166},       // 86
    {"变异神兽", 54, 170},   // 87
    {"轩辕神兽", 55, 171},   // 88
    {"月灵", 100, 173},      // 89
    {"虹魔蝎卫", 60, 180},   // 90
    {"虹魔猪卫", 61, 181},   // 91
    {"虹魔教主", 62, 182},   // 92
    {"魔龙血蛙", 19, 183},   // 93
    {"独眼虫", 42, 184},     // 94
    {"神庙恶虫", 19, 186},   // 95
    {"哥林布", 19, 190},     // 96
    {"骷髅弓箭手", 45, 195}, // 97
    {"幽冥教主", 63, 196},   // 98
    {"夜魔教主", 63, 196},   // 99
    {"牛头魔", 19, 200},     // 100
    {"牛魔斗士", 19, 201},   // 101
    {"牛魔战士", 19, 202},   // 102
    {"牛魔侍卫", 19, 203},   // 103
    {"牛魔将军", 19, 204},   // 104
    {"牛魔法师", 40, 205},   // 105
    {"牛魔祭司", 71, 206},   // 106
    {"牛魔王", 72, 207},     // 107
    {"蝙蝠", 19, 210},       // 108
    {"神殿卫士", 19, 211},   // 109
    {"神殿恶魔", 19, 212},   // 110
    {"神殿骑士", 19, 213},   // 111
    {"神殿将军", 19, 214},   // 112
    {"神殿射手", 45, 215},   // 113
    {"魔龙教主", 78, 218},   // 114
    {"神庙蜥蜴", 16, 220},   // 115
    {"龙邪将军", 19, 221},   // 116
    {"白虎", 19, 222},       // 117
    {"龙邪蜘蛛", 19, 223},   // 118
    {"宝藏冰蜘蛛", 92, 231}, // 119
    {"宝藏守护", 110, 234},  // 120
    {"灵魂收割者", 28, 240}, // 121
    {"蓝影刀客", 28, 241},   // 122
    {"雪域战将", 26, 250},   // 123
    {"雪域侍卫", 27, 251},   // 124
    {"雪域寒冰魔", 92, 252}, // 125
    {"雪域灭天魔", 92, 253}, // 126
    {"雪域五毒魔", 92, 254}, // 127
    {"雪域天将", 29, 255},   // 128
    {"雪域魔王", 38, 256},   // 129
    {"雪域野人", 19, 258},   // 130
    {"雪域羊人", 19, 259},   // 131
    {"雪域冰甲虫", 19, 260}, // 132
    {"雪域冰狼", 19, 261},   // 133
    {"雪域力士", 150, 262},  // 134
    {"雪域卫士", 151, 263},  // 135
    {"雪域毛人", 19, 264},   // 136
    {"圣兽1", 54, 270},      // 137
    {"圣兽2", 55, 271},      // 138
    {"圣兽3", 54, 272},      // 139
    {"圣兽4", 55, 273},      // 140
    {"圣兽5", 54, 274},      // 141
    {"圣兽6", 55, 275},      // 142
}};

const std::array<std::string_view, 4> g_ArchiveExts = {".pak", ".wis", ".wil", ".wzl"};

namespace {

// A range of numbers (First to Last) and what it selects.
struct TRangeRule {
    // Both bounds are inclusive: {84, 89, 38} selects table 38 for each number from 84 to 89, and
    // {9, 9, 0} selects table 0 only for 9.
    int32_t First, Last;
    int32_t Value;
};

// Action table by monster kind; kinds 19 and 50 are chosen by appearance below.
constexpr TRangeRule KindTables[] = {
    {9, 9, 0},      {10, 10, 1},    {11, 11, 2},    {12, 12, 3},    {24, 24, 3},    {13, 13, 4},
    {14, 14, 5},    {17, 18, 5},    {23, 23, 5},    {15, 15, 6},    {22, 22, 6},    {16, 16, 7},
    {27, 27, 10},   {29, 29, 10},   {92, 92, 10},   {150, 150, 10}, {30, 31, 8},    {32, 32, 17},
    {33, 33, 18},   {34, 34, 23},   {90, 90, 23},   {35, 35, 24},   {36, 36, 25},   {155, 155, 59},
    {41, 42, 13},   {43, 43, 14},   {47, 47, 15},   {48, 49, 16},   {54, 54, 21},   {55, 55, 22},
    {56, 56, 42},   {60, 62, 26},   {70, 72, 26},   {105, 105, 26}, {116, 116, 26}, {63, 63, 27},
    {75, 75, 32},   {77, 77, 32},   {76, 76, 31},   {78, 78, 33},   {80, 80, 35},   {81, 81, 36},
    {151, 151, 51}, {115, 115, 55}, {83, 83, 37},   {84, 89, 38},   {98, 98, 20},   {99, 99, 19},
    {102, 102, 43}, {103, 103, 44}, {104, 104, 45}, {106, 106, 46}, {107, 107, 47}, {108, 108, 48},
    {109, 109, 49}, {110, 110, 50}, {112, 112, 52}, {113, 113, 53}, {114, 114, 54},
};

// Action table of kind 19 by appearance.
constexpr TRangeRule Kind19Tables[] = {{258, 258, 11}, {264, 264, 12}};
// Kind 19 with any appearance other than 258 or 264 uses table 9.
constexpr int32_t Kind19Other = 9;

// Action table of kind 50 by appearance.
constexpr TRangeRule Kind50Tables[] = {
    {23, 23, 29},   {44, 46, 29},   {24, 25, 30},   {27, 27, 30},   {32, 32, 30},   {35, 41, 34},
    {48, 50, 34},   {52, 53, 34},   {42, 43, 39},   {71, 71, 40},   {100, 100, 41}, {99, 99, 56},
    {102, 102, 56}, {304, 306, 56}, {309, 309, 56}, {101, 101, 57}, {310, 310, 58},
};
// Kind 50 with an appearance that no rule covers, such as 200, uses table 28.
constexpr int32_t Kind50Other = 28;

// Any kind other than 19 and 50 that no rule of KindTables covers, such as 200, uses table 9.
constexpr int32_t OtherKindTable = 9;

// Checks the rules in order and returns the Value of the first whose range holds N, so an earlier
// rule wins over a later overlapping one. Returns Other when no rule matches.
int32_t Select(const TRangeRule* First, const TRangeRule* Last, int32_t N, int32_t Other) {
    for (const TRangeRule* R = First; R != Last; ++R)
        if (N >= R->First && N <= R->Last) return R->Value;
    return Other;
}
// Takes the rule count from the array type, so the tables above need no separate length.
template <size_t Count> int32_t Select(const TRangeRule (&Rules)[Count], int32_t N, int32_t Other) {
    return Select(Rules, Rules + Count, N, Other);
}

// First frames of the appearances 0 to 9 of the Mon-file groups that have a list of their own.
struct TFrameGroup {
    // The tens part of the appearance (Appearance / 10) that this row answers for.
    int32_t Group;
    // Indexed by the appearance's last digit, and returned as it stands. A trailing 0 therefore
    // gives frame 0: appearance 224 is group 22, digit 4, frame 0.
    int32_t Frames[10];
};
constexpr TFrameGroup FrameGroups[] = {
    {18, {0, 520, 950, 1574, 1934, 2294, 2654, 3014, 0, 0}},
    {19, {0, 370, 810, 1250, 1630, 2010, 2390, 0, 0, 0}},
    {20, {0, 360, 720, 1080, 1440, 1800, 2350, 3060, 0, 0}},
    {21, {0, 460, 820, 1180, 1540, 1900, 2440, 2570, 2700, 0}},
    {22, {0, 430, 1290, 1810, 0, 0, 0, 0, 0, 0}},
    {23, {0, 340, 680, 1180, 1770, 2610, 2950, 3290, 3750, 4460}},
    {24, {0, 510, 1020, 1030, 1090, 0, 0, 0, 0, 0}},
    {25, {0, 510, 1020, 1370, 1720, 2070, 2740, 3780, 3820, 4170}},
    {26, {0, 340, 680, 1190, 2100, 2440, 2540, 3570, 0, 0}},
    {27, {0, 350, 780, 1130, 1560, 1910, 0, 0, 0, 0}},
    {28, {0, 0, 600, 0, 0, 0, 0, 0, 0, 0}},
    {29, {0, 360, 720, 0, 0, 0, 0, 0, 0, 0}},
    {32, {0, 440, 820, 1360, 2650, 2680, 2790, 2900, 3500, 3930}},
    {33, {20, 720, 1160, 1840, 2540, 2900, 3250, 3310, 0, 0}},
    {34, {0, 680, 1030, 0, 0, 0, 0, 0, 0, 0}},
    {80, {0, 80, 300, 301, 302, 320, 321, 322, 321, 0}},
    {90, {80, 168, 184, 200, 1770, 1780, 1790, 0, 0, 0}},
};

// First frames of NPC numbers that are not a multiple rule.
constexpr std::pair<int32_t, int32_t> NpcFrames[] = {
    {48, 2960}, {49, 3040}, {50, 3040}, {63, 3600}, {74, 3900},  {75, 3960},
    {76, 3980}, {77, 4000}, {78, 4030}, {79, 4060}, {80, 4120},  {81, 4180},
    {82, 4240}, {83, 4490}, {89, 4560}, {90, 4600}, {101, 4770}, {102, 4810},
    {311, 740}, {318, 870}, {319, 900}, {320, 930},
};

// Adds the slots of an action table; DisplayName(i) is the name of slot i.
template <class TDisplayName>
bool ListActions(const TSpriteAction* Slots, int Count, TDisplayName DisplayName,
                 TStringList* List) {
    if (!List) return false;
    // The first slot needs a start of 0 or more, every later one a start above the last added.
    int32_t Bound = -1;
    for (int i = 0; i < Count; ++i) {
        const int32_t Start = Slots[i].nStartFrame;
        // Example with table 0 of g_MonsterActions, whose starts are 0, 64, 64, 64, 0, 0. Slot 0
        // is added at 0 and slot 1 at 64. Slots 2 to 5 are skipped because their starts do not
        // exceed 64.
        if (Start <= Bound) continue;
        // The start frame is stored as the entry's object, which CompareNumberObjects can sort on.
        List->AddObject(std::string(DisplayName(i)), Start);
        Bound = Start;
    }
    return true;
}

// Folder as it exists (found ignoring case) with a final "/", or "" when there is none.
std::string ExistingFolder(const std::string& Folder) {
    // FindCaseBlind gives an empty string when no folder matches, and callers take that as nothing
    // to list.
    std::string Found = FindFolderCaseBlind(Folder);
    if (Found.empty()) return {};
    // The trailing slash lets AddSubfolders build child paths by plain concatenation.
    if (Found.back() != '/') Found += '/';
    return Found;
}

// The names of the entries of Folder in name order, with whether each is a folder (links
// followed); nothing when it cannot be read.
std::vector<std::pair<std::string, bool>> SortedEntries(const std::string& Folder) {
    std::vector<std::pair<std::string, bool>> Entries;
    std::error_code Ec;
    // The error_code forms keep a missing or unreadable folder, or a failure part way through,
    // from throwing. The loop stops, and the names gathered so far are still sorted and returned.
    std::filesystem::directory_iterator It(Folder, Ec), End;
    for (; !Ec && It != End; It.increment(Ec)) {
        std::error_code KindEc;
        // A separate error code makes an entry whose kind cannot be read count as not a folder,
        // instead of ending the walk.
        Entries.emplace_back(It->path().filename().string(), It->is_directory(KindEc));
    }
    // Pairs sort by name byte by byte, so upper-case names come before lower-case ones ("Zed"
    // before "abc").
    std::sort(Entries.begin(), Entries.end());
    return Entries;
}

using TFolderId = std::pair<dev_t, ino_t>;

// stat follows links, so a link and the folder it points to give the same device and inode pair.
// That shared identity is what lets AddSubfolders recognise a loop.
bool FolderId(const std::string& Folder, TFolderId& Id) {
    struct stat St;
    if (::stat(Folder.c_str(), &St) != 0) return false;
    Id = {St.st_dev, St.st_ino};
    return true;
}

// Adds the sub-folders of Folder (which ends in "/"), each followed by its own when Deep.
// Parents holds the folders on the way down, so a link back to one of them is not entered.
void AddSubfolders(const std::string& Folder, bool Deep, std::set<TFolderId>& Parents,
                   TStringList& List) {
    for (const auto& [Name, IsFolder] : SortedEntries(Folder)) {
        if (!IsFolder) continue;
        const std::string Path = Folder + Name;
        // Every sub-folder is listed whether or not it is entered, so a link that loops back still
        // appears once at its own path.
        List.Add(Path);
        TFolderId Id;
        // A folder is not entered when the walk is shallow, when stat fails, or when it is already
        // on the path down. For example, a link inside A that points to A is listed but not
        // followed.
        if (!Deep || !FolderId(Path, Id) || !Parents.insert(Id).second) continue;
        // Path has no trailing slash, so one is added before recursing, as AddSubfolders expects
        // of Folder.
        AddSubfolders(Path + "/", Deep, Parents, List);
        // The folder leaves Parents on the way back up, so the same folder reached again through a
        // sibling link is entered again. Only loops along a single path are cut.
        Parents.erase(Id);
    }
}

void ListFolders(const std::string& Folder, bool Deep, TStringList* List) {
    if (!List) return;
    const std::string Found = ExistingFolder(Folder);
    if (Found.empty()) return;
    std::set<TFolderId> Parents;
    TFolderId Id;
    // The starting folder counts as a parent, so a link inside it pointing back to it is not
    // walked into. When stat fails here, the walk starts with no parent recorded.
    if (FolderId(Found, Id)) Parents.insert(Id);
    AddSubfolders(Found, Deep, Parents, *List);
}

} // namespace

// Lists the human action slots under the names of g_HumanActionNames. Returns false only when List
// is null.
bool ListHumanActions(TStringList* List) {
    return ListActions(
        g_HumanActions.Slots, HumanActionCount, [](int i) { return g_HumanActionNames[size_t(i)]; },
        List);
}

// Uses only the first name of each slot. A table whose later slots restart at lower frames lists
// fewer than six entries.
bool ListMonsterActions(const TMonsterActions& Table, TStringList* List) {
    return ListActions(
        Table.Slots, MonsterActionCount, [](int i) { return g_MonsterActionNames[size_t(i)][0]; },
        List);
}

// Compares Name against both names of each slot in slot order, skipping empty names, so either
// name of a slot finds it. Matching is exact and case-sensitive. A null table or an unknown name
// gives nullptr.
const TSpriteAction* FindActionFrames(const TMonsterActions* Table, const std::string& Name) {
    if (!Table) return nullptr;
    for (int i = 0; i < MonsterActionCount; ++i)
        for (std::string_view N : g_MonsterActionNames[size_t(i)])
            if (!N.empty() && N == Name) return &Table->Slots[i];
    return nullptr;
}

// Linear search that returns the first entry whose name equals Name exactly, or nullptr.
const TMonsterItem* FindMonsterByName(const std::string& Name) {
    for (const TMonsterItem& M : g_MonsterTable)
        if (M.sName == Name) return &M;
    return nullptr;
}

// The first matching entry wins: appearance 196 appears at entries 98 and 99, and this returns
// entry 98.
const TMonsterItem* FindMonsterByAppearance(int32_t Appearance) {
    for (const TMonsterItem& M : g_MonsterTable)
        if (M.nAppearance == Appearance) return &M;
    return nullptr;
}

// Kinds 19 and 50 look up the appearance instead of the kind. Kind 12 (entry 0 of g_MonsterTable)
// gives table 3, and kind 31 falls in {30, 31, 8} and gives table 8. Kind 19 with appearance 258
// gives table 11, and with 30 gives table 9. Kind 50 with appearance 44 gives table 29.
const TMonsterActions& GetActionTable(int32_t Kind, uint16_t Appearance) {
    int32_t Table;
    if (Kind == 19)
        Table = Select(Kind19Tables, Appearance, Kind19Other);
    else if (Kind == 50)
        Table = Select(Kind50Tables, Appearance, Kind50Other);
    else
        Table = Select(KindTables, Kind, OtherKindTable);
    return g_MonsterActions[size_t(Table)];
}

int32_t GetMonsterFrameOffset(int32_t Appearance) {
    // Appearances of 1000 and up have no first frame listed and give 0.
    if (Appearance >= 1000) return 0;
    // Quotient and remainder truncate toward zero, also for negative numbers.
    const int32_t G = Appearance / 10, B = Appearance % 10;
    // Some groups use a fixed stride per last digit; group 0 has 280 frames per digit, so
    // appearance 3 starts at 840. Groups 4, 13 and 17 mix a stride with exceptions.
    switch (G) {
    case 0:
        return B * 280;
    case 1:
        return B * 230;
    case 5:
        return B * 430;
    case 6:
        return B * 440;
    case 4:
        // Appearance 41 starts at 600, while 43 starts at 3 * 360 = 1080.
        return B == 1 ? 600 : B * 360;
    case 13: {
        constexpr int32_t First[] = {0, 360, 440, 550};
        // Digits 0 to 3 take their start from the list: appearance 132 starts at 440, and 135 at 5
        // * 360 = 1800.
        return B <= 3 ? First[B] : B * 360;
    }
    case 17:
        // Appearance 172 gives 920, 173 gives 1280, and 175 gives 5 * 350 = 1750.
        return B == 2 ? 920 : B == 3 ? 1280 : B * 350;
    default:
        break;
    }
    // Groups with their own list are found next; for example, appearance 231 is group 23, digit 1,
    // frame 340.
    for (const TFrameGroup& F : FrameGroups)
        if (F.Group == G) return F.Frames[B];
    // Any other group uses 360 frames per digit: appearance 35 starts at 1800.
    return B * 360;
}

int32_t GetNpcFrameOffset(int32_t N) {
    // Numbers in NpcFrames are checked first and override the ranges below: 50 gives 3040, while
    // 51 to 54 follow N + 2990.
    for (const auto& [Number, Frame] : NpcFrames)
        if (N == Number) return Frame;
    // Traced through the ranges in order: 10 gives 600, 24 gives 1470, 26 gives 1620, 52 gives
    // 3042 and 56 gives 3120. Further on, 65 gives 3760, 85 gives 4510, 95 gives 4670, 305 gives
    // 350, 313 gives 820 and 322 gives 980.
    if (N >= 0 && N <= 23) return N * 60;
    if (N == 24 || N == 25 || N == 27 || N == 32) return N * 60 + 30;
    if (N == 26 || (N >= 28 && N <= 31) || (N >= 33 && N <= 47)) return N * 60 + 60;
    if (N >= 51 && N <= 54) return N + 2990;
    if (N >= 55 && N <= 62) return N * 60 - 240;
    if (N >= 64 && N <= 73) return N * 10 + 3110;
    if (N >= 84 && N <= 88) return N * 10 + 3660;
    if (N >= 91 && N <= 100) return N * 10 + 3720;
    if (N >= 300 && N <= 310) return (N - 300) * 70;
    if (N >= 312 && N <= 317) return N * 10 - 2310;
    if (N >= 321 && N <= 323) return N * 10 - 2240;
    // Any number that is neither listed nor in a range, such as a negative one or 103, gives 0.
    return 0;
}

// Lists the entries of Folder whose names start with Prefix, ignoring ASCII case, as lower-case
// stems (the name up to its first dot) with their number as object. For prefix "Mon", "MON12.wil"
// gives "mon12" with 12 and "mon.wzl" gives "mon" with -1. "monster.pak" is skipped when
// TryParseDecimal rejects "ster".
void ScanNumberedFiles(const std::string& Folder, const std::string& Prefix, TStringList* List) {
    if (!List) return;
    const std::string Found = ExistingFolder(Folder);
    if (Found.empty()) return;
    const std::string LowPrefix = LowerAscii(Prefix);
    for (const auto& Entry : SortedEntries(Found)) {
        const std::string Name = LowerAscii(Entry.first);
        if (Name.compare(0, LowPrefix.size(), LowPrefix) != 0) continue;
        const std::string Stem = Name.substr(0, Name.find('.'));
        // A prefix containing a dot can be longer than the stem. Prefix "a.b" and name "a.bc" give
        // stem "a", so the name is skipped.
        if (Stem.size() < LowPrefix.size()) continue;
        // The bare prefix is number -1.
        const std::string NumberText = Stem.substr(LowPrefix.size());
        int32_t Number = -1;
        if (!NumberText.empty() && !TryParseDecimal(NumberText, Number)) continue;
        // Two files with the same stem, such as "mon12.wil" and "mon12.wzl", give one entry: the
        // first in the order SortedEntries returns.
        if (List->IndexOf(Stem) < 0) List->AddObject(Stem, Number);
    }
}

// Three-way comparison of the two objects that gives -1, 0 or 1. Comparing instead of subtracting
// keeps large values from overflowing int.
int CompareNumberObjects(TStringList& List, int Index1, int Index2) {
    const intptr_t A = List.Objects(Index1), B = List.Objects(Index2);
    return (A > B) - (A < B);
}

// Lists only the direct sub-folders, as full paths under the folder as found on disk.
void ListSubfolders(const std::string& Folder, TStringList* List) {
    ListFolders(Folder, false, List);
}

// Lists sub-folders at every depth, each followed directly by its own, in name order at each
// level.
void ListSubfoldersRecursive(const std::string& Folder, TStringList* List) {
    ListFolders(Folder, true, List);
}
