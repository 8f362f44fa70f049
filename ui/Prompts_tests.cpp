// The shared questions of the prompt interface and the stand-in's answers.
#include "Prompts.h"

#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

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

namespace {

// Runs Prompts().OpenFiles on the real dialog; once the dialog lists Listed files of Dir, Typed is
// typed into its file name field, or with Typed empty the listed files are clicked with Ctrl held
// in the order of their names, and Return pressed. The chosen paths, joined by " | ".
std::string TypeIntoOpenFiles(const std::string& Dir, const QString& Typed, int FilterIndex,
                              int Listed) {
    bool Typing = false;
    QTimer::singleShot(0, [&] {
        auto* D = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!D) return;
        auto* View = D->findChild<QListView*>("listView");
        auto* Edit = D->findChild<QLineEdit*>("fileNameEdit");
        if (!View || !Edit) {
            D->reject();
            return;
        }
        // The folder is read in the background: wait until all its shown files are listed.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return View->model()->rowCount(View->rootIndex()) >= Listed; }, HangLimitMs));
        Typing = true;
        const QModelIndex Root = View->rootIndex();
        if (Typed.isEmpty()) {
            // The folder model may still be sorting its rows: the files are clicked in the
            // order of their names, each found where it stands at the moment of its click.
            QStringList Names;
            for (int Row = 0; Row < View->model()->rowCount(Root); ++Row)
                Names << View->model()->index(Row, 0, Root).data().toString();
            Names.sort();
            for (const QString& Name : Names)
                for (int Row = 0; Row < View->model()->rowCount(Root); ++Row) {
                    const QModelIndex I = View->model()->index(Row, 0, Root);
                    if (I.data().toString() != Name) continue;
                    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                      View->visualRect(I).center());
                    break;
                }
        }
        QTest::keyClicks(Edit, Typed);
        QTest::keyClick(Edit, Qt::Key_Return);
        if (D->isVisible()) D->reject();
    });
    TDialogPrompts Real;
    const QStringList Chosen = Real.OpenFiles(
        nullptr, "t", QString::fromStdString(Dir),
        "BMP文件|*.bmp|PNG文件|*.PNG|全部格式文件(*.bmp,*.PNG)|*.bmp;*.PNG", FilterIndex);
    EXPECT_TRUE(Typing);
    return Chosen.join(" | ").toStdString();
}

} // namespace

// Names typed into the file dialog are all chosen, those the chosen file type does not list
// as well, in the order typed; a name without quotes is one file.
TEST(Prompts, EveryTypedFileNameIsChosen) {
    TestApp();
    TTempFolder Dir;
    for (const char* Name : {"00001.png", "00003.png", "00004.bmp", "two words.png"})
        std::ofstream(Dir / Name) << "x";
    const QString P = QString::fromStdString(Dir.Path());
    EXPECT_EQ(
        TypeIntoOpenFiles(Dir.Path(), "\"00001.png\" \"00003.png\" \"00004.bmp\"", 1, 1),
        (QStringList{P + "00001.png", P + "00003.png", P + "00004.bmp"}).join(" | ").toStdString());
    EXPECT_EQ(TypeIntoOpenFiles(Dir.Path(), "\"00004.bmp\" \"00001.png\"", 3, 4),
              (QStringList{P + "00004.bmp", P + "00001.png"}).join(" | ").toStdString());
    EXPECT_EQ(TypeIntoOpenFiles(Dir.Path(), "two words.png", 1, 1),
              (P + "two words.png").toStdString());
    // Files clicked in the list are chosen as before.
    EXPECT_EQ(TypeIntoOpenFiles(Dir.Path(), "", 3, 4),
              (QStringList{P + "00001.png", P + "00003.png", P + "00004.bmp", P + "two words.png"})
                  .join(" | ")
                  .toStdString());
}

// The dialog that opens one file refuses several typed names, says so and stays open; one name
// (typed or clicked) is taken.
TEST(Prompts, TheOneFileDialogRefusesSeveralTypedNames) {
    TestApp();
    TTempFolder Dir;
    for (const char* Name : {"00001.png", "00003.png"})
        std::ofstream(Dir / Name) << "x";
    const QString P = QString::fromStdString(Dir.Path());
    TScriptedPrompts Told;
    const struct {
        QString Typed;
        QString Chosen;
        QStringList Messages;
    } Cases[] = {
        {"\"00001.png\" \"00003.png\"", "", {OneFileOnly}},
        {"\"00003.png\"", P + "00003.png", {}},
        {"00001.png", P + "00001.png", {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Typed.toStdString());
        Told.Asked.clear();
        bool Open = false;
        QTimer::singleShot(0, [&] {
            auto* D = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!D) return;
            auto* View = D->findChild<QListView*>("listView");
            auto* Edit = D->findChild<QLineEdit*>("fileNameEdit");
            if (!View || !Edit) {
                D->reject();
                return;
            }
            // The folder is read in the background: typing starts once it is listed.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return View->model()->rowCount(View->rootIndex()) >= 2; }, 10000));
            QTest::keyClicks(Edit, C.Typed);
            QTest::keyClick(Edit, Qt::Key_Return);
            Open = D->isVisible();
            if (Open) D->reject();
        });
        int FilterIndex = 1;
        TDialogPrompts Real;
        EXPECT_EQ(Real.OpenFile(nullptr, "t", P, "PNG文件|*.png", FilterIndex), C.Chosen);
        EXPECT_EQ(Told.Messages(), C.Messages);
        EXPECT_EQ(Open, !C.Messages.isEmpty());
    }
}
