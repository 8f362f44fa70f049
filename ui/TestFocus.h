#pragma once
// For GUI tests of keyboard focus: the fields of a dialog in the order a reader sees them, the
// order in which Tab really moves the focus through them, and typing into a dialog as a user.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testfocus {

// The field that a focused widget belongs to: a spin box for the line edit inside it.
inline QWidget* FieldOf(QWidget* W, const QWidget* Top) {
    while (W && W != Top && W->parentWidget() &&
           (W->parentWidget()->focusProxy() == W ||
            qobject_cast<QAbstractSpinBox*>(W->parentWidget()) ||
            qobject_cast<QComboBox*>(W->parentWidget())))
        W = W->parentWidget();
    return W;
}

// One stop of the Tab order: the radio buttons of an exclusive group are one stop (Tab enters
// the group once; the arrow keys move inside it).
inline const QObject* StopOf(const QWidget* W) {
    if (const auto* B = qobject_cast<const QAbstractButton*>(W)) {
        if (B->group() && B->group()->exclusive()) return B->group();
        if (qobject_cast<const QRadioButton*>(B) && B->autoExclusive()) return B->parentWidget();
    }
    return W;
}

// A short description of a stop for failure messages: its kind, text and place.
inline std::string Describe(const QObject* Stop, const QWidget* Top) {
    const QWidget* W = qobject_cast<const QWidget*>(Stop);
    if (const auto* G = qobject_cast<const QButtonGroup*>(Stop))
        W = G->buttons().isEmpty() ? nullptr : G->buttons().front();
    if (!W) return "?";
    std::string Text = W->metaObject()->className();
    if (qobject_cast<const QButtonGroup*>(Stop)) Text = "radio group of";
    if (const auto* B = qobject_cast<const QAbstractButton*>(W))
        Text += " \"" + B->text().toStdString() + "\"";
    const QPoint P = W->mapTo(Top, QPoint(0, 0));
    return Text + " at " + std::to_string(P.x()) + "," + std::to_string(P.y());
}

namespace detail {

inline bool IsLeafField(const QWidget* W) {
    return qobject_cast<const QAbstractSpinBox*>(W) || qobject_cast<const QComboBox*>(W) ||
           W->focusProxy();
}

inline bool TakesTab(const QWidget* W) {
    // Qt takes Tab focus from the other buttons of a group once one of them had the focus.
    if (StopOf(W) != W) return W->focusPolicy() != Qt::NoFocus;
    if (const QWidget* P = W->focusProxy()) return (P->focusPolicy() & Qt::TabFocus) != 0;
    return (W->focusPolicy() & Qt::TabFocus) != 0;
}

// The shown, enabled fields below Container in reading order: its children row by row from
// the top (widgets whose tops lie within half the row's height share a row), each row from
// the left, and a container's fields where the container stands.
inline void Collect(QWidget* Container, const QWidget* Top, std::vector<QWidget*>& Out) {
    std::vector<QWidget*> Children;
    for (QObject* O : Container->children()) {
        auto* W = qobject_cast<QWidget*>(O);
        if (W && !W->isWindow() && W->isVisibleTo(Top) && W->isEnabled()) Children.push_back(W);
    }
    std::stable_sort(Children.begin(), Children.end(),
                     [](QWidget* A, QWidget* B) { return A->y() < B->y(); });
    std::vector<QWidget*> Ordered;
    for (size_t i = 0; i < Children.size();) {
        size_t j = i + 1;
        int RowHeight = Children[i]->height();
        while (j < Children.size() && Children[j]->y() < Children[i]->y() + RowHeight / 2) {
            RowHeight = std::min(RowHeight, Children[j]->height());
            ++j;
        }
        std::stable_sort(Children.begin() + long(i), Children.begin() + long(j),
                         [](QWidget* A, QWidget* B) { return A->x() < B->x(); });
        Ordered.insert(Ordered.end(), Children.begin() + long(i), Children.begin() + long(j));
        i = j;
    }
    for (QWidget* W : Ordered) {
        if (TakesTab(W))
            Out.push_back(W);
        else if (!IsLeafField(W))
            Collect(W, Top, Out);
    }
}

} // namespace detail

// The stops of Dialog in reading order, each once.
inline std::vector<const QObject*> VisibleOrder(QWidget* Dialog) {
    std::vector<QWidget*> Fields;
    detail::Collect(Dialog, Dialog, Fields);
    std::vector<const QObject*> Stops;
    for (QWidget* W : Fields)
        if (std::find(Stops.begin(), Stops.end(), StopOf(W)) == Stops.end())
            Stops.push_back(StopOf(W));
    return Stops;
}

// The stops the focus visits when Tab is pressed Count times in the shown Dialog, starting
// with the field that has the focus.
inline std::vector<const QObject*> TabWalk(QWidget* Dialog, int Count) {
    std::vector<const QObject*> Walk;
    for (int i = 0; i < Count; ++i) {
        QWidget* F = QApplication::focusWidget();
        if (!F || F->window() != Dialog) break;
        Walk.push_back(StopOf(FieldOf(F, Dialog)));
        QTest::keyClick(F, Qt::Key_Tab);
    }
    return Walk;
}

inline std::vector<std::string> Describe(const std::vector<const QObject*>& Stops,
                                         const QWidget* Top) {
    std::vector<std::string> Out;
    for (const QObject* S : Stops)
        Out.push_back(Describe(S, Top));
    return Out;
}

// The stops Tab visits in the shown Dialog, one round starting at the first stop in reading
// order, described; compare with Describe(VisibleOrder(Dialog), Dialog).
inline std::vector<std::string> TabRound(QWidget* Dialog) {
    const std::vector<const QObject*> Expected = VisibleOrder(Dialog);
    if (Expected.empty()) return {};
    // Focus the first stop, then walk one round and one step more.
    const QObject* First = Expected.front();
    QWidget* W = const_cast<QWidget*>(qobject_cast<const QWidget*>(First));
    if (const auto* G = qobject_cast<const QButtonGroup*>(First)) W = G->buttons().front();
    W->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    std::vector<const QObject*> Walk = TabWalk(Dialog, int(Expected.size()) + 1);
    return Describe(Walk, Dialog);
}

// Opens Dialog once, Field holding 25: the focus must be in Field, and Typed must replace the
// value with Value. Leaves the focus on Elsewhere and closes the dialog, for the next opening.
inline void ExpectOpensInField(QDialog& Dialog, QSpinBox* Field, QWidget* Elsewhere,
                               const char* Typed = "-7", int Value = -7) {
    Field->setValue(25);
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    // The field that takes the focus when the dialog is active.
    EXPECT_EQ(FieldOf(Dialog.focusWidget(), &Dialog), Field);
    // Its text is selected: what is typed replaces it.
    QTest::keyClicks(Field, Typed);
    EXPECT_EQ(Field->value(), Value);
    Elsewhere->setFocus();
    Dialog.hide();
}

// Opens Dialog once, Field holding "old": the focus must be in Field, and Typed, typed at
// once, must replace its text. Leaves the focus on Elsewhere and closes the dialog, for the
// next opening.
inline void ExpectOpensInLineEdit(QDialog& Dialog, QLineEdit* Field, QWidget* Elsewhere,
                                  const QString& Typed) {
    Field->setText(QStringLiteral("old"));
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    // The field that takes the focus when the dialog is active gets what is typed.
    EXPECT_EQ(Dialog.focusWidget(), Field);
    if (QWidget* F = Dialog.focusWidget()) QTest::keyClicks(F, Typed);
    EXPECT_EQ(Field->text(), Typed);
    Elsewhere->setFocus();
    Dialog.hide();
}

// The batch-import dialog of either editor (a dialog with the shared batch-import fields),
// opened again after it was closed with the focus elsewhere: it opens in the folder field, or,
// for 空图片 (which takes no folder), in the start number, the next field.
template <class TBatchImportDlg> void ExpectBatchImportOpensInItsFolder(TBatchImportDlg& Import) {
    // Closed last with the focus on the content choice, on 确定 and in the offsets field: a
    // path typed at once goes into the folder.
    for (QWidget* Last :
         {static_cast<QWidget*>(Import.RadioGroup1Items->button(0)),
          static_cast<QWidget*>(Import.BitBtnOK), static_cast<QWidget*>(Import.EditXY)})
        ExpectOpensInLineEdit(Import, Import.EditFileDir, Last, QStringLiteral("/tmp/pictures"));
    Import.SetContent(3);
    ASSERT_FALSE(Import.EditFileDir->isEnabled());
    for (QWidget* Last :
         {static_cast<QWidget*>(Import.BitBtnOK), static_cast<QWidget*>(Import.EditY)})
        ExpectOpensInField(Import, Import.EditX, Last, "7", 7);
}

// Answers an opening of Dialog as a user at the keyboard does: shows it, types X, Tab, Y and
// Return into whatever has the focus, and returns the dialog's result (mrConfirm when Return
// confirmed it). The focus stays where the typing left it, for the next opening.
inline int TypeTwoFieldsAndConfirm(QDialog& Dialog, const char* X, const char* Y) {
    // What a user's pause before the opening lets the event loop do: events still posted by the
    // last opening (such as its line edits' own) are delivered first.
    QApplication::processEvents();
    Dialog.show();
    // The offscreen platform leaves the window that opened the dialog active; a window system
    // activates the dialog.
    Dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Dialog; }));
    // Each key goes to the widget that has the focus when it is pressed.
    auto Press = [&](auto&& Send) {
        QWidget* F = QApplication::focusWidget();
        if (!F || F->window() != &Dialog) {
            ADD_FAILURE() << "nothing in the dialog has the focus";
            return;
        }
        Send(F);
    };
    Press([&](QWidget* F) { QTest::keyClicks(F, X); });
    Press([](QWidget* F) { QTest::keyClick(F, Qt::Key_Tab); });
    Press([&](QWidget* F) { QTest::keyClicks(F, Y); });
    Press([](QWidget* F) { QTest::keyClick(F, Qt::Key_Return); });
    if (Dialog.isVisible()) {
        ADD_FAILURE() << "Return did not close the dialog";
        Dialog.hide();
    }
    return Dialog.result();
}

} // namespace testfocus
