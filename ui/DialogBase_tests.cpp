/*
 * Checks two behaviours of TDialogBase. A dialog whose CanClose is false refuses both reject and
 * the close box until it allows closing. Each showing puts the focus in the first field or, when
 * that field cannot take it, in the next field in tab order that can.
 */
#include "DialogBase.h"
#include "TestApp.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Stands for a dialog running long work: while Running is true, CanClose refuses, so reject and
// close leave it shown.
struct TLongRunDialog : TDialogBase {
    bool Running = true;
    bool CanClose() const override { return !Running; }
};
// Three fields and a button, the first field the one every opening starts in.
struct TFieldsDialog : TDialogBase {
    QLineEdit* First = new QLineEdit(this);
    QLabel* Label = new QLabel(QStringLiteral("x"), this);
    QLineEdit* Second = new QLineEdit(this);
    QLineEdit* Third = new QLineEdit(this);
    QPushButton* Button = new QPushButton(QStringLiteral("确定"), this);
    TFieldsDialog() { SetFirstField(First); }
};
} // namespace

TEST(DialogBase, RefusesToCloseWhileCanCloseIsFalse) {
    TestApp();
    TLongRunDialog Dlg;
    Dlg.show();
    Dlg.reject();
    EXPECT_TRUE(Dlg.isVisible());
    // close returns false when the close event was ignored, so this checks the refusal as well as
    // the visibility.
    EXPECT_FALSE(Dlg.close());
    EXPECT_TRUE(Dlg.isVisible());
    Dlg.Running = false;
    Dlg.reject();
    EXPECT_FALSE(Dlg.isVisible());
    EXPECT_EQ(Dlg.result(), QDialog::Rejected);
}

TEST(DialogBase, AnOpeningStartsInTheNextFieldThatCanTakeTheFocus) {
    TestApp();
    TFieldsDialog Dlg;
    const struct {
        bool FirstEnabled, SecondEnabled, SecondHidden;
        QWidget* Expected;
    } Cases[] = {
        {true, true, false, Dlg.First},
        {false, true, false, Dlg.Second}, // the label between takes no focus
        {false, false, false, Dlg.Third},
        {false, true, true, Dlg.Third},
    };
    for (const auto& C : Cases) {
        Dlg.First->setEnabled(C.FirstEnabled);
        Dlg.Second->setEnabled(C.SecondEnabled);
        // A hidden Second fails isVisibleTo, so the last case skips it just as the disabled one
        // does.
        Dlg.Second->setHidden(C.SecondHidden);
        // The focus is put on the button before each showing, so a field found focused afterwards
        // was chosen by showEvent.
        Dlg.Button->setFocus();
        Dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
        // &C - Cases prints the failing case's index.
        EXPECT_EQ(Dlg.focusWidget(), C.Expected) << &C - Cases;
        Dlg.hide();
    }
}
