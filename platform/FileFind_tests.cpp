#include "FileFind.h"

#include "FolderIndex.h"
#include "TestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
void Touch(const TTempDir& D, const std::string& Name) {
    fs::create_directories(fs::path(D / Name).parent_path());
    WriteBytes(D / Name, {1});
}
} // namespace

// A game folder copied from Windows: the same folder under two spellings, files of several
// spellings, and a file whose folder exists only in another case.
TEST(FileFind, WholePathsAreMatchedComponentByComponent) {
    TTempDir D;
    Touch(D, "Data/Mon5.pak");
    Touch(D, "Data/hum.wil");
    Touch(D, "data/MON5.PAK");
    Touch(D, "data/mon6.pak");
    Touch(D, "data/Mon6.pak");
    Touch(D, "Sub/Placements/00001.TXT");
    fs::create_directories(D / "Data/Inner");

    struct Case {
        std::string Asked, Found;
    } Cases[] = {
        // The exact spelling wins at every level.
        {"Data/Mon5.pak", "Data/Mon5.pak"},
        {"data/MON5.PAK", "data/MON5.PAK"},
        // Otherwise name order: "Data" before "data", "Mon6.pak" before "mon6.pak".
        {"DATA/mon5.pak", "Data/Mon5.pak"},
        {"data/mon5.pak", "data/MON5.PAK"},
        {"DATA/MON6.PAK", "data/Mon6.pak"},
        {"dAtA/HUM.WIL", "Data/hum.wil"},
        // A spelling of a folder that does not hold the rest gives way to the next one...
        {"DATA/mon6.pak", "data/mon6.pak"},
        // ...but a folder spelled as asked is the only one looked into.
        {"Data/mon6.pak", ""},
        {"Data/MON6.PAK", ""},
        {"sub/placements/00001.txt", "Sub/Placements/00001.TXT"},
        {"data/./mon6.pak", "data/./mon6.pak"},
        {"SUB/../data/MON6.pak", "Sub/../data/Mon6.pak"},
        // A missing component anywhere.
        {"Data/Mon7.pak", ""},
        {"Nothing/Mon5.pak", ""},
        {"Data/Mon5.pak/x", ""},
        {"Sub/Other/00001.txt", ""},
    };
    for (const Case& C : Cases) {
        const std::string Want = C.Found.empty() ? "" : D / C.Found;
        EXPECT_EQ(FindCaseBlind(D / C.Asked), Want) << C.Asked;
    }

    // Kinds: only the last component is held to the kind; the others must be folders.
    EXPECT_EQ(FindFolderCaseBlind(D / "DATA/inner"), D / "Data/Inner");
    EXPECT_EQ(FindFileCaseBlind(D / "DATA/inner"), "");
    EXPECT_EQ(FindFolderCaseBlind(D / "SUB/PLACEMENTS/"), D / "Sub/Placements/");
    EXPECT_EQ(FindFileCaseBlind(D / "data/mon6.pak/"), "");
    EXPECT_EQ(FindFileCaseBlind(D / "DATA/MON5.pak"), D / "Data/Mon5.pak");
    EXPECT_EQ(FindCaseBlind(""), "");
}

TEST(FileFind, RelativePathsStartAtTheWorkingFolder) {
    TTempDir D;
    Touch(D, "Game/Data/Mon1.wzl");
    const fs::path Old = fs::current_path();
    fs::current_path(D.Path);
    const std::string Found = FindFileCaseBlind("game/DATA/mon1.WZL");
    const std::string Missing = FindFileCaseBlind("game/DATA/mon2.WZL");
    fs::current_path(Old);
    EXPECT_EQ(Found, "Game/Data/Mon1.wzl");
    EXPECT_EQ(Missing, "");
}

// A folder's entries are read only for a name not spelled as it exists, and each such read is
// counted, as is each folder index made.
TEST(FileFind, FolderListingsAreCounted) {
    TTempDir D;
    Touch(D, "Placements/00001.txt");
    Touch(D, "Placements/00002.TXT");
    const std::string P = D / "Placements/";
    struct Case {
        std::function<void()> LookUp;
        int64_t Listings;
    } Cases[] = {
        {[&] { FindFileCaseBlind(P + "00001.txt"); }, 0},
        {[&] { FindFileCaseBlind(P + "00002.txt"); }, 1},
        {[&] { FindFileCaseBlind(P + "00003.txt"); }, 1},
        {[&] { FindFolderCaseBlind(D / "placements"); }, 1},
        {[&] { TFolderIndex I(P); }, 1},
        {[&] { TFolderIndex I(D / "none"); }, 0},
    };
    for (size_t i = 0; i < std::size(Cases); ++i) {
        const int64_t Before = FolderListingCount();
        Cases[i].LookUp();
        EXPECT_EQ(FolderListingCount() - Before, Cases[i].Listings) << i;
    }
}
