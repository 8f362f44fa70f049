#include "DialogBase.h"

TDialogBase::TDialogBase(QWidget* Parent) : QDialog(Parent) {
    setModal(true);
}
