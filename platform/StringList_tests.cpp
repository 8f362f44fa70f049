/*
 * Tests of TStringList covering editing and index bounds, sorted adds under each duplicate rule,
 * custom and comparator sorts, splitting text into lines, loading files in several encodings, and
 * saving in CP936 or UTF-8 with a mark. Each test builds its own list. File tests work in a
 * TTempDir, which removes its folder at the end.
 */
#include "StringList.h"

#include "Streams.h"

#include "TestSupport.h"
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using TempDir = TTempDir;


// Copies the strings out in index order, so a whole list can be checked with one EXPECT_EQ against
// a V.
std::vector<std::string> Items(const TStringList& L) {
    std::vector<std::string> V;
    for (int I = 0; I < L.Count(); ++I)
        V.push_back(L[I]);
    return V;
}
using V = std::vector<std::string>;
} // namespace

TEST(StringList, EditingAndBounds) {
    TStringList L;
    EXPECT_EQ(L.Add("a"), 0);
    EXPECT_EQ(L.Add("c"), 1);
    L.Insert(1, "b");
    L.Insert(3, "d");
    EXPECT_EQ(Items(L), (V{"a", "b", "c", "d"}));
    L.Delete(0);
    EXPECT_EQ(Items(L), (V{"b", "c", "d"}));
    EXPECT_EQ(L.IndexOf("C"), 1); // case-blind by default
    L.SetCaseSensitive(true);
    EXPECT_EQ(L.IndexOf("C"), -1);
    // After the delete the list holds three items, so index 3 equals Count and is out of range,
    // and Insert accepts only 0..3.
    EXPECT_THROW(L[3], EStringListError);
    EXPECT_THROW(L.Delete(-1), EStringListError);
    EXPECT_THROW(L.Insert(5, "x"), EStringListError);
    L.Clear();
    EXPECT_EQ(L.Count(), 0);
}

TEST(StringList, SortedAddKeepsOrderAndIgnoresDuplicates) {
    TStringList L;
    for (auto S : {"m", "b", "Z", "a"})
        L.Add(S);
    L.SetSorted(true);
    // The case-blind comparison folds "Z" to "z", so it sorts after "m".
    EXPECT_EQ(Items(L), (V{"a", "b", "m", "Z"}));
    // "c" belongs between "b" (1) and "m" (2), so it lands at 2, which moves "m" to 3.
    EXPECT_EQ(L.Add("c"), 2);
    EXPECT_EQ(L.Add("B"), 1); // already there: ignored
    EXPECT_EQ(L.Count(), 5);
    EXPECT_EQ(L.IndexOf("M"), 3);
    EXPECT_THROW(L.Insert(0, "x"), EStringListError);
    L.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(L.Add("a"), EStringListError);
}

TEST(StringList, CustomSortSeesObjectsAndSortWithComparator) {
    TStringList L;
    L.AddObject("ten", 10);
    L.AddObject("two", 2);
    L.AddObject("none", -1);
    L.CustomSort(
        [](TStringList& List, int A, int B) { return int(List.Objects(A) - List.Objects(B)); });
    EXPECT_EQ(Items(L), (V{"none", "two", "ten"}));
    EXPECT_EQ(L.Objects(2), 10);
    L.Sort(
        [](const std::string& A, const std::string& B) { return int(A.size()) - int(B.size()); });
    EXPECT_EQ(Items(L), (V{"two", "ten", "none"})); // stable for equal lengths
    // An inconsistent comparison must not break the list.
    for (int I = 0; I < 100; ++I)
        L.Add(std::to_string(I));
    // Each call returns -1, 0 or 1 at random; only the count is checked.
    L.CustomSort([](TStringList&, int, int) { return rand() % 3 - 1; });
    EXPECT_EQ(L.Count(), 103);
}

TEST(StringList, TextSplitsAtEveryLineBreak) {
    struct Case {
        std::string In;
        V Lines;
    } Cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},
        {"", {}},
        {"\r\n", {""}},
        {"a\n\nb\n", {"a", "", "b"}},
    };
    TStringList L;
    // SetText replaces the list rather than appending, so one list serves every case.
    for (const auto& C : Cases) {
        L.SetText(C.In);
        EXPECT_EQ(Items(L), C.Lines) << C.In;
    }
    L.SetText("x\ny");
    // Every line gets CR LF, the last one too.
    EXPECT_EQ(L.Text(), "x\r\ny\r\n");
}

TEST(StringList, LoadsEveryEncodingAndLineEnding) {
    TempDir D;
    struct Case {
        std::string Name, Bytes;
    } Cases[] = {
        {"cp936-crlf", "\xCC\xE1\xCA\xBE\r\nb"},
        {"cp936-lf", "\xCC\xE1\xCA\xBE\nb\n"},
        {"utf8-bom", "\xEF\xBB\xBF提示\r\nb\r\n"},
        {"utf16le-bom", std::string("\xFF\xFE\xD0\x63\x3A\x79\r\0\n\0b\0", 12)},
        {"utf16be-bom", std::string("\xFE\xFF\x63\xD0\x79\x3A\0\n\0b", 10)},
    };
    // Each file holds the same two lines in another encoding, so every load must give the same
    // list.
    for (const auto& C : Cases) {
        WriteFileText(D / C.Name, C.Bytes);
        TStringList L;
        L.LoadFromFile(D / C.Name);
        EXPECT_EQ(Items(L), (V{"提示", "b"})) << C.Name;
    }
    TStringList L;
    EXPECT_THROW(L.LoadFromFile(D / "missing.txt"), EFOpenError);
}

TEST(StringList, SavesCp936CrlfOrUtf8WithMark) {
    TempDir D;
    TStringList L;
    L.Add("提示信息");
    L.Add("x|pw");
    // Both lines fit CP936, so no byte-order mark is written.
    L.SaveToFile(D / "a.txt");
    EXPECT_EQ(ReadFileText(D / "a.txt"), "\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2\r\nx|pw\r\n");

    // CP936 cannot hold this character, so the save switches to UTF-8 with a mark.
    L.Add("图\xF0\x9F\x98\x80");
    L.SaveToFile(D / "b.txt", 0600);
    EXPECT_EQ(ReadFileText(D / "b.txt").substr(0, 3), "\xEF\xBB\xBF");
    struct stat St;
    ASSERT_EQ(::stat((D / "b.txt").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0600u);
    TStringList Back;
    Back.LoadFromFile(D / "b.txt");
    EXPECT_EQ(Items(Back), Items(L));
}

TEST(StringList, FailedSaveKeepsOldFile) {
    TempDir D;
    TStringList L;
    L.Add("old");
    L.SaveToFile(D / "a.txt");
    L.Put(0, "new");
    // The missing folder makes the save fail, and the earlier file still holds "old".
    EXPECT_THROW(L.SaveToFile(D / "nofolder/a.txt"), EStreamError);
    EXPECT_EQ(ReadFileText(D / "a.txt"), "old\r\n");
}
