/*
 * Table-driven checks of the string, number and sorting helpers: each case feeds one input to a
 * helper and compares the result, and for helpers that write through an out-parameter it also
 * checks what was left there. Out-parameters start with a sentinel (99 or "stale"), so a written
 * value can be told from an untouched one. The TSortStringList tests add names, sort ascending and
 * then descending on the same list, and read the order back by index or through Text(), which ends
 * each entry with CRLF.
 */
#include "HUtil32.h"
#include "SDK.h"

#include <gtest/gtest.h>

// The whole string must parse, so a stray space or character gives the default 99. A value that
// fits 64 bits keeps only its low 32 bits: 4294967297 is 2^32+1, so it gives 1, and
// 9223372036854775807 has all low bits set, so it gives -1. 9223372036854775808 overflows 64 bits
// and gives the default. An x, with or without a leading 0, after the sign reads hex, so -x10 is
// -16.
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

TEST(HUtil32, ExtractNameNoExtCaseSensitive) {
    struct Case {
        std::string In, Out;
    } Cases[] = {
        {"A.WIL.wil", "A.WIL"}, {"a.wil.wil", "a"},         {"C:\\dir\\x.WIL", "x"},
        {"Mon1.WIL", "Mon1"},   {"x.Png.png.png", "x.Png"}, {"noext", "noext"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ExtractNameNoExt(C.In, TExtMatch::CaseSensitive), C.Out) << C.In;
}

// Only signed decimal that fits 32 bits succeeds, leading zeros included; on failure V must still
// hold 99.
TEST(HUtil32, TryParseDecimal) {
    struct Case {
        std::string In;
        bool Ok;
        int32_t Value;
    } Cases[] = {
        {"12", true, 12},
        {"00012", true, 12},
        {"-7", true, -7},
        {"+5", true, 5},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+-5", false, 0},
        {"--5", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"0x10", false, 0},
        {"$10", false, 0},
        {"abc", false, 0},
        {"12a", false, 0},
    };
    for (const auto& C : Cases) {
        int32_t V = 99;
        EXPECT_EQ(TryParseDecimal(C.In, V), C.Ok) << C.In;
        EXPECT_EQ(V, C.Ok ? C.Value : 99) << C.In;
    }
}

// Leading separators are skipped, the token runs to the next separator, and the rest starts just
// after that one separator, so "a||b|c" leaves "|b|c". Every character of Seps is a separator,
// multi-byte ones such as "、" included.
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

// The limit counts UTF-16 units, not bytes: 204796 'a' plus "|b" (204798 units) passes, one more
// fails with "" and an emptied Dest, and 102400 four-byte emoji count as 204800 units and fail.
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

// SplitLimitTormalune is a tenth as large: 20478 units pass and 20479 fail.
TEST(HUtil32, SplitAtSeparatorsTormaluneLimit) {
    std::string Dest;
    const std::string Long(20476, 'a'); // 20478 characters with "|b"
    EXPECT_EQ(SplitAtSeparators(Long + "|b", Dest, "|", SplitLimitTormalune), "b");
    EXPECT_EQ(Dest, Long);
    EXPECT_EQ(SplitAtSeparators(Long + "|bc", Dest, "|", SplitLimitTormalune), "");
    EXPECT_EQ(Dest, "");
    // Saldrevik's limit takes the same text.
    EXPECT_EQ(SplitAtSeparators(Long + "|bc", Dest, "|"), "bc");
}

// Compares the first Count bytes, folding only ASCII letters, so "[" and "{" differ, and so do the
// bytes 0xE9 and 0xC9. A Count of zero or less, or one past the shorter string, gives false.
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

// StringSort orders by bytes, so upper case comes first; it resets m_nLoopCount to 0, and true
// reverses the order.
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
    // Locking the list's mutex here shows that neither sort left it held.
    std::lock_guard<std::mutex> Lock(L.CriticalSection);
}

// A name without a number sorts as 0, so "abc.bmp" comes first ascending and last descending.
TEST(SDK, NumberSortByTheNumberInTheName) {
    TSortStringList L;
    for (auto S : {"10.bmp", "9.bmp", "100.png", "abc.bmp"})
        L.Add(S);
    L.NumberSort(false);
    EXPECT_EQ(L.Text(), "abc.bmp\r\n9.bmp\r\n10.bmp\r\n100.png\r\n");
    L.NumberSort(true);
    EXPECT_EQ(L.Text(), "100.png\r\n10.bmp\r\n9.bmp\r\nabc.bmp\r\n");
}

// Only the last path part, without its last extension, is read as a decimal, so "12.PNG.png" ranks
// as 0 like "b.png", and "/d.1/7" ranks as 7.
TEST(SDK, NumberSortIsStableAndSafeAtTheExtremes) {
    TSortStringList L;
    // Folders and extensions play no part; names of equal number keep their order, also
    // descending; the extremes of 32 bits compare without overflow.
    for (auto S : {"C:\\pics\\00012.bmp", "b.png", "/x/2147483647.bmp", "12.PNG.png", "12.tga",
                   "a.bmp", "-2147483648.bmp", "/d.1/7"})
        L.Add(S);
    L.NumberSort(false);
    EXPECT_EQ(L.Text(), "-2147483648.bmp\r\nb.png\r\n12.PNG.png\r\na.bmp\r\n/d.1/7\r\n"
                        "C:\\pics\\00012.bmp\r\n12.tga\r\n/x/2147483647.bmp\r\n");
    L.NumberSort(true);
    EXPECT_EQ(L.Text(), "/x/2147483647.bmp\r\nC:\\pics\\00012.bmp\r\n12.tga\r\n/d.1/7\r\n"
                        "b.png\r\n12.PNG.png\r\na.bmp\r\n-2147483648.bmp\r\n");
}

// Zero-padded to at least five digits, with the sign before the padding.
TEST(HUtil32, PictureNumberName) {
    const std::pair<int32_t, const char*> Cases[] = {
        {0, "00000"}, {7, "00007"}, {12345, "12345"}, {123456, "123456"}, {-3, "-00003"}};
    for (const auto& [Index, Name] : Cases)
        EXPECT_EQ(PictureNumberName(Index), Name) << Index;
}
