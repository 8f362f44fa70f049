// After a failed edit the archive is read again from its files, or let go when that fails.
#include "EditRecovery.h"

#include "TestApp.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A WZL pair of Count 8 x 8 pictures.
void MakeWzl(const std::string& Path, int Count) {
    ASSERT_TRUE(TGameImages(Path, t_Wzl).CreateFile(8, ""));
    TWzl W(Path);
    W.Initialize();
    W.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(W.Add(*NewArchiveDIB(8, 8, 8), i, -i, 0, nullptr));
    W.EndUpdate();
}

} // namespace

TEST(EditRecovery, AFailedEditIsDroppedByReadingTheFilesAgain) {
    TTempFolder Dir;
    MakeWzl(Dir / "a.wzl", 3);
    TWzl W(Dir / "a.wzl");
    W.Initialize();
    // An edit made in memory whose save never happened.
    W.BeginUpdate(-1);
    ASSERT_TRUE(W.Add(*NewArchiveDIB(8, 8, 8), 0, 0, 0, nullptr));
    ASSERT_EQ(W.RecordCount(), 4);
    bool Lost = false;
    EXPECT_TRUE(ReloadAfterFailedEdit(W, [&](const std::string&) { Lost = true; }));
    EXPECT_FALSE(Lost);
    EXPECT_TRUE(W.Initialized());
    EXPECT_EQ(W.ImageCount(), 3);
}

TEST(EditRecovery, AnArchiveThatCannotBeReadAgainIsLostWithTheReason) {
    TTempFolder Dir;
    MakeWzl(Dir / "a.wzl", 3);
    TWzl W(Dir / "a.wzl");
    W.Initialize();
    std::filesystem::remove(Dir / "a.wzl");
    std::string Reason;
    EXPECT_FALSE(ReloadAfterFailedEdit(W, [&](const std::string& R) { Reason = R; }));
    EXPECT_FALSE(Reason.empty());
    EXPECT_FALSE(W.Initialized());
    EXPECT_EQ(W.ImageCount(), 0);
}
