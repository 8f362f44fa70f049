// Keyboard focus in every dialog of Tormalune: Tab moves through the fields in the order they
// are seen, and the offset dialog opens with the focus in its first field.
#include "ConfigDlg.h"
#include "ConvertDlg.h"
#include "CreateDataDlg.h"
#include "DelDlg.h"
#include "InPutDlg.h"
#include "InPutManyDlg.h"
#include "OutPutDlg.h"
#include "TestApp.h"
#include "TestFocus.h"
#include "TestPrompts.h"
#include "TormaluneTestArchives.h"
#include "VShare.h"
#include "XYDlg.h"

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct TDialogCase {
    const char* Name;
    std::function<std::unique_ptr<QDialog>()> Make;
};

template <class T> std::unique_ptr<QDialog> Make() {
    return std::make_unique<T>();
}

const TDialogCase Cases[] = {
    {"settings", Make<TfrmConfig>},
    {"conversion", Make<TfrmConvertDlg>},
    {"conversion, Pak -> Pak(压缩)",
     [] {
         auto D = std::make_unique<TfrmConvertDlg>();
         D->SetKind(5);
         return std::unique_ptr<QDialog>(std::move(D));
     }},
    {"conversion, Wil -> Wzl",
     [] {
         auto D = std::make_unique<TfrmConvertDlg>();
         D->SetKind(3);
         return std::unique_ptr<QDialog>(std::move(D));
     }},
    {"new file", Make<TFrmCreateData>},
    {"delete", Make<TfrmDelDlg>},
    {"single import", Make<TfrmInPutDlg>},
    {"batch import", Make<TfrmInPutManyDlg>},
    // Opened on a Pak, whose compression items it makes anew.
    {"batch import on a Pak",
     [] {
         static TTempFolder Dir;
         tormtest::MakeVantz(Dir / "a.Pak", 1, 8, "pw");
         g_GameImages = tormtest::OpenVantz(Dir / "a.Pak", "pw");
         auto D = std::make_unique<TfrmInPutManyDlg>();
         D->Open(0);
         return std::unique_ptr<QDialog>(std::move(D));
     }},
    {"batch export", Make<TfrmOutPutDlg>},
    {"offsets", Make<TfrmXYDlg>},
};

} // namespace

TEST(TormDialogs, TabFollowsTheVisibleOrderOfTheFields) {
    TestApp();
    TScriptedPrompts Prompts;
    for (const TDialogCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QDialog> D = C.Make();
        D->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(D.get()));
        std::vector<std::string> Expected =
            testfocus::Describe(testfocus::VisibleOrder(D.get()), D.get());
        ASSERT_FALSE(Expected.empty());
        Expected.push_back(Expected.front()); // and round to the first again
        EXPECT_EQ(testfocus::TabRound(D.get()), Expected);
    }
    g_GameImages.reset();
}

TEST(TormDialogs, TheDeleteDialogOpensAgainWithTheFocusInItsFirstField) {
    TestApp();
    TfrmDelDlg D;
    // Closed last with the focus on 确定, then in the second field.
    for (QWidget* Last : {static_cast<QWidget*>(D.BitBtnOK), static_cast<QWidget*>(D.EditY),
                          static_cast<QWidget*>(D.BitBtnOK)}) {
        testfocus::ExpectOpensInField(D, D.EditX, Last, "7", 7);
    }
}

TEST(TormDialogs, TheOffsetDialogOpensWithTheFocusInItsFirstField) {
    TestApp();
    TfrmXYDlg D;
    for (int Mode : {0, 1, 0}) {
        D.SetMode(Mode);
        SCOPED_TRACE(Mode);
        testfocus::ExpectOpensInField(D, D.EditX, D.BitBtnOK);
    }
}

TEST(TormDialogs, TheBatchExportDialogOpensAgainWithTheFocusInTheFolder) {
    TestApp();
    TfrmOutPutDlg Export;
    // Closed last with the focus in the end field, on the export button, in the start field: a
    // path typed at once goes into the folder.
    for (QWidget* Last :
         {static_cast<QWidget*>(Export.EditY), static_cast<QWidget*>(Export.BitBtnOK),
          static_cast<QWidget*>(Export.EditX)}) {
        Export.EditY->setValue(7);
        testfocus::ExpectOpensInLineEdit(Export, Export.EditFileDir, Last,
                                         QStringLiteral("/tmp/pictures"));
        EXPECT_EQ(Export.EditY->value(), 7);
    }
}

TEST(TormDialogs, TheBatchImportDialogOpensAgainWithTheFocusInTheFolder) {
    TestApp();
    TfrmInPutManyDlg Import;
    testfocus::ExpectBatchImportOpensInItsFolder(Import);
}
