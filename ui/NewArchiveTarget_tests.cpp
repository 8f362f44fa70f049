// Tests of the check before a new archive is written: the open archive's data and index files
// are refused, an existing file is replaced only when the user says yes, a new name passes.
#include "NewArchiveTarget.h"

#include "TestApp.h"
#include "TestPrompts.h"
#include "VShare.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(NewArchiveTarget, RefusesTheOpenArchiveAndAsksBeforeReplacingAFile) {
    TestApp();
    TTempFolder Dir;
    ASSERT_TRUE(TGameImages(Dir / "open.wzl", t_Wzl).CreateFile(8, ""));
    auto Open = std::make_unique<TWzl>(Dir / "open.wzl");
    Open->Initialize();
    ASSERT_TRUE(Open->Initialized());
    g_GameImages = std::move(Open);
    std::ofstream(Dir / "other.wzx") << "x";
    struct Case {
        std::string Target;
        TImageType Kind;
        std::optional<bool> Answer; // the answer to the question; none: nothing asked
        bool Refused;               // "不能覆盖当前打开的文件 ！！！"
        bool Result;
    } Cases[] = {
        {Dir / "open.wzl", t_Wzl, {}, true, false},
        // a file of another kind named as the open index would write over it
        {Dir / "open.wzx", t_Korvelund, {}, true, false},
        {Dir / "other.wzl", t_Wzl, false, false, false},
        {Dir / "other.wzl", t_Wzl, true, false, true},
        {Dir / "new.Pak", t_Korvelund, {}, false, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Target);
        TScriptedPrompts Prompts;
        if (C.Answer) Prompts.YesNoAnswers.push_back(*C.Answer);
        EXPECT_EQ(ConfirmNewArchiveTarget(nullptr, C.Target, C.Kind), C.Result);
        EXPECT_EQ(Prompts.Messages(), C.Refused ? QStringList{"不能覆盖当前打开的文件 ！！！"}
                                                : QStringList{});
        int Asked = 0;
        for (const auto& A : Prompts.Asked)
            Asked += A.Kind == "yesno";
        EXPECT_EQ(Asked, C.Answer ? 1 : 0);
    }
    g_GameImages.reset();
}
