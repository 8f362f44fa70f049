#include "DialogBase.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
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

void TDialogBase::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A window restored from the task bar keeps its focus.
    if (!FFirstField || Event->spontaneous()) return;
    FFirstField->setFocus(Qt::OtherFocusReason);
    FFirstField->selectAll();
}
