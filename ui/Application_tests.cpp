#include "Application.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "TestApp.h"

TEST(QtTranslations, StandardButtonsAndFileDialogsAreChinese) {
    TGuardedApplication& App = TestApp();
    // Fails when the translation package is missing: the programs would show English.
    ASSERT_TRUE(InstallQtTranslations(App));
    QDialogButtonBox Box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No);
    EXPECT_EQ(Box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(Box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(Box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(Box.button(QDialogButtonBox::No)->text(), QStringLiteral("否(&N)"));

    QFileDialog Dialog;
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(Dialog.labelText(QFileDialog::FileName), QStringLiteral("文件名称(&N)："));
}

TEST(QtTranslations, TheLocaleIsChineseAndTheFileDialogTypesAreTranslated) {
    TGuardedApplication& App = TestApp();
    ASSERT_TRUE(InstallQtTranslations(App));
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().territory(), QLocale::China);
    EXPECT_EQ(
        QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
        QStringLiteral("文件夹"));
}
