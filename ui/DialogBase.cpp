#include "DialogBase.h"

#include <QCloseEvent>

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
