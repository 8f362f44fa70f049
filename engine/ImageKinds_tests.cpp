// What the archive classes answer for the windows: the index file, whether pictures are
// stored at the archive's depth, the format text of an entry, and the lock under the names
// std::lock_guard takes.
#include "GameImages.h"

#include "Korvelund.h"
#include "TestSupport.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

void Touch(const std::string& Path) {
    std::ofstream(Path) << "x";
}

std::unique_ptr<TDIB> Pattern(int W, int H) {
    auto D = NewArchiveDIB(W, H, 8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D->ScanLine(y)[x] = uint8_t(1 + (x * 7 + y * 3) % 200);
    return D;
}

} // namespace

TEST(IndexFile, FoundWhateverItsCaseForWilAndWzlAlike) {
    TTempDir D;
    struct Case {
        const char* Data;
        TImageType Kind;
        const char* OnDisk; // index file that exists, or ""
        const char* Expected;
    } Cases[] = {
        {"a.wil", t_Wil, "a.wix", "a.wix"},  {"b.Wil", t_Wil, "", "b.WIX"},
        {"c.wzl", t_Wzl, "c.WZX", "c.WZX"},  {"d.wzl", t_Wzl, "D.Wzx", "D.Wzx"},
        {"e.WZL", t_Wzl, "", "e.wzx"},       {"f.wis", t_Wis, "f.wix", ""},
        {"g.pak", t_Korvelund, "g.wix", ""},
    };
    for (const Case& C : Cases) {
        if (*C.OnDisk) Touch(D / C.OnDisk);
        const std::string Expected = *C.Expected ? D / C.Expected : std::string();
        EXPECT_EQ(IndexFileFor(D / C.Data, C.Kind), Expected) << C.Data;
        EXPECT_EQ(TGameImages(D / C.Data, C.Kind).IndexFileName(), Expected) << C.Data;
    }
    // The exact spelling wins over another case.
    Touch(D / "h.WZX");
    Touch(D / "h.wzx");
    EXPECT_EQ(IndexFileFor(D / "h.wzl", t_Wzl), D / "h.WZX");
}

TEST(ArchiveDepth, WilAndWisStoreAtTheirDepthWzlAndNewerPakAtThePictures) {
    TTempDir D;
    EXPECT_TRUE(TGameImages(D / "a.wil", t_Wil).StoresAtArchiveDepth());
    EXPECT_TRUE(TGameImages(D / "a.wis", t_Wis).StoresAtArchiveDepth());
    EXPECT_FALSE(TGameImages(D / "a.wzl", t_Wzl).StoresAtArchiveDepth());
    ASSERT_TRUE(TKorvelund(D / "a.pak").CreateFile(8, "pw"));
    TKorvelund Pak(D / "a.pak");
    Pak.InputPassWord("pw");
    ASSERT_TRUE(Pak.CheckPassword());
    Pak.Initialize();
    ASSERT_NE(Pak.bfType(), 0);
    EXPECT_FALSE(Pak.StoresAtArchiveDepth());
}

TEST(FormatText, WzlAndPakEntriesSayTheirDepthAndPackingOthersNothing) {
    TTempDir D;
    ASSERT_TRUE(TGameImages(D / "a.wzl", t_Wzl).CreateFile(8, ""));
    {
        TWzl W(D / "a.wzl");
        W.Initialize();
        W.BeginUpdate(-1);
        ASSERT_TRUE(W.Add(*Pattern(20, 10), 0, 0, 1, nullptr));
        ASSERT_TRUE(W.Add(*NewArchiveDIB(1, 1, 8), 0, 0, 0, nullptr)); // stored empty
        W.EndUpdate();
    }
    TWzl W(D / "a.wzl");
    W.Initialize();
    std::string Text = "old";
    ASSERT_TRUE(W.FormatText(0, Text));
    EXPECT_EQ(Text, "Wzl 8位色 压缩:TRUE");
    ASSERT_TRUE(W.FormatText(1, Text));
    EXPECT_EQ(Text, "");

    ASSERT_TRUE(TKorvelund(D / "a.pak").CreateFile(8, "pw"));
    TKorvelund Pak(D / "a.pak");
    Pak.InputPassWord("pw");
    ASSERT_TRUE(Pak.CheckPassword());
    Pak.Initialize();
    Pak.BeginUpdate(-1);
    ASSERT_TRUE(Pak.Add(*Pattern(20, 10), 0, 0, 0, nullptr));
    Pak.EndUpdate();
    ASSERT_TRUE(Pak.FormatText(0, Text));
    EXPECT_EQ(Text, "Pak(" + std::to_string(Pak.bfType() + 1) + ") 8位色 压缩:FALSE");

    Text = "kept";
    EXPECT_FALSE(TGameImages(D / "a.wil", t_Wil).FormatText(0, Text));
    EXPECT_EQ(Text, "kept");
    EXPECT_EQ(std::string(FormatCodeText(5)), "16位色");
    EXPECT_EQ(FormatCodeText(2), nullptr);
}

TEST(ArchiveLock, StdLockGuardHoldsTheArchiveLock) {
    TTempDir D;
    TGameImages A(D / "a.wzl", t_Wzl);
    std::atomic<bool> Trying{false}, Entered{false};
    std::thread Other;
    {
        std::lock_guard<TGameImages> Guard(A);
        // The lock is taken again by the thread that holds it.
        { std::lock_guard<TGameImages> Again(A); }
        Other = std::thread([&] {
            Trying = true;
            std::lock_guard<TGameImages> Theirs(A);
            Entered = true;
        });
        // Once the other thread runs, it is given time to take the lock; however loaded the
        // machine, it cannot have it while this guard holds it.
        for (int i = 0; i < HangLimitMs && !Trying; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(Trying);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(Entered);
    }
    Other.join();
    EXPECT_TRUE(Entered);
}
