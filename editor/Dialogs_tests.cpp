// Every dialog of the editor confirms with Return (its confirm button is the default),
// cancels with Escape, and masks its password fields (the password list, whose job is to
// show passwords, has none).
#include "ChangePassword.h"
#include "ConvertDlgMain.h"
#include "CreateData.h"
#include "DelDlgMain.h"
#include "InPutDlgMain.h"
#include "InPutManyDlgMain.h"
#include "Korvelund.h"
#include "OutPutDlgMain.h"
#include "PassWordManage.h"
#include "XYDlgMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <memory>

#include "TestApp.h"
#include "TestFocus.h"
#include "TestPrompts.h"

namespace {

struct TDialogCase {
    const char* Name;
    // The dialog, its confirm button and the fields that take a password.
    std::function<std::unique_ptr<TDialogBase>(QPushButton*& Confirm,
                                               std::vector<QLineEdit*>& Passwords)>
        Make;
};

template <class T> std::unique_ptr<TDialogBase> Own(T* D) {
    return std::unique_ptr<TDialogBase>(D);
}

const TDialogCase Cases[] = {
    {"new archive",
     [](QPushButton*& C, std::vector<QLineEdit*>& P) {
         auto* D = new TFrmCreateData;
         C = D->BitBtnOK;
         P = {D->EditPassWord};
         return Own(D);
     }},
    {"single import",
     [](QPushButton*& C, std::vector<QLineEdit*>&) {
         auto* D = new TfrmInPutDlg;
         C = D->BitBtnOK;
         return Own(D);
     }},
    {"batch import",
     [](QPushButton*& C, std::vector<QLineEdit*>&) {
         auto* D = new TfrmInPutManyDlg;
         C = D->BitBtnOK;
         return Own(D);
     }},
    {"batch export",
     [](QPushButton*& C, std::vector<QLineEdit*>&) {
         auto* D = new TfrmOutPutDlg;
         C = D->BitBtnOK2;
         return Own(D);
     }},
    {"delete",
     [](QPushButton*& C, std::vector<QLineEdit*>&) {
         auto* D = new TfrmDelDlg;
         C = D->BitBtnOK;
         return Own(D);
     }},
    {"offsets",
     [](QPushButton*& C, std::vector<QLineEdit*>&) {
         auto* D = new TfrmXYDlg;
         C = D->BitBtnOK;
         return Own(D);
     }},
    {"conversion",
     [](QPushButton*& C, std::vector<QLineEdit*>& P) {
         auto* D = new TfrmConvertDlg;
         C = D->BitBtnOK;
         P = {D->EditPassWord};
         return Own(D);
     }},
    {"password list",
     [](QPushButton*& C, std::vector<QLineEdit*>&) {
         auto* D = new TFrmPassword;
         C = D->ButtonPasswordOK;
         return Own(D);
     }},
    {"password change",
     [](QPushButton*& C, std::vector<QLineEdit*>& P) {
         auto* D = new TFrmChangePassword;
         C = D->BitBtnOK;
         P = {D->EditPassword};
         return Own(D);
     }},
};

} // namespace

TEST(Dialogs, ReturnConfirmsEscapeCancelsAndPasswordsAreMasked) {
    TestApp();
    TScriptedPrompts Prompts;
    for (const TDialogCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        QPushButton* Confirm = nullptr;
        std::vector<QLineEdit*> Passwords;
        std::unique_ptr<TDialogBase> D = C.Make(Confirm, Passwords);
        ASSERT_TRUE(Confirm);
        for (QLineEdit* E : Passwords)
            EXPECT_EQ(E->echoMode(), QLineEdit::Password);

        D->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(D.get()));
        EXPECT_TRUE(Confirm->isDefault());
        // Return presses the confirm button; the dialog goes before its click would act.
        QSignalSpy Pressed(Confirm, &QPushButton::pressed);
        QTest::keyClick(D.get(), Qt::Key_Return);
        EXPECT_EQ(Pressed.count(), 1);
        D.reset();

        D = C.Make(Confirm, Passwords);
        D->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(D.get()));
        QTest::keyClick(D.get(), Qt::Key_Escape);
        EXPECT_FALSE(D->isVisible());
        EXPECT_NE(D->result(), 10);
    }
}

// The new-archive dialog offers the program's default Pak password as it stands when the
// dialog is made, not a password of its own.
TEST(Dialogs, NewArchiveOffersTheDefaultPasswordSetting) {
    TestApp();
    const std::string Saved = g_sDefaultPakPassword;
    g_sDefaultPakPassword = "set-elsewhere";
    auto D = std::make_unique<TFrmCreateData>();
    EXPECT_EQ(D->EditPassWord->text(), QStringLiteral("set-elsewhere"));
    g_sDefaultPakPassword = Saved;
}

// Tab moves through the fields of every dialog in the order they are seen, and the offset
// dialog opens with the focus in its first field, also when it was left elsewhere.
TEST(Dialogs, TabFollowsTheVisibleOrderOfTheFields) {
    TestApp();
    TScriptedPrompts Prompts;
    for (const TDialogCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        QPushButton* Confirm = nullptr;
        std::vector<QLineEdit*> Passwords;
        std::unique_ptr<TDialogBase> D = C.Make(Confirm, Passwords);
        D->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(D.get()));
        std::vector<std::string> Expected =
            testfocus::Describe(testfocus::VisibleOrder(D.get()), D.get());
        ASSERT_GE(Expected.size(), 2u);
        Expected.push_back(Expected.front()); // and round to the first again
        EXPECT_EQ(testfocus::TabRound(D.get()), Expected);
    }
}

TEST(Dialogs, TheOffsetDialogOpensWithTheFocusInItsFirstField) {
    TestApp();
    TfrmXYDlg D;
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        testfocus::ExpectOpensInField(D, D.EditX, D.BitBtnOK);
    }
}

TEST(Dialogs, TheDeleteDialogOpensAgainWithTheFocusInItsFirstField) {
    TestApp();
    TfrmDelDlg D;
    // Closed last with the focus on 确定, then in the second field.
    for (QWidget* Last : {static_cast<QWidget*>(D.BitBtnOK), static_cast<QWidget*>(D.EditY),
                          static_cast<QWidget*>(D.BitBtnOK)}) {
        SCOPED_TRACE(Last->objectName().toStdString());
        testfocus::ExpectOpensInField(D, D.EditX, Last, "7", 7);
    }
}

TEST(Dialogs, TheBatchExportDialogOpensAgainWithTheFocusInTheFolder) {
    TestApp();
    TfrmOutPutDlg Export;
    // Closed last with the focus in the end field, on the export button, in the start field: a
    // path typed at once goes into the folder.
    for (QWidget* Last :
         {static_cast<QWidget*>(Export.EditY), static_cast<QWidget*>(Export.BitBtnOK2),
          static_cast<QWidget*>(Export.EditX)}) {
        Export.EditY->setValue(7);
        testfocus::ExpectOpensInLineEdit(Export, Export.EditFileDir, Last,
                                         QStringLiteral("/tmp/pictures"));
        EXPECT_EQ(Export.EditY->value(), 7);
    }
}

TEST(Dialogs, TheBatchImportDialogOpensAgainWithTheFocusInTheFolder) {
    TestApp();
    TfrmInPutManyDlg Import;
    testfocus::ExpectBatchImportOpensInItsFolder(Import);
}
