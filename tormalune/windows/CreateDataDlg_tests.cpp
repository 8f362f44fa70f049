// Tests of Tormalune's new-archive dialog: the groups and buttons each kind shows, the
// default password offered when the field is empty, a typed one kept, and confirmation.
#include "CreateDataDlg.h"

#include "TestApp.h"
#include "TestPrompts.h"
#include "TormaluneState.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

// Clicks every kind in radio order and then Wil again. After each click it checks that Kind
// follows the clicked button's id, which of the depth and password groups is visible, and whether
// both buttons are enabled. The last row shows that returning to Wil restores the first state.
TEST(TormCreateData, EachKindShowsItsGroupsAndWisCannotBeConfirmed) {
    TestApp();
    TFrmCreateData Dlg;
    EXPECT_EQ(Dlg.windowTitle(), "新建");
    EXPECT_EQ(Dlg.Kind(), 0);
    EXPECT_EQ(Dlg.BitCountIndex(), 0);
    EXPECT_EQ(Dlg.RadioGroup->toolTip(), "暂不支持Wis格式");
    // The dialog must be shown, since isVisible is false for every child of a hidden window.
    Dlg.show();
    struct Case {
        const char* Text;
        bool Bits, Password, Buttons;
    } Cases[] = {
        {"Wil", true, false, true}, {"Wis", false, false, false}, {"Wzl", false, false, true},
        {"Pak", false, true, true}, {"Min", false, true, true},   {"Wil", true, false, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        QAbstractButton* Item = nullptr;
        for (QAbstractButton* B : Dlg.RadioGroupItems->buttons())
            if (B->text() == C.Text) Item = B;
        ASSERT_TRUE(Item);
        Item->click();
        EXPECT_EQ(Dlg.Kind(), Dlg.RadioGroupItems->id(Item));
        EXPECT_EQ(Dlg.RadioGroupBitCount->isVisible(), C.Bits);
        EXPECT_EQ(Dlg.GroupBox1->isVisible(), C.Password);
        EXPECT_EQ(Dlg.BitBtnOK->isEnabled(), C.Buttons);
        EXPECT_EQ(Dlg.BitBtnClose->isEnabled(), C.Buttons);
    }
    EXPECT_EQ(Dlg.RadioGroupItems->id(Dlg.RadioGroupItems->buttons().last()), 4);
}

TEST(TormCreateData, AnEmptyPasswordGetsTheDefaultWhenShownAndATypedOneStays) {
    TestApp();
    TScriptedPrompts Prompts;
    g_sTormaluneDefaultPassword = "Tarwk7";
    TFrmCreateData Dlg;
    EXPECT_TRUE(Dlg.EditPassWord->text().isEmpty());
    EXPECT_EQ(Dlg.EditPassWord->echoMode(), QLineEdit::Password);
    // The scripted exec picks Min and presses OK, so ShowModal returns the result BitBtnOKClick
    // set.
    Prompts.OnExec = [](QDialog& D) {
        auto& C = dynamic_cast<TFrmCreateData&>(D);
        C.SetKind(4);
        C.BitBtnOKClick();
        return C.result();
    };
    EXPECT_EQ(Dlg.ShowModal(), 10);
    // FormShow ran before the exec, so the empty field now holds the default password.
    EXPECT_EQ(Dlg.EditPassWord->text(), "Tarwk7");
    EXPECT_EQ(Dlg.Kind(), 4);
    // Shown with Wis chosen, the dialog cannot be confirmed.
    Dlg.SetKind(1);
    Prompts.OnExec = [](QDialog& D) {
        return dynamic_cast<TFrmCreateData&>(D).BitBtnOK->isEnabled() ? 10 : 0;
    };
    EXPECT_EQ(Dlg.ShowModal(), 0);

    // A typed password survives a later show, because FormShow fills the field only when it is
    // empty.
    Dlg.EditPassWord->setText("mine");
    Dlg.show();
    EXPECT_EQ(Dlg.EditPassWord->text(), "mine");
    Dlg.hide();
    Dlg.BitBtnCloseClick();
    EXPECT_EQ(Dlg.result(), int(QDialog::Rejected));
}
