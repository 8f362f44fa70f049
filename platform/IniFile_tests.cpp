/*
 * Runs TIniFile against real files in a temporary folder. It covers case-blind reads with
 * defaults, the exact bytes of rewritten files, where new keys and sections land, the change of
 * encoding when text needs it, and refused writes that must leave the file as it was.
 */
#include "IniFile.h"

#include "Streams.h"

#include "TestSupport.h"
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using TempDir = TTempDir;

} // namespace

TEST(IniFile, ReadsSectionsAndKeysCaseBlind) {
    TempDir D;
    WriteFileText(D / "a.ini",
               "top=ignored\n[Config]\n GamePath = \xD3\xCE\xCF\xB7 \n;Note=x\n"
               "Count=0x10\nBad=12a\nEmpty=\nOn=1\n[Other]\nCount=3\n[config]\nLate=1");
    TIniFile Ini(D / "a.ini");
    EXPECT_EQ(Ini.ReadString("CONFIG", "gamepath", "-"), "游戏");
    EXPECT_EQ(Ini.ReadString("Config", "Empty", "-"), "");
    // A key above the first header belongs to no section.
    EXPECT_EQ(Ini.ReadString("Config", "top", "-"), "-");
    EXPECT_EQ(Ini.ReadString("Config", "Note", "-"), "-");
    EXPECT_EQ(Ini.ReadString("Config", "Late", "-"), "-"); // first copy of a section counts
    EXPECT_EQ(Ini.ReadString("Missing", "Count", "-"), "-");
    // "0x10" is hexadecimal, so 16; "12a" and the empty value are not numbers and give the
    // default.
    EXPECT_EQ(Ini.ReadInteger("Config", "Count", 7), 16);
    EXPECT_EQ(Ini.ReadInteger("Other", "Count", 7), 3);
    EXPECT_EQ(Ini.ReadInteger("Config", "Bad", 7), 7);
    EXPECT_EQ(Ini.ReadInteger("Config", "Empty", 7), 7);
    EXPECT_TRUE(Ini.ReadBool("Config", "On", false));
    EXPECT_TRUE(Ini.ReadBool("Config", "Missing", true));
    TStringList Keys;
    Keys.Add("stale");
    Ini.ReadSection("config", Keys);
    // The stale entry is cleared, and the five keys are GamePath, Count, Bad, Empty and On, since
    // the ";Note" line is a comment.
    ASSERT_EQ(Keys.Count(), 5);
    EXPECT_EQ(Keys[0], "GamePath");
    EXPECT_EQ(Keys[4], "On");
    EXPECT_EQ(TIniFile(D / "none.ini").ReadInteger("Config", "Count", 5), 5);
}

TEST(IniFile, WritesRewriteTheFileInCp936) {
    TempDir D;
    TIniFile Ini(D / "t.ini");
    Ini.WriteString("Config", "GamePath", "游戏");
    Ini.WriteInteger("Config", "Count", -5);
    Ini.WriteBool("Other", "QuickLoad", true);
    // The key matches without case and its line is rewritten with the file's spelling, so the
    // expected text holds GamePath once, with the newer value.
    Ini.WriteString("config", "GAMEPATH", "d:\\游戏\\");
    EXPECT_EQ(ReadFileText(D / "t.ini"), "[Config]\r\nGamePath=d:\\\xD3\xCE\xCF\xB7\\\r\nCount=-5\r\n"
                                      "\r\n[Other]\r\nQuickLoad=1\r\n");
    EXPECT_EQ(Ini.ReadInteger("Config", "Count", 0), -5);
    EXPECT_TRUE(Ini.ReadBool("other", "quickload", false));
}

TEST(IniFile, NewKeyGoesToItsSectionAndOtherLinesStay) {
    TempDir D;
    WriteFileText(D / "k.ini", "; comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    TIniFile Ini(D / "k.ini");
    Ini.WriteString("A", "z", "3");
    // The new key goes after x=1, the section's last non-blank line, so the blank line stays
    // before [B].
    EXPECT_EQ(ReadFileText(D / "k.ini"), "; comment\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    Ini.EraseSection("a");
    // Erasing removes the header and its lines but keeps the comment above them.
    EXPECT_EQ(ReadFileText(D / "k.ini"), "; comment\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(Ini.ReadString("A", "x", "-"), "-");
}

TEST(IniFile, KeepsEncodingOfUnrepresentableText) {
    TempDir D;
    // A UTF-16 file is read, and rewritten in CP936 once a key changes.
    WriteFileText(D / "u.ini", std::string("\xFF\xFE[\0A\0]\0\n\0k\0=\0\xD0\x63\n\0", 18));
    TIniFile Ini(D / "u.ini");
    EXPECT_EQ(Ini.ReadString("A", "k", "-"), "提");
    Ini.WriteString("A", "n", "1");
    EXPECT_EQ(ReadFileText(D / "u.ini"), "[A]\r\nk=\xCC\xE1\r\nn=1\r\n");
    Ini.WriteString("A", "e", "\xF0\x9F\x98\x80");
    // After this write the file starts with a UTF-8 byte-order mark.
    EXPECT_EQ(ReadFileText(D / "u.ini").substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(Ini.ReadString("A", "e", "-"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Ini.ReadString("A", "k", "-"), "提");
}

TEST(IniFile, RefusesWritesThatWouldBreakTheFile) {
    TempDir D;
    TIniFile Ini(D / "r.ini");
    Ini.WriteString("A", "k", "v");
    EXPECT_THROW(Ini.WriteString("A", "k", "x\r\n[B]"), EIniFileException);
    EXPECT_THROW(Ini.WriteString("A", "k=1", "v"), EIniFileException);
    EXPECT_THROW(Ini.WriteString("A]", "k", "v"), EIniFileException);
    EXPECT_THROW(TIniFile(D / "nofolder/r.ini").WriteString("A", "k", "v"), EIniFileException);
    // Each refused write left the file exactly as the first write made it.
    EXPECT_EQ(ReadFileText(D / "r.ini"), "[A]\r\nk=v\r\n");
}
