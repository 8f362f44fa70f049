// The folder picker: where it starts and what it gives back, through the prompt interface.
#include "SelectPath.h"

#include "TestApp.h"
#include "TestPrompts.h"

#include <gtest/gtest.h>

TEST(SelectPath, StartsAtAnExistingFolderOnly) {
    TestApp();
    TScriptedPrompts Prompts;
    TTempFolder Dir;
    const QString Existing = QString::fromStdString(Dir.Path());
    QString Folder = Existing + "missing";
    Prompts.Answers = {std::nullopt, QString("/chosen"), std::nullopt};
    EXPECT_FALSE(BrowseForFolder("t", "", Folder, nullptr));
    EXPECT_EQ(Folder, Existing + "missing");
    Folder = Existing;
    EXPECT_TRUE(BrowseForFolder("t", "", Folder, nullptr));
    EXPECT_EQ(Folder, "/chosen");
    Folder.clear();
    EXPECT_FALSE(BrowseForFolder("t", Existing, Folder, nullptr));
    ASSERT_EQ(Prompts.Asked.size(), size_t(3));
    EXPECT_EQ(Prompts.Asked[0].Value, "");
    EXPECT_EQ(Prompts.Asked[1].Value, Existing);
    EXPECT_EQ(Prompts.Asked[2].Value, Existing); // the root when no start folder is given
}
