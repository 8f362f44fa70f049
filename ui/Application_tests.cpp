#include "Application.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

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

TEST(QtTranslations, MissingTranslationsAreToldInAStatusNotice) {
    TGuardedApplication& App = TestApp();
    TTempFolder Empty;
    QString Missing;
    EXPECT_FALSE(InstallQtTranslations(App, &Missing, QString::fromStdString(Empty.Path())));
    EXPECT_EQ(Missing,
              QString::fromStdString("Qt 的中文翻译文件 qtbase_zh_CN.qm 未能载入（文件夹“" +
                                     Empty.Path() + "”），按钮和文件对话框将显示英文"));
    // Loaded, there is nothing to tell.
    Missing.clear();
    ASSERT_TRUE(InstallQtTranslations(App, &Missing));
    EXPECT_TRUE(Missing.isEmpty());

    // The notice stands in the status bar, asks nothing, and goes by itself.
    QMainWindow Window;
    ShowStartNotice(Window, QStringLiteral("按钮将显示英文"));
    EXPECT_EQ(Window.statusBar()->currentMessage(), QStringLiteral("按钮将显示英文"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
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
