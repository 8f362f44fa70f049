#include "HUtil32.h"
#include "SDK.h"

#include <gtest/gtest.h>

TEST(HUtil32, ParseIntOrDefault) {
    struct Case {
        std::string In;
        int32_t Out;
    } Cases[] = {
        {"", 99},
        {" 12", 99},
        {"12a", 99},
        {"-7", -7},
        {"+5", 5},
        {"4294967297", 1},
        {"0x10", 16},
        {"-x10", -16},
        {"12 ", 99},
        {"-", 99},
        {"+-5", 99},
        {"9223372036854775807", -1},
        {"-9223372036854775808", 0},
        {"9223372036854775808", 99},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"abc", 99},
        {"００", 99},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ParseIntOrDefault(C.In, 99), C.Out) << C.In;
}

TEST(HUtil32, ExtractNameNoExt) {
    struct Case {
        std::string In, Out;
    } Cases[] = {
        {"C:\\dir\\x.WIL", "x"},    {"a.wil.wil", "a"}, {"A.WIL.wil", "A"},
        {"/data/Mon1.wzl", "Mon1"}, {"noext", "noext"}, {"d:\\游戏\\怪物.wil", "怪物"},
        {"dir.x/file", "file"},     {"", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ExtractNameNoExt(C.In), C.Out) << C.In;
}

TEST(HUtil32, SplitAtSeparators) {
    struct Case {
        std::string In, Seps, Token, Rest;
    } Cases[] = {
        {"||ab|cd", "|", "ab", "cd"}, {"ab", "|", "ab", ""},
        {"|||", "|", "", ""},         {"", "|", "", ""},
        {"a||b|c", "|", "a", "|b|c"}, {" 1, 2", ",", " 1", " 2"},
        {"x;y,z", ",;", "x", "y,z"},  {"游戏|密码|x", "|", "游戏", "密码|x"},
        {"甲、乙", "、", "甲", "乙"},
    };
    for (const auto& C : Cases) {
        std::string Dest = "stale";
        EXPECT_EQ(SplitAtSeparators(C.In, Dest, C.Seps), C.Rest) << C.In;
        EXPECT_EQ(Dest, C.Token) << C.In;
    }
}

TEST(HUtil32, SplitAtSeparatorsLengthLimitCountsCharacters) {
    std::string Dest;
    std::string Long(204796, 'a'); // 204798 characters with "|b"
    EXPECT_EQ(SplitAtSeparators(Long + "|b", Dest, "|"), "b");
    EXPECT_EQ(Dest.size(), 204796u);
    EXPECT_EQ(SplitAtSeparators(Long + "|bc", Dest, "|"), "");
    EXPECT_EQ(Dest, "");
    // 70000 Chinese characters are 210000 bytes but below the limit in characters.
    std::string Chinese;
    for (int I = 0; I < 70000; ++I)
        Chinese += "游";
    EXPECT_EQ(SplitAtSeparators(Chinese + "|b", Dest, "|"), "b");
    EXPECT_EQ(Dest, Chinese);
    // A character above U+FFFF counts two, as in UTF-16.
    std::string Emoji;
    for (int I = 0; I < 102400; ++I)
        Emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(SplitAtSeparators(Emoji + "|b", Dest, "|"), "");
    EXPECT_EQ(Dest, "");
}

TEST(HUtil32, SameTextPrefix) {
    struct Case {
        std::string A, B;
        int32_t Count;
        bool Same;
    } Cases[] = {
        {"KORVELUND2", "korvelund", 9, true},
        {"KORVELUND2", "korvelund", 10, false},
        {"ZOBRAxyz", "zobra", 5, true},
        {"abc", "abd", 2, true},
        {"abc", "abd", 3, false},
        {"abc", "abc", 0, false},
        {"abc", "abc", -1, false},
        {"[", "{", 1, false},
        {"游戏A", "游戏a", 3, true},
        {"\xE9", "\xC9", 1, false},
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X", 3, true},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(SameTextPrefix(C.A, C.B, C.Count), C.Same) << C.A << " " << C.B << " " << C.Count;
}

TEST(HUtil32, SmallRoutines) {
    EXPECT_STREQ(BoolToText(true), "TRUE");
    EXPECT_STREQ(BoolToText(false), "FALSE");
    EXPECT_EQ(MinInt(-3, 2), -3);
    EXPECT_EQ(MinInt(INT32_MAX, INT32_MIN), INT32_MIN);
}

TEST(SDK, StringSortIsOrdinalAndCaseSensitive) {
    TSortStringList L;
    for (auto S : {"b", "a", "B"})
        L.Add(S);
    L.m_nLoopCount = 5;
    L.StringSort(false);
    EXPECT_EQ(L.m_nLoopCount, 0);
    EXPECT_EQ(L[0], "B");
    EXPECT_EQ(L[1], "a");
    EXPECT_EQ(L[2], "b");
    L.StringSort(true);
    EXPECT_EQ(L[0], "b");
    EXPECT_EQ(L[1], "a");
    EXPECT_EQ(L[2], "B");
    // Full paths of a folder scan: code-point order, so "Z" before "a" before "游".
    TSortStringList P;
    for (auto S : {"/p/游.bmp", "/p/a10.bmp", "/p/Z.png", "/p/a2.bmp"})
        P.Add(S);
    P.StringSort(false);
    EXPECT_EQ(P[0], "/p/Z.png");
    EXPECT_EQ(P[1], "/p/a10.bmp");
    EXPECT_EQ(P[2], "/p/a2.bmp");
    EXPECT_EQ(P[3], "/p/游.bmp");
    std::lock_guard<std::mutex> Lock(L.CriticalSection);
}
