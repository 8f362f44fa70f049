/*
 * Builds a temporary folder where names differ only by case and one name is a folder, then checks
 * that look-ups prefer the exact spelling, fall back by name order and keep to the kind asked for.
 */
#include "FolderIndex.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

TEST(FolderIndex, ExactSpellingFirstElseFirstCaseBlindMatchOfTheKind) {
    TTempDir T;
    for (const char* N : {"00000.BMP", "00000.bmp", "00001.Bmp", "00001.BMP", "x.txt"})
        WriteBytes(T / N, {1});
    std::filesystem::create_directories(T / "00002.bmp");
    std::filesystem::create_directories(T / "Placements");
    TFolderIndex I(T.Path.string()); // without the final separator
    EXPECT_EQ(I.FindFile("00000.bmp"), T / "00000.bmp");
    EXPECT_EQ(I.FindFile("00000.BMP"), T / "00000.BMP");
    EXPECT_EQ(I.FindFile("00001.bmp"), T / "00001.BMP"); // "00001.BMP" sorts before "00001.Bmp"
    EXPECT_EQ(I.FindFile("00002.bmp"), "");              // a folder is not a file
    EXPECT_EQ(I.FindFolder("placements"), T / "Placements");
    EXPECT_EQ(I.FindFolder("x.txt"), "");
    EXPECT_EQ(I.FindFile("missing.bmp"), "");
    // A folder that cannot be opened gives an empty index, so every look-up returns "".
    EXPECT_EQ(TFolderIndex(T / "none").FindFile("x.txt"), "");
}
