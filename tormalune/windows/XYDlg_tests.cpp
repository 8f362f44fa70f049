// Tests of Tormalune's offset dialog: its caption follows the mode, its edits hold 16-bit
// offsets, and only OK confirms with 10.
#include "XYDlg.h"

#include "TestApp.h"
#include "TestPrompts.h"

#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

TEST(TormXYDlg, TheCaptionFollowsTheModeWhenShown) {
    TestApp();
    TScriptedPrompts Prompts;
    // A new dialog is in mode 0 with the plain caption before any SetMode.
    TfrmXYDlg Dlg;
    EXPECT_EQ(Dlg.m_nMode, 0);
    EXPECT_EQ(Dlg.windowTitle(), "偏移坐标");
    struct Case {
        int32_t Mode;
        const char* Caption;
    } Cases[] = {
        {1, "偏移坐标 -- 多项相对移动"}, {0, "偏移坐标"}, {-7, "偏移坐标 -- 多项相对移动"}};
    // The case -7 checks that any nonzero mode, negative as well, gives the relative caption.
    for (const Case& C : Cases) {
        Dlg.SetMode(C.Mode);
        // The scripted prompts answer ShowModal and record the caption it had, while show() below
        // checks the showEvent path on its own.
        Dlg.ShowModal();
        EXPECT_EQ(Prompts.Asked.back().Caption, QString(C.Caption));
        Dlg.show();
        EXPECT_EQ(Dlg.windowTitle(), QString(C.Caption));
        Dlg.hide();
    }
}

TEST(TormXYDlg, EditsHoldSixteenBitOffsetsAndOnlyOkConfirms) {
    TestApp();
    TfrmXYDlg Dlg;
    EXPECT_EQ(Dlg.ud1, Dlg.EditX);
    EXPECT_EQ(Dlg.ud2, Dlg.EditY);
    for (QSpinBox* E : {Dlg.EditX, Dlg.EditY}) {
        EXPECT_EQ(E->minimum(), -32768);
        EXPECT_EQ(E->maximum(), 32767);
    }
    // OK must give the modal result 10, not QDialog::Accepted (1).
    Dlg.BitBtnOK->click();
    EXPECT_EQ(Dlg.result(), 10);
    // Close must reject, so only OK yields 10.
    Dlg.BitBtnClose->click();
    EXPECT_EQ(Dlg.result(), int(QDialog::Rejected));
}
