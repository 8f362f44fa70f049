// The shared questions of the prompt interface and the stand-in's answers.
#include "Prompts.h"

#include "TestApp.h"
#include "TestPrompts.h"

#include <gtest/gtest.h>

TEST(Prompts, TheOverwriteQuestionNamesThePath) {
    TestApp();
    TScriptedPrompts P;
    P.YesNoAnswers = {true, false};
    EXPECT_TRUE(AskOverwrite(nullptr, "/a/b.png"));
    EXPECT_FALSE(AskOverwrite(nullptr, "/a/c.png"));
    ASSERT_EQ(P.Asked.size(), size_t(2));
    EXPECT_EQ(P.Asked[0].Kind, "yesno");
    EXPECT_EQ(P.Asked[0].Caption, "提示信息");
    EXPECT_EQ(P.Asked[0].Text, "文件已存在，是否覆盖？\n/a/b.png");
    EXPECT_EQ(P.Asked[1].Text, "文件已存在，是否覆盖？\n/a/c.png");
}

TEST(Prompts, SeveralFilesAreOpenedInTheOrderGivenOrNoneOnCancel) {
    TestApp();
    TScriptedPrompts P;
    P.FileListAnswers = {QStringList{"/p/2.png", "/p/1.png"}, std::nullopt};
    int Index = 1;
    EXPECT_EQ(Prompts().OpenFiles(nullptr, "t", "/p", "PNG|*.png", Index),
              (QStringList{"/p/2.png", "/p/1.png"}));
    EXPECT_TRUE(Prompts().OpenFiles(nullptr, "t", "", "PNG|*.png", Index).isEmpty());
    EXPECT_TRUE(Prompts().OpenFiles(nullptr, "t", "", "PNG|*.png", Index).isEmpty());
    ASSERT_EQ(P.Asked.size(), size_t(3));
    EXPECT_EQ(P.Asked[0].Kind, "openfiles");
    EXPECT_EQ(P.Asked[0].Value, "/p");
}

TEST(Prompts, FiltersShowTheirPatternsOnce) {
    EXPECT_EQ(QtFilter("Wil资源文件 文件 (*.Wil)|*.Wil"), "Wil资源文件 文件 (*.Wil)");
    EXPECT_EQ(QtFilter("PNG|*.png;*.PNG|All (*.*)|*.*"), "PNG (*.png *.PNG);;All (*.*)");
    EXPECT_EQ(QtFilter("Pictures (*.bmp)|*.bmp;*.png"), "Pictures (*.bmp) (*.bmp *.png)");
}
