// The editor's shared state: the Pak password list, the log, placement files, the depth
// conversion and the picture-file scan.
#include "VShare.h"

#include "AnsiText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        std::random_device R;
        P = fs::temp_directory_path() / ("vshare-" + std::to_string(R()) + std::to_string(R()));
        fs::create_directories(P);
    }
    ~Folder() {
        std::error_code Ec;
        fs::remove_all(P, Ec);
    }
    std::string Path() const { return P.string() + "/"; }
    std::string operator/(const std::string& Name) const { return Path() + Name; }

private:
    fs::path P;
};

void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string ReadFile(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

class Shared : public ::testing::Test {
protected:
    void SetUp() override {
        g_sAppPath = Dir.Path();
        g_PakPasswords.clear();
    }
    void TearDown() override { g_PakPasswords.clear(); }
    Folder Dir;
};

TEST_F(Shared, PakTxtLoadsTrimmedEntriesWithTheDefaultPassword) {
    for (const char* Eol : {"\n", "\r\n"}) {
        const std::string E = Eol;
        WriteFile(Dir / "Pak.txt",
                  "  C:\\g\\Data\\a.Pak|pw1 \t" + E + E + "1x.pak|no" + E + "D:\\b.pak" + E);
        LoadPakPasswords("");
        ASSERT_EQ(g_PakPasswords.size(), size_t(2)) << (E == "\n" ? "LF" : "CRLF");
        EXPECT_EQ(g_PakPasswords[0].sFileName, "C:\\g\\Data\\a.Pak");
        EXPECT_EQ(g_PakPasswords[0].sPassWord, "pw1");
        EXPECT_EQ(g_PakPasswords[1].sFileName, "D:\\b.pak");
        EXPECT_EQ(g_PakPasswords[1].sPassWord, "plumverse");

        EXPECT_EQ(GetPakPassword("E:\\other\\A.PAK"), "pw1");
        EXPECT_EQ(GetPakPassword("/home/u/game/a.pak"), "pw1");
        EXPECT_EQ(GetPakPassword("b.PAK"), "plumverse");
        EXPECT_EQ(GetPakPassword("/a.pak.bak"), "");

        // A save without a change keeps every line as the file holds it, line breaks
        // included; a change rewrites only its own line, as path + "|" + password.
        const std::string Kept = "  C:\\g\\Data\\a.Pak|pw1 \t" + E + E + "1x.pak|no" + E;
        ASSERT_TRUE(SavePakPasswords());
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), Kept + "D:\\b.pak" + E);
        g_PakPasswords[1].sPassWord = "new";
        ASSERT_TRUE(SavePakPasswords());
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), Kept + "D:\\b.pak|new\r\n");
        struct stat St {};
        ASSERT_EQ(::stat((Dir / "Pak.txt").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0600u);
    }
}

// The list as "file|password" lines, for comparing lists.
std::string ListText(const std::vector<TPakPassword>& List) {
    std::string T;
    for (const TPakPassword& P : List)
        T += P.sFileName + "|" + P.sPassWord + "\n";
    return T;
}

// Another program (or another instance) rewrites "Pak.txt" between this program's loading and
// its save: the save writes only what this program changed over what the file holds then, and
// the list takes what was written.
TEST_F(Shared, ASaveWritesOnlyItsChangesOverWhatTheFileHoldsNow) {
    using TList = std::vector<TPakPassword>;
    const std::string Chinese = *Utf8ToAnsi("D:\\游戏\\界面.pak|密码") + "\r\n";
    const struct {
        const char* Name;
        std::string Loaded;               // "Pak.txt" when the program loads it; "-": none
        std::string Outside;              // what the other program leaves; "-": removed
        std::function<void(TList&)> Ours; // this program's change of the list
        std::string Saved;                // "Pak.txt" after the save
    } Cases[] = {
        {"a line added outside stays beside our change", "a.pak|1\r\n",
         "a.pak|1\r\n" + Chinese + "b.pak|2|launcher field\r\n",
         [](TList& L) { L[0].sPassWord = "x"; },
         "a.pak|x\r\n" + Chinese + "b.pak|2|launcher field\r\n"},
        {"our removal beside an entry changed outside", "a.pak|1\r\nb.pak|2\r\n",
         "a.pak|1\r\nb.pak|9\r\n", [](TList& L) { L.erase(L.begin()); }, "b.pak|9\r\n"},
        {"our change of an entry removed outside is added again", "a.pak|1\r\nb.pak|2\r\n",
         "b.pak|2\r\n", [](TList& L) { L[0].sPassWord = "x"; }, "b.pak|2\r\na.pak|x\r\n"},
        {"our removal wins over a change outside", "a.pak|1\r\n", "a.pak|7\r\n",
         [](TList& L) { L.clear(); }, ""},
        {"of two entries of a path, one removed and one changed outside: our removal keeps "
         "their change",
         "a.pak|p1\r\na.pak|p2\r\n", "a.pak|X\r\n", [](TList& L) { L.erase(L.begin()); },
         "a.pak|X\r\n"},
        {"lines keep their own line breaks; a changed line keeps its path's bytes and break",
         "a.pak|1\nb\xff.pak|2\rc.pak|3", "a.pak|1\nb\xff.pak|2\rc.pak|3",
         [](TList& L) { L[1].sPassWord = "x"; }, "a.pak|1\nb\xff.pak|x\rc.pak|3"},
        {"our addition goes at the end; comments and blank lines stay", "1 comment\r\na.pak|1\r\n",
         "1 comment\r\na.pak|1\r\n\r\nc.pak|3\r\n",
         [](TList& L) {
             L.push_back({"n.pak", "4"});
         },
         "1 comment\r\na.pak|1\r\n\r\nc.pak|3\r\nn.pak|4\r\n"},
        {"entries of one path are told by their count", "a.pak|1\r\na.pak|2\r\n",
         "z.pak|z\r\na.pak|1\r\na.pak|2\r\n", [](TList& L) { L[1].sPassWord = "x"; },
         "z.pak|z\r\na.pak|1\r\na.pak|x\r\n"},
        {"a file removed outside gets only our change", "a.pak|1\r\nb.pak|2\r\n", "-",
         [](TList& L) { L[1].sPassWord = "x"; }, "b.pak|x\r\n"},
        {"without Pak.txt at loading the default entry is ours", "-", "o.pak|o\r\n", [](TList&) {},
         "o.pak|o\r\n" + Dir.Path() + "Data/GameUI.Pak|plumverse\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove(Dir / "Pak.txt");
        if (C.Loaded != "-") WriteFile(Dir / "Pak.txt", C.Loaded);
        LoadPakPasswords("");
        if (C.Outside == "-")
            fs::remove(Dir / "Pak.txt");
        else
            WriteFile(Dir / "Pak.txt", C.Outside);
        C.Ours(g_PakPasswords);
        ASSERT_TRUE(SavePakPasswords());
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), C.Saved);
        // The list is what was written: the other program's lines show.
        const std::string Written = ListText(g_PakPasswords);
        LoadPakPasswords("");
        EXPECT_EQ(Written, ListText(g_PakPasswords));
        // A second save changes nothing.
        ASSERT_TRUE(SavePakPasswords());
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), C.Saved);
    }
}

// A save keeps the bytes of every line it does not write, whatever they are, and a line it
// writes follows the file's encoding; entries of one path are told by their passwords; the line
// of a changed entry goes where the look-up finds it first. Each case: the file at loading,
// what another program leaves, our change, the file after the save, and what the look-up of a
// Pak gives then (and after a new loading).
TEST_F(Shared, ASaveKeepsTheBytesOfUntouchedLinesAndTheLookUpFindsOurChange) {
    using TList = std::vector<TPakPassword>;
    const std::string Bom = "\xEF\xBB\xBF";
    const std::string ChineseUtf8 = "D:\\游戏\\界面.pak|密码\r\n";
    const std::string Chinese = *Utf8ToAnsi("D:\\游戏\\界面.pak|密码") + "\r\n";
    const std::string Comment = "1 note \xFF\xFF end\r\n"; // no CP936 text
    const std::string OtherEntry = "b.pak|p\xFFq\r\n";     // a password that is no CP936
    auto Change = [](const char* PassWord) {
        return [PassWord](TList&) { FindPakPassword("a.pak")->sPassWord = PassWord; };
    };
    // Every entry of the list given the password of its row, in list order.
    auto Passwords = [](std::vector<std::string> PassWords) {
        return [PassWords](TList& L) {
            ASSERT_EQ(L.size(), PassWords.size());
            for (size_t i = 0; i < L.size(); ++i)
                L[i].sPassWord = PassWords[i];
        };
    };
    const std::string Bar7C = *Utf8ToAnsi("鱸"); // CP936 F7 7C
    EXPECT_EQ(Bar7C, "\xF7|");
    const struct {
        const char* Name;
        std::string Loaded;               // "Pak.txt" when the program loads it
        std::string Outside;              // what the other program leaves; "": as loaded
        std::function<void(TList&)> Ours; // this program's change of the list
        std::string Saved;                // "Pak.txt" after the save
        std::string LookedUp;             // what GetPakPassword(Pak) gives then
        std::string Pak = "/x/A.Pak";     // the Pak looked up
    } Cases[] = {
        {"a non-CP936 byte in a comment", Comment + Chinese + "a.pak|1\r\n", "", Change("x"),
         Comment + Chinese + "a.pak|x\r\n", "x"},
        {"a non-CP936 byte in another entry's password", OtherEntry + Chinese + "a.pak|1\r\n", "",
         Change("x"), OtherEntry + Chinese + "a.pak|x\r\n", "x"},
        {"a new line CP936 cannot hold beside a CP936 Chinese path and a non-CP936 byte",
         Comment + Chinese + "a.pak|1\n", "", Change("한글"),
         Bom + Comment + ChineseUtf8 + "a.pak|한글\r\n", "한글"},
        {"a UTF-8 file keeps its mark, its bytes and takes UTF-8",
         Bom + "1 \xFF\r\n" + ChineseUtf8 + "a.pak|1\r\n", "", Change("密"),
         Bom + "1 \xFF\r\n" + ChineseUtf8 + "a.pak|密\r\n", "密"},
        {"removing the first of two entries of a path keeps the other's change outside",
         "a.pak|p1\r\na.pak|p2\r\n", "a.pak|p1\r\na.pak|OTHER\r\n",
         [](TList& L) { L.erase(L.begin()); }, "a.pak|OTHER\r\n", "OTHER"},
        {"removing one of two equal entries keeps the other's change outside",
         "a.pak|p\r\na.pak|p\r\n", "a.pak|p\r\na.pak|OTHER\r\n",
         [](TList& L) { L.erase(L.begin()); }, "a.pak|OTHER\r\n", "OTHER"},
        {"a change after another program removed the first of two entries of the path",
         "a.pak|p1\r\na.pak|p2\r\n", "a.pak|p2\r\n", Change("new"), "a.pak|new\r\na.pak|p2\r\n",
         "new"},
        {"our path written outside in another letter case", "z.pak|z\r\nD:\\g\\a.pak|old\r\n",
         "z.pak|z\r\nd:\\G\\A.PAK|old\r\n", Change("new"),
         "z.pak|z\r\nD:\\g\\a.pak|new\r\nd:\\G\\A.PAK|old\r\n", "new"},
        {"another folder form of our path added outside in front of ours",
         "z.pak|z\r\nD:\\g\\a.pak|old\r\n", "Data/a.pak|old\r\nz.pak|z\r\nD:\\g\\a.pak|old\r\n",
         Change("new"), "D:\\g\\a.pak|new\r\nData/a.pak|old\r\nz.pak|z\r\n", "new"},
        {"a changed entry the look-up does not take first keeps its place",
         "a.pak|1\r\nx/A.PAK|2\r\n", "", [](TList& L) { L[1].sPassWord = "y"; },
         "a.pak|1\r\nx/A.PAK|y\r\n", "1"},
        // Passwords moved between the entries of one Pak: the lines follow the list's order,
        // the lines not changed byte for byte (their trailing blanks and line breaks show).
        {"the first of two entries given the second's password, the second a new one",
         "a.pak|p1\r\na.pak|p2 \n", "", Passwords({"p2", "p3"}), "a.pak|p2 \na.pak|p3\r\n", "p2"},
        {"two entries' passwords swapped", "a.pak|p1 \r\na.pak|p2\n", "", Passwords({"p2", "p1"}),
         "a.pak|p2\na.pak|p1 \r\n", "p2"},
        {"three entries' passwords rotated", "a.pak|p1\r\nx\\a.pak|p2\r\na.pak|p3 \r\n", "",
         Passwords({"p2", "p3", "p1"}), "a.pak|p2\r\nx\\a.pak|p3\r\na.pak|p1\r\n", "p2"},
        {"three entries of one path rotated", "a.pak|p1\r\na.pak|p2 \r\na.pak|p3\n", "",
         Passwords({"p2", "p3", "p1"}), "a.pak|p2 \r\na.pak|p3\na.pak|p1\r\n", "p2"},
        {"another Pak between two entries of one path", "a.pak|p1\r\nb.pak|x\r\na.pak|p2 \r\n", "",
         Passwords({"p2", "x", "p9"}), "a.pak|p2 \r\nb.pak|x\r\na.pak|p9\r\n", "p2"},
        {"passwords moved while another program put a line of the Pak in front",
         "a.pak|p1\r\na.pak|p2\r\n", "D:\\A.PAK|theirs\r\na.pak|p1\r\na.pak|p2\r\n",
         Passwords({"p2", "p1"}), "a.pak|p2\r\nD:\\A.PAK|theirs\r\na.pak|p1\r\n", "p2"},
        // A path ending in a byte that CP936 pairs with no "|" (A1-A7, FE, FF read with it as
        // no character): the line keeps its path's bytes, the file stays CP936 and the
        // password written is the new one, also where a third field followed.
        {"a path ending in A1 before the bar", Chinese + "d:\\c\\\xA1|pw\r\n", "",
         Passwords({"密码", "new"}), Chinese + "d:\\c\\\xA1|new\r\n", "new", "/x/\xEF\xBF\xBD"},
        {"a path ending in A1 before the bar, with a third field", "d:\\c\\\xA1|pw|x\r\n" + Chinese,
         "", Passwords({"new", "密码"}), "d:\\c\\\xA1|new\r\n" + Chinese, "new", "/x/\xEF\xBF\xBD"},
        {"a path ending in A7, FE or FF before the bar",
         Chinese + "e:\\\xA7|1|f\r\nf:\\\xFE|2\r\ng:\\q\xFF|3|f\r\n", "",
         Passwords({"密码", "n1", "n2", "n3"}),
         Chinese + "e:\\\xA7|n1\r\nf:\\\xFE|n2\r\ng:\\q\xFF|n3\r\n", "n3", "/x/q\xEF\xBF\xBD"},
        // The split skips a bar in front of the path: the line is written anew, not as its
        // first bar and the password (which would name another Pak).
        {"a path after a bar", "|a.pak|p1\r\n", "", Change("x"), "a.pak|x\r\n", "x"},
        // A CP936 character whose second byte is "|" in a path that also holds a byte that is
        // no CP936 text: the bar is the one after the character.
        {"a path holding a character whose second byte is the bar",
         Chinese + "h:\\\xFF" + Bar7C + ".pak|old\r\n", "", Passwords({"密码", "new"}),
         Chinese + "h:\\\xFF" + Bar7C + ".pak|new\r\n", "new", "/x/\xEF\xBF\xBD鱸.PAK"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFile(Dir / "Pak.txt", C.Loaded);
        LoadPakPasswords("");
        if (!C.Outside.empty()) WriteFile(Dir / "Pak.txt", C.Outside);
        C.Ours(g_PakPasswords);
        // What the list's look-up gives for each of its Paks.
        std::vector<std::pair<std::string, std::string>> Listed;
        for (const TPakPassword& P : g_PakPasswords)
            Listed.emplace_back(P.sFileName, GetPakPassword(P.sFileName));
        ASSERT_TRUE(SavePakPasswords());
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), C.Saved);
        EXPECT_EQ(GetPakPassword(C.Pak), C.LookedUp);
        // Without another program, the file's look-up gives what the list gave, for every Pak.
        if (C.Outside.empty()) {
            LoadPakPasswords("");
            for (const auto& [Pak, PassWord] : Listed)
                EXPECT_EQ(GetPakPassword(Pak), PassWord) << Pak;
        }
        struct stat St {};
        ASSERT_EQ(::stat((Dir / "Pak.txt").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0600u);
        // The next opening reads the same; a second save changes nothing.
        LoadPakPasswords("");
        EXPECT_EQ(GetPakPassword(C.Pak), C.LookedUp);
        const bool HasChinese = C.Loaded.find(Chinese) != std::string::npos ||
                                C.Loaded.find(ChineseUtf8) != std::string::npos;
        EXPECT_EQ(GetPakPassword("界面.PAK"), HasChinese ? "密码" : "");
        ASSERT_TRUE(SavePakPasswords());
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), C.Saved);
    }
}

TEST_F(Shared, PakTxtFieldsAndEncodings) {
    // Further fields are ignored, an empty password is the default, a line without a file is
    // dropped; the file is found whatever its letter case.
    WriteFile(Dir / "PAK.TXT", "x.pak|pw|launcher field\r\ny.pak|\r\n|lonely\r\n");
    LoadPakPasswords("");
    ASSERT_EQ(g_PakPasswords.size(), size_t(3));
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "pw");
    EXPECT_EQ(g_PakPasswords[1].sPassWord, "plumverse");
    // "|lonely": the separator in front is skipped, so the password field is the file.
    EXPECT_EQ(g_PakPasswords[2].sFileName, "lonely");

    // CP936 and UTF-8 with a byte-order mark.
    const std::string Line = "D:\\游戏\\界面.pak|密码";
    auto Ansi = Utf8ToAnsi(Line);
    ASSERT_TRUE(Ansi);
    const std::string Named = Dir / "named.txt";
    for (const std::string& Bytes : {*Ansi + "\r\n", "\xEF\xBB\xBF" + Line + "\n"}) {
        WriteFile(Named, Bytes);
        LoadPakPasswords(Named);
        ASSERT_EQ(g_PakPasswords.size(), size_t(1));
        EXPECT_EQ(g_PakPasswords[0].sFileName, "D:\\游戏\\界面.pak");
        EXPECT_EQ(g_PakPasswords[0].sPassWord, "密码");
        EXPECT_EQ(GetPakPassword("/data/界面.pak"), "密码");
    }
}

TEST_F(Shared, WithoutPakTxtTheListHoldsTheDefaultEntry) {
    LoadPakPasswords("");
    ASSERT_EQ(g_PakPasswords.size(), size_t(1));
    EXPECT_EQ(g_PakPasswords[0].sFileName, Dir / "Data/GameUI.Pak");
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "plumverse");
    EXPECT_FALSE(fs::exists(Dir / "Pak.txt")); // nothing written until saved
    EXPECT_EQ(GetPakPassword("gameui.pak"), "plumverse");
}

TEST_F(Shared, AFailedSaveKeepsTheOldFile) {
    WriteFile(Dir / "Pak.txt", "a.pak|old\r\n");
    g_PakPasswords = {{"a.pak", "new"}};
    g_sAppPath = Dir / "missing/";
    EXPECT_FALSE(SavePakPasswords());
    g_sAppPath = Dir.Path();
    EXPECT_EQ(ReadFile(Dir / "Pak.txt"), "a.pak|old\r\n");
    ASSERT_EQ(g_PakPasswords.size(), size_t(1));
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "new");
}

TEST_F(Shared, PlacementFiles) {
    fs::create_directories(Dir / "Placements");
    struct Case {
        std::string Text;
        TPoint Point;
    } Cases[] = {
        {"-12\n+7\n", {-12, 7}},
        {"-12\r\n+7\r\n", {-12, 7}},
        {"x1\r\n3\r\n", {0, 3}},
        {"5", {5, 0}},
        {"", {0, 0}},
        {" 4\n9", {0, 9}},
        {"4294967297\n-1\n", {1, -1}},
    };
    for (const Case& C : Cases) {
        WriteFile(Dir / "Placements/00001.txt", C.Text);
        EXPECT_EQ(LoadPlacement(Dir / "00001.bmp"), C.Point) << C.Text;
    }
    EXPECT_EQ(LoadPlacement(Dir / "00002.png"), TPoint{});
    // Folder and file are found whatever their letter case.
    Folder Other;
    fs::create_directories(Other / "placements");
    WriteFile(Other / "placements/HUM.TXT", "3\r\n-4\r\n");
    EXPECT_EQ(LoadPlacement(Other / "hum.bmp"), (TPoint{3, -4}));

    ASSERT_TRUE(SavePlacement(Dir / "Placements/00003.txt", {-8, 65535}));
    EXPECT_EQ(ReadFile(Dir / "Placements/00003.txt"), "-8\r\n65535\r\n");
    EXPECT_EQ(LoadPlacement(Dir / "00003.tga"), (TPoint{-8, 65535}));
    EXPECT_FALSE(SavePlacement(Dir / "nowhere/00003.txt", {1, 2}));
}

TEST_F(Shared, TheLogGetsOneStampedLinePerEntry) {
    WriteLog("first", true);
    WriteLog("two\r\nlines", false);
    const std::string Log = ReadFile(Dir / "SaldrevikLog.txt");
    EXPECT_TRUE(std::regex_match(
        Log, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d first\r\ntwo  lines\r\n")))
        << Log;

    // Lines of concurrent writers do not mix.
    std::vector<std::thread> Threads;
    for (int t = 0; t < 8; ++t)
        Threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WriteLog("writer " + std::to_string(t) + " line", false);
        });
    for (auto& T : Threads)
        T.join();
    std::ifstream F(Dir / "SaldrevikLog.txt");
    std::string L;
    int Count = 0;
    while (std::getline(F, L))
        if (L.rfind("writer ", 0) == 0) {
            ++Count;
            EXPECT_TRUE(std::regex_match(L, std::regex("writer \\d line\r"))) << L;
        }
    EXPECT_EQ(Count, 1600);
}

TEST_F(Shared, TheLogIsCp936UntilALineNeedsMore) {
    WriteLog("打开失败", false);
    auto Ansi = Utf8ToAnsi("打开失败");
    ASSERT_TRUE(Ansi);
    EXPECT_EQ(ReadFile(Dir / "SaldrevikLog.txt"), *Ansi + "\r\n");
    // A Korean name does not fit CP936: the log becomes UTF-8 with a byte-order mark, the
    // earlier line kept.
    WriteLog("한글.wzl", false);
    WriteLog("end", false);
    EXPECT_EQ(ReadFile(Dir / "SaldrevikLog.txt"), "\xEF\xBB\xBF打开失败\r\n한글.wzl\r\nend\r\n");
    // A log that cannot be written is dropped without an error.
    g_sAppPath = Dir / "missing/";
    EXPECT_NO_THROW(WriteLog("lost", true));
}

TEST(ConvertDIBBitCount, EightToSixteenKeepsColoursNonZero) {
    TDIB D(3, 1, 8);
    D.ColorTable()[5] = {3, 3, 3, 0};          // blue, green, red
    D.ColorTable()[6] = {0xFF, 0x80, 0x10, 0}; // red 0x10, green 0x80, blue 0xFF
    D.ColorTable()[0] = {0, 0, 0, 0};
    D.ScanLine(0)[0] = 5;
    D.ScanLine(0)[1] = 0;
    D.ScanLine(0)[2] = 6;
    ConvertDIBBitCount(D, 16);
    ASSERT_EQ(D.BitCount(), 16);
    auto Px = [&](int X) { return D.ScanLine(0)[2 * X] | D.ScanLine(0)[2 * X + 1] << 8; };
    EXPECT_EQ(Px(0), 0x0841);
    EXPECT_EQ(Px(1), 0);
    EXPECT_EQ(Px(2), (0x10 >> 3) << 11 | (0x80 >> 2) << 5 | (0xFF >> 3));
    EXPECT_EQ(D.RBitMask(), 0xF800u);
}

TEST(ConvertDIBBitCount, ToEightTakesTheDefaultPaletteAndAWidthOfFour) {
    TDIB D(10, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) {
            uint8_t* P = D.ScanLine(y) + 3 * x;
            P[0] = 0;
            P[1] = 0;
            P[2] = y == 0 ? 0xFF : 0xF0; // pure red; nearly red
        }
    ConvertDIBBitCount(D, 8);
    ASSERT_EQ(D.BitCount(), 8);
    ASSERT_EQ(D.Width(), 12);
    EXPECT_EQ(D.ColorTable(), g_DefaultPalette);
    EXPECT_EQ(D.ScanLine(0)[0], 249);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(D.ScanLine(y)[10], 0);
        EXPECT_EQ(D.ScanLine(y)[11], 0);
    }

    TDIB Twelve(12, 1, 8);
    Twelve.ColorTable()[1] = {1, 2, 3, 0};
    Twelve.ScanLine(0)[0] = 1;
    const TDIB Before = Twelve;
    ConvertDIBBitCount(Twelve, 8);
    EXPECT_EQ(Twelve.ColorTable(), Before.ColorTable());
    EXPECT_EQ(Twelve.Width(), 12);
    EXPECT_EQ(Twelve.ScanLine(0)[0], 1);
}

TEST(ConvertDIBBitCount, TrueColourDepths) {
    TDIB D(2, 1, 24);
    uint8_t* P = D.ScanLine(0);
    P[0] = 0x1F; // blue
    P[1] = 0x83; // green
    P[2] = 0xFF; // red
    ConvertDIBBitCount(D, 16);
    ASSERT_EQ(D.BitCount(), 16);
    EXPECT_EQ(D.ScanLine(0)[0] | D.ScanLine(0)[1] << 8, (0xFF >> 3) << 11 | (0x83 >> 2) << 5 | 3);
    const uint32_t Colour = D.PixelRGB(0, 0);
    ConvertDIBBitCount(D, 32);
    ASSERT_EQ(D.BitCount(), 32);
    EXPECT_EQ(D.PixelRGB(0, 0), Colour);
    EXPECT_EQ(D.PixelRGB(1, 0), 0u);

    TDIB Empty;
    ConvertDIBBitCount(Empty, 24);
    EXPECT_EQ(Empty.Width(), 1);
    EXPECT_EQ(Empty.Height(), 1);
    EXPECT_EQ(Empty.BitCount(), 24);

    TDIB Other(3, 3, 24);
    ConvertDIBBitCount(Other, 12);
    EXPECT_EQ(Other.BitCount(), 24);
}

TEST(ScanImageFiles, ListsPictureFilesOnly) {
    Folder Dir;
    for (const char* N : {"a.bmp", "B.PNG", "c.Tga", "d.txt", "e.bmp.txt", "f"})
        WriteFile(Dir / N, "x");
    fs::create_directories(Dir / "sub.png");
    TStringList List;
    List.Add("kept");
    EXPECT_TRUE(ScanImageFiles(Dir.Path(), List));
    std::vector<std::string> Got;
    for (int i = 1; i < List.Count(); ++i)
        Got.push_back(List[i]);
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, (std::vector<std::string>{Dir / "B.PNG", Dir / "a.bmp", Dir / "c.Tga"}));
    EXPECT_EQ(List[0], "kept");
    EXPECT_TRUE(ScanImageFiles(Dir / "missing/", List));
    EXPECT_EQ(List.Count(), 4);
}

TEST(BusyGuard, OnlyTheHolderClearsTheFlag) {
    g_boBusy = false;
    {
        TBusyGuard Outer;
        EXPECT_TRUE(Outer.Acquired());
        {
            TBusyGuard Inner;
            EXPECT_FALSE(Inner.Acquired());
        }
        EXPECT_TRUE(g_boBusy);
    }
    EXPECT_FALSE(g_boBusy);
}

} // namespace
