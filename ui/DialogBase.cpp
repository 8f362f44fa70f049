#include "DialogBase.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QLineEdit>
#include <QShowEvent>

TDialogBase::TDialogBase(QWidget* Parent) : QDialog(Parent) {
    setModal(true);
}

void TDialogBase::reject() {
    if (CanClose()) QDialog::reject();
}

void TDialogBase::closeEvent(QCloseEvent* Event) {
    if (CanClose())
        QDialog::closeEvent(Event);
    else
        Event->ignore();
}

bool TDialogBase::CanStartIn(const QWidget* Field) const {
    return Field->isEnabled() && Field->isVisibleTo(this) && (Field->focusPolicy() & Qt::TabFocus);
}

void TDialogBase::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A window restored from the task bar keeps its focus.
    if (Event->spontaneous()) return;
    QWidget* Field = FFirstField;
    if (FFirstChoice && !FFirstChoice->buttons().isEmpty())
        Field = FFirstChoice->checkedButton() ? FFirstChoice->checkedButton()
                                              : FFirstChoice->buttons().front();
    if (!Field) return;
    // A disabled or hidden first field hands the opening to the next field in tab order that
    // can take it.
    for (QWidget* const First = Field; !CanStartIn(Field);) {
        Field = Field->nextInFocusChain();
        if (!Field || Field == First || Field == this) return;
    }
    Field->setFocus(Qt::OtherFocusReason);
    if (auto* Spin = qobject_cast<QAbstractSpinBox*>(Field)) Spin->selectAll();
    if (auto* Edit = qobject_cast<QLineEdit*>(Field)) Edit->selectAll();
}

void TDialogBase::MarkFocusedButtons() {
    // A frame of the highlight colour over a tint of it: unlike the default button's frame.
    const QColor H = palette().color(QPalette::Highlight);
    setStyleSheet(QString::asprintf("QPushButton:focus { border: 2px solid rgb(%d, %d, %d); "
                                    "border-radius: 3px; background-color: rgba(%d, %d, %d, 48); "
                                    "padding: 3px 10px; }",
                                    H.red(), H.green(), H.blue(), H.red(), H.green(), H.blue()));
}
